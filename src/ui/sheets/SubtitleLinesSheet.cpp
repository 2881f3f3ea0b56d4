/*
 * Edits a subtitle track's lines in a window-modal sheet. The sheet shows a three-column table
 * model (start, end, text) over a copy of the track's lines, and the model and the delegate share
 * the time-parsing and text-conversion functions. The delegate gives time cells a line edit that
 * turns red while the time does not read, and gives the text cell a multi-line editor where Return
 * ends the edit. The sheet keeps the store context and the object ID, looks the track up again on
 * OK, and writes only when the edited lines differ from those it opened with, after dropping blank
 * lines and sorting by start. Add, Remove and OK first commit any open editor, so typed text lands
 * in its own row before rows move or the sheet ends.
 */
#include "ui/sheets/SubtitleLinesSheet.h"

#include "model/SubtitleObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"
#include "ui/images/NamedImages.h"
#include "ui/items/PaneTables.h"
#include "ui/views/Sheets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <limits>
#include <utility>

namespace tavlora::ui {

namespace {

// Gives tr() under the SubtitleLinesSheet translation context to the free functions and plain
// classes here.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(SubtitleLinesSheet)
};

// How long a line made with "Add" shows.
constexpr quint32 kNewLineMilliseconds = 2000;

// Refuses nothing while the user types, so a time can be typed through its unfinished forms; a time
// that reads is Acceptable, which lets Return end the edit.
class CueTimeValidator : public QValidator {
public:
    using QValidator::QValidator;
    // It never answers Invalid, so no keystroke is refused. cueTimeFromText trims its input, so "
    // 0:01:02,5 " is Acceptable.
    State validate(QString& input, int&) const override
    {
        return cueTimeFromText(input) ? Acceptable : Intermediate;
    }
};

// The text of a line, over several lines of its own: Return ends the edit (as in every other cell),
// Shift+Return starts another text line.
class CueTextEditor : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // LinesDelegate sets this to commit and close the editor. While it is unset, Return falls
    // through to QPlainTextEdit and inserts a line break.
    std::function<void()> finished;

protected:
    // Shift is tested before finished, so Shift+Return always adds a text line. The keypad Enter
    // counts as Return.
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
            insertPlainText(QStringLiteral("\n"));
            return;
        }
        if (isReturn && finished) {
            finished();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

class LinesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text column gets the multi-line editor, and every other column (start and end) gets the
    // time line edit.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() == SubtitleLinesModel::TextColumn) {
            auto* edit = new CueTextEditor(parent);
            edit->setObjectName(QStringLiteral("lineTextEditor"));
            edit->setFont(option.font);
            edit->setTabChangesFocus(true);
            edit->setFrameShape(QFrame::NoFrame);
            // commitData comes before closeEditor so the text reaches setModelData while the
            // editor still exists. The const_cast is needed because createEditor is const but
            // emitting a signal is not.
            edit->finished = [this, edit] {
                auto* self = const_cast<LinesDelegate*>(this);
                emit self->commitData(edit);
                emit self->closeEditor(edit, QAbstractItemDelegate::NoHint);
            };
            return edit;
        }
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("lineTimeEditor"));
        edit->setFont(option.font);
        edit->setFrame(false);
        edit->setValidator(new CueTimeValidator(edit));
        edit->setPlaceholderText(QStringLiteral("hh:mm:ss,mmm"));
        // A time that does not read shows in red until it does; leaving the cell then keeps the old time.
        const QPalette normal = edit->palette();
        // Each change starts from the palette taken before any edit, so a time that becomes
        // readable goes back to the normal colour instead of staying red.
        connect(edit, &QLineEdit::textChanged, edit, [edit, normal] {
            QPalette p = normal;
            if (!edit->hasAcceptableInput())
                p.setColor(QPalette::Text, QColor(200, 30, 30));
            edit->setPalette(p);
        });
        return edit;
    }

    // The editor is only overwritten when its text differs, so a refresh that carries the same
    // text leaves the cursor and the typing as they are.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* edit = dynamic_cast<QPlainTextEdit*>(editor)) {
            if (edit->toPlainText() != text)
                edit->setPlainText(text);
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            if (line->text() != text)
                line->setText(text);
        }
    }

    // The editor's text goes to the model as typed. setData turns it into the stored form and
    // returns false for an unreadable time.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* edit = dynamic_cast<QPlainTextEdit*>(editor))
            model->setData(index, edit->toPlainText());
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            model->setData(index, line->text()); // the model refuses a time that does not read
    }

    // The text editor gets at least three lines' height plus 6 pixels, even over a shorter row.
    // For example, a line spacing of 16 gives 54 pixels.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QRect r = option.rect;
        if (index.column() == SubtitleLinesModel::TextColumn)
            r.setHeight(std::max(r.height(), option.fontMetrics.lineSpacing() * 3 + 6)); // room for a second line
        editor->setGeometry(r);
    }
};

