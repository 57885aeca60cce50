#include "shell/Samples.h"

#include "docx/Engine.h"
#include "doclist/DocListHost.h"
#include "doclist/DocumentList.h"
#include "core/AppTitle.h"
#include "core/ErrorReport.h"
#include "core/SettingsStore.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ScriptedModalUi.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

const QString kKey = QStringLiteral("vantrope");
const QString kQuestion = QStringLiteral("Would you like this software to open the folder where these sample files "
                                         "are stored (so that you can view them before working with them)?");

QString Q(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

void Touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

TEST(Scramble, EveryCharacterFrom1To255SurvivesTheRoundTrip)
{
    QString all;
    for (char16_t c = 1; c <= 255; ++c)
        all.append(QChar(c));
    const QString scrambled = shell::ScrambleText(all, kKey);
    EXPECT_NE(scrambled, all);
    EXPECT_EQ(shell::UnscrambleText(scrambled, kKey), all);

    // Characters whose UTF-8 forms use every lead and continuation byte.
    QString wide;
    for (char32_t c = 0x100; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 61)) {
        if (c < 0xD800 || c > 0xDFFF)
            wide.append(QString::fromUcs4(&c, 1));
    }
    QSet<uchar> bytes;
    for (const char b : (all + wide).toUtf8())
        bytes.insert(static_cast<uchar>(b));
    EXPECT_EQ(bytes.size(), 0xF4 - 2) << "every byte 1 to F4 but C0 and C1: all that valid UTF-8 holds";
    EXPECT_EQ(shell::UnscrambleText(shell::ScrambleText(wide, kKey), kKey), wide);

    // Any stored text, even one not made by scrambling, unscrambles without harm.
    QString stored;
    for (char16_t c = 0; c < 600; ++c)
        stored.append(QChar(c));
    EXPECT_FALSE(shell::UnscrambleText(stored, kKey).isEmpty());
    EXPECT_EQ(shell::ScrambleText(QStringLiteral("Hello, World! 123"), kKey).size(), 17) << "same length for ASCII";
}

TEST(Scramble, AddsTheKeyLettersWithWrapAround)
{
    // 'a' (97) + 'v' (118) = 215; '~' (126) + 'v' = 244; 0xFF as UTF-8 is C3 BF:
    // 0xC3 + 'v' = 313 - 255 = 58, 0xBF + 'a' (97) = 288 - 255 = 33.
    EXPECT_EQ(shell::ScrambleText(QStringLiteral("a"), kKey), QString(QChar(215)));
    EXPECT_EQ(shell::ScrambleText(QStringLiteral("~"), kKey), QString(QChar(244)));
    EXPECT_EQ(shell::ScrambleText(QString(QChar(0xFF)), kKey), QStringLiteral(":!"));
    EXPECT_EQ(shell::ScrambleText(QStringLiteral("aaaaaaaaa"), kKey),
              shell::ScrambleText(QStringLiteral("a"), kKey) + QChar(97 + 'a') + QChar(97 + 'n') + QChar(97 + 't')
                  + QChar(97 + 'r') + QChar(97 + 'o') + QChar(97 + 'p') + QChar(97 + 'e') + QChar(215));
}

TEST(Scramble, PathsInAnyScriptSurviveTheRoundTripThroughTheSettingsFile)
{
    testsupport::TempDir tmp;
    const QString ini = Q(tmp / "settings.ini");
    const QStringList paths{
        QStringLiteral("/opt/Программа/Samples/Пример.docx"), QStringLiteral("/home/用户/Samples/示例 1.docx"),
        QStringLiteral("/tmp/a;b=c\"d\\e,f#g%h/Samples/é.docx"), QString::fromUcs4(U"/srv/\U0001F4C4/x.docx")};
    const QString joined = paths.join(QLatin1Char('|'));
    {
        core::SettingsStore store(ini);
        store.Write(QStringLiteral("Snapshot"), shell::ScrambleText(joined, kKey));
    }
    core::SettingsStore reread(ini);
    EXPECT_EQ(shell::UnscrambleText(reread.Read(QStringLiteral("Snapshot"), {}), kKey), joined);

    QString longText;
    while (longText.size() <= 40000)
        longText += paths.front() + QLatin1Char('|');
    EXPECT_EQ(shell::UnscrambleText(shell::ScrambleText(longText, kKey), kKey), longText) << "no 32767 limit";
}

struct SamplesTest : ::testing::Test {
    testsupport::TempDir tmp;
    fs::path programFolder = tmp / "Программа";
    fs::path samples = programFolder / "Samples";
    testsupport::ScriptedModalUi ui;
    core::SilentReporter reporter;
    core::SettingsStore settings{Q(tmp / "settings.ini")};
    core::Pointer pointer = core::Pointer::Default;
    doclist::DocListHost host{
        ui,    reporter,         settings, [this] { return pointer; }, [this](core::Pointer p) { pointer = p; },
        [] {}, Q(programFolder), nullptr};
    doclist::DocumentList list;

    QString Recorded() { return shell::UnscrambleText(settings.Read(QStringLiteral("Snapshot"), {}), kKey); }
};

