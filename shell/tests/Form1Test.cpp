#include "tests/support/FakeWord.h"
#include "doclist/DocumentList.h"
#include "core/AppTitle.h"
#include "shell/Form1.h"
#include "shell/ProgressBar.h"
#include "shell/QtModalUi.h"
#include "core/SettingsStore.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ProgramRun.h"
#include "core/DocumentFormats.h"
#include "tests/support/ScriptedModalUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <array>

namespace {

// Lets a test act whenever a message is shown, and notes the progress bar then.
class WatchingUi : public testsupport::ScriptedModalUi {
public:
    std::function<void(const QString& text)> onMessage;
    core::MessageAnswer Message(const QString& text, const QString& caption, core::MessageIcon icon,
                                core::MessageButtons buttons) override
    {
        if (onMessage)
            onMessage(text);
        return ScriptedModalUi::Message(text, caption, icon, buttons);
    }
};

QString Str(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

class Form1Test : public ::testing::Test {
protected:
    std::unique_ptr<shell::Form1> Start(bool expectShown = true,
                                        std::span<const operations::CatalogueEntry> catalogue = operations::Catalogue())
    {
        store = std::make_unique<core::SettingsStore>(Str(folder / "store.ini"));
        auto form = std::make_unique<shell::Form1>(
            shell::Form1Dependencies{ui, *store, provider, Str(folder / "program"), catalogue});
        EXPECT_EQ(form->Form_Load(), expectShown);
        if (expectShown)
            form->show();
        return form;
    }
    QString Stored(const QString& key)
    {
        QSettings raw(Str(folder / "store.ini"), QSettings::IniFormat);
        return raw.value("Quillmend/" + key, "<none>").toString();
    }
    void Store(const QString& key, const QString& value)
    {
        QSettings raw(Str(folder / "store.ini"), QSettings::IniFormat);
        raw.setValue("Quillmend/" + key, value);
    }
    template <typename T>
    static T* Find(shell::Form1& form, const char* name)
    {
        auto* widget = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QStringList Reports() const
    {
        QStringList texts;
        for (const auto& m : ui.messages)
            if (m.caption == "Application Error")
                texts.append(m.text);
        return texts;
    }

    testsupport::TempDir folder;
    WatchingUi ui;
    fakeword::Provider provider;
    std::unique_ptr<core::SettingsStore> store;
};

} // namespace

TEST_F(Form1Test, FirstStartTicksEverythingAndStoresIt)
{
    auto form = Start();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messageTexts().join("|").toStdString();
    for (const char* box : {"Check1", "Check2", "Check3"}) {
        EXPECT_TRUE(Find<QCheckBox>(*form, box)->isChecked()) << box;
        EXPECT_EQ(Stored(box), "1") << box;
    }
    auto* chooser = Find<QComboBox>(*form, "Combo1");
    ASSERT_EQ(chooser->count(), 14);
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_EQ(chooser->currentText(), "Add x to beginning of each line in Word document(s)");
    EXPECT_EQ(chooser->itemText(4), "-");
    EXPECT_EQ(Stored("Combo1"), "0");
    EXPECT_EQ(form->windowTitle(), "Quillmend");
    EXPECT_EQ(form->List().headerItem()->text(0), " Word File(s)");
    EXPECT_EQ(form->List().columnWidth(0), form->Px(7000));
}

TEST_F(Form1Test, ChangesAreStoredAtOnceAndRestored)
{
    {
        auto form = Start();
        Find<QCheckBox>(*form, "Check2")->click();
        EXPECT_EQ(Stored("Check2"), "0");
        Find<QComboBox>(*form, "Combo1")->setCurrentIndex(12);
        EXPECT_EQ(Stored("Combo1"), "12");
        Find<QComboBox>(*form, "Combo1")->setCurrentIndex(4);
        EXPECT_EQ(Stored("Combo1"), "4");
    }
    auto form = Start();
    EXPECT_TRUE(Find<QCheckBox>(*form, "Check1")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(*form, "Check2")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(*form, "Check3")->isChecked());
    EXPECT_EQ(Find<QComboBox>(*form, "Combo1")->currentIndex(), 4);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(Form1Test, ABadStoredValueIsReportedAtItsStepAndTheWindowStillOpens)
{
    struct Case {
        const char* key;
        const char* value;
        int statement;
        const char* description;
    };
    const Case cases[] = {
        {"Check1", "abc", 162, "Type mismatch"}, {"Check2", "7", 164, "Invalid property value"},
        {"Check3", "99999", 166, "Overflow"},    {"Combo1", "14", 160, "Invalid property value"},
        {"Combo1", "x", 160, "Type mismatch"},
    };
    for (const auto& c : cases) {
        QFile::remove(Str(folder / "store.ini"));
        ui.messages.clear();
        Store(c.key, c.value);
        auto form = Start();
        EXPECT_TRUE(form->isVisible());
        ASSERT_EQ(Reports().size(), 1) << c.key << "=" << c.value;
        EXPECT_TRUE(Reports()[0].startsWith(QStringLiteral("%1\r\nin Kestrine2021/08/31.Form1.Form_Load at line %2\r\r")
                                                .arg(c.description)
                                                .arg(c.statement)))
            << Reports()[0].toStdString();
        EXPECT_EQ(Stored(c.key), c.value); // the control kept its state; nothing was written back
    }
}

TEST_F(Form1Test, WithoutWordTheFourHintsShowAndTheWindowStaysHidden)
{
    provider.canCreate = false;
    auto form = Start(false);
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.startsWith("Error 842001. A normal instance of Word could not be created.\r\n\r\n"
                                               "1. Please make sure Word is installed on this computer."));
    EXPECT_EQ(ui.messages[0].caption, core::AppTitle());
}

TEST_F(Form1Test, ControlsStandWhereTheTwipsPutThem)
{
    auto form = Start();
    struct Place {
        const char* name;
        const char* text;
        std::array<int, 4> twips;
    };
    const Place places[] = {
        {"ListView1", "", {120, 120, 7800, 2535}},
        {"PushButton3", "Add Word File(s)", {120, 2750, 3840, 405}},
        {"PushButton6", "Add All Word File(s) In Folder", {4080, 2750, 3840, 405}},
        {"PushButton1", "Clear List", {120, 3260, 3840, 405}},
        {"PushButton2", "Load Sample/Example Files", {4080, 3260, 3840, 405}},
        {"Frame1", "Add / Remove Options", {120, 3720, 7800, 800}},
        {"Combo1", "", {240, 300, 7320, 345}},
        {"Frame2", "Change Where Options", {120, 4590, 7800, 1380}},
        {"Check1", "Change Body Of Document", {240, 300, 3840, 255}},
        {"Check2", "Change Header Of Document", {240, 650, 3840, 255}},
        {"Check3", "Change Footer Of Document", {240, 1000, 3840, 255}},
        {"PushButton7", "Start Changing", {120, 6090, 7800, 405}},
        {"ProgressBar1", "", {120, 6615, 7800, 405}},
    };
    EXPECT_EQ(form->size(), QSize(form->Px(8040), form->Px(7140)));
    for (const auto& p : places) {
        auto* widget = Find<QWidget>(*form, p.name);
        ASSERT_TRUE(widget);
        const auto& t = p.twips;
        EXPECT_EQ(widget->geometry(), QRect(form->Px(t[0]), form->Px(t[1]), form->Px(t[2]), form->Px(t[3]))) << p.name;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(widget))
            text = frame->title();
        EXPECT_EQ(text, p.text) << p.name;
        const bool isPushButton = qobject_cast<QPushButton*>(widget) != nullptr;
        EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), isPushButton ? 11.25 : 9.0) << p.name;
        EXPECT_TRUE(widget->font().bold()) << p.name;
    }
    EXPECT_EQ(Find<QWidget>(*form, "Combo1")->parentWidget()->objectName(), "Frame1");
    EXPECT_EQ(Find<QWidget>(*form, "Check3")->parentWidget()->objectName(), "Frame2");
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::white));
    for (const char* name : {"Frame1", "Frame2", "Check1", "Check2", "Check3"}) {
        const QWidget* widget = Find<QWidget>(*form, name);
        EXPECT_EQ(widget->palette().color(widget->backgroundRole()), QColor(Qt::white)) << name;
        EXPECT_TRUE(widget->autoFillBackground()) << name;
    }
    EXPECT_EQ(form->List().toolTip(), "Drag and drop files here. Double-click item to remove it. Move | line to right "
                                      "and out of window to reveal full names.");
    EXPECT_EQ(form->Progress().text(), "Progress Bar");
}

