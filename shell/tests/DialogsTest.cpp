#include "shell/CursorFile.h"
#include "shell/QtModalUi.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// Waits for the next modal dialog, lets the test look at it and answer it.
void WhenModalOpens(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
};

SeenBox Press(QWidget* dialog, QMessageBox::StandardButton which)
{
    SeenBox seen;
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box)
        return seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        seen.buttons.append(box->standardButton(button));
    box->button(which)->click();
    return seen;
}

} // namespace

TEST(QtModalUi, TheErrorReportIsAWarningWithOkOnly)
{
    shell::QtModalUi ui;
    SeenBox seen;
    WhenModalOpens([&](QWidget* dialog) { seen = Press(dialog, QMessageBox::Ok); });
    EXPECT_EQ(ui.Message("Type mismatch\r\nin X at line 162\r\rPlease email", "Application Error",
                         core::MessageIcon::Warning, core::MessageButtons::Ok),
              core::MessageAnswer::Ok);
    EXPECT_EQ(seen.title, "Application Error");
    EXPECT_EQ(seen.text, "Type mismatch\nin X at line 162\n\nPlease email");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

TEST(QtModalUi, ShortMessagesAreWideEnoughForTheirCaption)
{
    // The caption in the title font, beside the window's icon and three title-bar buttons
    // of at least one and a half lines each.
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int needed = title.horizontalAdvance(QStringLiteral("Quillmend")) + 4 * title.height() * 3 / 2;
    for (const QString& text : {QStringLiteral("Done."), QStringLiteral("No files added.")}) {
        shell::QtModalUi ui;
        SeenBox seen;
        int width = 0;
        WhenModalOpens([&](QWidget* dialog) {
            width = dialog->width();
            seen = Press(dialog, QMessageBox::Ok);
        });
        ui.Message(text, "Quillmend", core::MessageIcon::None, core::MessageButtons::Ok);
        EXPECT_GE(width, needed) << text.toStdString();
        EXPECT_EQ(seen.title, "Quillmend");
        EXPECT_EQ(seen.text, text);
        EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }
}

TEST(QtModalUi, QuestionsAnswerYesOrNo)
{
    for (const auto& [press, answer] :
         {std::pair{QMessageBox::Yes, core::MessageAnswer::Yes}, std::pair{QMessageBox::No, core::MessageAnswer::No}}) {
        shell::QtModalUi ui;
        SeenBox seen;
        WhenModalOpens([&, press = press](QWidget* dialog) { seen = Press(dialog, press); });
        EXPECT_EQ(ui.Message("Proceed?", "Quillmend", core::MessageIcon::None, core::MessageButtons::YesNo), answer);
        EXPECT_EQ(seen.title, "Quillmend");
        EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen.buttons.size(), 2);
    }
}

TEST(QtModalUi, PromptsGiveTheTextOrNothingOnCancel)
{
    struct Case {
        bool accept;
        QString typed;
        QString expected;
    };
    const Case cases[] = {{true, "docx", "docx"}, {false, "docx", ""}, {true, "", ""}};
    for (const auto& c : cases) {
        shell::QtModalUi ui;
        QString label;
        QString preset;
        WhenModalOpens([&](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            ASSERT_TRUE(input);
            label = input->labelText();
            preset = input->textValue();
            input->setTextValue(c.typed);
            if (c.accept)
                input->accept();
            else
                input->reject();
        });
        EXPECT_EQ(ui.Prompt("Enter the file extension", "Quillmend", "doc"), c.expected);
        EXPECT_EQ(label, "Enter the file extension");
        EXPECT_EQ(preset, "doc");
    }
}

TEST(CursorFile, OurPointersLoadWithTheirHotSpot)
{
    const auto hand = shell::LoadCursorFile(QUILLMEND_RESOURCES_DIR "/HAND-M.CUR");
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->image.size(), QSize(32, 32));
    EXPECT_EQ(hand->hotSpot, QPoint(5, 0));
    EXPECT_EQ(qAlpha(hand->image.pixel(0, 0)), 0);
    EXPECT_EQ(hand->image.pixel(5, 0), qRgba(0, 0, 0, 255));
    const auto drag = shell::LoadCursorFile(QUILLMEND_RESOURCES_DIR "/drag.ico");
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->image.size(), QSize(32, 32));
}

