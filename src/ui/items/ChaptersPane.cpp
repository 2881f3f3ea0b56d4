/*
 * Builds the chapters page: a two-column table over the media item's chapter objects, sorted by
 * start time, with buttons that add, remove, add at intervals, import and export, and a note label
 * that says why an action did nothing. The column lambdas read and write chapter objects directly,
 * and each write that changes something ends an undo step. The table then catches up in one of two
 * ways: refresh() after the pane's own actions, or the reload that ItemPane schedules from store
 * notifications. updateButtons() runs after every reload, selection change and row insertion or
 * removal, so each button's enabled state follows the item, the selection and the editing
 * environment's callbacks.
 */
#include "ui/items/ChaptersPane.h"

#include "model/ChapterObject.h"
#include "model/EditingEnvironment.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "toolkit/NumberStrings.h"
#include "ui/images/NamedImages.h"
#include "ui/items/PaneTables.h"
#include "ui/models/ArrayController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// Null for any object that is not a chapter, so every column callback below can bail out on rows
// of another kind.
ChapterObject* asChapter(store::ManagedObject* object) { return dynamic_cast<ChapterObject*>(object); }

QString startText(const ChapterObject* chapter)
{
    // The formatter takes seconds as a double, so the stored milliseconds are divided by 1000:
    // 90500 ms becomes 90.5.
    return hrsMinSecMillisecString(double(chapter->startTimeInMilliseconds()) / 1000.0);
}

// The accessible name goes through paneText, while the tooltip is set from the text as passed;
// autoRaise off keeps the button's frame drawn at rest.
QToolButton* iconButton(const QString& image, const char* name, const char* tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(namedImage(image));
    button->setIconSize(QSize(16, 16));
    button->setAccessibleName(paneText(name));
    button->setToolTip(tip);
    button->setAutoRaise(false);
    return button;
}

} // namespace