TEST_F(Form1Test, FramesAndCheckBoxesShowWhitePixels)
{
    auto form = Start();
    const QImage shot = form->grab().toImage();
    const auto nonWhite = [&](const QRect& area, const std::vector<QRect>& leaveOut) {
        QStringList found;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QPoint point(x, y);
                if (std::none_of(leaveOut.begin(), leaveOut.end(), [&](const QRect& r) { return r.contains(point); })
                    && shot.pixelColor(point) != QColor(Qt::white))
                    found << QStringLiteral("%1,%2 is %3").arg(x).arg(y).arg(shot.pixelColor(point).name());
            }
        }
        return found.mid(0, 5).join(QStringLiteral("; ")).toStdString();
    };
    // A frame's inside: below its title, within its border, around its controls.
    for (const char* name : {"Frame1", "Frame2"}) {
        const auto* frame = Find<QGroupBox>(*form, name);
        const QRect inside = frame->contentsRect().adjusted(2, 0, -2, -2).translated(frame->pos());
        std::vector<QRect> controls;
        for (const QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            controls.push_back(control->geometry().translated(frame->pos()));
        EXPECT_EQ(nonWhite(inside, controls), "") << name;
    }
    // A check box beside and after its label.
    for (const char* name : {"Check1", "Check2", "Check3"}) {
        const auto* box = Find<QCheckBox>(*form, name);
        const int textEnd = box->sizeHint().width() + 2;
        const QRect after(box->mapTo(form.get(), QPoint(textEnd, 0)), QSize(box->width() - textEnd, box->height()));
        ASSERT_GT(after.width(), 20) << name;
        EXPECT_EQ(nonWhite(after, {}), "") << name;
    }
}

