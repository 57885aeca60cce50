#pragma once

// ListView1: the list of documents the next run changes, one full path per entry.

#include <QTreeWidget>

#include <functional>

namespace doclist {

class DocumentList : public QTreeWidget {
    Q_OBJECT
public:
    explicit DocumentList(QWidget* parent = nullptr);

    // Appends one entry; the only way entries are created.
    void AddEntry(const QString& path);
    int Count() const;
    // Text of the entry at a 1-based position.
    QString EntryText(int position) const;
    QStringList Entries() const;

    // How the list learns whether the window is busy (hourglass) and how it sets the
    // window's pointer while the mouse moves over it.
    void SetBusyProbe(std::function<bool()> isBusy);
    void SetWindowPointerSetter(std::function<void(int)> setPointer);
    void SetProgramFolder(const QString& folder);
};

} // namespace doclist