// "English subtitles, Film.en.srt".
QString trackDescription(const SubtitleObject& subtitles)
{
    // The embedded-path marker is shown as it stands, and any other path is cut to its file name.
    // With no language and no path, the result is just "Subtitles".
    const QString language = subtitles.languageName();
    const QString path = subtitles.path();
    const QString file = path.isEmpty() || path == SubtitleObject::embeddedPath() ? path : QFileInfo(path).fileName();
    const QString what = language.isEmpty() ? Texts::tr("Subtitles") : Texts::tr("%1 subtitles").arg(language);
    return file.isEmpty() ? what : Texts::tr("%1, %2").arg(what, file);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Decisions

std::optional<quint32> cueTimeFromText(const QString& text)
{
    // Accepts hours of 1 to 7 digits and minutes and seconds of 1 to 2 digits. An optional
    // fraction of 1 to 3 digits may follow a comma or a dot.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,7}):(\\d{1,2}):(\\d{1,2})(?:[,.](\\d{1,3}))?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 hours = m.captured(1).toLongLong();
    const qint64 minutes = m.captured(2).toLongLong();
    const qint64 seconds = m.captured(3).toLongLong();
    // The pattern lets through values up to 99, so minutes and seconds are range-checked here.
    if (minutes >= 60 || seconds >= 60)
        return std::nullopt;
    // A fraction of a second, as a decimal: ",5" is 500 ms, ",05" 50 ms.
    const QString fraction = (m.captured(4) + QStringLiteral("00")).left(3);
    // For example, "1:02:03,5" gives the fraction "500" and ((1*60+2)*60+3)*1000+500 = 3723500.
    // qint64 keeps even 9999999 hours from overflowing before the check below.
    const qint64 ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction.toLongLong();
    // Anything beyond the quint32 range (about 49.7 days) is refused rather than wrapped.
    if (ms > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(ms);
}

// Gives the text the time cells show and their editors start from.
QString cueTimeText(quint32 milliseconds) { return srtTimeStringForMilliseconds(milliseconds); }

// The cell shows and edits the line without its trailing blank lines.
QString cueTextForEditing(const QString& line)
{
    return withoutTrailingBlankLines(line);
}

// A text of only whitespace becomes an empty line, which linesToStore later drops. Any other text
// loses its trailing blank lines and gets a single newline added.
QString cueLineFromEditedText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    return withoutTrailingBlankLines(text) + u'\n';
}

// A row that is out of range, including -1, means after the last line, and an empty list starts at
// 0. For example, after a line ending at 5000 the new line runs from 5000 to 7000. The end is
// clamped at the quint32 maximum, so a line starting there has length zero.
SubtitleItem newLineAfter(const QList<SubtitleItem>& lines, int row)
{
    if (row < 0 || row >= lines.size())
        row = int(lines.size()) - 1;
    SubtitleItem line;
    line.begin_time = row >= 0 ? lines.at(row).end_time : 0;
    const quint64 end = quint64(line.begin_time) + kNewLineMilliseconds;
    line.end_time = quint32(std::min<quint64>(end, std::numeric_limits<quint32>::max()));
    return line;
}

// stable_sort keeps lines with equal start times in their table order.
QList<SubtitleItem> linesToStore(const QList<SubtitleItem>& lines)
{
    QList<SubtitleItem> kept;
    for (const SubtitleItem& line : lines)
        if (!line.line().trimmed().isEmpty())
            kept << line;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SubtitleItem& a, const SubtitleItem& b) { return a.begin_time < b.begin_time; });
    return kept;
}

// ---------------------------------------------------------------------------------------------------
// The model

SubtitleLinesModel::SubtitleLinesModel(QList<SubtitleItem> lines, QObject* parent)
    : QAbstractTableModel(parent), m_lines(std::move(lines))
{
}

// Uses the same out-of-range rule as newLineAfter, so the new line's times and its position agree.
// Returns the row it was inserted at.
int SubtitleLinesModel::addLineAfter(int row)
{
    const SubtitleItem line = newLineAfter(m_lines, row);
    const int at = row < 0 || row >= m_lines.size() ? int(m_lines.size()) : row + 1;
    beginInsertRows({}, at, at);
    m_lines.insert(at, line);
    endInsertRows();
    return at;
}

