/*
 * Shows one media item as a poster, with a play button that appears on hover, above a stack of
 * pane pages, or shows a placeholder when no item is set. The view passes its item and actions on
 * to each page given to setPanePage, picks the poster picture (artwork or preview image) on each
 * reload, and hides the button while a preview is being made. Two animations running from 0 to 1
 * drive the button's opacity; fadeIn and fadeOut each stop the opposite one and start where it
 * left off, so reversing mid-fade never jumps. Hover over the poster and keyboard focus on the
 * button both show it, and m_keyboardFocus keeps a focused button visible after the mouse leaves.
 */
#include "ui/items/MediaItemCollectionViewItem.h"

#include "model/MediaItem.h"
#include "platform/core/Localizable.h"
#include "ui/items/PosterFrames.h"
#include "ui/views/BusySpokes.h"
#include "ui/views/RowPainting.h"
#include "ui/views/ViewGeometry.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tavlora::ui {

namespace fades {

double opacity(Direction direction, double progress)
{
    // Progress 0.3 gives opacity 0.3 fading in and 0.7 fading out.
    progress = std::clamp(progress, 0.0, 1.0);
    return direction == Direction::In ? progress : 1.0 - progress;
}

double startProgress(Direction direction, std::optional<double> oppositeProgress, double currentOpacity)
{
    // Reversing a fade at progress 0.3 starts the new one at 0.7, which is the same opacity. With
    // no fade running, the current opacity decides: 0.4 starts an In fade at 0.4 and an Out fade
    // at 0.6.
    if (oppositeProgress)
        return 1.0 - std::clamp(*oppositeProgress, 0.0, 1.0);
    currentOpacity = std::clamp(currentOpacity, 0.0, 1.0);
    return direction == Direction::In ? currentOpacity : 1.0 - currentOpacity;
}

} // namespace fades

