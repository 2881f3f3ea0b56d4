/*
 * The metadata page of the item view: a segmented row that picks the video kind, buttons to look
 * the metadata up again, copy it to all listed movies and open the title's page on IMDb, a busy
 * bar shown while a lookup runs, and the metadata table with an artwork well beside it. The well
 * takes a picture by drop, paste or context menu and only reports it with imageChosen or
 * clearRequested; the page writes the result into the item under kArtworkKey, and the well shows
 * it once reload reads it back. reload carries the item into the kind buttons, the table model and
 * the well, while poll only refreshes the lookup state. Each action that changes the item first
 * commits the table's open editor.
 */
#include "ui/items/MetadataPane.h"

#include "model/MediaItem.h"
#include "ui/images/NamedImages.h"
#include "ui/items/PaneTables.h"
#include "ui/views/RowPainting.h"
#include "ui/views/ViewGeometry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyleOptionFocusRect>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// The item key the artwork is written under by the well's signals and read back from in reload.
const QString kArtworkKey = QStringLiteral("mdArtwork");

// How often the lookup flags are looked at while the page shows: often enough that the busy indicator
// follows a lookup without a noticeable lag, rarely enough to cost nothing.
constexpr int kLookupPollMs = 250;

// The well's preferred square side in pixels; its minimum size hint is half of it, 84 by 84.
constexpr int kWellSide = 168;

// One segment of the video-kind row: the chosen kind is filled with the selection colour, so it reads as
// chosen in light and dark palettes alike (a sunken tool button barely shows in some styles).
class SegmentButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Unchecked buttons are drawn by the style. A checked one is drawn by hand: a rounded
    // rectangle filled with the highlight colour, with a 1 px border 20% darker, and the text in
    // the highlighted-text colour. The half-pixel inset puts the antialiased 1 px border on pixel
    // centres so it stays sharp.
    void paintEvent(QPaintEvent* event) override
    {
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        // The disabled group is used while no item is shown, so a checked but disabled kind still
        // reads as disabled.
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor fill = pal.color(group, QPalette::Highlight);
        p.setPen(QPen(fill.darker(120), 1.0));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setPen(pal.color(group, QPalette::HighlightedText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        // The focus frame is inset 2 px inside the fill and drawn against the fill colour, so it
        // stays visible on the highlight.
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(2, 2, -2, -2);
            focus.backgroundColor = fill;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
};

// Builds the small buttons of the top row: the text and tooltip are turned from UTF-8 literals
// into strings, and the font is made smaller.
QPushButton* smallButton(const char* text, const char* tip, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setToolTip(QString::fromUtf8(tip));
    b->setFont(rows::smallFont(b->font()));
    return b;
}

} // namespace

// --- the artwork well ------------------------------------------------------------------------------------

ArtworkWell::ArtworkWell(QWidget* parent) : QFrame(parent), m_clearButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("artworkWell"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAccessibleName(paneText("Artwork"));
    setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Drop or paste a picture to use it as the artwork"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_clearButton->setObjectName(QStringLiteral("clearArtworkButton"));
    m_clearButton->setIcon(namedImage(QStringLiteral("remove")));
    m_clearButton->setIconSize(QSize(12, 12));
    m_clearButton->setAutoRaise(true);
    m_clearButton->setCursor(Qt::ArrowCursor);
    m_clearButton->setFocusPolicy(Qt::NoFocus); // the well itself takes Delete
    m_clearButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Remove the artwork"));
    m_clearButton->setAccessibleName(paneText("Remove Artwork"));
    // Stays hidden until setImage receives a non-null image.
    m_clearButton->hide();
    connect(m_clearButton, &QToolButton::clicked, this, &ArtworkWell::clearRequested);
}

QSize ArtworkWell::sizeHint() const { return {kWellSide, kWellSide}; }
QSize ArtworkWell::minimumSizeHint() const { return {kWellSide / 2, kWellSide / 2}; }

void ArtworkWell::setImage(const QImage& image)
{
    // Copies of the same image share a cache key, so handing the stored image back in on each
    // reload costs no repaint. The clear button is shown only while there is an image.
    if (image.cacheKey() == m_image.cacheKey() && image.isNull() == m_image.isNull())
        return;
    m_image = image;
    m_clearButton->setVisible(!m_image.isNull());
    update();
}

// A cheap test for drag enter. It is true for in-memory image data, or for any local file whose
// format QImageReader recognises without decoding the picture. Remote URLs are never accepted, and
// a null mime data is refused.
bool ArtworkWell::mayCarryImage(const QMimeData* data)
{
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QImageReader(url.toLocalFile()).canRead())
            return true;
    return false;
}

