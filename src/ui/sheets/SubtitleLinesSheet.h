#pragma once
// The lines of one subtitle track in a sheet on the main window: a table of start, end and text, times
// shown and typed as "hh:mm:ss,mmm", every cell edited in place, lines added after the chosen one and
// removed. The sheet edits its own copy of the lines; OK (tag 1) hands them to the track through its own
// setter, and only when they changed; Cancel (tag 0), Escape and closing leave the track as it was.
//
// A typed time that does not read, or an end before the line's start, is refused in its cell: the
// cell keeps its value. A start typed past the line's end moves the end with it, the line keeping its
// length. Lines left without text show nothing and are not kept; the lines are stored in order of
// their start (lines with the same start keep the order they have in the table).
//
// Thread contract: main thread, like the store's main context.

#include "platform/store/ManagedObjectID.h"
#include "toolkit/SubtitleItem.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QPushButton;
class QTableView;

namespace tavlora {
class SubtitleObject;
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

// --- decisions ---

// "01:02:03,450" as a number of milliseconds: hours of any number of digits, minutes and seconds below
// 60, and an optional fraction of a second after a comma or a full stop (",5" is half a second).
// Blanks around the time are allowed; anything else, or a time past what a line can hold, is nullopt.
std::optional<quint32> cueTimeFromText(const QString& text);
// The form the table shows: "hh:mm:ss,mmm".
QString cueTimeText(quint32 milliseconds);
// A line's text as the table shows and edits it (without the line feed a cue's text ends with, nor
// blank lines before it, which would make its row taller for nothing), and back: an edited text that is
// not blank ends with exactly one line feed; a blank one is empty.
QString cueTextForEditing(const QString& line);
QString cueLineFromEditedText(const QString& text);
// The line "Add" puts after row (after the last line for -1): it starts where that line ends and lasts
// two seconds.
SubtitleItem newLineAfter(const QList<SubtitleItem>& lines, int row);
// What OK stores: the lines with text, in order of their start.
QList<SubtitleItem> linesToStore(const QList<SubtitleItem>& lines);

// The table over the sheet's copy of the lines.
class SubtitleLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { StartColumn = 0, EndColumn = 1, TextColumn = 2 };

    explicit SubtitleLinesModel(QList<SubtitleItem> lines, QObject* parent = nullptr);

    const QList<SubtitleItem>& lines() const { return m_lines; }
    // Inserts newLineAfter(row) after row (at the end for -1) and answers its row.
    int addLineAfter(int row);
    // Removes the given rows (in any order, duplicates allowed).
    void removeLines(QList<int> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Refuses (false, nothing changed) a time that does not read and an end before the start.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<SubtitleItem> m_lines;
};

class SubtitleLinesSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKTag = 1;
    static constexpr int kCancelTag = 0;

    explicit SubtitleLinesSheet(SubtitleObject& subtitles, QWidget* parent = nullptr);

    // The track, found again in its context: null when it was deleted meanwhile.
    SubtitleObject* subtitles() const;

    QTableView* linesTable() const { return m_table; }
    SubtitleLinesModel* linesModel() const { return m_model; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Adds a line after the current one and opens its text for typing.
    void addLine();
    void removeSelectedLines();

    // The edit still open in the table is taken first; code kOKTag then stores the lines when they
    // changed.
    void done(int code) override;

private:
    void updateButtons();

    store::ManagedObjectContext* m_context = nullptr;
    store::ManagedObjectID m_subtitlesID;
    QList<SubtitleItem> m_original;
    SubtitleLinesModel* m_model;
    QTableView* m_table;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Opens the sheet window-modal on window and returns it at once; it deletes itself when it has ended.
// done runs once with the return code (1 for OK). A null track opens nothing: done runs at once with 0
// and the answer is null.
QDialog* runSubtitleLinesSheet(QWidget* window, SubtitleObject* subtitles, std::function<void(int returnCode)> done = {});

} // namespace tavlora::ui
