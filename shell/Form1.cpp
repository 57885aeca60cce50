#include "shell/Form1.h"

#include "operations/WordQuestions.h"
#include "doclist/DocumentList.h"
#include "doclist/Handlers.h"
#include "core/AppTitle.h"
#include "shell/CursorFile.h"
#include "shell/PlainFrameStyle.h"
#include "core/FileExists.h"
#include "shell/ProgressBar.h"
#include "shell/Samples.h"
#include "core/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include <cstdlib>
#include <stdexcept>

namespace shell {

namespace {

constexpr qint64 kMaxSkinSize = 1024 * 1024;

QFont ArialBold(double points)
{
    QFont font;
    // Arial where it is installed, else a face with the same metrics.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

void SetBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setBackgroundRole(QPalette::Window); // buttons, check boxes among them, fill with Button otherwise
    widget->setAutoFillBackground(true);
}

std::string Native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

} // namespace

Form1::Form1(Form1Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_ui(dependencies.ui)
    , m_settings(dependencies.settings)
    , m_word(dependencies.word)
    , m_runEnded(dependencies.runEnded)
    , m_programFolder(dependencies.programFolder)
    , m_catalogue(dependencies.catalogue)
    , m_reporter(m_ui)
    , m_host{m_ui,
             m_reporter,
             m_settings,
             [this] { return m_pointer; },
             [this](core::Pointer pointer) { SetMousePointer(pointer); },
             [] { QCoreApplication::processEvents(); },
             m_programFolder,
             this}
    , m_context{m_word, m_reporter, *this, *this, m_saveAll}
    , m_run(*this, m_ui, m_context, m_catalogue)
    , m_endProgram([] { std::quick_exit(0); })
{
    setObjectName(QStringLiteral("Form1"));
    BuildControls();
    ConnectHandlers();
}

Form1::~Form1() = default;

int Form1::Px(int twips) const
{
    return qRound(twips * logicalDpiX() / 1440.0);
}

void Form1::BuildControls()
{
    setFont(ArialBold(9));
    SetBackground(this, Qt::white);
    setFixedSize(Px(8040), Px(7140));
    setMouseTracking(true);

    const auto place = [this](QWidget* widget, const char* name, int left, int top, int width, int height) {
        widget->setObjectName(QString::fromLatin1(name));
        widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
    };
    const auto button = [&](const char* name, const char* text, int left, int top, int width) {
        auto* pushButton = new QPushButton(QString::fromLatin1(text), this);
        place(pushButton, name, left, top, width, 405);
        pushButton->setFont(ArialBold(11.25));
        pushButton->setMouseTracking(true);
        pushButton->installEventFilter(this);
        return pushButton;
    };
    const auto frame = [&](const char* name, const char* text, int top, int height) {
        auto* groupBox = new QGroupBox(QString::fromLatin1(text), this);
        place(groupBox, name, 120, top, 7800, height);
        SetBackground(groupBox, Qt::white);
        // White through and through, as the window: the platform's frame shades its inside.
        auto* style = new PlainFrameStyle;
        groupBox->setStyle(style);
        style->setParent(groupBox);
        groupBox->setMouseTracking(true);
        groupBox->installEventFilter(this);
        return groupBox;
    };
    const auto check = [&](const char* name, const char* text, int top) {
        auto* box = new QCheckBox(QString::fromLatin1(text), m_storiesFrame);
        place(box, name, 240, top, 3840, 255);
        SetBackground(box, Qt::white);
        return box;
    };

    m_list = new doclist::DocumentList(this);
    place(m_list, "ListView1", 120, 120, 7800, 2535);
    m_list->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to right "
                                      "and out of window to reveal full names."));
    m_list->SetBusyProbe([this] { return m_pointer == core::Pointer::Hourglass; });
    m_list->SetWindowPointerSetter([this](core::Pointer pointer) { SetMousePointer(pointer); });
    m_list->SetProgramFolder(m_programFolder);

    m_addFilesButton = button("PushButton3", "Add Word File(s)", 120, 2750, 3840);
    m_addFolderButton = button("PushButton6", "Add All Word File(s) In Folder", 4080, 2750, 3840);
    m_clearListButton = button("PushButton1", "Clear List", 120, 3260, 3840);
    m_loadSamplesButton = button("PushButton2", "Load Sample/Example Files", 4080, 3260, 3840);

    m_operationFrame = frame("Frame1", "Add / Remove Options", 3720, 800);
    m_operationChooser = new QComboBox(m_operationFrame);
    place(m_operationChooser, "Combo1", 240, 300, 7320, 345);

