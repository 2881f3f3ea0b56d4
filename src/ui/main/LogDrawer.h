#pragma once
// The log drawer of the main window: the Log entries, newest first, each with its time, its message
// (two lines at most, the whole text in the tool tip), a mark on error entries and the file or address it
// refers to. Double-clicking (or Return on) an entry shows its file in the file manager, or opens its
// address; a delete button appears on the entry under the mouse; the Delete key removes the selected
// entry; "Clear" removes them all from the store. Deleting works on the context the drawer lists.
//
// Thread contract: main thread only, like the main context it lists.

#include <QDateTime>
#include <QPersistentModelIndex>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QListView;
class QPushButton;
class QToolButton;

namespace tavlora {
class Log;
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

class StoreListModel;

class LogDrawer : public QWidget {
    Q_OBJECT
public:
    explicit LogDrawer(store::ManagedObjectContext* context, QWidget* parent = nullptr);

    StoreListModel* model() const { return m_model; }
    QListView* listView() const { return m_list; }
    QPushButton* clearButton() const { return m_clearButton; }
    // The delete button that shows on the entry under the mouse.
    QToolButton* deleteButton() const { return m_deleteButton; }

    Log* entryAt(int row) const;
    Log* selectedEntry() const;

    // Each a step of its own for undo. clearAll() deletes every Log of the context, listed yet or not.
    void deleteEntry(Log* entry);
    void deleteSelectedEntry();
    void clearAll();
    // The entry's file in the file manager, or its web address in the browser.
    void revealEntry(Log* entry);

    // --- what a row shows ---
    // Error entries carry no flag of their own: they are told by the words every error text of the
    // program uses ("could not", "Error", "failed"...).
    static bool isErrorMessage(const QString& message);
    // The entry's time in the user's short date and time format, local time.
    static QString timeText(const QDateTime& time);
    // text broken into lines that fit width, maxLines at most; the last line is elided when text goes on.
    static QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showDeleteButtonFor(const QModelIndex& index);
    void hideDeleteButton();
    void updateDeleteIcon();
    void updateEmptyState();
    void showContextMenu(const QPoint& pos);

    store::ManagedObjectContext* m_context;
    StoreListModel* m_model;
    QListView* m_list;
    QPushButton* m_clearButton;
    QToolButton* m_deleteButton;
    QLabel* m_emptyLabel;
    QPersistentModelIndex m_buttonIndex; // the row the delete button stands on
    int m_reselectRow = -1;              // after a keyboard deletion, the row that takes the selection
};

} // namespace tavlora::ui
