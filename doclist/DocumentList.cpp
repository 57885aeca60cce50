#include "doclist/DocumentList.h"

#include "core/FolderWalk.h"
#include "core/NormalizePath.h"
#include "doclist/DocListHost.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

namespace doclist {

namespace {

// Screen rows above and below which dragging an entry scrolls the list.
constexpr double kScrollUpBelowY = 305;
constexpr double kScrollDownFromY = 365;

bool OffersFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

DocumentList::DocumentList(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderLabels({QStringLiteral(" Word File(s)")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Entries exchange places by our own gesture; the view's internal move would insert.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    header()->setStretchLastSection(false);
    // A long path is cut at the column's edge; the user widens the column to read it.
    setTextElideMode(Qt::ElideNone);
}

void DocumentList::AddEntry(const QString& path)
{
    // A ".." in it means what the kernel means, which is what every back end opens.
    auto* item = new QTreeWidgetItem(QStringList{core::ResolvedPath(path)});
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    addTopLevelItem(item);
}

int DocumentList::Count() const
{
    return topLevelItemCount();
}

QString DocumentList::EntryText(int position) const
{
    const QTreeWidgetItem* item = topLevelItem(position - 1);
    return item ? item->text(0) : QString();
}

QStringList DocumentList::Entries() const
{
    QStringList entries;
    for (int i = 1; i <= Count(); ++i)
        entries.append(EntryText(i));
    return entries;
}

void DocumentList::SetBusyProbe(std::function<bool()> isBusy)
{
    m_isBusy = std::move(isBusy);
}

void DocumentList::SetWindowPointerSetter(std::function<void(core::Pointer)> setPointer)
{
    m_setWindowPointer = std::move(setPointer);
}

void DocumentList::SetProgramFolder(const QString& folder)
{
    m_programFolder = folder;
}

void DocumentList::SetErrorReporter(core::ErrorReporter* reporter)
{
    m_reporter = reporter;
}

bool DocumentList::IsBusy() const
{
    return m_isBusy && m_isBusy();
}

void DocumentList::RemoveSelectedEntry()
{
    if (IsBusy() || Count() == 0)
        return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    delete takeTopLevelItem(indexOfTopLevelItem(selected.front()));
}

QTreeWidgetItem* DocumentList::PickedItem() const
{
    return m_pickedItem.isValid() ? itemFromIndex(m_pickedItem) : nullptr;
}

void DocumentList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        RemoveSelectedEntry();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void DocumentList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    RemoveSelectedEntry();
}

void DocumentList::mousePressEvent(QMouseEvent* event)
{
    m_listMouseDown = true;
    QTreeWidget::mousePressEvent(event);
    if (itemAt(event->position().toPoint()))
        ItemClick();
}

void DocumentList::ItemClick()
{
    const QPixmap pointer(m_programFolder + QStringLiteral("/drag.ico"));
    if (!pointer.isNull())
        viewport()->setCursor(QCursor(pointer));
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (!selected.isEmpty())
        m_pickedItem = indexFromItem(selected.front());
}

void DocumentList::mouseMoveEvent(QMouseEvent* event)
{
    if (!IsBusy() && m_setWindowPointer)
        m_setWindowPointer(core::Pointer::Default);
    if (!m_listMouseDown) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    QTreeWidgetItem* under = itemAt(event->position().toPoint());
    QTreeWidgetItem* picked = PickedItem();
    if (!under || !picked || under->text(0) == picked->text(0))
        return;
    const QString pickedText = picked->text(0);
    picked->setText(0, under->text(0));
    under->setText(0, pickedText);
    setCurrentItem(under);
    m_pickedItem = indexFromItem(under);

    const double screenY = event->globalPosition().y();
    const int position = indexOfTopLevelItem(under);
    if (screenY < kScrollUpBelowY) {
        if (position >= 1)
            scrollToItem(topLevelItem(position - 1));
    } else if (screenY >= kScrollDownFromY) {
        if (position + 1 < Count())
            scrollToItem(topLevelItem(position + 1));
    }
}

void DocumentList::mouseReleaseEvent(QMouseEvent* event)
{
    m_listMouseDown = false;
    viewport()->unsetCursor();
    QTreeWidget::mouseReleaseEvent(event);
}

void DocumentList::dragEnterEvent(QDragEnterEvent* event)
{
    if (OffersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocumentList::dragMoveEvent(QDragMoveEvent* event)
{
    if (OffersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocumentList::dropEvent(QDropEvent* event)
{
    if (!OffersFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    DropPaths(paths);
}

void DocumentList::DropPaths(const QStringList& paths)
{
    core::WalkHooks hooks;
    hooks.reporter = m_reporter;
    hooks.yield = [] { QCoreApplication::processEvents(); };
    for (const QString& path : paths) {
        if (!core::IsFolder(path)) {
            AddEntry(path);
            continue;
        }
        QStringList folders{core::FolderListEntry(path)};
        core::GetSubDirectories2016(folders, true, hooks);
        for (QString folder : std::as_const(folders)) {
            folder.chop(1);
            const QStringList names = core::GetFilesInFolder(folder, QStringLiteral("*.*"));
            for (const QString& name : names) {
                if (core::IsAcceptedFile(folder, name))
                    AddEntry(core::ComposeFilePath(folder, name));
            }
        }
    }
}

} // namespace doclist