    m_storiesFrame = frame("Frame2", "Change Where Options", 4590, 1380);
    m_bodyBox = check("Check1", "Change Body Of Document", 300);
    m_headerBox = check("Check2", "Change Header Of Document", 650);
    m_footerBox = check("Check3", "Change Footer Of Document", 1000);

    m_startButton = button("PushButton7", "Start Changing", 120, 6090, 7800);

    m_progress = new ProgressBar(this);
    place(m_progress, "ProgressBar1", 120, 6615, 7800, 405);
}

void Form1::ConnectHandlers()
{
    connect(m_clearListButton, &QPushButton::clicked, this, [this] { doclist::PushButton1_Click(*m_list, m_host); });
    connect(m_loadSamplesButton, &QPushButton::clicked, this, [this] { PushButton2_Click(*m_list, m_host); });
    connect(m_addFilesButton, &QPushButton::clicked, this, [this] { doclist::PushButton3_Click(*m_list, m_host); });
    connect(m_addFolderButton, &QPushButton::clicked, this, [this] { doclist::PushButton6_Click(*m_list, m_host); });
    connect(m_startButton, &QPushButton::clicked, this, [this] {
        m_run.PushButton7_Click();
        // A click refused while a run is under way ends nothing.
        if (!m_run.RunInProgress() && m_runEnded)
            m_runEnded();
    });

    const std::pair<QCheckBox*, const char*> boxes[]
        = {{m_bodyBox, "Check1"}, {m_headerBox, "Check2"}, {m_footerBox, "Check3"}};
    for (const auto& [box, key] : boxes) {
        connect(box, &QCheckBox::stateChanged, this, [this, box = box, key = key](int) {
            WriteSetting(key, QString::fromLatin1(key), QString::number(CheckValueOf(box)));
        });
    }
    const auto writeChooser = [this](int) {
        WriteSetting("Combo1", QStringLiteral("Combo1"), QString::number(m_operationChooser->currentIndex()));
    };
    connect(m_operationChooser, &QComboBox::currentIndexChanged, this, writeChooser);
    connect(m_operationChooser, &QComboBox::activated, this, writeChooser);
}

void Form1::WriteSetting(const char* handler, const QString& key, const QString& value)
{
    core::Procedure proc(
        m_reporter, core::LocationText(QStringLiteral("Form1"), QLatin1String(handler) + QStringLiteral("_Click")));
    proc.Do(100, [&] { m_settings.Write(key, value); });
}

bool Form1::Form_Load()
{
    core::Procedure proc(m_reporter, core::LocationText(QStringLiteral("Form1"), QStringLiteral("Form_Load")));

    proc.Do(100, [&] { ApplySkin(); });
    const QString cursorFile = m_programFolder + QStringLiteral("/HAND-M.CUR");
    if (proc.Test(104, [&] { return core::FileExists(cursorFile); }))
        proc.Do(106, [&] { LoadHandPointer(cursorFile); });
    proc.Do(108, [&] {
        if (m_settings.Read(QStringLiteral("Snapshot"), QString()).isEmpty())
            RecordSampleFiles(m_settings, m_programFolder);
    });
    proc.Do(126, [&] {
        setWindowTitle(core::kProductName);
        const QString icon = m_programFolder + QStringLiteral("/quillmend.png");
        setWindowIcon(core::FileExists(icon) ? QIcon(icon) : QIcon::fromTheme(QStringLiteral("quillmend")));
        core::AppTitle();
    });
    proc.Do(128, [&] { m_list->setHeaderLabels({QStringLiteral(" Word File(s)")}); });
    proc.Do(130, [&] { m_list->setColumnWidth(0, Px(7000)); });
    int statement = 132;
    for (const auto& entry : m_catalogue) {
        proc.Do(statement, [&] {
            const QSignalBlocker quiet(m_operationChooser);
            m_operationChooser->addItem(QString::fromUtf8(entry.caption));
        });
        statement += 2;
    }
    {
        // A freshly filled chooser has no selection until the restore gives it one.
        const QSignalBlocker quiet(m_operationChooser);
        m_operationChooser->setCurrentIndex(-1);
    }
    proc.Do(160, [&] {
        const int position = core::ToInteger16(m_settings.Read(QStringLiteral("Combo1"), QStringLiteral("0")));
        if (position < -1 || position >= m_operationChooser->count())
            throw std::runtime_error("Invalid property value");
        m_operationChooser->setCurrentIndex(position);
    });
    const std::tuple<int, QCheckBox*, const char*> boxes[]
        = {{162, m_bodyBox, "Check1"}, {164, m_headerBox, "Check2"}, {166, m_footerBox, "Check3"}};
    for (const auto& [number, box, key] : boxes) {
        proc.Do(number, [&, box = box, key = key] {
            const int value = core::ToInteger16(m_settings.Read(QString::fromLatin1(key), QStringLiteral("1")));
            if (value != 0 && value != 1)
                throw std::runtime_error("Invalid property value");
            box->setCheckState(value == 1 ? Qt::Checked : Qt::Unchecked);
        });
    }
    bool wordAvailable = true;
    proc.Do(168, [&] { wordAvailable = operations::CheckWordInstalled(m_word, m_ui); });
    return wordAvailable;
}