// Tries in-memory image data first, then each local file URL in turn, returning the first one that
// decodes. Auto-transform applies the file's stored orientation, and only file images pass through
// normalizedImage. Returns a null image when nothing decodes.
QImage ArtworkWell::imageFromMimeData(const QMimeData* data)
{
    if (!data)
        return {};
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return image;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        QImageReader reader(url.toLocalFile());
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (!image.isNull())
            return normalizedImage(image);
    }
    return {};
}

// Emits nothing when the clipboard holds no image that can be decoded.
void ArtworkWell::paste()
{
    const QImage image = imageFromMimeData(QApplication::clipboard()->mimeData());
    if (!image.isNull())
        emit imageChosen(image);
}

void ArtworkWell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The outline is inset 1.5 px so that the 2 px focus or drag pen stays inside the widget. The
    // fill is a 35% blend of the base and window colours.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 6, 6);
    p.fillPath(outline, rows::blend(pal.color(QPalette::Base), pal.color(QPalette::Window), 0.35));

    // An image is drawn fitted 4 px inside the frame and clipped to the rounded outline. Without
    // an image, the word-wrapped placeholder text is drawn instead.
    if (!m_image.isNull()) {
        p.save();
        p.setClipPath(outline);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target = fitRect(QSizeF(m_image.size()), frame.adjusted(4, 4, -4, -4));
        p.drawImage(target, m_image);
        p.restore();
    } else {
        QFont f = rows::smallFont(font());
        p.setFont(f);
        p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::PlaceholderText));
        p.drawText(frame.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
                   paneText("Drop Artwork Here"));
    }

    // The frame: dashed while the user drags a picture onto the well, the focus colour when it has focus.
    QPen pen(m_dragOver || hasFocus() ? pal.color(QPalette::Highlight)
                                      : rows::blend(pal.color(QPalette::Window), pal.color(QPalette::WindowText), 0.3),
             m_dragOver || hasFocus() ? 2.0 : 1.0);
    // Only a drag makes the frame dashed; focus alone gives a solid 2 px line.
    if (m_dragOver)
        pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

// Keeps the clear button in the top-right corner, 4 px from both edges, after every resize.
void ArtworkWell::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const QSize s = m_clearButton->sizeHint();
    m_clearButton->setGeometry(width() - s.width() - 4, 4, s.width(), s.height());
}

// Paste pastes. Delete or Backspace asks for removal only when an image is shown. Both keys are
// consumed even when they do nothing, and every other key goes on to QFrame.
void ArtworkWell::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
        if (!m_image.isNull())
            emit clearRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Paste is enabled only when the clipboard actually decodes to an image, so the menu never offers
// a paste that would do nothing. Remove is enabled only while an image is shown. The shortcut on
// Paste is only displayed in the menu; keyPressEvent handles the real key.
void ArtworkWell::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* pasteAction = menu.addAction(paneText("Paste"), this, &ArtworkWell::paste);
    pasteAction->setShortcut(QKeySequence::Paste);
    pasteAction->setEnabled(!imageFromMimeData(QApplication::clipboard()->mimeData()).isNull());
    QAction* clearAction = menu.addAction(paneText("Remove Artwork"), this, &ArtworkWell::clearRequested);
    clearAction->setEnabled(!m_image.isNull());
    menu.exec(event->globalPos());
}

