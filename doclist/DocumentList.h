#pragma once

// ListView1: the list of documents the next run changes, one full path per entry.
// Entries are only appended; the user removes one (Delete key, double-click),
// exchanges two by dragging, or drops files and folders from a file manager.

#include "core/Pointer.h"

#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <functional>

namespace core {
class ErrorReporter;
}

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
    void SetWindowPointerSetter(std::function<void(core::Pointer)> setPointer);
    void SetProgramFolder(const QString& folder);
    // Where failures of a dropped folder's walk are reported; none: passed over.
    void SetErrorReporter(core::ErrorReporter* reporter);

    // Removes the selected entry unless the window is busy (Delete key, double-click).
    void RemoveSelectedEntry();
    // The entry the reorder gesture moves; null when none (or it was removed).
    QTreeWidgetItem* PickedItem() const;
    bool ListMouseDown() const { return m_listMouseDown; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool IsBusy() const;
    void ItemClick();
    void DropPaths(const QStringList& paths);

    std::function<bool()> m_isBusy;
    std::function<void(core::Pointer)> m_setWindowPointer;
    QString m_programFolder;
    core::ErrorReporter* m_reporter = nullptr;
    bool m_listMouseDown = false;
    QPersistentModelIndex m_pickedItem;
};

} // namespace doclist