void Form1::ApplySkin()
{
    const QString skin = m_programFolder + QStringLiteral("/x/o.cjs");
    if (!core::FileExists(skin))
        return;
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    SetBackground(this, buttonFace);
    for (QWidget* child : findChildren<QWidget*>()) {
        if (qobject_cast<QGroupBox*>(child) || qobject_cast<QCheckBox*>(child))
            SetBackground(child, buttonFace);
    }
    QFile file(skin);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The skin file " + Native(skin)
                                 + " cannot be read: " + file.errorString().toStdString());
    if (file.size() > kMaxSkinSize)
        throw std::runtime_error("The skin file " + Native(skin) + " is too large to be a style sheet.");
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::LoadHandPointer(const QString& path)
{
    const auto picture = LoadCursorFile(path);
    if (!picture)
        throw std::runtime_error("Invalid picture: " + Native(path) + " is not a cursor file that can be read.");
    m_customCursor = QCursor(QPixmap::fromImage(picture->image), picture->hotSpot.x(), picture->hotSpot.y());
}

void Form1::SetMousePointer(core::Pointer pointer)
{
    switch (pointer) {
    case core::Pointer::Default: unsetCursor(); break;
    case core::Pointer::Hourglass: setCursor(Qt::WaitCursor); break;
    case core::Pointer::Hand:
        if (m_customCursor)
            setCursor(*m_customCursor);
        else
            unsetCursor();
        break;
    }
    m_pointer = pointer;
}

void Form1::PlainPointerOver()
{
    if (m_pointer != core::Pointer::Hourglass)
        SetMousePointer(core::Pointer::Default);
}

void Form1::HandPointerOver()
{
    if (m_pointer != core::Pointer::Hourglass)
        SetMousePointer(core::Pointer::Hand);
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    // Moves that controls pass up to the window are theirs, not the free area's.
    if (!childAt(event->position().toPoint()))
        PlainPointerOver();
    QWidget::mouseMoveEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        if (watched == m_operationFrame || watched == m_storiesFrame)
            PlainPointerOver();
        else if (qobject_cast<QPushButton*>(watched))
            HandPointerOver();
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Work under way sits in nested event loops; ending the program must not wait for it.
    if (m_run.RunInProgress() || m_pointer == core::Pointer::Hourglass)
        m_endProgram();
    event->accept();
}

int Form1::EntryCount()
{
    return m_list->Count();
}

QString Form1::EntryText(int position)
{
    if (position < 1 || position > m_list->Count())
        throw std::out_of_range("Index out of bounds");
    return m_list->EntryText(position);
}

int Form1::ChooserIndex()
{
    return m_operationChooser->currentIndex();
}

void Form1::SetValue(double percent)
{
    m_progress->SetValue(percent);
}

void Form1::SetText(const QString& text)
{
    m_progress->SetText(text);
}

bool Form1::IsTicked(operations::StoryBox box)
{
    switch (box) {
    case operations::StoryBox::Body: return CheckValueOf(m_bodyBox) == 1;
    case operations::StoryBox::Header: return CheckValueOf(m_headerBox) == 1;
    case operations::StoryBox::Footer: return CheckValueOf(m_footerBox) == 1;
    }
    return false;
}

void Form1::ProcessPendingEvents()
{
    // About 60 times a second keeps the bar moving and clicks answered.
    constexpr qint64 kEventInterval = 16;
    if (m_eventsHandled.isValid() && m_eventsHandled.elapsed() < kEventInterval)
        return;
    QCoreApplication::processEvents();
    m_eventsHandled.start();
}

int CheckValueOf(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    case Qt::Unchecked: break;
    }
    return 0;
}

} // namespace shell
