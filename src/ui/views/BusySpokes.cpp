#include "ui/views/BusySpokes.h"

#include <QPainter>

namespace tavlora::ui {

void paintBusySpokes(QPainter& painter, const QPointF& centre, qreal radius, int newest, const BusySpokesLook& look)
{
    newest = ((newest % kBusySpokeCount) + kBusySpokeCount) % kBusySpokeCount;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    if (look.disc.alpha() > 0 && look.discRadius > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.disc);
        painter.drawEllipse(QPointF(0, 0), radius * look.discRadius, radius * look.discRadius);
    }
    const qreal turn = (look.clockwise ? 360.0 : -360.0) / kBusySpokeCount;
    for (int i = 0; i < kBusySpokeCount; ++i) {
        // How many steps ago spoke i was the newest.
        const int age = (newest - i + kBusySpokeCount) % kBusySpokeCount;
        QColor ink = look.ink;
        ink.setAlphaF(float(1.0 - (1.0 - look.faintestAlpha) * age / double(kBusySpokeCount - 1)));
        painter.setPen(QPen(ink, look.penWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * look.innerRadius), QPointF(0, -radius * look.outerRadius));
        painter.rotate(turn);
    }
    painter.restore();
}

} // namespace tavlora::ui