namespace {

const QString kPreviewImageKey = QStringLiteral("previewImage");
const QString kArtworkKey = QStringLiteral("mdArtwork");

QVariantAnimation* makeFade(QObject* parent)
{
    // Every fade animates from 0.0 to 1.0; fades::opacity applies the direction.
    auto* a = new QVariantAnimation(parent);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(fades::kDuration);
    return a;
}

double progressOf(const QVariantAnimation* a)
{
    // A zero-length animation counts as finished.
    return a->duration() > 0 ? double(a->currentTime()) / a->duration() : 1.0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The parts of the picture

// The framed picture; a neutral frame with a note when there is none.
class MediaItemCollectionViewItem::PosterView : public QWidget {
public:
    explicit PosterView(QWidget* parent) : QWidget(parent), m_fade(makeFade(this))
    {
        // Fixed at the poster-frame size; each animation step repaints.
        setFixedSize(PosterFrames::kWidth, PosterFrames::kHeight);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setPicture(const QImage& picture)
    {
        m_picture = picture;
        // Dropping the cached thumbnail makes the next paint rebuild it from the new picture.
        m_thumbnail = QImage();
        update();
    }
    void setEmptyNote(const QString& note)
    {
        if (note != m_note) {
            m_note = note;
            update();
        }
    }
    void fadePictureIn() { m_fade->start(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_picture.isNull()) {
            paintEmptyFrame(p);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        // The thumbnail is rebuilt only when it is missing or was made at another pixel ratio,
        // such as after the window moves to a HiDPI screen.
        if (m_thumbnail.isNull() || !qFuzzyCompare(m_thumbnail.devicePixelRatio(), ratio))
            m_thumbnail = highlightedThumbnail(m_picture, size(), ratio);
        // Outside a running fade, the picture paints fully opaque.
        if (m_fade->state() == QAbstractAnimation::Running)
            p.setOpacity(m_fade->currentValue().toDouble());
        p.drawImage(QPointF(0, 0), m_thumbnail);
    }

private:
    void paintEmptyFrame(QPainter& p)
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        const QColor back = palette().color(QPalette::Window);
        // Half-pixel insets put the 1-pixel dashed line on pixel centres.
        const QRectF frame = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
        p.setPen(QPen(rows::blend(back, ink, 0.25), 1, Qt::DashLine));
        p.setBrush(rows::blend(back, ink, 0.05));
        p.drawRoundedRect(frame, 6, 6);
        if (!m_note.isEmpty()) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(frame, Qt::AlignCenter | Qt::TextWordWrap, m_note);
        }
    }

    QImage m_picture;
    QImage m_thumbnail;
    QString m_note;
    QVariantAnimation* m_fade;
};

// A round button with a play sign, drawn at the opacity of its fade. Invisible, it takes no clicks.
class MediaItemCollectionViewItem::PlayButton : public QAbstractButton {
public:
    explicit PlayButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(56, 56);
        // TabFocus only, so a click on the button does not take the focus.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        // Clicks count only inside the circle and only once the button is more than 5% visible;
        // otherwise the press is left for the poster underneath.
        return m_opacity > 0.05 && std::hypot(d.x(), d.y()) <= width() / 2.0;
    }
    void paintEvent(QPaintEvent*) override
    {
        // Fully transparent paints nothing.
        if (m_opacity <= 0.0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_opacity);
        const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Dark glass over any picture, light or dark: the sign stays readable on both.
        p.setPen(QPen(QColor(255, 255, 255, isDown() ? 255 : 200), 2));
        p.setBrush(QColor(0, 0, 0, isDown() ? 170 : 120));
        p.drawEllipse(disc);
        const QPointF c = disc.center();
        // The play sign scales with the disc: its half-height is a fifth of the disc width, with
        // the tip reaching 1.1 of that to the right and the base 0.75 to the left.
        const qreal s = disc.width() * 0.2;
        QPainterPath triangle;
        triangle.moveTo(c.x() - s * 0.75, c.y() - s);
        triangle.lineTo(c.x() + s * 1.1, c.y());
        triangle.lineTo(c.x() - s * 0.75, c.y() + s);
        triangle.closeSubpath();
        p.fillPath(triangle, Qt::white);
        // The ring only for a focus moved by the keyboard, as the styles draw theirs.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    double m_opacity = 0.0;
};

namespace {

// The spinner over the poster while its frame is made: large, with a long fading tail, turning the other
// way from the small ones.
BusySpinner* makePosterSpinner(QWidget* parent)
{
    BusySpokesLook look;
    look.faintestAlpha = 0.15;
    look.innerRadius = 0.45;
    look.outerRadius = 0.9;
    look.penWidth = 2.5;
    look.clockwise = false;
    auto* spinner = new BusySpinner(32, 16, look, parent);
    // Hover and clicks pass through the spinner to the poster beneath it.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spinner;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The view

MediaItemCollectionViewItem::MediaItemCollectionViewItem(QWidget* parent)
    : ItemPane(parent)
    , m_root(new QStackedWidget(this))
    , m_placeholder(new QLabel(QT_TRANSLATE_NOOP("MainWindow", "No Movie Selected"), m_root))
    , m_pages(new QStackedWidget)
    , m_fadeIn(makeFade(this))
    , m_fadeOut(makeFade(this))
{
    setObjectName(QStringLiteral("mediaItemView"));
    m_placeholder->setObjectName(QStringLiteral("noSelection"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setForegroundRole(QPalette::PlaceholderText);
    QFont large = m_placeholder->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    m_placeholder->setFont(large);

    // Page 0 of m_root is the placeholder and page 1 this content; reload() switches between them.
    auto* content = new QWidget(m_root);
    m_poster = new PosterView(content);
    m_poster->setObjectName(QStringLiteral("posterFrame"));
    m_play = new PlayButton(m_poster);
    m_play->setObjectName(QStringLiteral("playButton"));
    m_play->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Preview"));
    m_play->setAccessibleName(QT_TRANSLATE_NOOP("MainWindow", "Preview"));
    // Both the button and the spinner are centred on the poster.
    m_play->move((m_poster->width() - m_play->width()) / 2, (m_poster->height() - m_play->height()) / 2);
    m_busy = makePosterSpinner(m_poster);
    m_busy->setObjectName(QStringLiteral("busyIndicator"));
    m_busy->move((m_poster->width() - m_busy->width()) / 2, (m_poster->height() - m_busy->height()) / 2);
    m_busy->hide();

    m_pages->setParent(content);
    m_pages->setObjectName(QStringLiteral("panePages"));
    // Each slot starts with an empty widget, so setPanePage can replace any index in place.
    for (int i = 0; i < kPaneCount; ++i) {
        m_pageWidgets[i] = new QWidget(m_pages);
        m_pages->addWidget(m_pageWidgets[i]);
    }

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    column->addWidget(m_poster, 0, Qt::AlignHCenter);
    column->addWidget(m_pages, 1);
    m_root->addWidget(m_placeholder);
    m_root->addWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);

    // Filters on the poster and the button drive the fades from hover and focus.
    m_poster->installEventFilter(this);
    m_play->installEventFilter(this);
    connect(m_fadeIn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setPlayOpacity(fades::opacity(fades::Direction::In, v.toDouble())); });
    connect(m_fadeOut, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setPlayOpacity(fades::opacity(fades::Direction::Out, v.toDouble())); });
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        MediaItem* item = mediaItem();
        // A click while a preview is loading does nothing.
        if (item && !isPreviewLoading(item))
            item->preview();
    });
    reloadNow();
}

MediaItemCollectionViewItem::~MediaItemCollectionViewItem() = default;

QAbstractButton* MediaItemCollectionViewItem::playButton() const
{
    return m_play;
}

bool MediaItemCollectionViewItem::isFadingIn() const
{
    return m_fadeIn->state() == QAbstractAnimation::Running;
}

bool MediaItemCollectionViewItem::isFadingOut() const
{
    return m_fadeOut->state() == QAbstractAnimation::Running;
}

bool MediaItemCollectionViewItem::showsBusyIndicator() const
{
    return !m_busy->isHidden();
}

bool MediaItemCollectionViewItem::isPreviewLoading(const MediaItem* item)
{
    // A picture kept in the store needs no making, whatever the flag says after a launch.
    return item && item->previewIsLoading && !rows::hasStoredPicture(item, kPreviewImageKey);
}

void MediaItemCollectionViewItem::setPanePage(int index, ItemPane* page)
{
    if (index < 0 || index >= kPaneCount)
        return;
    QWidget* old = m_pageWidgets[index];
    // A null page puts an empty widget back in the slot.
    QWidget* replacement = page ? static_cast<QWidget*>(page) : new QWidget;
    if (old == replacement)
        return;
    // Inserting at the same index before removing the old widget keeps every other page at its
    // index; deleteLater defers the old widget's deletion to the event loop.
    m_pages->insertWidget(index, replacement);
    m_pages->removeWidget(old);
    old->deleteLater();
    m_pageWidgets[index] = replacement;
    // The insert and remove may change the current page, so the chosen pane index is restored.
    m_pages->setCurrentIndex(m_paneIndex);
    if (page) {
        // A new page gets the view's actions and item at once, rather than at the next change.
        page->setActions(actions());
        page->setMediaItem(mediaItem());
    }
}

ItemPane* MediaItemCollectionViewItem::panePage(int index) const
{
    // Null for slots that hold a plain widget instead of a pane.
    return index >= 0 && index < kPaneCount ? qobject_cast<ItemPane*>(m_pageWidgets[index]) : nullptr;
}

void MediaItemCollectionViewItem::setPaneIndex(int index)
{
    if (index < 0 || index >= kPaneCount)
        return;
    m_paneIndex = index;
    m_pages->setCurrentIndex(index);
    reloadNow();
}

void MediaItemCollectionViewItem::setPosterFrames(PosterFrames* posterFrames)
{
    // Only this view's connections from the old source are dropped.
    if (m_posterFrames)
        disconnect(m_posterFrames, nullptr, this, nullptr);
    m_posterFrames = posterFrames;
    if (posterFrames) {
        connect(posterFrames, &PosterFrames::posterFrameLoaded, this, &MediaItemCollectionViewItem::posterFrameLoaded);
        // Asks for the current item's frame right away, even when no item is shown.
        posterFrames->ensurePosterFrame(mediaItem());
    }
}

void MediaItemCollectionViewItem::posterFrameLoaded(const QUrl& itemURI)
{
    // Frames for other items, or for an item that is gone, are ignored.
    if (itemURI != mediaItemURI() || !mediaItem())
        return;
    reloadNow();
    // A newly arrived preview image fades in; artwork does not.
    if (!showsArtwork())
        m_poster->fadePictureIn();
    // A mouse already over the poster gets the button now that the frame is there.
    if (m_poster->underMouse())
        fadeIn();
}

void MediaItemCollectionViewItem::mediaItemChanged()
{
    MediaItem* item = mediaItem();
    // Pages follow the view's item, so every page shows the same one.
    for (int i = 0; i < kPaneCount; ++i)
        if (ItemPane* page = panePage(i))
            page->setMediaItem(item);
    // Another movie: its button starts hidden, and shows again under a mouse that stays.
    m_fadeIn->stop();
    m_fadeOut->stop();
    setPlayOpacity(0.0);
    if (m_posterFrames)
        m_posterFrames->ensurePosterFrame(item);
    if (item && m_poster->underMouse())
        QTimer::singleShot(0, this, [this] {
            if (mediaItem() && !isPreviewLoading(mediaItem()) && m_poster->underMouse())
                fadeIn();
        });
}

void MediaItemCollectionViewItem::actionsChanged()
{
    for (int i = 0; i < kPaneCount; ++i)
        if (ItemPane* page = panePage(i))
            page->setActions(actions());
}

void MediaItemCollectionViewItem::reload()
{
    MediaItem* item = mediaItem();
    // Switches between the placeholder and the content.
    m_root->setCurrentIndex(item ? 1 : 0);
    if (!item) {
        m_picture = QImage();
        m_pictureKey.clear();
        m_poster->setPicture(m_picture);
        m_busy->hide();
        m_play->setEnabled(false);
        return;
    }
    const QString& key = showsArtwork() ? kArtworkKey : kPreviewImageKey;
    const QVariant value = item->valueForKey(key);
    const rows::StoredPicture stored = rows::storedPicture(item, key, value);
    // The picture is decoded only when the stored key changes, or to clear a picture whose key is
    // now empty; an unchanged key keeps the image and its cached thumbnail.
    if (stored.key != m_pictureKey || (stored.key.isEmpty() && !m_picture.isNull())) {
        m_pictureKey = stored.key;
        m_picture = stored.key.isEmpty() ? QImage() : normalizedImage(rows::imageFromValue(value));
        m_poster->setPicture(m_picture);
    }
    const bool loading = isPreviewLoading(item);
    m_poster->setEmptyNote(showsArtwork() ? Localizable::tr("No Artwork") : QString());
    // The spinner is only for a preview being made; with artwork shown, an empty frame carries the
    // "No Artwork" note instead.
    m_busy->setVisible(loading && !showsArtwork());
    m_play->setEnabled(!loading);
    // While loading, the button is forced hidden and stays hidden until hover or focus fades it in
    // again.
    if (loading) {
        m_fadeIn->stop();
        m_fadeOut->stop();
        setPlayOpacity(0.0);
    }
}

void MediaItemCollectionViewItem::setPlayOpacity(double opacity)
{
    m_playOpacity = opacity;
    m_play->setOpacity(opacity);
}

void MediaItemCollectionViewItem::fadeIn()
{
    std::optional<double> opposite;
    // A running fade-out is stopped and its progress kept, so the fade-in starts at the same
    // opacity.
    if (m_fadeOut->state() == QAbstractAnimation::Running) {
        opposite = progressOf(m_fadeOut);
        m_fadeOut->stop();
    }
    // A fade-in that is already running keeps going from where it is.
    if (m_fadeIn->state() == QAbstractAnimation::Running)
        return;
    const double start = fades::startProgress(fades::Direction::In, opposite, m_playOpacity);
    // Already fully visible: no animation is needed.
    if (start >= 1.0) {
        setPlayOpacity(1.0);
        return;
    }
    m_fadeIn->start();
    // start() begins at time 0, so the time is set after it; a start of 0.7 jumps to 70% of the
    // duration.
    m_fadeIn->setCurrentTime(int(std::lround(start * fades::kDuration)));
    setPlayOpacity(fades::opacity(fades::Direction::In, start));
}

void MediaItemCollectionViewItem::fadeOut()
{
    std::optional<double> opposite;
    if (m_fadeIn->state() == QAbstractAnimation::Running) {
        opposite = progressOf(m_fadeIn);
        m_fadeIn->stop();
    }
    if (m_fadeOut->state() == QAbstractAnimation::Running)
        return;
    // Mirrors fadeIn: reversing a running fade-in, or starting from the current opacity.
    const double start = fades::startProgress(fades::Direction::Out, opposite, m_playOpacity);
    if (start >= 1.0) {
        setPlayOpacity(0.0);
        return;
    }
    m_fadeOut->start();
    m_fadeOut->setCurrentTime(int(std::lround(start * fades::kDuration)));
    setPlayOpacity(fades::opacity(fades::Direction::Out, start));
}

bool MediaItemCollectionViewItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_poster) {
        if (event->type() == QEvent::Enter) {
            // Hover shows the button only for an item whose preview is not being made.
            if (mediaItem() && !isPreviewLoading(mediaItem()))
                fadeIn();
        } else if (event->type() == QEvent::Leave) {
            // Leaving keeps the button while keyboard focus holds it.
            if (!m_keyboardFocus)
                fadeOut();
        }
    } else if (watched == m_play) {
        // Only a focus the user moved here shows the button; the window handing it the focus on its own
        // (the first control in a newly active window) does not.
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Tab, Backtab and shortcuts count as the user's; focus from any other reason, such as
            // window activation, does not.
            m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                              || reason == Qt::ShortcutFocusReason;
            if (m_keyboardFocus && m_play->isEnabled())
                fadeIn();
        } else if (event->type() == QEvent::FocusOut) {
            const bool wasShownByFocus = m_keyboardFocus;
            m_keyboardFocus = false;
            // Only a button shown by focus hides when the focus leaves, and not while the mouse is
            // still over the poster.
            if (wasShownByFocus && !m_poster->underMouse())
                fadeOut();
        }
    }
    return ItemPane::eventFilter(watched, event);
}

} // namespace tavlora::ui
