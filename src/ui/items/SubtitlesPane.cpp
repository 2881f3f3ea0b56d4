/*
 * Shows the subtitle tracks of one media item as an editable table and offers the actions around
 * them. A StoreTableModel built from columns() lists the item's SubtitleObject rows, oldest first
 * by date added. SubtitlesDelegate edits the language and encoding with pop-ups and the offset
 * with a spin box. reload() refetches the rows and the active languages, encodings and enabled
 * search templates, which the columns and the delegate read from the pane. The table takes drops
 * of local subtitle files and hands them to the item. The buttons remove, edit or export the
 * selected tracks, the search pop-up fills a search template for the item, and a small bar shows
 * the item's subtitle loading progress while it lasts.
 */
#include "ui/items/SubtitlesPane.h"

#include "model/Encoding.h"
#include "model/Language.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/SearchTemplate.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "platform/text/TextEncoding.h"
#include "ui/images/NamedImages.h"
#include "ui/views/RowPainting.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>

namespace tavlora::ui {

namespace {

// How often the Matroska read's progress is looked at while the page shows.
constexpr int kLoadingPollMs = 200;
// Offsets the editor allows, in seconds either way: more than any film is long.
constexpr double kMaxOffset = 86400.0;

// Rounds to tenths with halves away from zero: 1.26 gives 12.6, then 13, then 1.3; -0.25 gives
// -2.5, then -3, then -0.3.
double oneDecimal(double seconds) { return std::round(seconds * 10.0) / 10.0; }

// The number of cues without decoding them: the store keeps them as a list of records.
int cueCount(const SubtitleObject* subtitle)
{
    // Reads the stored value through ManagedObject's own valueForKey. A stored list is counted as
    // it is; any other form is turned into cues first and then counted.
    const QVariant cues = subtitle->ManagedObject::valueForKey(QStringLiteral("subtitlesArray"));
    if (cues.typeId() == QMetaType::QVariantList)
        return int(cues.toList().size());
    return int(SubtitleObject::cuesFromVariant(cues).size());
}

// The table, which also takes subtitle files dropped anywhere on it and marks itself while they hover.
class SubtitlesTableView : public QTableView {
public:
    std::function<bool(const QMimeData*)> accepts; // whether a drop would import anything
    std::function<bool(const QMimeData*)> drop;    // imports; false when nothing was

