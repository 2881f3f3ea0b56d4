/*
 * Paints the preview player's picture and subtitle pieces on black, draws the two buttons as
 * vector images, and moves the view in and out of a full-screen window. The view listens to the
 * player's picture and movie signals. On every resize, show, screen change or scale change it
 * tells the player the picture size in device pixels, so decoded pictures match what is shown.
 * paintEvent then scales the player's subtitle pieces from that size to the fitted movie
 * rectangle. enterFullscreen records the parent, geometry and layout slot before turning the view
 * into a top-level window, and leaveFullscreen puts it back in that slot; m_fullscreen guards both
 * calls.
 */
#include "ui/preview/PreviewView.h"

#include "platform/core/Localizable.h"
#include "ui/preview/MoviePlayer.h"
#include "ui/views/BusySpokes.h"
#include "ui/views/ViewGeometry.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace tavlora::ui {

namespace {

// Both buttons sit this many points in from the top edge and from their own side edge.
constexpr int kButtonMargin = 10; // from the view's edges
// Width and height of each button image in points; the pixmap holds this many points times the
// device pixel ratio.
constexpr int kButtonPoints = 22;

// A round dark button with a white x; darker while pressed.
void drawCloseBox(QPainter& p, const QRectF& r, bool pressed)
{
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.0));
    p.setBrush(pressed ? QColor(10, 10, 10, 235) : QColor(60, 60, 60, 210));
    // The ellipse is inset by one point so its 1-point outline is not clipped at the image's
    // edges.
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    QPen cross(Qt::white, r.width() / 11.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(cross);
    // The cross spans the middle 34% of the circle on each axis.
    const QRectF x = r.adjusted(r.width() * 0.33, r.height() * 0.33, -r.width() * 0.33, -r.height() * 0.33);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

// A dark rounded square with two arrows pointing out to opposite corners.
void drawFullscreen(QPainter& p, const QRectF& r, bool pressed)
{
    p.setPen(QPen(QColor(255, 255, 255, 120), 1.0));
    p.setBrush(pressed ? QColor(10, 10, 10, 235) : QColor(60, 60, 60, 210));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.width() / 5.0, r.height() / 5.0);
    const double w = r.width();
    QPen arrow(Qt::white, w / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // Arrow lengths are shares of the button width. For a 22-point button each shaft runs from
    // about 1.8 to 6.2 points off the center along the diagonal, with heads about 2.9 points long.
    const double in = w * 0.08, out = w * 0.28, head = w * 0.13;
    // Up and right, then down and left.
    for (int sign : {1, -1}) {
        const QPointF from(c.x() + sign * in, c.y() - sign * in);
        const QPointF to(c.x() + sign * out, c.y() - sign * out);
        p.drawLine(from, to);
        // Each head is two strokes from the tip, one back along x and one back along y, forming
        // the corner the arrow points into.
        p.drawLine(to, QPointF(to.x() - sign * head, to.y()));
        p.drawLine(to, QPointF(to.x(), to.y() + sign * head));
    }
}

} // namespace

QSize previewButtonSize()
{
    return QSize(kButtonPoints, kButtonPoints);
}

QPixmap previewButtonImage(const QString& name, qreal devicePixelRatio)
{
    const bool close = name == QLatin1String("closebox") || name == QLatin1String("closebox_pressed");
    const bool full = name == QLatin1String("fullscreen-one-button_dark")
        || name == QLatin1String("fullscreen-one-button-pressed_dark");
    // Unknown names and non-positive ratios give a null pixmap.
    if ((!close && !full) || devicePixelRatio <= 0)
        return {};
    const bool pressed = name.contains(QLatin1String("pressed"));
    // The pixmap is sized in device pixels, for example 44×44 at ratio 2, while
    // setDevicePixelRatio lets the painter draw in 22-point coordinates.
    QPixmap pixmap(previewButtonSize() * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A transparent fill keeps the corners outside the round or rounded shape see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(previewButtonSize()));
    if (close)
        drawCloseBox(p, r, pressed);
    else
        drawFullscreen(p, r, pressed);
    return pixmap;
}

// --- PreviewImageButton -------------------------------------------------------------------------------

