/*
 * Lets the user edit one media item's metadata in a window-modal sheet and changes the item only
 * on OK. MetadataDraftModel sends every table write into its m_edits map. It answers each read
 * from that map first and falls back to the item. The kind pop-up and the artwork well write into
 * the same map through setValue. On OK, done takes any cell editor still open, finds the item
 * again by its ID in its context, keeps only the edits that differ from the item's current values
 * (metadataWrites) and stores them with the video kind first (applyMetadataWrites).
 */
#include "ui/sheets/MetadataSheet.h"

#include "model/MediaItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/items/MetadataPane.h"
#include "ui/items/PaneTables.h"
#include "ui/views/RowPainting.h"
#include "ui/views/Sheets.h"

#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace tavlora::ui {

namespace {

// Gives tr() the MetadataSheet translation context for the sheet's texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(MetadataSheet)
};

// Keys shared by the draft model, the kind pop-up and the artwork well; kVideoKindKey also
// triggers a reload in setValue and goes first in applyMetadataWrites.
const QString kVideoKindKey = QStringLiteral("mdVideoKindIndex");
const QString kArtworkKey = QStringLiteral("mdArtwork");
const QString kNameKey = QStringLiteral("mdName");

// "Nothing" means an invalid or null variant, or an empty string, byte array or image; a variant
// of any other type counts as a value.
bool isNothing(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString().isEmpty();
    case QMetaType::QByteArray: return v.toByteArray().isEmpty();
    case QMetaType::QImage: return v.value<QImage>().isNull();
    default: return false;
    }
}

// Long values wrap: a table's rows take the height of their text at the width the table has. Once the
// table has laid out its columns for a new size, that is, a turn after the resize.
class RowHeightsFollowWidth : public QObject {
public:
    // Parented to the table, so the filter is deleted together with it.
    explicit RowHeightsFollowWidth(QTableView* table) : QObject(table), m_table(table) {}

protected:
    // Only a change of width queues a row resize, because a change of height alone does not change
    // how text wraps. The queued call runs after the table has handled this resize, so rows are
    // measured against the new column widths.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_table && event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().width() != resize->oldSize().width())
                QMetaObject::invokeMethod(m_table, &QTableView::resizeRowsToContents, Qt::QueuedConnection);
        }
        // Returning false lets the table still handle the resize itself.
        return false;
    }

private:
    QTableView* m_table;
};