TEST(CursorFile, DamagedFilesAreRefused)
{
    QFile file(QUILLMEND_RESOURCES_DIR "/HAND-M.CUR");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    const auto patched = [&](int at, QByteArray bytes) {
        QByteArray data = good;
        data.replace(at, bytes.size(), bytes);
        return data;
    };
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"header only", good.left(6)},
        {"cut in the picture", good.left(200)},
        {"no pictures", patched(4, QByteArray("\0\0", 2))},
        {"wrong kind", patched(2, QByteArray("\x05\0", 2))},
        {"offset beyond the end", patched(18, QByteArray("\xff\xff\xff\x7f", 4))},
        {"size beyond the end", patched(14, QByteArray("\xff\xff\xff\x7f", 4))},
        // A zero size in the directory leaves the size to the bitmap header.
        {"huge width", patched(6, QByteArray("\0\0", 2)).replace(22 + 4, 4, QByteArray("\xff\xff\xff\x7f", 4))},
        {"negative height", patched(6, QByteArray("\0\0", 2)).replace(22 + 8, 4, QByteArray("\x00\x00\x00\x80", 4))},
        {"odd bit count", patched(22 + 14, QByteArray("\x07\0", 2))},
        {"many entries claimed", patched(4, QByteArray("\xff\xff", 2))},
    };
    for (const auto& [name, data] : cases)
        EXPECT_FALSE(shell::ReadCursorFile(data)) << name;
}

TEST(CursorFile, TheLargestReadablePictureComesWithItsOwnHotSpot)
{
    struct Picture {
        QByteArray bytes;
        QPoint hotSpot;
    };
    const auto png = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(qRgba(10, 20, 30, 255));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const auto file = [](quint16 kind, const std::vector<Picture>& pictures) {
        const auto u16 = [](QByteArray& out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
        const auto u32 = [&](QByteArray& out, quint32 v) {
            u16(out, quint16(v & 0xffff));
            u16(out, quint16(v >> 16));
        };
        QByteArray out;
        u16(out, 0);
        u16(out, kind);
        u16(out, quint16(pictures.size()));
        quint32 offset = quint32(6 + 16 * pictures.size());
        for (const Picture& picture : pictures) {
            out.append(QByteArray(4, '\0')); // the size comes from the picture
            u16(out, quint16(picture.hotSpot.x()));
            u16(out, quint16(picture.hotSpot.y()));
            u32(out, quint32(picture.bytes.size()));
            u32(out, offset);
            offset += quint32(picture.bytes.size());
        }
        for (const Picture& picture : pictures)
            out.append(picture.bytes);
        return out;
    };
    // A damaged picture and one above the size limit come first and are passed over;
    // the hot spot is the chosen picture's, kept inside it.
    const std::vector<Picture> pictures = {
        {QByteArray("\x89PNG\r\n\x1a\n damaged"), QPoint(1, 1)},
        {png(300), QPoint(2, 2)},
        {png(16), QPoint(1, 2)},
        {png(48), QPoint(20, 60)},
    };
    const auto cursor = shell::ReadCursorFile(file(2, pictures));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->image.size(), QSize(48, 48));
    EXPECT_EQ(cursor->image.pixel(0, 0), qRgba(10, 20, 30, 255));
    EXPECT_EQ(cursor->hotSpot, QPoint(20, 47));

    const auto icon = shell::ReadCursorFile(file(1, pictures));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->image.size(), QSize(48, 48));
    EXPECT_EQ(icon->hotSpot, QPoint(0, 0));

    EXPECT_FALSE(shell::ReadCursorFile(file(2, {{png(300), QPoint()}})));
}