PreviewImageButton::PreviewImageButton(const QString& image, const QString& pressedImage, QWidget* parent)
    : QAbstractButton(parent), m_image(image), m_pressedImage(pressedImage)
{
    setCursor(Qt::ArrowCursor);
    // Tab focus only, so clicking a button does not take keyboard focus from the view and its
    // playback keys.
    setFocusPolicy(Qt::TabFocus);
    resize(sizeHint());
}

QSize PreviewImageButton::sizeHint() const
{
    return previewButtonSize();
}

void PreviewImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The image is drawn again on every paint at the widget's current ratio, so it follows the
    // widget onto another screen without a stored pixmap.
    p.drawPixmap(0, 0, previewButtonImage(isDown() ? m_pressedImage : m_image, devicePixelRatioF()));
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        // The focus ring is a highlight-colored circle drawn over the image, inset by one point.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// --- PreviewView --------------------------------------------------------------------------------------

PreviewView::PreviewView(MoviePlayer* player, QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole rectangle with black first, so Qt does not need to clear the
    // background before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setAccessibleName(Localizable::tr("Movie Preview"));

    m_close = new PreviewImageButton(QStringLiteral("closebox"), QStringLiteral("closebox_pressed"), this);
    m_close->setAccessibleName(Localizable::tr("Close Preview"));
    m_close->setToolTip(Localizable::tr("Close the preview"));
    // The view only emits closeRequested; whoever listens decides what closing means.
    connect(m_close, &QAbstractButton::clicked, this, &PreviewView::closeRequested);

    m_fullscreenButton = new PreviewImageButton(QStringLiteral("fullscreen-one-button_dark"),
                                                QStringLiteral("fullscreen-one-button-pressed_dark"), this);
    m_fullscreenButton->setAccessibleName(Localizable::tr("Full Screen"));
    m_fullscreenButton->setToolTip(Localizable::tr("Show the preview on the whole screen (F)"));
    connect(m_fullscreenButton, &QAbstractButton::clicked, this, &PreviewView::toggleFullscreen);

    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(80);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        // Every 80 ms the spinner moves on one spoke, wrapping at kBusySpokeCount; the timer runs
        // only while setRenderingSubtitles(true) is in effect.
        m_spinnerStep = (m_spinnerStep + 1) % kBusySpokeCount;
        update();
    });

    setPlayer(player);
    placeButtons();
}

void PreviewView::setPlayer(MoviePlayer* player)
{
    // Setting the same player again returns early, so its connections are not made twice.
    if (player == m_player)
        return;
    // All connections from the old player to this view are dropped before the new player is
    // connected.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (m_player) {
        connect(m_player, &MoviePlayer::pictureChanged, this, qOverload<>(&QWidget::update));
        connect(m_player, &MoviePlayback::movieChanged, this, [this] {
            updatePictureSize();
            update();
        });
        // The view does not own the player, so it forgets the pointer when the player is
        // destroyed.
        connect(m_player, &QObject::destroyed, this, [this] { m_player = nullptr; });
        // The new player gets the picture size at once instead of waiting for the next resize.
        updatePictureSize();
    }
    update();
}

PreviewView::~PreviewView()
{
    // A player that is the view's child outlives this part of the view by a moment: no calls back.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = nullptr;
}

QRect PreviewView::movieRect() const
{
    QSizeF shape;
    if (m_player && m_player->movie())
        shape = m_player->movie()->naturalSize();
    // Without a movie, or when the natural size is empty, the whole view counts as the picture's
    // rectangle.
    if (shape.isEmpty())
        return rect();
    return fitRect(shape, QRectF(rect())).toRect();
}

QRect PreviewView::screenFrame() const
{
    const QRect r = movieRect();
    // Only the corner is mapped to screen coordinates; the size stays as it is in the view.
    return QRect(mapToGlobal(r.topLeft()), r.size());
}

void PreviewView::setRenderingSubtitles(bool rendering)
{
    if (rendering == m_rendering)
        return;
    m_rendering = rendering;
    if (rendering)
        m_spinnerTimer->start();
    else
        m_spinnerTimer->stop();
    update();
}