TEST_F(SamplesTest, FirstStartRecordsEveryFileOfTheSamplesFolder)
{
    Touch(samples / "b.docx");
    Touch(samples / "A.docx");
    Touch(samples / ".hidden.docx");
    fs::create_directories(samples / "folder");
    shell::RecordSampleFiles(settings, Q(programFolder));
    EXPECT_EQ(Recorded(), QStringList({Q(samples / ".hidden.docx"), Q(samples / "A.docx"), Q(samples / "b.docx")})
                              .join(QLatin1Char('|')));
    EXPECT_NE(settings.Read(QStringLiteral("Snapshot"), {}), Recorded()) << "stored scrambled";

    testsupport::TempDir empty;
    shell::RecordSampleFiles(settings, Q(empty.path()));
    EXPECT_EQ(settings.Read(QStringLiteral("Snapshot"), QStringLiteral("absent")), QString());
}

TEST_F(SamplesTest, TheButtonAddsEachSampleOnceAndAsksEveryTime)
{
    Touch(samples / "one.docx");
    Touch(samples / "two.docx");
    Touch(samples / "three.docx");
    shell::RecordSampleFiles(settings, Q(programFolder));
    fs::remove(samples / "three.docx");
    list.AddEntry(QStringLiteral("/elsewhere/mine.docx"));
    list.AddEntry(Q(samples / "two.docx"));
    list.AddEntry(Q(samples / "ONE.docx"));

    ui.messageAnswers.enqueue(core::MessageAnswer::No);
    shell::PushButton2_Click(list, host);
    EXPECT_EQ(list.Entries(), (QStringList{QStringLiteral("/elsewhere/mine.docx"), Q(samples / "two.docx"),
                                           Q(samples / "ONE.docx"), Q(samples / "one.docx")}));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, kQuestion);
    EXPECT_EQ(ui.messages[0].caption, core::AppTitle());
    EXPECT_EQ(ui.messages[0].buttons, core::MessageButtons::YesNo);
    EXPECT_EQ(ui.messages[0].icon, core::MessageIcon::None);
    EXPECT_TRUE(ui.openedFolders.isEmpty());

    ui.messageAnswers.enqueue(core::MessageAnswer::Yes);
    shell::PushButton2_Click(list, host);
    EXPECT_EQ(list.Count(), 4) << "a second press adds nothing";
    EXPECT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.openedFolders, QStringList{Q(samples)});
}

TEST_F(SamplesTest, NothingRecordedAddsNothingButStillAsks)
{
    shell::PushButton2_Click(list, host);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ui.messageTexts(), QStringList{kQuestion});
    EXPECT_EQ(ui.openedFolders, QStringList{Q(samples)});
}

TEST(SampleDocuments, AreWellFormedAndTogetherShowEveryKindOfStory)
{
    const fs::path source(QUILLMEND_SAMPLES_SOURCE);
    const fs::path placed(QUILLMEND_SAMPLES_PLACED);
    int documents = 0;
    std::string everything;
    for (const auto& entry : fs::directory_iterator(source)) {
        if (entry.path().extension() != ".docx")
            continue;
        ++documents;
        EXPECT_TRUE(fs::exists(placed / entry.path().filename())) << "not beside the program: " << entry.path();
        for (const std::string& name : testsupport::ZipEntryNames(entry.path())) {
            const std::string xml = testsupport::ReadZipEntry(entry.path(), name);
            pugi::xml_document doc;
            EXPECT_TRUE(doc.load_string(xml.c_str())) << entry.path() << " " << name;
            everything += xml;
        }
        const std::string body = testsupport::ReadZipEntry(entry.path(), "word/document.xml");
        EXPECT_NE(body.find("<w:b/>"), std::string::npos) << entry.path();
        EXPECT_NE(body.find("headerReference"), std::string::npos) << entry.path();
        EXPECT_NE(body.find("footerReference"), std::string::npos) << entry.path();
    }
    EXPECT_GE(documents, 3);
    for (const char* feature : {"<w:i/>", "<w:tbl>", "<w:footnoteReference", "<w:txbxContent>", "   ", "<w:p/>"})
        EXPECT_NE(everything.find(feature), std::string::npos) << feature;
}

TEST(SampleDocuments, OpenInTheEngineWithEveryKindOfStoryAmongThem)
{
    testsupport::TempDir tmp;
    std::set<int> storyTypes;
    for (const auto& entry : fs::directory_iterator(fs::path(QUILLMEND_SAMPLES_SOURCE))) {
        if (entry.path().extension() != ".docx")
            continue;
        const fs::path copy = tmp / entry.path().filename().string();
        fs::copy_file(entry.path(), copy);
        auto app = docx::CreateApplication();
        auto document = app->Documents()->Open(copy);
        EXPECT_GT(document->Range()->Text().size(), 100u) << copy;
        auto stories = document->StoryRanges();
        for (int i = 1; i <= stories->Count(); ++i)
            storyTypes.insert(stories->Item(i)->StoryType());
        app->Quit();
    }
    // Main text 1, footnotes 2, text frames 5, primary header 7 and footer 9.
    for (const int type : {1, 2, 5, 7, 9})
        EXPECT_TRUE(storyTypes.count(type)) << "no story of type " << type;
}

} // namespace