// The intervals menu is parented to its button, so it is deleted with it; every other widget here
// is a child of the pane.
ChaptersPane::ChaptersPane(QWidget* parent)
    : ItemPane(parent)
    , m_table(new QTableView(this))
    , m_addButton(iconButton(QStringLiteral("add"), QT_TRANSLATE_NOOP("MainWindow", "Add Chapter"),
                             QT_TRANSLATE_NOOP("MainWindow", "Add a chapter at the preview's current time"), this))
    , m_removeButton(iconButton(QStringLiteral("remove"), QT_TRANSLATE_NOOP("MainWindow", "Remove Chapters"),
                                QT_TRANSLATE_NOOP("MainWindow", "Remove the selected chapters"), this))
    , m_addEveryButton(new QToolButton(this))
    , m_intervalsMenu(new QMenu(m_addEveryButton))
    , m_importButton(new QPushButton(QT_TRANSLATE_NOOP("MainWindow", "Import…"), this))
    , m_exportButton(new QPushButton(QT_TRANSLATE_NOOP("MainWindow", "Export…"), this))
    , m_note(new QLabel(this))
{
    // Each column is a getter, a setter and a flags function over a store object; a setter
    // returning false rejects the edit and leaves the cell as it was.
    const QList<StoreTableModel::Column> columns = {
        {QT_TRANSLATE_NOOP("MainWindow", "Start"),
         [](store::ManagedObject* object, int role) -> QVariant {
             const ChapterObject* chapter = asChapter(object);
             if (!chapter)
                 return {};
             // Display and edit give the same text, so an editor opens with the start exactly as
             // listed.
             if (role == Qt::DisplayRole || role == Qt::EditRole)
                 return startText(chapter);
             if (role == Qt::ToolTipRole)
                 return paneText("Start as hours:minutes:seconds.milliseconds");
             return {};
         },
         [this](store::ManagedObject* object, const QVariant& value, int role) {
             ChapterObject* chapter = asChapter(object);
             if (!chapter || role != Qt::EditRole)
                 return false;
             const QString text = value.toString();
             const std::optional<qint64> ms = millisecondsFromText(text);
             const MediaItem* item = mediaItem();
             // With no item or no known duration, length is 0 and the end-of-movie check below is
             // skipped.
             const double length = item ? item->durationInSeconds() : 0.0;
             if (!ms) {
                 showNote(paneText("“%1” is not a start time. Type it as hh:mm:ss.mmm, for example 00:01:30.000.")
                              .arg(text.trimmed()));
                 return false;
             }
             // A 90-second movie rejects 00:01:30.000 because 90.0 >= 90, but accepts
             // 00:01:29.999.
             if (length > 0 && double(*ms) / 1000.0 >= length) {
                 showNote(paneText("%1 is past the end of the movie (%2).")
                              .arg(hrsMinSecMillisecString(double(*ms) / 1000.0), hrsMinSecMillisecString(length)));
                 return false;
             }
             // A valid edit clears any note left by an earlier rejected one.
             showNote({});
             // Writes only when the value differs or the chapter has no start yet, so confirming
             // an unchanged cell adds no undo step; the old start is passed so its time scale can
             // be kept.
             if (*ms != chapter->startTimeInMilliseconds() || !chapter->hasStartTime()) {
                 chapter->setStartTime(startTimeForMilliseconds(*ms, chapter->startTime()));
                 endUndoStep();
             }
             return true;
         },
         [](store::ManagedObject*) { return Qt::ItemIsEditable; }},
        {QT_TRANSLATE_NOOP("MainWindow", "Title"),
         [](store::ManagedObject* object, int role) -> QVariant {
             const ChapterObject* chapter = asChapter(object);
             // The tooltip repeats the whole title, which helps when the title is wider than its
             // column.
             if (chapter && (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole))
                 return chapter->title();
             return {};
         },
         [this](store::ManagedObject* object, const QVariant& value, int role) {
             ChapterObject* chapter = asChapter(object);
             if (!chapter || role != Qt::EditRole)
                 return false;
             const QString title = value.toString();
             // Same rule as the start column: an unchanged title writes nothing and ends no undo
             // step.
             if (title != chapter->title()) {
                 chapter->setTitle(title);
                 endUndoStep();
             }
             return true;
         },
         [](store::ManagedObject*) { return Qt::ItemIsEditable; }},
    };
    m_model = new StoreTableModel(columns, this);

    m_table->setObjectName(QStringLiteral("chaptersTable"));
    m_table->setModel(m_model);
    setUpPaneTable(m_table);
    m_table->setAccessibleName(paneText("Chapters"));
    // AnyKeyPressed lets typing over a selected cell start an edit; plain Return is turned into an
    // edit separately in eventFilter.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    // The filter is what makes Return open the current cell's editor.
    m_table->installEventFilter(this);
    addDeleteShortcut(m_table, [this] { removeSelectedChapters(); });
    // Wide enough for a start text plus padding, measured in the table's own font.
    m_table->setColumnWidth(StartColumn, m_table->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.0000"))
                                             + 16);
    addEmptyTableText(m_table, QT_TRANSLATE_NOOP("MainWindow", "No Chapters"));

    m_addButton->setObjectName(QStringLiteral("addChapterButton"));
    m_removeButton->setObjectName(QStringLiteral("removeChaptersButton"));
    connect(m_addButton, &QToolButton::clicked, this, &ChaptersPane::addChapter);
    connect(m_removeButton, &QToolButton::clicked, this, &ChaptersPane::removeSelectedChapters);

    m_addEveryButton->setObjectName(QStringLiteral("addChapterEveryButton"));
    setUpMenuButton(m_addEveryButton, QT_TRANSLATE_NOOP("MainWindow", "Add Chapter Every"),
                    QT_TRANSLATE_NOOP("MainWindow", "Add chapters at a fixed interval"), m_intervalsMenu);
    // Each action carries its interval as data and also calls addChapterEvery with it; the
    // one-minute entry is its own string so the singular reads right.
    for (const int minutes : chapterIntervals()) {
        QAction* action = m_intervalsMenu->addAction(
            minutes == 1 ? paneText("1 Minute") : paneText("%1 Minutes").arg(minutes), this,
            [this, minutes] { addChapterEvery(minutes); });
        action->setData(minutes);
    }

    m_importButton->setObjectName(QStringLiteral("importChaptersButton"));
    m_importButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Add the chapters of a chapter text file"));
    m_exportButton->setObjectName(QStringLiteral("exportChaptersButton"));
    m_exportButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Write the chapters to a chapter text file"));
    connect(m_importButton, &QPushButton::clicked, this, &ChaptersPane::importChapters);
    connect(m_exportButton, &QPushButton::clicked, this, &ChaptersPane::exportChapters);
    // These buttons take the table's font so the row of buttons matches the table text.
    for (QWidget* w : {static_cast<QWidget*>(m_addEveryButton), static_cast<QWidget*>(m_importButton),
                       static_cast<QWidget*>(m_exportButton)})
        w->setFont(m_table->font());

    m_note->setObjectName(QStringLiteral("chaptersNote"));
    m_note->setWordWrap(true);
    m_note->setFont(m_table->font());
    // The note uses the placeholder colour and stays hidden until showNote gets non-empty text.
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_addEveryButton);
    buttons->addStretch(1);
    buttons->addWidget(m_importButton);
    buttons->addWidget(m_exportButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_note);

    setTabOrder(m_table, m_addButton);
    setTabOrder(m_addButton, m_removeButton);
    setTabOrder(m_removeButton, m_addEveryButton);
    setTabOrder(m_addEveryButton, m_importButton);
    setTabOrder(m_importButton, m_exportButton);

    // Remove depends on the selection and Export on the row count, so both are re-evaluated
    // whenever either changes.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ChaptersPane::updateButtons);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &ChaptersPane::updateButtons);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ChaptersPane::updateButtons);
    // Fills the table at once; with no item set yet, this leaves an empty, disabled table.
    reloadNow();
}