void PreviewView::placeButtons()
{
    m_close->move(kButtonMargin, kButtonMargin);
    // The full-screen button is placed from the right edge, so it has to move on every resize.
    m_fullscreenButton->move(width() - kButtonMargin - m_fullscreenButton->width(), kButtonMargin);
    // Raising keeps both buttons above any other children of the view.
    m_close->raise();
    m_fullscreenButton->raise();
}

void PreviewView::updatePictureSize()
{
    if (!m_player)
        return;
    const QRect r = movieRect();
    // An empty rectangle, such as one before the first layout, keeps the player's last size.
    if (r.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    // The size is in rounded device pixels: a 640×360 rectangle at ratio 1.5 asks for 960×540.
    m_player->setPictureSize(QSize(int(std::lround(r.width() * dpr)), int(std::lround(r.height() * dpr))));
}

bool PreviewView::event(QEvent* event)
{
    // The base handler runs first, so the widget's screen and ratio are current when the size is
    // computed again.
    const bool handled = QWidget::event(event);
    // The pictures are decoded at device pixels: another screen or scale wants another size.
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // This event exists only from Qt 6.6; earlier builds react to the screen change alone.
    case QEvent::DevicePixelRatioChange:
#endif
        updatePictureSize();
        break;
    default:
        break;
    }
    return handled;
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButtons();
    // Buttons are placed before the size goes to the player.
    updatePictureSize();
}

void PreviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePictureSize();
    // Focus is taken on show so the playback keys work without a click first.
    setFocus(Qt::OtherFocusReason);
}

void PreviewView::closeEvent(QCloseEvent* event)
{
    // Only the full-screen window can be closed from outside; accepted, it would merely be hidden, with
    // the movie playing on and the view lost to the window it came from.
    if (m_fullscreen) {
        // Ignoring the event keeps the window from being hidden; leaveFullscreen then puts the
        // view back in its parent.
        event->ignore();
        leaveFullscreen();
        return;
    }
    QWidget::closeEvent(event);
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The black fill covers the bands around the fitted picture, which is needed because
    // WA_OpaquePaintEvent leaves the background uncleared.
    p.fillRect(rect(), Qt::black);
    if (!m_player || !m_player->hasMovie()) {
        // With no movie, the spinner is centered on the whole view.
        if (m_rendering)
            paintSpinner(p, rect());
        return;
    }
    const QRect target = movieRect();
    const QImage picture = m_player->currentPicture();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A null picture leaves the target black, but the subtitle pieces are still drawn over it.
    if (!picture.isNull())
        p.drawImage(target, picture);
    // The subtitle pieces are placed in the pixels of the pictures the player decodes.
    const QSize pictureSize = m_player->pictureSize();
    if (!pictureSize.isEmpty()) {
        // These are the scales from decoded pixels to view points. Pictures decoded at 1280×720
        // and shown in a 640×360 target give 0.5, so a band at y 680 lands at target.y() + 340.
        const double sx = target.width() / double(pictureSize.width());
        const double sy = target.height() / double(pictureSize.height());
        for (const SubtitlePiece& piece : m_player->subtitleLayer()) {
            const QRectF r(target.x() + piece.rect.x() * sx, target.y() + piece.rect.y() * sy, piece.rect.width() * sx,
                           piece.rect.height() * sy);
            p.drawImage(r, piece.image);
        }
    }
    if (m_rendering)
        paintSpinner(p, target);
}