// Rows are removed in descending order so each removal leaves the lower indexes valid. Duplicates
// are dropped after sorting, because unique only removes neighbours, and rows out of range are
// skipped. For example, {1, 3, 1} removes row 3 and then row 1.
void SubtitleLinesModel::removeLines(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        if (row < 0 || row >= m_lines.size())
            continue;
        beginRemoveRows({}, row, row);
        m_lines.removeAt(row);
        endRemoveRows();
    }
}

// A flat table: only the invisible root has rows.
int SubtitleLinesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

int SubtitleLinesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant SubtitleLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const SubtitleItem& line = m_lines.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    // Display, edit and accessible text are the same, so an editor starts from exactly what the
    // cell shows.
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case StartColumn: return cueTimeText(line.begin_time);
        case EndColumn: return cueTimeText(line.end_time);
        case TextColumn: return cueTextForEditing(line.line());
        }
        return {};
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignTop);
    default:
        return {};
    }
}

// Returning false keeps the old value. Only EditRole and rows that exist are accepted.
bool SubtitleLinesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_lines.size())
        return false;
    SubtitleItem& line = m_lines[index.row()];
    const QString text = value.toString();
    if (index.column() == TextColumn) {
        // Comparing against the editing form stops an untouched cell from rewriting the stored
        // line (for instance, dropping its trailing blank lines). Such a rewrite would make
        // lines() differ from the original and cause a write on OK.
        if (text == cueTextForEditing(line.line()))
            return true;
        line.setLine(cueLineFromEditedText(text));
        emit dataChanged(index, index);
        return true;
    }
    const std::optional<quint32> time = cueTimeFromText(text);
    if (!time)
        return false;
    if (index.column() == StartColumn) {
        // For example, a line from 1000 to 3000 whose start is set to 5000 becomes 5000 to 7000.
        if (*time > line.end_time) {
            // Moved past its end: the line keeps its length.
            const quint64 end = quint64(*time) + (line.end_time - line.begin_time);
            if (end > std::numeric_limits<quint32>::max())
                return false;
            line.end_time = quint32(end);
        }
        line.begin_time = *time;
    } else {
        // An end before the start is refused, so begin_time never exceeds end_time.
        if (*time < line.begin_time)
            return false;
        line.end_time = *time;
    }
    // Both time columns are reported, because a new start can also move the end.
    emit dataChanged(this->index(index.row(), StartColumn), this->index(index.row(), EndColumn));
    return true;
}

Qt::ItemFlags SubtitleLinesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell can be selected and edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant SubtitleLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case StartColumn: return Texts::tr("Start");
    case EndColumn: return Texts::tr("End");
    case TextColumn: return Texts::tr("Text");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------
// The sheet