// The item as the sheet names it: its title, else its file's name.
QString itemName(const MediaItem& item)
{
    // A title of blanks counts as none: "  " falls back to the file name, so "/movies/a.mov" gives
    // "a.mov", and an empty infile gives "Untitled".
    const QString title = item.mdName().trimmed();
    if (!title.isEmpty())
        return title;
    const QString file = QFileInfo(item.infile()).fileName();
    return file.isEmpty() ? Texts::tr("Untitled") : file;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Decisions

bool sameMetadataValue(const QVariant& a, const QVariant& b)
{
    // Two "nothing" values are equal, while a "nothing" and a value differ; an empty string
    // against an invalid QVariant counts as the same, so clearing an already empty field writes
    // nothing. Otherwise QVariant equality decides.
    const bool nothingA = isNothing(a), nothingB = isNothing(b);
    if (nothingA || nothingB)
        return nothingA && nothingB;
    return a == b;
}

// Without a stored function, every edit is compared with an invalid QVariant, so only the edits
// that hold a value are kept.
QVariantMap metadataWrites(const QVariantMap& edits, const std::function<QVariant(const QString& key)>& stored)
{
    QVariantMap writes;
    // Example: edits {mdName: "A", mdArtwork: invalid} against an item holding "A" and no artwork
    // give an empty map, and OK then writes nothing.
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        if (!sameMetadataValue(it.value(), stored ? stored(it.key()) : QVariant()))
            writes.insert(it.key(), it.value());
    return writes;
}

// The kind goes first through its own setter; the loop then skips that key so it is not written a
// second time through setValueForKey. The other keys follow in the map's key order.
void applyMetadataWrites(MediaItem& item, const QVariantMap& writes)
{
    if (writes.contains(kVideoKindKey))
        item.setMdVideoKindIndex(writes.value(kVideoKindKey));
    for (auto it = writes.cbegin(); it != writes.cend(); ++it)
        if (it.key() != kVideoKindKey)
            item.setValueForKey(it.value(), it.key());
}

// ---------------------------------------------------------------------------------------------------
// The model over the copy

MetadataDraftModel::MetadataDraftModel(std::function<MediaItem*()> item, QObject* parent)
    : MetadataTableModel(std::move(item), parent)
{
}

// With the item gone, only the edits answer; otherwise readValue lays the edits over the item's
// values.
QVariant MetadataDraftModel::value(const QString& key) const
{
    const MediaItem* item = currentItem();
    return item ? readValue(*item, key) : m_edits.value(key);
}

// Writes only the draft. A new video kind reloads the model so that the rows of that kind appear
// at once.
void MetadataDraftModel::setValue(const QVariant& value, const QString& key)
{
    m_edits.insert(key, value);
    if (key == kVideoKindKey)
        reload();
}

// Does nothing when the item is gone, the current kind has no name row, or index falls outside
// metadataTitles. Otherwise it puts only the title's text into the name row's value cell through
// setData, as a typed edit would.
void MetadataDraftModel::pickTitle(int index)
{
    const MediaItem* item = currentItem();
    const int row = rowForKey(kNameKey);
    if (!item || row < 0 || index < 0 || index >= item->metadataTitles.size())
        return;
    setData(this->index(row, ValueColumn), item->metadataTitles.at(index).toString());
}

// constFind tells a key edited to an empty or invalid value apart from a key never edited, so a
// cleared field shows as cleared instead of as the item's value.
QVariant MetadataDraftModel::readValue(const MediaItem& item, const QString& key) const
{
    const auto edited = m_edits.constFind(key);
    return edited != m_edits.cend() ? edited.value() : item.valueForKey(key);
}

// The item is ignored: every write from the table lands in m_edits.
void MetadataDraftModel::writeValue(MediaItem&, const QVariant& value, const QString& key)
{
    m_edits.insert(key, value);
}

// ---------------------------------------------------------------------------------------------------
// The sheet

MetadataSheet::MetadataSheet(MediaItem& item, MetadataChoices choices, QWidget* parent)
    : QDialog(parent)
    , m_context(item.managedObjectContext())
    , m_itemID(item.objectID())
    , m_kind(new QComboBox(this))
    , m_table(new QTableView(this))
    , m_model(new MetadataDraftModel([this] { return mediaItem(); }, this))
    , m_artwork(new ArtworkWell(this))
    , m_ok(new QPushButton(Texts::tr("OK"), this))
    , m_cancel(new QPushButton(Texts::tr("Cancel"), this))
{
    setObjectName(QStringLiteral("manageMetadataPanel"));
    setWindowTitle(Texts::tr("Metadata"));
    // Window-modal: the sheet blocks only the window it is opened on.
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);
    // The choices are set before the first reload at the end of the constructor, so the first rows
    // already use them.
    m_model->setChoices(std::move(choices));

    // The item's name is read once here; a later rename does not update the heading.
    auto* heading = sheetHeading(Texts::tr("Metadata of \u201c%1\u201d").arg(itemName(item)), this);
    heading->setObjectName(QStringLiteral("headingLabel"));

    m_kind->setObjectName(QStringLiteral("videoKindPopUp"));
    // Entries are added in kVideoKindNames order, so a pop-up index equals the stored kind number
    // that showKindAndArtwork and setVideoKind convert between.
    for (const char* name : kVideoKindNames)
        m_kind->addItem(paneText(name));
    m_kind->setAccessibleName(Texts::tr("Kind of video"));
    m_kind->setToolTip(Texts::tr("The kind of video: it decides which metadata the movie gets"));
    // activated fires only on a user's choice, so setCurrentIndex in showKindAndArtwork does not
    // write the kind back.
    connect(m_kind, &QComboBox::activated, this, &MetadataSheet::setVideoKind);
    auto* kindLabel = new QLabel(Texts::tr("&Kind:"), this);
    kindLabel->setBuddy(m_kind);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(m_kind);
    kindRow->addStretch(1);

    setUpMetadataTable(m_table, m_model);
    m_table->installEventFilter(new RowHeightsFollowWidth(m_table));
    // After each reset of the model, the table returns to the top and the current cell moves to
    // the first value. NoUpdate selects nothing.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_table->scrollToTop();
        // The keyboard starts on the first value; the labels are not edited.
        m_table->selectionModel()->setCurrentIndex(m_model->index(0, MetadataTableModel::ValueColumn),
                                                   QItemSelectionModel::NoUpdate);
    });

    m_artwork->setToolTip(Texts::tr("Drop or paste a picture to use it as the artwork"));
    // A dropped or pasted picture goes into the draft only, and the well then shows it again
    // through the model.
    connect(m_artwork, &ArtworkWell::imageChosen, this, [this](const QImage& image) {
        m_model->setValue(image, kArtworkKey);
        showKindAndArtwork();
    });
    // Clearing stores an invalid value as an edit; on OK it is written only if the item still
    // holds artwork, because two "nothing" values compare the same.
    connect(m_artwork, &ArtworkWell::clearRequested, this, [this] {
        m_model->setValue(QVariant(), kArtworkKey);
        showKindAndArtwork();
    });

    setUpSheetButtons(m_ok, m_cancel);

    auto* artworkColumn = new QVBoxLayout;
    artworkColumn->addWidget(m_artwork);
    artworkColumn->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(artworkColumn);
    body->addWidget(m_table, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(kindRow);
    layout->addLayout(body, 1);
    layout->addSpacing(4);
    layout->addLayout(sheetButtonRow(m_cancel, m_ok));

    // Tab moves from the kind, to the artwork, to the table, and then to the buttons.
    setTabOrder(m_kind, m_artwork);
    setTabOrder(m_artwork, m_table);
    setTabOrder(m_table, m_cancel);
    setTabOrder(m_cancel, m_ok);

    // Loads the rows before the first display.
    m_model->reload(true);
    showKindAndArtwork();
    // The size is given in font units: 96 average character widths by 30 lines.
    resize(fontMetrics().averageCharWidth() * 96, fontMetrics().lineSpacing() * 30);
    m_table->setFocus();
}

