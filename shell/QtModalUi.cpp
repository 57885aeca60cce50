#include "shell/QtModalUi.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace shell {

namespace {

// A window manager puts the window's icon and up to three buttons beside the caption, each
// about as wide as the title bar is high; a box narrower than all of them together has
// its caption cut to "...".
int TitleBarWidth(const QString& caption)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true); // many window managers draw the caption bold whatever the font says
    const QFontMetrics metrics(font);
    const int barHeight = 2 * metrics.height();
    return metrics.horizontalAdvance(caption) + 4 * barHeight + 2 * metrics.height();
}

} // namespace

QString DisplayLineBreaks(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

core::MessageAnswer QtModalUi::Message(const QString& text, const QString& caption, core::MessageIcon icon,
                                       core::MessageButtons buttons)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayLineBreaks(text));
    box.setIcon(icon == core::MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (buttons == core::MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The box sizes itself to its text and buttons, so short messages like "Done." would be
    // too narrow for their caption. A strut of no height along the bottom widens it; texts,
    // icon and buttons stay as they are.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(TitleBarWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    const int result = box.exec();
    if (buttons == core::MessageButtons::YesNo)
        return result == QMessageBox::Yes ? core::MessageAnswer::Yes : core::MessageAnswer::No;
    return core::MessageAnswer::Ok;
}

void CentreOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect place = window.frameGeometry();
    place.moveCenter(screen->availableGeometry().center());
    window.move(place.topLeft());
}

QString QtModalUi::Prompt(const QString& prompt, const QString& caption, const QString& defaultText)
{
    bool ok = false;
    const QString answer
        = QInputDialog::getText(m_owner, caption, DisplayLineBreaks(prompt), QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : QString();
}

QStringList QtModalUi::OpenFiles(const core::OpenDialogRequest& request)
{
    QStringList chosen;
    if (request.multiSelect) {
        chosen = QFileDialog::getOpenFileNames(m_owner, request.title, QString(),
                                               request.filters.join(QStringLiteral(";;")));
    } else {
        const QString one = QFileDialog::getOpenFileName(m_owner, request.title, QString(),
                                                         request.filters.join(QStringLiteral(";;")));
        if (!one.isEmpty())
            chosen.append(one);
    }
    for (QString& path : chosen)
        path = QDir::toNativeSeparators(path);
    return chosen;
}

QString QtModalUi::BrowseForFolder(const QString& prompt, const QString& startFolder)
{
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(m_owner, prompt, startFolder));
}

void QtModalUi::OpenFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace shell