// Drags that cannot carry a picture are ignored, so no drop is offered. Accepted ones are marked
// as copies so that the source keeps its file, and m_dragOver makes the frame dashed.
void ArtworkWell::dragEnterEvent(QDragEnterEvent* event)
{
    if (!mayCarryImage(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_dragOver = true;
    update();
}

// Accepts every move; the filtering was already done on enter, and a refused enter brings no move
// events.
void ArtworkWell::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ArtworkWell::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dragOver = false;
    update();
}

// The drag state is cleared before decoding, so the frame returns to normal even when the drop
// fails. A file that mayCarryImage let through can still fail to decode, and then the drop is
// ignored.
void ArtworkWell::dropEvent(QDropEvent* event)
{
    m_dragOver = false;
    update();
    const QImage image = imageFromMimeData(event->mimeData());
    if (image.isNull()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit imageChosen(image);
}

// --- the page --------------------------------------------------------------------------------------------

MetadataPane::MetadataPane(QWidget* parent)
    : ItemPane(parent)
    , m_kindButtons(new QButtonGroup(this))
    , m_table(new QTableView(this))
    , m_model(new MetadataTableModel([this] { return mediaItem(); }, this))
    , m_artwork(new ArtworkWell(this))
    , m_lookUpButton(smallButton(QT_TRANSLATE_NOOP("MainWindow", "Look Up Again"),
                                 QT_TRANSLATE_NOOP("MainWindow", "Look the metadata up again by the current title"), this))
    , m_copyButton(smallButton(QT_TRANSLATE_NOOP("MainWindow", "Copy to All"),
                               QT_TRANSLATE_NOOP("MainWindow",
                                                 "Give every listed movie this movie's show, season, episode, genre, "
                                                 "album, director, producer, year and kind"),
                               this))
    , m_imdbButton(smallButton(QT_TRANSLATE_NOOP("MainWindow", "IMDb"),
                               QT_TRANSLATE_NOOP("MainWindow", "Open the title's page on IMDb"), this))
    , m_busy(new QProgressBar(this))
{
    setObjectName(QStringLiteral("metadataPane"));

    // The video kind: a segmented row of buttons, one always chosen.
    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(0);
    m_kindButtons->setExclusive(true);
    // Each button's id is its kind index. idClicked then hands the kind straight to setVideoKind,
    // and reload can match mdVideoKindIndex against the ids.
    for (int kind = 0; kind < kVideoKindCount; ++kind) {
        auto* b = new SegmentButton(this);
        b->setObjectName(QStringLiteral("videoKindButton%1").arg(kind));
        b->setText(QString::fromUtf8(kVideoKindNames[kind]));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setFont(rows::smallFont(b->font()));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "The kind of video: it decides which metadata the movie gets"));
        m_kindButtons->addButton(b, kind);
        kindRow->addWidget(b);
    }
    // idClicked fires for user clicks, not for the setChecked calls in reload.
    connect(m_kindButtons, &QButtonGroup::idClicked, this, &MetadataPane::setVideoKind);

    m_busy->setObjectName(QStringLiteral("metadataBusyIndicator"));
    m_busy->setRange(0, 0); // no share to tell: the lookup is running
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(64, 10);
    m_busy->setAccessibleName(paneText("Looking Up Metadata"));
    m_busy->hide();

    m_lookUpButton->setObjectName(QStringLiteral("lookUpMetadataButton"));
    m_copyButton->setObjectName(QStringLiteral("copyMetadataToAllButton"));
    m_imdbButton->setObjectName(QStringLiteral("visitIMDbButton"));
    // The open editor is committed first, so that a value being typed reaches the item before the
    // lookup. refreshLookupState runs at once so the busy bar appears without waiting for the next
    // poll.
    connect(m_lookUpButton, &QPushButton::clicked, this, [this] {
        commitOpenEditor(m_table);
        if (MediaItem* item = mediaItem()) {
            item->reloadMetadataFromCurrentTitle();
            refreshLookupState();
        }
    });
    // The open editor is committed first, so that the values copied to the other movies include
    // the one being edited.
    connect(m_copyButton, &QPushButton::clicked, this, [this] {
        commitOpenEditor(m_table);
        if (MediaItem* item = mediaItem())
            item->copyMetadataToAll();
    });
    connect(m_imdbButton, &QPushButton::clicked, this, [this] {
        if (MediaItem* item = mediaItem())
            item->visitIMDB();
    });

    auto* topRow = new QHBoxLayout;
    topRow->addLayout(kindRow);
    topRow->addStretch(1);
    topRow->addWidget(m_busy);
    topRow->addWidget(m_lookUpButton);
    topRow->addWidget(m_copyButton);
    topRow->addWidget(m_imdbButton);

    setUpMetadataTable(m_table, m_model);

    // Clearing stores an empty QVariant under the key. In both cases the well changes only when
    // reload reads the item back.
    connect(m_artwork, &ArtworkWell::imageChosen, this, [this](const QImage& image) {
        if (MediaItem* item = mediaItem())
            item->setValueForKey(image, kArtworkKey);
    });
    connect(m_artwork, &ArtworkWell::clearRequested, this, [this] {
        if (MediaItem* item = mediaItem())
            item->setValueForKey(QVariant(), kArtworkKey);
    });

    auto* body = new QHBoxLayout;
    auto* artworkColumn = new QVBoxLayout;
    artworkColumn->addWidget(m_artwork);
    artworkColumn->addStretch(1);
    body->addLayout(artworkColumn);
    body->addWidget(m_table, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(topRow);
    layout->addLayout(body, 1);

    // Tab order: from the last kind button through the three action buttons, then the well, then
    // the table.
    setTabOrder(m_kindButtons->button(kVideoKindCount - 1), m_lookUpButton);
    setTabOrder(m_lookUpButton, m_copyButton);
    setTabOrder(m_copyButton, m_imdbButton);
    setTabOrder(m_imdbButton, m_artwork);
    setTabOrder(m_artwork, m_table);

    // From here on, poll runs every kLookupPollMs while the page is shown.
    pollWhileShown(kLookupPollMs);
    // Fills the table's choice lists even before any actions are set.
    applyChoices();
}

MetadataPane::~MetadataPane() = default;

// The given rating names replace the default ones; the choices are rebuilt at once.
void MetadataPane::setRatingNames(std::function<QStringList(bool tv)> names)
{
    m_ratingNames = std::move(names);
    applyChoices();
}

// Builds the choices from the genre and content-rating lists of the current actions, then puts in
// the rating names set through setRatingNames when there are any.
void MetadataPane::applyChoices()
{
    MetadataChoices choices = defaultMetadataChoices(actions().genres, actions().contentRatings);
    if (m_ratingNames)
        choices.ratingNames = m_ratingNames;
    m_model->setChoices(std::move(choices));
}

// The table's choice lists depend on the actions, so they are rebuilt and the page is reloaded
// right away.
void MetadataPane::actionsChanged()
{
    applyChoices();
    reloadNow();
}

// Only raises the flag; the next reload resets the table for the new item.
void MetadataPane::mediaItemChanged() { m_resetTable = true; }

// Clicks during a reload are ignored, and so is choosing the kind already set. The open editor is
// committed before the kind changes, because the rows change with it.
void MetadataPane::setVideoKind(int kind)
{
    if (isReloading())
        return;
    MediaItem* item = mediaItem();
    if (!item || kind == item->mdVideoKindIndex())
        return;
    commitOpenEditor(m_table);
    item->setMdVideoKindIndex(qint64(kind));
    reloadNow(); // the rows of the new kind at once, not a turn later
}

void MetadataPane::reload()
{
    MediaItem* item = mediaItem();
    // With no item the kind is -1, which matches no button id, so every button ends up unchecked.
    const qint64 kind = item ? item->mdVideoKindIndex() : -1;
    for (QAbstractButton* b : m_kindButtons->buttons()) {
        b->setEnabled(item);
        b->setChecked(m_kindButtons->id(b) == kind);
    }
    // An unknown kind leaves no button chosen (exclusive groups keep one otherwise).
    if (kind < 0 || kind >= kVideoKindCount) {
        // An exclusive group will not uncheck its last checked button, so exclusivity is switched
        // off while the buttons are cleared, for example for kind -1, and then switched back on.
        m_kindButtons->setExclusive(false);
        for (QAbstractButton* b : m_kindButtons->buttons())
            b->setChecked(false);
        m_kindButtons->setExclusive(true);
    }

    // The reset flag is used once and cleared, so only the first reload after an item change
    // resets the table.
    const bool rowsChanged = m_model->reload(m_resetTable);
    m_resetTable = false;
    if (rowsChanged) {
        // Done only when the rows changed, so an ordinary reload keeps the scroll position.
        // NoUpdate moves the current index without selecting anything.
        m_table->scrollToTop();
        // The keyboard starts on the first value; the labels are not edited.
        m_table->selectionModel()->setCurrentIndex(m_model->index(0, MetadataTableModel::ValueColumn),
                                                   QItemSelectionModel::NoUpdate);
    }
    m_table->setEnabled(item);

    m_artwork->setEnabled(item);
    const QVariant artwork = item ? item->valueForKey(kArtworkKey) : QVariant();
    const QString artworkKey = rows::storedPicture(item, kArtworkKey, artwork).key;
    // The image is set again only when the stored picture's key changes. An empty key never counts
    // as unchanged, so in that case the image is taken from the value every time.
    if (artworkKey != m_artworkKey || artworkKey.isEmpty()) {
        m_artworkKey = artworkKey;
        m_artwork->setImage(rows::imageFromValue(artwork));
    }
    // Copying needs an item and the environment's arranged media items.
    m_copyButton->setEnabled(item && MediaItem::environment().arrangedMediaItems);
    refreshLookupState();
}

// Polling refreshes only the lookup state, never the table or the artwork.
void MetadataPane::poll() { refreshLookupState(); }

void MetadataPane::refreshLookupState()
{
    const MediaItem* item = mediaItem();
    // The busy bar is shown while the item reports that its metadata is being reloaded. Look Up
    // Again stays disabled during that time, and also when there is no item.
    const bool busy = item && item->reloadingMetadata;
    m_busy->setVisible(busy);
    m_lookUpButton->setEnabled(item && !busy);
    // The IMDb button needs a non-empty IMDb id whose title URL is valid.
    m_imdbButton->setEnabled(item && !item->imdbID.isEmpty() && MediaItem::imdbTitleUrl(item->imdbID).isValid());
}

} // namespace tavlora::ui