    explicit SubtitlesTableView(QWidget* parent) : QTableView(parent)
    {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        // The table only receives drops: rows cannot be dragged out of it.
        setDragDropMode(QAbstractItemView::DropOnly);
        setDropIndicatorShown(false); // the whole table is the target, not a row
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { answerDrag(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { answerDrag(event); }
    void dragLeaveEvent(QDragLeaveEvent*) override { setDropTarget(false); }
    // The mark goes away first, whatever the outcome. The drop is accepted as a link only when
    // drop() imported something; otherwise it is ignored.
    void dropEvent(QDropEvent* event) override
    {
        setDropTarget(false);
        if (drop && drop(event->mimeData())) {
            event->setDropAction(Qt::LinkAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void paintEvent(QPaintEvent* event) override
    {
        QTableView::paintEvent(event);
        if (!m_dropTarget)
            return;
        // The mark is a 2-pixel rounded frame in the highlight colour, inset by 1.5 pixels so the
        // whole stroke stays inside the viewport.
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }

private:
    // Enter and move events share this answer. Accepting for the whole viewport rectangle answers
    // for every point in it at once, since the table as a whole is the target.
    void answerDrag(QDragMoveEvent* event)
    {
        const bool ok = accepts && accepts(event->mimeData());
        setDropTarget(ok);
        if (ok) {
            event->setDropAction(Qt::LinkAction);
            event->accept(viewport()->rect());
        } else {
            event->ignore();
        }
    }
    // The viewport is repainted only when the mark actually turns on or off, not on every move
    // event.
    void setDropTarget(bool on)
    {
        if (on != m_dropTarget) {
            m_dropTarget = on;
            viewport()->update();
        }
    }
    bool m_dropTarget = false;
};

// Null data, or data without URLs, gives an empty list, which imports nothing.
QList<QUrl> urlsOf(const QMimeData* data) { return data && data->hasUrls() ? data->urls() : QList<QUrl>(); }

} // namespace

// Keeps local files whose suffix is in MediaItem's list, compared with case, so a suffix matches
// only when written exactly as in the list. Remote URLs are skipped, and the files keep the order
// of the drop.
QStringList subtitleFilesInDrop(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (MediaItem::subtitleFileExtensions().contains(QFileInfo(path).suffix(), Qt::CaseSensitive))
            files << path;
    }
    return files;
}

// --- the table's columns ---------------------------------------------------------------------------------

namespace {

SubtitleObject* asSubtitle(store::ManagedObject* object) { return dynamic_cast<SubtitleObject*>(object); }

} // namespace

// A track counts as embedded when it is marked so, has no path, carries the embedded-path marker,
// or has a relative path. Only an absolute path counts as a file of its own.
bool SubtitlesPane::isEmbedded(const SubtitleObject* subtitle)
{
    const QString path = subtitle->path();
    return subtitle->embedded() || path.isEmpty() || path == SubtitleObject::embeddedPath()
           || !QFileInfo(path).isAbsolute();
}

// Looks first in the active encodings the pane holds, then asks the platform for the encoding's
// name, and as a last resort shows the number itself.
QString SubtitlesPane::encodingName(qint64 encoding) const
{
    for (const Choice& c : m_encodings)
        if (c.value.toLongLong() == encoding)
            return c.name.trimmed();
    // An encoding the user has switched off since (or one the store has no row for) still has its name.
    const QString name = text::localizedNameOfStringEncoding(text::StringEncoding(encoding));
    return name.isEmpty() ? QString::number(encoding) : name;
}

// The position of each entry is its column's index in the table. Every entry has a title and a
// getter; some also have a setter and flags. A setter returns true when it took the edit, even
// when the value was already stored and nothing was written, and false when it rejected the edit.
QList<StoreTableModel::Column> SubtitlesPane::columns()
{
    const QVariant rightAligned = int(Qt::AlignRight | Qt::AlignVCenter);
    const auto editable = [](bool yes) { return yes ? Qt::ItemIsEditable : Qt::NoItemFlags; };
    return {
        {QT_TRANSLATE_NOOP("MainWindow", "On"),
         [](store::ManagedObject* object, int role) -> QVariant {
             const SubtitleObject* s = asSubtitle(object);
             // The check box shows whether the track is enabled.
             if (s && role == Qt::CheckStateRole)
                 return s->isEnabled() ? Qt::Checked : Qt::Unchecked;
             if (s && role == Qt::ToolTipRole)
                 return paneText("The track that goes into the movie");
             return {};
         },
         [](store::ManagedObject* object, const QVariant& value, int role) {
             SubtitleObject* s = asSubtitle(object);
             if (!s || role != Qt::CheckStateRole)
                 return false;
             // Only a fully checked state enables the track; any other state turns it off.
             s->setEnabled(value.toInt() == Qt::Checked);
             return true;
         },
         [](store::ManagedObject*) { return Qt::ItemIsUserCheckable; }},
        {QT_TRANSLATE_NOOP("MainWindow", "Language"),
         [](store::ManagedObject* object, int role) -> QVariant {
             const SubtitleObject* s = asSubtitle(object);
             if (s && role == Qt::DisplayRole)
                 return s->languageName();
             // Editing works with the two-letter code, the same value the language pop-up holds as
             // item data, so the delegate can find the current row.
             if (s && role == Qt::EditRole)
                 return s->languageTwoCharCode();
             return {};
         },
         [](store::ManagedObject* object, const QVariant& value, int role) {
             SubtitleObject* s = asSubtitle(object);
             const QString code = value.toString();
             // An empty code is rejected, and setting the same code again writes nothing.
             if (!s || role != Qt::EditRole || code.isEmpty())
                 return false;
             if (code != s->languageTwoCharCode())
                 s->setLanguageTwoCharCode(code);
             return true;
         },
         [this, editable](store::ManagedObject*) { return editable(!m_languages.isEmpty()); }},
        {QT_TRANSLATE_NOOP("MainWindow", "File"),
         [](store::ManagedObject* object, int role) -> QVariant {
             const SubtitleObject* s = asSubtitle(object);
             if (s && role == Qt::DisplayRole)
                 return isEmbedded(s) ? s->path() : QFileInfo(s->path()).fileName();
             if (s && role == Qt::ToolTipRole)
                 return s->path();
             return {};
         }},
        {QT_TRANSLATE_NOOP("MainWindow", "Lines"),
         [rightAligned](store::ManagedObject* object, int role) -> QVariant {
             const SubtitleObject* s = asSubtitle(object);
             if (s && role == Qt::DisplayRole)
                 return cueCount(s);
             if (s && role == Qt::TextAlignmentRole)
                 return rightAligned;
             return {};
         }},
        {QT_TRANSLATE_NOOP("MainWindow", "Encoding"),
         [this](store::ManagedObject* object, int role) -> QVariant {
             const SubtitleObject* s = asSubtitle(object);
             // Embedded tracks have no file encoding: the cell stays blank, rejects edits, and is
             // not editable.
             if (!s || isEmbedded(s))
                 return {};
             if (role == Qt::DisplayRole)
                 return encodingName(s->encoding());
             if (role == Qt::EditRole)
                 return s->encoding();
             return {};
         },
         [](store::ManagedObject* object, const QVariant& value, int role) {
             SubtitleObject* s = asSubtitle(object);
             bool ok = false;
             const qint64 encoding = value.toLongLong(&ok);
             if (!s || role != Qt::EditRole || !ok || isEmbedded(s))
                 return false;
             // Only a real change is written, because a new encoding makes the track read its file
             // again.
             if (encoding != s->encoding())
                 s->setEncoding(encoding); // reads the file again
             return true;
         },
         [this, editable](store::ManagedObject* object) {
             const SubtitleObject* s = asSubtitle(object);
             return editable(s && !isEmbedded(s) && !m_encodings.isEmpty());
         }},
        {QT_TRANSLATE_NOOP("MainWindow", "Offset"),
         [rightAligned](store::ManagedObject* object, int role) -> QVariant {
             const SubtitleObject* s = asSubtitle(object);
             if (!s)
                 return {};
             if (role == Qt::DisplayRole)
                 return QString::number(s->timeOffset(), 'f', 1);
             if (role == Qt::EditRole)
                 return s->timeOffset();
             if (role == Qt::TextAlignmentRole)
                 return rightAligned;
             if (role == Qt::ToolTipRole)
                 return paneText("Seconds the lines are moved later (earlier when negative)");
             return {};
         },
         [](store::ManagedObject* object, const QVariant& value, int role) {
             SubtitleObject* s = asSubtitle(object);
             bool ok = false;
             const double seconds = value.toDouble(&ok);
             // Text that is not a number, or an infinite or NaN value, is rejected before clamping
             // and rounding.
             if (!s || role != Qt::EditRole || !ok || !std::isfinite(seconds))
                 return false;
             // Clamped to the allowed range, then rounded to tenths: 100000 becomes 86400, and
             // 2.345 becomes 2.3.
             const double rounded = oneDecimal(qBound(-kMaxOffset, seconds, kMaxOffset));
             if (rounded != s->timeOffset())
                 s->setTimeOffset(rounded);
             return true;
         },
         [](store::ManagedObject*) { return Qt::ItemIsEditable; }},
    };
}

// --- the delegate ----------------------------------------------------------------------------------------

namespace {

// The editors of the language and encoding (pop-ups of the pane's lists) and of the offset (seconds, one
// decimal).
class SubtitlesDelegate : public QStyledItemDelegate {
public:
    // The pane's language and encoding lists are read each time an editor is created, so the
    // pop-ups show what the last reload fetched.
    SubtitlesDelegate(const SubtitlesPane* pane, QObject* parent) : QStyledItemDelegate(parent), m_pane(pane) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFont font = rows::smallFont(option.font);
        const int column = index.column();
        // Each pop-up entry shows the trimmed name and carries its value as item data: the
        // two-letter code, or the encoding number.
        if (column == SubtitlesPane::LanguageColumn || column == SubtitlesPane::EncodingColumn) {
            auto* popUp = new QComboBox(parent);
            popUp->setFont(font);
            const auto& choices = column == SubtitlesPane::LanguageColumn ? m_pane->languages() : m_pane->encodings();
            for (const SubtitlesPane::Choice& c : choices)
                popUp->addItem(c.name.trimmed(), c.value);
            // Picking an item is the whole edit.
            connect(popUp, &QComboBox::activated, this, [this, popUp] {
                emit const_cast<SubtitlesDelegate*>(this)->commitData(popUp);
                emit const_cast<SubtitlesDelegate*>(this)->closeEditor(popUp);
            });
            return popUp;
        }
        if (column == SubtitlesPane::OffsetColumn) {
            auto* spin = new QDoubleSpinBox(parent);
            spin->setFont(font);
            spin->setDecimals(1);
            spin->setSingleStep(0.1);
            spin->setRange(-kMaxOffset, kMaxOffset);
            spin->setAlignment(Qt::AlignRight);
            spin->setFrame(false);
            return spin;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Matches by the string form of the cell's edit value, so an encoding number is compared
        // as text with each entry's data. With no match the pop-up has no current entry, and
        // setModelData then writes nothing.
        if (auto* popUp = qobject_cast<QComboBox*>(editor)) {
            const QString current = index.data(Qt::EditRole).toString();
            int found = -1;
            for (int i = 0; i < popUp->count() && found < 0; ++i)
                if (popUp->itemData(i).toString() == current)
                    found = i;
            popUp->setCurrentIndex(found);
            return;
        }
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
            spin->setValue(index.data(Qt::EditRole).toDouble());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* popUp = qobject_cast<QComboBox*>(editor)) {
            if (popUp->currentIndex() >= 0)
                model->setData(index, popUp->currentData());
            return;
        }
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
            // Takes in text typed but not yet confirmed, so a value typed before focus leaves is
            // what gets stored.
            spin->interpretText();
            model->setData(index, spin->value());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The editor covers exactly the cell, without the default delegate's adjustments.
        editor->setGeometry(option.rect);
    }

private:
    const SubtitlesPane* m_pane;
};

} // namespace

// --- the page --------------------------------------------------------------------------------------------

SubtitlesPane::SubtitlesPane(QWidget* parent)
    : ItemPane(parent)
    , m_table(new SubtitlesTableView(this))
    , m_model(new StoreTableModel(columns(), this))
    , m_addButton(new QPushButton(this))
    , m_removeButton(new QPushButton(this))
    , m_editButton(new QPushButton(QT_TRANSLATE_NOOP("MainWindow", "Edit Lines…"), this))
    , m_exportButton(new QToolButton(this))
    , m_exportSRT(new QAction(QT_TRANSLATE_NOOP("MainWindow", "Export as SRT…"), this))
    , m_exportSTL(new QAction(QT_TRANSLATE_NOOP("MainWindow", "Export as STL…"), this))
    , m_searchPopUp(new QComboBox(this))
    , m_progress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("subtitlesPane"));

    // m_table was created as a SubtitlesTableView in the initializer list, and the drag callbacks
    // are set on it here.
    auto* view = static_cast<SubtitlesTableView*>(m_table);
    // A drag is offered only when an item is shown and the drop holds at least one subtitle file.
    view->accepts = [this](const QMimeData* data) {
        return mediaItem() && !subtitleFilesInDrop(urlsOf(data)).isEmpty();
    };
    view->drop = [this](const QMimeData* data) { return importDroppedFiles(data); };
    m_table->setObjectName(QStringLiteral("subtitlesTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new SubtitlesDelegate(this, m_table));
    // The table's own font: its pop-ups and the offset's spin box need the room.
    setUpPaneTable(m_table, PaneTableRows::Regular);
    // Editing starts on a double click, a click on a cell already selected, or the platform's edit
    // key; typing alone does not start it.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                             | QAbstractItemView::EditKeyPressed);
    m_table->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = m_table->horizontalHeader();
    header->setFont(rows::smallFont(header->font()));
    // The file name takes the width the short columns leave.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every other column fits its contents, and the file column takes the rest of the width.
    header->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
    m_table->setAccessibleName(paneText("Subtitle Tracks"));
    m_table->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Drop subtitle files (.srt, .sub, .ass, .ssa, .stl) here"));

    // The delete shortcut removes the selected tracks, just as the remove button does.
    addDeleteShortcut(m_table, [this] { removeSelectedSubtitles(); });

    m_addButton->setObjectName(QStringLiteral("addSubtitlesButton"));
    m_addButton->setIcon(namedImage(QStringLiteral("add")));
    m_addButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Add subtitle files…"));
    m_addButton->setAccessibleName(paneText("Add Subtitles"));
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        if (MediaItem* item = mediaItem())
            item->chooseSubtitlesFile();
    });
    m_removeButton->setObjectName(QStringLiteral("removeSubtitlesButton"));
    m_removeButton->setIcon(namedImage(QStringLiteral("remove")));
    m_removeButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Remove the selected subtitle tracks"));
    m_removeButton->setAccessibleName(paneText("Remove Subtitles"));
    connect(m_removeButton, &QPushButton::clicked, this, &SubtitlesPane::removeSelectedSubtitles);
    // The add and remove buttons get a fixed width of their height plus 8 pixels, so both look
    // nearly square with their icons.
    for (QPushButton* b : {m_addButton, m_removeButton})
        b->setFixedWidth(b->sizeHint().height() + 8);

    m_editButton->setObjectName(QStringLiteral("editSubtitleLinesButton"));
    m_editButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Edit the lines of the selected track"));
    connect(m_editButton, &QPushButton::clicked, this, &SubtitlesPane::editSubtitleEntries);

    m_exportButton->setObjectName(QStringLiteral("exportSubtitlesButton"));
    auto* exportMenu = new QMenu(m_exportButton);
    exportMenu->addAction(m_exportSRT);
    exportMenu->addAction(m_exportSTL);
    setUpMenuButton(m_exportButton, QT_TRANSLATE_NOOP("MainWindow", "Export"),
                    QT_TRANSLATE_NOOP("MainWindow", "Save the selected track as a subtitle file"), exportMenu);
    // Focusable by tab as well as by click, so it can take its place in the tab order below.
    m_exportButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_exportSRT, &QAction::triggered, this, [this] {
        // Exporting acts on the first selected track only.
        const QList<SubtitleObject*> selected = selectedSubtitles();
        if (!selected.isEmpty())
            selected.first()->exportToSRT();
    });
    connect(m_exportSTL, &QAction::triggered, this, [this] {
        const QList<SubtitleObject*> selected = selectedSubtitles();
        if (!selected.isEmpty())
            selected.first()->exportToSTL();
    });

