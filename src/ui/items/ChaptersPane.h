#pragma once
// The chapters page of the item view: the item's chapters in the order they start, with their start
// (hh:mm:ss.mmm) and title editable in place, and the buttons that add one at the preview's position,
// remove the selected ones, add one every few minutes, and read or write a chapter text file. Delete
// removes the selected chapters, Return edits the current cell.
//
// Every change goes to the store at once, one undo step per action; the table follows the store, so
// chapters added or changed elsewhere show up by themselves.
//
// Thread contract: main thread only.

#include "platform/movie/MovieTime.h"
#include "ui/items/ItemPane.h"

#include <optional>

class QLabel;
class QMenu;
class QTableView;
class QToolButton;
class QPushButton;

namespace tavlora {
class ChapterObject;
}

namespace tavlora::ui {

class StoreTableModel;

class ChaptersPane : public ItemPane {
    Q_OBJECT
public:
    enum Column { StartColumn, TitleColumn };

    explicit ChaptersPane(QWidget* parent = nullptr);
    ~ChaptersPane() override;

    QTableView* tableView() const { return m_table; }
    StoreTableModel* model() const { return m_model; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    QToolButton* addEveryButton() const { return m_addEveryButton; }
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    // The quiet line under the table: why the last action did nothing, or nothing.
    QLabel* noteLabel() const { return m_note; }

    // The chapters in table order.
    QList<ChapterObject*> listedChapters() const;
    QList<ChapterObject*> selectedChapters() const;

    // --- the actions of the buttons ---
    // A chapter at the preview's current time, selected with its title open for typing; without a
    // preview the note says what to do.
    void addChapter();
    void removeSelectedChapters();
    void addChapterEvery(int minutes);
    void importChapters();
    void exportChapters();

    // The intervals, in minutes, the "Add Chapter Every" menu offers.
    static QList<int> chapterIntervals();

    // --- the start column ---
    // A typed start: hh:mm:ss.mmm as chapter files write it, or hh:mm:ss for a whole second, blanks
    // around it ignored. nullopt for anything else.
    static std::optional<qint64> millisecondsFromText(const QString& text);
    // The new start of a chapter that started at old: in old's time scale when the milliseconds are
    // exact in it (no drift from rounding), else in milliseconds.
    static MovieTime startTimeForMilliseconds(qint64 milliseconds, const MovieTime& old);

protected:
    void reload() override;
    void mediaItemChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateButtons();
    void showNote(const QString& text);

    QTableView* m_table;
    StoreTableModel* m_model;
    QToolButton* m_addButton;
    QToolButton* m_removeButton;
    QToolButton* m_addEveryButton;
    QMenu* m_intervalsMenu;
    QPushButton* m_importButton;
    QPushButton* m_exportButton;
    QLabel* m_note;
};

} // namespace tavlora::ui