// Looks the item up by ID on every call, so a deleted item gives null. A missing context, or an
// object that is not a MediaItem, gives null as well.
MediaItem* MetadataSheet::mediaItem() const
{
    if (!m_context)
        return nullptr;
    return dynamic_cast<MediaItem*>(m_context->objectWithID(m_itemID));
}

void MetadataSheet::setVideoKind(int kind)
{
    // Ignores -1 and a repeat of the current kind (compared as qint64), so choosing the same kind
    // again keeps the table and any open editor as they are.
    if (kind < 0 || sameMetadataValue(m_model->value(kVideoKindKey), qint64(kind)))
        return;
    // The open editor is committed first, so its text reaches the edits before the reload replaces
    // the rows.
    commitOpenEditor(m_table);
    m_model->setValue(qint64(kind), kVideoKindKey);
}

void MetadataSheet::showKindAndArtwork()
{
    // A kind that is "nothing" reads as 0, the first entry. A number outside the pop-up's range,
    // such as 7 with 5 entries, shows no selection (-1).
    const qint64 kind = m_model->value(kVideoKindKey).toLongLong();
    m_kind->setCurrentIndex(kind >= 0 && kind < m_kind->count() ? int(kind) : -1);
    m_artwork->setImage(rows::imageFromValue(m_model->value(kArtworkKey)));
}

void MetadataSheet::done(int code)
{
    // Only OK writes; every other code closes the sheet with the item untouched.
    if (code == kOKTag) {
        // Without this commit, text still being typed in a cell would be lost on OK.
        commitOpenEditor(m_table);
        // If the item was deleted while the sheet was open, OK only closes the sheet.
        if (MediaItem* item = mediaItem()) {
            const QVariantMap writes =
                metadataWrites(m_model->edits(), [item](const QString& key) { return item->valueForKey(key); });
            applyMetadataWrites(*item, writes);
        }
    }
    QDialog::done(code);
}

QDialog* runMetadataSheet(QWidget* window, MediaItem* item, MetadataChoices choices,
                          std::function<void(int returnCode)> done)
{
    // A null item opens no sheet: done runs at once with the cancel tag, and the caller gets null.
    if (!item) {
        if (done)
            done(MetadataSheet::kCancelTag);
        return nullptr;
    }
    auto* sheet = new MetadataSheet(*item, std::move(choices), window);
    // The second argument is not used here; done gets the code as the sheet ended.
    runSelfDeletingSheet(sheet, [done = std::move(done)](int code, bool) {
        if (done)
            done(code);
    });
    return sheet;
}

} // namespace tavlora::ui