TEST_F(Form1Test, StartChangingWithAnEmptyListTwice)
{
    auto form = Start();
    auto* start = Find<QPushButton>(*form, "PushButton7");
    start->click();
    start->click();
    EXPECT_EQ(ui.messageTexts(), (QStringList{"No files added.", "No files added."}));
}

TEST_F(Form1Test, ThreeEntriesWithTheSeparatorAndASecondPressDuringTheRun)
{
    auto form = Start();
    for (const char* path : {"/docs/a.docx", "/docs/b.docx", "/docs/c.docx"})
        form->List().AddEntry(QString::fromLatin1(path));
    Find<QComboBox>(*form, "Combo1")->setCurrentIndex(4);
    form->Progress().SetValue(57.5);
    form->Progress().SetText("Processing: a.docx");
    auto* start = Find<QPushButton>(*form, "PushButton7");
    std::vector<std::pair<double, QString>> atDone;
    ui.onMessage = [&](const QString& text) {
        atDone.emplace_back(form->Progress().Value(), form->Progress().text());
        EXPECT_TRUE(form->Run().RunInProgress());
        if (text == "Done.")
            start->click(); // ignored: the run is under way
    };
    start->click();
    EXPECT_EQ(ui.messageTexts(), (QStringList{"Done.", "Done.", "Done."}));
    for (const auto& [value, text] : atDone) {
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(text, "Progress Bar");
    }
    EXPECT_FALSE(form->Run().RunInProgress());
    EXPECT_EQ(form->MousePointer(), core::Pointer::Default);
}

namespace {

shell::Form1* g_form = nullptr;
std::vector<int> g_bodyValues;

// A routine that reads the story boxes as it goes, hands over a fraction and yields.
operations::Outcome Working(const QString&, const QStringList&, operations::OperationContext& context)
{
    g_bodyValues.push_back(context.stories.IsTicked(operations::StoryBox::Body) ? 1 : 0);
    context.progress.SetValue(100.0 / 3);
    context.progress.SetText("Processing: a.docx");
    EXPECT_DOUBLE_EQ(g_form->Progress().Value(), 100.0 / 3);
    EXPECT_EQ(g_form->Progress().value(), 33);
    EXPECT_EQ(g_form->MousePointer(), core::Pointer::Hourglass);
    g_form->findChild<QCheckBox*>("Check1")->click(); // the next document sees the change
    context.progress.ProcessPendingEvents();
    return {};
}

operations::Outcome Closing(const QString&, const QStringList&, operations::OperationContext&)
{
    g_form->close();
    return {};
}

} // namespace

