/*
 * Implements the window's background shells. Each widget keeps a look, repaints when its window's
 * activation changes, and in paintEvent passes its rectangle, activation and palette darkness to
 * one painter of Backgrounds.h. ScrollBackground is an event filter rather than a widget: it
 * paints the viewport's background as the viewport's paint event passes through, and asks for a
 * viewport repaint when the area hears an activation event. SplitView makes its dividers
 * SplitViewHandles through createHandle, and each handle asks its splitter for the divider colour
 * when it paints.
 */
#include "ui/views/BackgroundViews.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace tavlora::ui {

namespace {

// The events that tell a widget its window became or stopped being the active one. Qt passes the
// activate and deactivate events down to visible children, so each shell hears them itself.
bool isActivationEvent(const QEvent* event)
{
    // Any of the three counts, so a shell repaints however Qt reports the change; an extra
    // update() only queues the same repaint again.
    switch (event->type()) {
    case QEvent::ActivationChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        return true;
    default:
        return false;
    }
}

} // namespace

BackgroundWidget::BackgroundWidget(QWidget* parent) : QWidget(parent) {}

void BackgroundWidget::setLook(Look look)
{
    // Setting the same look again schedules no repaint.
    if (m_look == look)
        return;
    m_look = look;
    update();
}

bool BackgroundWidget::event(QEvent* event)
{
    // Only schedules a repaint; the event still goes on to QWidget so its own handling runs.
    if (isActivationEvent(event))
        update();
    return QWidget::event(event);
}

ButtonBar::ButtonBar(QWidget* parent) : BackgroundWidget(parent), m_layout(new QHBoxLayout(this))
{
    // paintButtonBar fills every pixel with a copying fill, so Qt need not clear the area before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Fixed vertically: the bar keeps its layout's height and never stretches.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The bottom point belongs to the edge line.
    m_layout->setContentsMargins(4, 1, 4, 2);
    m_layout->setSpacing(2);
}

QToolButton* ButtonBar::addToolButton(const QIcon& icon, const QString& accessibleName)
{
    // The layout reparents the button to the bar as well, so the bar owns it.
    auto* button = new QToolButton(this);
    button->setIcon(icon);
    // Auto-raise keeps the button flat until hovered, so the bar's fill shows around the icon.
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    m_layout->addWidget(button);
    return button;
}

void ButtonBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Activation and darkness are read at paint time, so the repaint after an activation change
    // draws the current state.
    paintButtonBar(p, rect(), isActive(), look(), isDark());
}

BottomPaneView::BottomPaneView(QWidget* parent) : BackgroundWidget(parent) {}

void BottomPaneView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBottomPane(p, rect(), isActive(), isDark());
}

GradientView::GradientView(Kind kind, QWidget* parent) : BackgroundWidget(parent), m_kind(kind) {}

void GradientView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Kind is fixed at construction; a new Kind needs its own case here, or nothing is drawn for
    // it.
    switch (m_kind) {
    case Kind::Regular:
        paintGradientView(p, rect(), look(), isDark());
        break;
    case Kind::Transparent:
        paintGradientTransparentView(p, rect(), look(), isDark());
        break;
    case Kind::Small:
        paintSmallGradientView(p, rect(), look(), isDark());
        break;
    }
}

ScrollBackground* ScrollBackground::install(QAbstractScrollArea* area, Look look)
{
    // The object's QObject parent is the area, so the area deletes it; the returned pointer is for
    // setLook.
    return new ScrollBackground(area, look);
}

ScrollBackground::ScrollBackground(QAbstractScrollArea* area, Look look)
    : QObject(area), m_area(area), m_viewport(area->viewport()), m_look(look)
{
    // Installed after the area's own viewport filter, so this one sees each paint event first and the
    // area then draws its contents over the background.
    area->installEventFilter(this);
    m_viewport->installEventFilter(this);
    // Repaints once now so the background shows without waiting for the next paint.
    m_viewport->update();
}

void ScrollBackground::setLook(Look look)
{
    if (m_look == look)
        return;
    m_look = look;
    // The viewport may already be gone (the QPointer is then null), and the update is skipped.
    if (m_viewport)
        m_viewport->update();
}

bool ScrollBackground::eventFilter(QObject* watched, QEvent* event)
{
    // While the area is being destroyed either pointer may be null; every event then passes
    // through untouched.
    if (!m_area || !m_viewport)
        return false;
    if (event->type() == QEvent::Paint && watched == m_viewport) {
        // The filter returns false afterwards, so the viewport's own paint still follows and draws
        // the contents over this fill.
        QPainter p(m_viewport);
        paintScrollBackground(p, m_viewport->rect(), m_area->isActiveWindow(), m_look,
                              isDarkPalette(m_area->palette()));
    } else if (watched == m_area && isActivationEvent(event)) {
        m_viewport->update();
    }
    // Never consumes an event, so the area still paints and handles everything it receives.
    return false;
}

SplitView::SplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    // One point, which is at most kThinHandle, so by default every handle draws as a single line.
    setHandleWidth(1);
}

void SplitView::setLook(Look look)
{
    if (m_look == look)
        return;
    m_look = look;
    // Handles read m_look when they paint, so each one must repaint to show the new look.
    for (int i = 0; i < count(); ++i)
        handle(i)->update();
}

QColor SplitView::currentDividerColor() const
{
    return dividerColor(isActiveWindow(), m_look, isDarkPalette(palette()));
}

QSplitterHandle* SplitView::createHandle()
{
    // Every divider of this splitter is a SplitViewHandle, which its paintEvent relies on.
    return new SplitViewHandle(orientation(), this);
}

SplitViewHandle::SplitViewHandle(Qt::Orientation orientation, SplitView* parent) : QSplitterHandle(orientation, parent)
{
}

bool SplitViewHandle::event(QEvent* event)
{
    if (isActivationEvent(event))
        update();
    return QSplitterHandle::event(event);
}

void SplitViewHandle::paintEvent(QPaintEvent*)
{
    // A thin handle is wider than it looks (Qt widens its grab area with margins and masks the rest):
    // only the contents rectangle is the divider.
    QPainter p(this);
    // The constructor accepts only a SplitView parent, which makes this cast match.
    const QColor line = static_cast<SplitView*>(splitter())->currentDividerColor();
    const QRect r = contentsRect();
    // Handle widths up to 4 draw a plain line; the default width 1 fills the contents rectangle
    // with the divider colour.
    if (splitter()->handleWidth() <= SplitView::kThinHandle) {
        p.fillRect(r, line);
        return;
    }
    p.fillRect(r, palette().color(QPalette::Window));
    const bool across = orientation() == Qt::Vertical; // the bar runs across a vertical split
    if (across) {
        // A vertical splitter stacks its widgets, so the bar lies horizontally with lines along
        // its top and bottom rows.
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), line);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), line);
    } else {
        // A horizontal split's bar stands upright, with lines down its left and right columns.
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), line);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), line);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Mid));
    const QPointF centre = QRectF(r).center();
    // A quarter of the bar's thickness, capped at 1.5: a bar 8 high in a vertical split gives 1.5,
    // one 4 high gives 1.0.
    const qreal radius = std::min(1.5, (across ? r.height() : r.width()) / 4.0);
    for (const int step : {-1, 0, 1}) {
        // Three dots 6 apart along the bar, centred: offsets -6, 0 and 6.
        const QPointF offset = across ? QPointF(step * 6.0, 0) : QPointF(0, step * 6.0);
        p.drawEllipse(centre + offset, radius, radius);
    }
}

} // namespace tavlora::ui