SubtitleLinesSheet::SubtitleLinesSheet(SubtitleObject& subtitles, QWidget* parent)
    : QDialog(parent)
    , m_context(subtitles.managedObjectContext())
    , m_subtitlesID(subtitles.objectID())
    , m_original(subtitles.subtitlesArray())
    , m_model(new SubtitleLinesModel(m_original, this))
    , m_table(new QTableView(this))
    , m_add(new QPushButton(this))
    , m_remove(new QPushButton(this))
    , m_ok(new QPushButton(Texts::tr("OK"), this))
    , m_cancel(new QPushButton(Texts::tr("Cancel"), this))
{
    setObjectName(QStringLiteral("manageSubtitlesPanel"));
    setWindowTitle(Texts::tr("Subtitle Lines"));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);

    auto* heading = sheetHeading(trackDescription(subtitles), this);
    heading->setObjectName(QStringLiteral("headingLabel"));
    auto* note = sheetNote(Texts::tr("Times are hours:minutes:seconds,milliseconds. Shift+Return starts a "
                                     "new text line within a subtitle."),
                           this);

    m_table->setObjectName(QStringLiteral("linesTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new LinesDelegate(m_table));
    setUpPaneTable(m_table, PaneTableRows::Regular);
    m_table->setWordWrap(true);
    m_table->setTabKeyNavigation(true); // Tab walks start, end and text while editing
    m_table->horizontalHeader()->show();
    // AnyKeyPressed starts an edit as soon as the user types in the current cell.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                             | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setAccessibleName(Texts::tr("Subtitle lines"));
    // The width fits a time with one spare digit, plus 16 pixels of padding.
    const int timeWidth = m_table->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00,0000")) + 16;
    m_table->setColumnWidth(SubtitleLinesModel::StartColumn, timeWidth);
    m_table->setColumnWidth(SubtitleLinesModel::EndColumn, timeWidth);
    m_table->resizeRowsToContents();
    // The Remove button follows the selection, which row inserts and removals can change.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, [this] { updateButtons(); });
    // Rows are resized after each edit because wrapped text can change their height.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                for (int row = from.row(); row <= to.row(); ++row)
                    m_table->resizeRowToContents(row);
            });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            m_table->resizeRowToContents(row);
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    addDeleteShortcut(m_table, [this] { removeSelectedLines(); });
    addEmptyTableText(m_table, QT_TRANSLATE_NOOP("MainWindow", "No Lines"));

    m_add->setObjectName(QStringLiteral("addLineButton"));
    m_add->setIcon(namedImage(QStringLiteral("add")));
    m_add->setToolTip(Texts::tr("Add a line after the selected one"));
    m_add->setAccessibleName(Texts::tr("Add Line"));
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &SubtitleLinesSheet::addLine);
    m_remove->setObjectName(QStringLiteral("removeLineButton"));
    m_remove->setIcon(namedImage(QStringLiteral("remove")));
    m_remove->setToolTip(Texts::tr("Remove the selected lines"));
    m_remove->setAccessibleName(Texts::tr("Remove Lines"));
    m_remove->setAutoDefault(false);
    connect(m_remove, &QPushButton::clicked, this, &SubtitleLinesSheet::removeSelectedLines);
    for (QPushButton* b : {m_add, m_remove})
        b->setFixedWidth(b->sizeHint().height() + 8);

    setUpSheetButtons(m_ok, m_cancel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    setTabOrder(m_table, m_add);
    setTabOrder(m_add, m_remove);
    setTabOrder(m_remove, m_cancel);
    setTabOrder(m_cancel, m_ok);
    resize(fontMetrics().averageCharWidth() * 100, fontMetrics().lineSpacing() * 28);
    // Selects the first row with the text cell current, so typing edits the text at once.
    if (m_model->rowCount() > 0)
        m_table->selectionModel()->setCurrentIndex(m_model->index(0, SubtitleLinesModel::TextColumn),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->setFocus();
    updateButtons();
}

// The track is looked up by ID each time. The result is null without a context or when the object
// is not found, and done then writes nothing.
SubtitleObject* SubtitleLinesSheet::subtitles() const
{
    if (!m_context)
        return nullptr;
    return dynamic_cast<SubtitleObject*>(m_context->objectWithID(m_subtitlesID));
}

void SubtitleLinesSheet::updateButtons()
{
    m_remove->setEnabled(m_table->selectionModel()->hasSelection());
}

void SubtitleLinesSheet::addLine()
{
    // Commits first so an open editor's text lands in its own row before the insertion shifts
    // rows. The new row's text cell then opens for editing.
    commitOpenEditor(m_table);
    const QModelIndex current = m_table->currentIndex();
    const int row = m_model->addLineAfter(current.isValid() ? current.row() : -1);
    editRow(m_table, m_model->index(row, SubtitleLinesModel::TextColumn));
}

void SubtitleLinesSheet::removeSelectedLines()
{
    commitOpenEditor(m_table);
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    // The lowest removed row is where the next selection goes.
    const int next = *std::min_element(rows.begin(), rows.end());
    m_model->removeLines(rows);
    // The line that took the place of the first removed one is chosen next, so several can go in a row.
    selectRowAfterRemoval(m_table, next, SubtitleLinesModel::TextColumn);
    updateButtons();
}

// Only the OK tag writes; any other code ends the sheet without writing.
void SubtitleLinesSheet::done(int code)
{
    if (code == kOKTag) {
        // An editor still open when OK is pressed counts as committed.
        commitOpenEditor(m_table);
        SubtitleObject* track = subtitles();
        // Comparing with the lines as opened means an unchanged table writes nothing. Otherwise
        // even blank lines would be dropped and the lines re-sorted.
        if (track && m_model->lines() != m_original)
            track->setSubtitlesArray(linesToStore(m_model->lines()));
    }
    QDialog::done(code);
}

// Without a track, done gets kCancelTag at once and no sheet is made. Otherwise the sheet's return
// code is passed on to done, and the callback's second argument is ignored.
QDialog* runSubtitleLinesSheet(QWidget* window, SubtitleObject* subtitles, std::function<void(int returnCode)> done)
{
    if (!subtitles) {
        if (done)
            done(SubtitleLinesSheet::kCancelTag);
        return nullptr;
    }
    auto* sheet = new SubtitleLinesSheet(*subtitles, window);
    runSelfDeletingSheet(sheet, [done = std::move(done)](int code, bool) {
        if (done)
            done(code);
    });
    return sheet;
}

} // namespace tavlora::ui