TEST_F(Form1Test, RoutinesReadTheBoxesWhenTheyAskAndClosingEndsTheProgram)
{
    std::array<operations::CatalogueEntry, 14> catalogue{};
    std::copy(operations::Catalogue().begin(), operations::Catalogue().end(), catalogue.begin());
    catalogue[0].routine = &Working;
    catalogue[0].prompts = {};
    catalogue[1].routine = &Closing;
    catalogue[1].prompts = {};
    auto form = Start(true, catalogue);
    g_form = form.get();
    g_bodyValues.clear();
    int ended = 0;
    form->SetProgramEnder([&] { ++ended; });
    form->List().AddEntry("/docs/a.docx");
    form->List().AddEntry("/docs/b.docx");
    Find<QPushButton>(*form, "PushButton7")->click();
    EXPECT_EQ(g_bodyValues, (std::vector<int>{1, 0}));
    EXPECT_EQ(ended, 0);

    form->List().clear();
    form->List().AddEntry("/docs/a.docx");
    Find<QComboBox>(*form, "Combo1")->setCurrentIndex(1);
    Find<QPushButton>(*form, "PushButton7")->click();
    EXPECT_EQ(ended, 1);
    g_form = nullptr;
}

TEST_F(Form1Test, PointerOverButtonsFramesAndFreeArea)
{
    std::filesystem::create_directories(folder / "program");
    std::filesystem::copy_file(QUILLMEND_RESOURCES_DIR "/HAND-M.CUR", folder / "program" / "HAND-M.CUR");
    auto form = Start();
    ASSERT_TRUE(form->HasCustomPointer());
    const auto move = [&](const char* name) {
        QWidget* target = name ? Find<QWidget>(*form, name) : form.get();
        QMouseEvent event(QEvent::MouseMove, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    using core::Pointer;
    struct Step {
        Pointer before;
        const char* over;
        Pointer after;
    };
    const Step steps[] = {
        {Pointer::Default, "PushButton7", Pointer::Hand},   {Pointer::Hand, "Frame1", Pointer::Default},
        {Pointer::Default, "PushButton2", Pointer::Hand},   {Pointer::Hand, nullptr, Pointer::Default},
        {Pointer::Default, "Frame2", Pointer::Default},     {Pointer::Hourglass, "PushButton3", Pointer::Hourglass},
        {Pointer::Hourglass, "Frame2", Pointer::Hourglass}, {Pointer::Hourglass, nullptr, Pointer::Hourglass},
    };
    for (const auto& s : steps) {
        form->SetMousePointer(s.before);
        move(s.over);
        EXPECT_EQ(form->MousePointer(), s.after)
            << (s.over ? s.over : "free area") << " from " << static_cast<int>(s.before);
    }
    form->SetMousePointer(Pointer::Hand);
    EXPECT_EQ(form->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(form->cursor().hotSpot(), QPoint(5, 0));
    form->SetMousePointer(Pointer::Hourglass);
    EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
}

TEST_F(Form1Test, TheSkinFileTurnsTheWindowToButtonFaceAndAppliesItsSheet)
{
    std::filesystem::create_directories(folder / "program" / "x");
    {
        QFile skin(Str(folder / "program" / "x" / "o.cjs"));
        ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
        skin.write("QPushButton { color: #123456; }");
    }
    auto form = Start();
    const QColor face = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(form->palette().color(QPalette::Window), face);
    for (const char* name : {"Frame1", "Frame2", "Check1", "Check2", "Check3"}) {
        const QWidget* widget = Find<QWidget>(*form, name);
        EXPECT_EQ(widget->palette().color(widget->backgroundRole()), face) << name;
    }
    EXPECT_EQ(form->styleSheet(), "QPushButton { color: #123456; }");
    EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(Form1Test, AnUnreadableHandPointerIsReportedAt106)
{
    std::filesystem::create_directories(folder / "program");
    {
        QFile cursor(Str(folder / "program" / "HAND-M.CUR"));
        ASSERT_TRUE(cursor.open(QIODevice::WriteOnly));
        cursor.write("not a cursor");
    }
    auto form = Start();
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_TRUE(Reports()[0].contains("Form_Load at line 106"));
    EXPECT_FALSE(form->HasCustomPointer());
}

TEST(Form1WithRealDialogs, ABadStoredValueAndAnEmptyListShowRealMessageBoxes)
{
    testsupport::TempDir folder;
    {
        QSettings raw(Str(folder / "store.ini"), QSettings::IniFormat);
        raw.setValue("Quillmend/Check1", "abc");
    }
    shell::QtModalUi ui;
    core::SettingsStore store(Str(folder / "store.ini"));
    fakeword::Provider provider;
    shell::Form1 form({ui, store, provider, Str(folder / "program")});
    ui.SetOwner(&form);

    std::vector<std::tuple<QString, QString, QMessageBox::Icon>> seen;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.emplace_back(box->windowTitle(), box->text(), box->icon());
            box->button(QMessageBox::Ok)->click();
        }
    });
    presser.start(10);

    ASSERT_TRUE(form.Form_Load());
    form.show();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<0>(seen[0]), "Application Error");
    EXPECT_TRUE(
        std::get<1>(seen[0]).startsWith("Type mismatch\nin Kestrine2021/08/31.Form1.Form_Load at line 162\n\n"));
    EXPECT_EQ(std::get<2>(seen[0]), QMessageBox::Warning);
    EXPECT_FALSE(form.findChild<QCheckBox*>("Check1")->isChecked());

    form.findChild<QPushButton*>("PushButton7")->click();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<0>(seen[1]), core::AppTitle());
    EXPECT_EQ(std::get<1>(seen[1]), "No files added.");
    EXPECT_EQ(std::get<2>(seen[1]), QMessageBox::NoIcon);
}

