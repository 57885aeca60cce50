#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The main of every test program that needs widgets: the offscreen platform unless
// told otherwise (test discovery runs the program without the test's environment),
// and whatever Qt itself remembers kept out of the user's settings.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