void PreviewView::paintSpinner(QPainter& p, const QRect& frame)
{
    // The radius is a twelfth of the frame's shorter side, kept between 8 and 24: a frame 480 high
    // gives 40, which is clamped to 24.
    const double radius = std::clamp(std::min(frame.width(), frame.height()) / 12.0, 8.0, 24.0);
    BusySpokesLook look;
    look.ink = Qt::white;
    look.faintestAlpha = 0.2;
    look.innerRadius = 0.5;
    look.outerRadius = 1.0;
    look.penWidth = radius / 4.0;
    // A dark disc keeps the spokes visible on a bright picture.
    look.disc = QColor(0, 0, 0, 140);
    look.discRadius = 1.4;
    paintBusySpokes(p, QRectF(frame).center(), radius, m_spinnerStep, look);
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    if (!m_player) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        // A nonzero rate means the movie is playing, so Space pauses; at rate 0 it plays.
        if (m_player->rate() != 0)
            m_player->pause();
        else
            m_player->play();
        return;
    case Qt::Key_Left:
        m_player->stepBackward();
        return;
    case Qt::Key_Right:
        m_player->stepForward();
        return;
    case Qt::Key_Home:
        m_player->gotoBeginning();
        return;
    case Qt::Key_End:
        m_player->gotoEnd();
        return;
    case Qt::Key_F:
        // F with any modifier goes on to the base handler, leaving combinations such as Ctrl+F to
        // others.
        if (event->modifiers() == Qt::NoModifier) {
            toggleFullscreen();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Outside full screen, Escape goes on to the base handler.
        if (m_fullscreen) {
            leaveFullscreen();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only a left double click switches full screen; other buttons go to the base handler.
    if (event->button() == Qt::LeftButton) {
        toggleFullscreen();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void PreviewView::toggleFullscreen()
{
    if (m_fullscreen)
        leaveFullscreen();
    else
        enterFullscreen();
}

void PreviewView::enterFullscreen()
{
    if (m_fullscreen)
        return;
    // The parent, geometry and layout slot are saved first, because setParent below takes the view
    // out of both its parent and its layout.
    m_savedParent = parentWidget();
    m_savedGeometry = geometry();
    m_savedLayout = nullptr;
    m_savedIndex = -1;
    if (m_savedParent && m_savedParent->layout()) {
        QLayout* layout = m_savedParent->layout();
        const int index = layout->indexOf(this);
        if (index >= 0) {
            m_savedLayout = layout;
            m_savedIndex = index;
            // For a grid, the row, column and spans are saved too, because the grid restores a
            // cell by position, not by index.
            if (auto* grid = qobject_cast<QGridLayout*>(layout))
                grid->getItemPosition(index, &m_savedGridRow, &m_savedGridColumn, &m_savedGridRowSpan,
                                      &m_savedGridColumnSpan);
            // The view is removed from the layout before it becomes a window, so the layout keeps
            // no item for it.
            layout->removeWidget(this);
        }
    }
    m_fullscreen = true;
    // With no parent and the Window flag, the view becomes its own top-level window.
    setParent(nullptr, Qt::Window);
    setWindowTitle(m_player && m_player->movie() ? m_player->movie()->displayName() : QString());
    showFullScreen();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    emit fullscreenChanged(true);
}

void PreviewView::leaveFullscreen()
{
    if (!m_fullscreen)
        return;
    m_fullscreen = false;
    // The view stays hidden while its parent and window state change, and is shown again at the
    // end.
    hide();
    // m_savedParent is a QPointer, so if the old parent is gone this passes null.
    setParent(m_savedParent); // back to a plain child widget (or a window of its own without a parent)
    // The full-screen flag is cleared from the window state so it does not carry over to the
    // restored view.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    if (m_savedLayout && m_savedIndex >= 0) {
        // Box and stacked layouts take the view back at its saved index; a stacked layout also
        // makes it the current page again.
        if (auto* box = qobject_cast<QBoxLayout*>(m_savedLayout.data()))
            box->insertWidget(m_savedIndex, this);
        else if (auto* stack = qobject_cast<QStackedLayout*>(m_savedLayout.data())) {
            stack->insertWidget(m_savedIndex, this);
            stack->setCurrentWidget(this);
        } else if (auto* grid = qobject_cast<QGridLayout*>(m_savedLayout.data()))
            grid->addWidget(this, m_savedGridRow, m_savedGridColumn, m_savedGridRowSpan, m_savedGridColumnSpan);
        else
            m_savedLayout->addWidget(this);
    } else {
        // Without a saved layout slot, the saved geometry is applied again, relative to the
        // restored parent.
        setGeometry(m_savedGeometry);
        raise(); // it covers the view it was laid over
    }
    show();
    // The window that now holds the view is activated so key presses reach it again.
    if (window())
        window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
    emit fullscreenChanged(false);
}

} // namespace tavlora::ui