// A report shown while the window loads stands over the window, which opens where it was placed.
TEST(Form1WithRealDialogs, TheStartUpReportStandsOverTheWindow)
{
    testsupport::TempDir folder;
    {
        QSettings raw(Str(folder / "store.ini"), QSettings::IniFormat);
        raw.setValue("Quillmend/Combo1", "abc");
    }
    shell::QtModalUi ui;
    core::SettingsStore store(Str(folder / "store.ini"));
    fakeword::Provider provider;
    shell::Form1 form({ui, store, provider, Str(folder / "program")});
    ui.SetOwner(&form);
    shell::CentreOnScreen(form);

    std::vector<QRect> reports;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            reports.push_back(box->frameGeometry());
            box->button(QMessageBox::Ok)->click();
        }
    });
    presser.start(10);
    ASSERT_TRUE(form.Form_Load());
    form.show();
    ASSERT_EQ(reports.size(), 1u);
    const QRect window = form.frameGeometry();
    const QRect screen = form.screen()->availableGeometry();
    // Loading may change the window's size by a few pixels after it was placed.
    EXPECT_LE((window.center() - screen.center()).manhattanLength(), 8) << window.x() << "," << window.y();
    EXPECT_LE((reports[0].center() - window.center()).manhattanLength(), 8)
        << "report at " << reports[0].x() << "," << reports[0].y() << ", window at " << window.x() << "," << window.y();
}

TEST_F(Form1Test, ASkinThatCannotBeReadIsReportedAt100)
{
    std::filesystem::create_directories(folder / "program" / "x" / "o.cjs"); // a folder, not a file
    auto form = Start();
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_TRUE(Reports()[0].contains("Form_Load at line 100")) << Reports()[0].toStdString();
    EXPECT_TRUE(form->styleSheet().isEmpty());
    EXPECT_TRUE(form->isVisible());
}

// The help of the window's program names every format it changes, not .docx alone.
TEST(WindowProgram, HelpNamesEveryFormatChanged)
{
    const testsupport::RunResult help
        = testsupport::RunProgram(QStringLiteral(QUILLMEND_WINDOW_PROGRAM), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    const QString text = help.lines.join(QLatin1Char(' '));
    for (const QString& extension : core::ChangedDocumentExtensions())
        EXPECT_TRUE(text.contains(QRegularExpression(QRegularExpression::escape(extension) + QStringLiteral("\\b"))))
            << extension.toStdString() << " missing from: " << text.toStdString();
}
