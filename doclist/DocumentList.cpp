#include "doclist/DocumentList.h"

// Minimal list until the full behaviour lands.
namespace doclist {

DocumentList::DocumentList(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setRootIsDecorated(false);
}

void DocumentList::AddEntry(const QString& path)
{
    addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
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

void DocumentList::SetBusyProbe(std::function<bool()>) {}
void DocumentList::SetWindowPointerSetter(std::function<void(int)>) {}
void DocumentList::SetProgramFolder(const QString&) {}

} // namespace doclist