ChaptersPane::~ChaptersPane() = default;

// The minutes the interval menu offers, in menu order.
QList<int> ChaptersPane::chapterIntervals() { return {1, 5, 10, 15, 30}; }

std::optional<qint64> ChaptersPane::millisecondsFromText(const QString& text)
{
    // Input in the hh:mm:ss form, with two or three hour digits, gets ".000" appended before being
    // handed to ChapterObject::millisecondsFromTimeText, so " 01:02:03 " is passed as
    // "01:02:03.000"; any other text is passed as it is after trimming.
    static const QRegularExpression wholeSeconds(QStringLiteral("^\\d{2,3}:\\d{2}:\\d{2}$"));
    const QString t = text.trimmed();
    const std::optional<qint64> ms =
        ChapterObject::millisecondsFromTimeText(wholeSeconds.match(t).hasMatch() ? t + QStringLiteral(".000") : t);
    // Past what the time texts can show, a start would read back as zero.
    if (!ms || double(*ms) / 1000.0 >= kMaxTimeStringSeconds)
        return std::nullopt;
    return ms;
}

MovieTime ChaptersPane::startTimeForMilliseconds(qint64 milliseconds, const MovieTime& old)
{
    // Keeps the old scale only when the milliseconds convert to it exactly. With scale 600 and
    // 1500 ms, 900000 % 1000 == 0 gives {900, 600}. With 1501 ms, 900600 % 1000 = 600 gives {1501,
    // 1000}. A zero or negative old scale always gives milliseconds.
    if (old.scale > 0 && (milliseconds * old.scale) % 1000 == 0)
        return {milliseconds * old.scale / 1000, old.scale};
    return {milliseconds, 1000};
}

QList<ChapterObject*> ChaptersPane::listedChapters() const { return m_model->objects<ChapterObject>(); }

QList<ChapterObject*> ChaptersPane::selectedChapters() const
{
    return m_model->selectedObjects<ChapterObject>(m_table->selectionModel());
}

// Switching to another item drops the note, which was about the old one.
void ChaptersPane::mediaItemChanged() { showNote({}); }

void ChaptersPane::reload()
{
    MediaItem* item = mediaItem();
    // The item's chapter rows are shown in start-time order; a null item gives an empty table.
    m_model->showRowsOf(item, QLatin1String(ChapterObject::kEntityName), StoreStack::sortDescriptorsStartTime());
    if (!item)
        showNote({}); // the item went away under us: so did what the note was about
    updateButtons();
}

// Add needs the preview's current-time callback, Every needs a movie, Import and Export need their
// file choosers, and Export also needs at least one row. Without an item, everything is disabled,
// including the table.
void ChaptersPane::updateButtons()
{
    const MediaItem* item = mediaItem();
    const EditingEnvironment& env = editingEnvironment();
    m_table->setEnabled(item != nullptr);
    m_addButton->setEnabled(item && env.previewCurrentTime);
    m_removeButton->setEnabled(item && m_table->selectionModel()->hasSelection());
    m_addEveryButton->setEnabled(item && item->movie());
    m_importButton->setEnabled(item && env.chooseOpenFiles);
    m_exportButton->setEnabled(item && env.chooseSaveFile && m_model->rowCount() > 0);
}

