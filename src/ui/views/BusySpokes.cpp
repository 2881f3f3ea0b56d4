/*
 * Draws the twelve-spoke spinner and wraps it in a widget that turns by itself. paintBusySpokes
 * moves the painter to the centre, optionally fills the disc, then draws each spoke pointing up
 * and rotates by one step, fading every spoke by how many steps it lags behind the newest.
 * BusySpinner advances its newest index on each timer tick and repaints, swapping the look's ink
 * for the palette text colour.
 */
#include "ui/views/BusySpokes.h"

#include <QPainter>

namespace tavlora::ui {

void paintBusySpokes(QPainter& painter, const QPointF& centre, qreal radius, int newest, const BusySpokesLook& look)
{
    // Brings any int, negatives included, into 0..11: -1 gives ((-1 % 12) + 12) % 12 = 11.
    newest = ((newest % kBusySpokeCount) + kBusySpokeCount) % kBusySpokeCount;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    // The default look has a transparent disc of radius 0, so it draws no disc.
    if (look.disc.alpha() > 0 && look.discRadius > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.disc);
        painter.drawEllipse(QPointF(0, 0), radius * look.discRadius, radius * look.discRadius);
    }
    // 30 degrees per spoke; negative for counter-clockwise.
    const qreal turn = (look.clockwise ? 360.0 : -360.0) / kBusySpokeCount;
    for (int i = 0; i < kBusySpokeCount; ++i) {
        // How many steps ago spoke i was the newest.
        const int age = (newest - i + kBusySpokeCount) % kBusySpokeCount;
        QColor ink = look.ink;
        // Falls linearly from 1 at age 0 to faintestAlpha at age 11; with 0.2, age 6 gives 1 - 0.8
        // * 6 / 11 ≈ 0.56.
        ink.setAlphaF(float(1.0 - (1.0 - look.faintestAlpha) * age / double(kBusySpokeCount - 1)));
        painter.setPen(QPen(ink, look.penWidth, Qt::SolidLine, Qt::RoundCap));
        // Negative y is up, so spoke 0 points up before the first rotation.
        painter.drawLine(QPointF(0, -radius * look.innerRadius), QPointF(0, -radius * look.outerRadius));
        painter.rotate(turn);
    }
    painter.restore();
}

BusySpinner::BusySpinner(int side, qreal radius, const BusySpokesLook& look, QWidget* parent)
    : QWidget(parent), m_look(look), m_radius(radius)
{
    setFixedSize(side, side);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps at twelve, the same range paintBusySpokes normalises to.
        m_newest = (m_newest + 1) % kBusySpokeCount;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*)
{
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    BusySpokesLook look = m_look;
    // Works on a copy, so m_look keeps its own ink and only this paint uses the palette colour.
    look.ink = palette().color(QPalette::WindowText);
    paintBusySpokes(p, QRectF(rect()).center(), m_radius, m_newest, look);
}

} // namespace tavlora::ui