    m_progress->setObjectName(QStringLiteral("subtitleLoadingProgress"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(90, 10);
    m_progress->setAccessibleName(paneText("Reading Subtitle Tracks"));
    m_progress->hide();

    m_searchPopUp->setObjectName(QStringLiteral("subtitleSearchPopUp"));
    m_searchPopUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_searchPopUp->setMinimumContentsLength(14);
    m_searchPopUp->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Search a subtitle site for this movie"));
    m_searchPopUp->setAccessibleName(paneText("Search Subtitles"));
    // Entry 0 is the pop-up's title. The templates follow from index 1, in the same order as
    // m_templates.
    m_searchPopUp->addItem(paneText("Search Subtitles…"));
    // Choosing the title itself (index 0) does nothing, because searchSubtitlesUsingTemplate
    // ignores it.
    connect(m_searchPopUp, &QComboBox::activated, this, [this](int index) {
        searchSubtitlesUsingTemplate(index);
        // The pop-up is a menu: it shows its title again.
        m_searchPopUp->setCurrentIndex(0);
    });

    for (QWidget* w : std::initializer_list<QWidget*>{m_editButton, m_exportButton, m_searchPopUp})
        w->setFont(rows::smallFont(w->font()));
    exportMenu->setFont(rows::smallFont(exportMenu->font()));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_exportButton);
    buttons->addStretch(1);
    buttons->addWidget(m_progress);
    buttons->addWidget(m_searchPopUp);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    setTabOrder(m_table, m_addButton);
    setTabOrder(m_addButton, m_removeButton);
    setTabOrder(m_removeButton, m_editButton);
    setTabOrder(m_editButton, m_exportButton);
    setTabOrder(m_exportButton, m_searchPopUp);

    // Buttons follow the selection and the model: a reset or a removal of rows can change what is
    // selected without the user doing anything.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SubtitlesPane::updateButtons);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SubtitlesPane::updateButtons);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SubtitlesPane::updateButtons);

    // The loading bar is kept current by poll(), on the interval given here, while the page shows.
    pollWhileShown(kLoadingPollMs);
    updateButtons();
}

SubtitlesPane::~SubtitlesPane() = default;

// Gives null when the row's object is not a subtitle.
SubtitleObject* SubtitlesPane::subtitleAt(int row) const { return asSubtitle(m_model->objectAt(row)); }

void SubtitlesPane::actionsChanged()
{
    reloadNow();
}

QList<SubtitleObject*> SubtitlesPane::selectedSubtitles() const
{
    return m_model->selectedObjects<SubtitleObject>(m_table->selectionModel());
}

// Deletes each selected track through its own context; a track without a context is skipped. The
// selection is cleared afterwards only when something was selected.
void SubtitlesPane::removeSelectedSubtitles()
{
    const QList<SubtitleObject*> selected = selectedSubtitles();
    for (SubtitleObject* s : selected)
        if (store::ManagedObjectContext* context = s->managedObjectContext())
            context->deleteObject(s);
    if (!selected.isEmpty())
        m_table->clearSelection();
}

void SubtitlesPane::editSubtitleEntries()
{
    const QList<SubtitleObject*> selected = selectedSubtitles();
    if (!actions().manageSubtitles || selected.isEmpty())
        return; // the lines sheet needs a track: without one the request would come to nothing
    actions().manageSubtitles(selected.first());
}

// The pop-up index is one past the template's index, because of the title entry: index 2 uses
// m_templates[1]. The template is looked up again by its ID, and one that is gone does nothing.
void SubtitlesPane::searchSubtitlesUsingTemplate(int popUpIndex)
{
    MediaItem* item = mediaItem();
    const int at = popUpIndex - 1;
    if (!item || !actions().searchSubtitles || at < 0 || at >= m_templates.size())
        return;
    auto* site = item->managedObjectContext()->liveObject<SearchTemplate>(m_templates.at(at));
    if (!site)
        return;
    // When the item's video kind index is 1 the search uses its mdShow value; otherwise it uses
    // the item's name.
    const QString title = item->mdVideoKindIndex() == 1 ? item->stringValue(QStringLiteral("mdShow")) : item->mdName();
    const auto integer = [item](const char* key) {
        const qint64 v = leadingIntegerValue(item->stringValue(QLatin1String(key)));
        // The number read from the field is clamped to the int range, so a very large season or
        // episode gives the int limit instead of wrapping around.
        return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    const QString search = SearchTemplate::fillTemplate(site->urlString(), title, integer("mdSeason"), integer("mdEpisode"));
    actions().searchSubtitles(search, mediaItemURI());
}

// Returns false when no item is shown or the drop holds no subtitle file, and then the drop is
// refused.
bool SubtitlesPane::importDroppedFiles(const QMimeData* data)
{
    MediaItem* item = mediaItem();
    const QStringList files = subtitleFilesInDrop(urlsOf(data));
    if (!item || files.isEmpty())
        return false;
    item->importSubtitleFiles(files);
    return true;
}

// Rows come first, then the choice lists and templates; updateButtons() comes after them because
// it reads the templates and the selection.
void SubtitlesPane::reload()
{
    MediaItem* item = mediaItem();
    store::ManagedObjectContext* context = item ? item->managedObjectContext() : nullptr;
    m_model->showRowsOf(item, QLatin1String(SubtitleObject::kEntityName), StoreStack::sortDescriptorsDateAdded());
    reloadChoices(context);
    reloadSearchTemplates(context);
    m_table->setEnabled(item);
    updateButtons();
    refreshLoadingState();
}

void SubtitlesPane::reloadChoices(store::ManagedObjectContext* context)
{
    QList<Choice> languages, encodings;
    if (context) {
        // Only active languages that have a two-letter code are offered, sorted by name in the
        // user's locale.
        for (const Language* l : Language::fetchAllObjectsUsingPredicate(store::Predicate::withFormat("active == YES"),
                                                                         {}, context))
            if (!l->twoCharCode().isEmpty())
                languages.append({l->name(), l->twoCharCode()});
        std::sort(languages.begin(), languages.end(),
                  [](const auto& a, const auto& b) { return a.name.localeAwareCompare(b.name) < 0; });
        // Encodings arrive already in name order from the fetch.
        for (const Encoding* e : Encoding::fetchAllObjectsUsingPredicate(store::Predicate::withFormat("active == YES"),
                                                                         StoreStack::sortDescriptorsName(), context))
            encodings.append({e->name(), e->encoding()});
    }
    m_languages = std::move(languages);
    // The rows are refreshed only when the encodings actually changed, since only then could a
    // displayed name change.
    if (encodings != m_encodings) {
        m_encodings = std::move(encodings);
        m_model->refreshRows(); // the encoding column names by them
    }
}

void SubtitlesPane::reloadSearchTemplates(store::ManagedObjectContext* context)
{
    QList<store::ManagedObjectID> ids;
    QStringList titles;
    if (context) {
        for (const SearchTemplate* t : SearchTemplate::fetchAllObjectsUsingPredicate(
                 store::Predicate::withFormat("enabled == YES"), StoreStack::sortDescriptorsTitle(), context)) {
            ids << t->objectID();
            titles << t->titleWithKind();
        }
    }
    // The IDs are always replaced, but the pop-up entries are rebuilt only when the titles differ.
    m_templates = ids;
    if (titles == m_templateTitles)
        return; // the open pop-up is not rebuilt under the user's pointer
    m_templateTitles = titles;
    // Removes every template entry and keeps entry 0, the title.
    while (m_searchPopUp->count() > 1)
        m_searchPopUp->removeItem(1);
    m_searchPopUp->addItems(titles);
    m_searchPopUp->setCurrentIndex(0);
}

void SubtitlesPane::updateButtons()
{
    const MediaItem* item = mediaItem();
    // Everything that acts on tracks needs both an item and a selection.
    const bool selection = item && !selectedSubtitles().isEmpty();
    m_addButton->setEnabled(item);
    m_removeButton->setEnabled(selection);
    m_editButton->setEnabled(selection && bool(actions().manageSubtitles));
    m_exportButton->setEnabled(selection);
    m_exportSRT->setEnabled(selection);
    m_exportSTL->setEnabled(selection);
    // Searching needs an item, a searchSubtitles action, and at least one enabled template.
    m_searchPopUp->setEnabled(item && bool(actions().searchSubtitles) && !m_templates.isEmpty());
}

void SubtitlesPane::refreshLoadingState()
{
    const MediaItem* item = mediaItem();
    // The progress fraction is clamped to 0..1 and shown in percent: 0.473 becomes 47.
    const bool loading = item && item->subtitlesAreLoading;
    m_progress->setVisible(loading);
    if (loading)
        m_progress->setValue(int(std::lround(qBound(0.0, item->subtitleLoadingProgress, 1.0) * 100.0)));
}

// Each poll only refreshes the loading bar; rows and buttons are left as they are.
void SubtitlesPane::poll() { refreshLoadingState(); }

} // namespace tavlora::ui