void ChaptersPane::showNote(const QString& text)
{
    m_note->setText(text);
    // An empty text hides the label, so the line takes no room when there is nothing to say.
    m_note->setVisible(!text.isEmpty());
}

void ChaptersPane::addChapter()
{
    MediaItem* item = mediaItem();
    if (!item)
        return;
    ChapterObject* chapter = item->addChapter();
    // A null chapter from addChapter is taken as there being no preview position to use, which the
    // note explains.
    if (!chapter) {
        showNote(paneText("Open the preview and go to where the chapter starts, then add it."));
        return;
    }
    showNote({});
    // The undo step is closed first so the new chapter is one undoable action. refresh() puts its
    // row in the model at once, rather than waiting for the scheduled reload, so the row can be
    // found and its title opened for typing.
    endUndoStep();
    m_model->refresh();
    const int row = m_model->rowOf(chapter);
    // A chapter not found in the table (row -1) gets no editor.
    if (row < 0)
        return;
    editRow(m_table, m_model->index(row, TitleColumn));
}

void ChaptersPane::removeSelectedChapters()
{
    MediaItem* item = mediaItem();
    const QList<ChapterObject*> chapters = selectedChapters();
    if (!item || chapters.isEmpty())
        return;
    store::ManagedObjectContext* context = item->managedObjectContext();
    // The first selected chapter's row is read while it is still listed; after the deletions and
    // refresh, it marks where the selection goes next.
    const int first = m_model->rowOf(chapters.first());
    for (ChapterObject* chapter : chapters)
        context->deleteObject(chapter);
    showNote({});
    endUndoStep();
    m_model->refresh();
    // The next chapter takes the selection, or the last one when the removed ones ended the list, so
    // Delete can be pressed again.
    selectRowAfterRemoval(m_table, first, StartColumn);
}

void ChaptersPane::addChapterEvery(int minutes)
{
    MediaItem* item = mediaItem();
    if (!item)
        return;
    // The note is cleared first so a stale one does not outlive a successful add.
    showNote({});
    const int added = item->addChapterEvery(minutes);
    endUndoStep();
    // Without an alert of the window's own, the note tells why nothing came.
    if (added == 0 && item->movie() && !editingEnvironment().showAlert)
        showNote(paneText("The movie is too short for a chapter every %1 minutes.").arg(minutes));
}

void ChaptersPane::importChapters()
{
    MediaItem* item = mediaItem();
    const auto& choose = editingEnvironment().chooseOpenFiles;
    if (!item || !choose)
        return;
    // The chooser starts in the folder of the item's input file and offers txt files.
    const QStringList paths = choose(QFileInfo(item->infile()).absolutePath(), {QStringLiteral("txt")});
    // The panel runs its own event loop: the item may have been deleted meanwhile.
    item = mediaItem();
    if (!item || paths.isEmpty())
        return;
    Error error;
    // Only the first chosen path is imported.
    const int added = item->importChapterFileWithPath(paths.first(), &error);
    endUndoStep();
    // An error takes precedence over the empty-file note; a successful import clears any note.
    if (error)
        showNote(error.localizedDescription());
    else if (added == 0)
        showNote(paneText("“%1” holds no chapters.").arg(QFileInfo(paths.first()).fileName()));
    else
        showNote({});
}

void ChaptersPane::exportChapters()
{
    MediaItem* item = mediaItem();
    if (!item)
        return;
    // Writing the file is left to the item; the pane only clears the note first.
    showNote({});
    item->exportChapters();
}

bool ChaptersPane::eventFilter(QObject* watched, QEvent* event)
{
    // Keys an open editor passes on (Return, which ends its edit) reach the table too: only keys typed
    // while the table itself has the focus are meant for the rows.
    if (watched == m_table && event->type() == QEvent::KeyPress && m_table->hasFocus()) {
        // Plain Return or Enter on a valid current cell opens its editor and is consumed, so the
        // table's own handling of the key does not also run; modified and other keys fall through.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier
            && m_table->currentIndex().isValid()) {
            m_table->edit(m_table->currentIndex());
            return true;
        }
    }
    return ItemPane::eventFilter(watched, event);
}

} // namespace tavlora::ui
