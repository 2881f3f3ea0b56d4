#pragma once
// The busy spinner: twelve spokes around a centre, the newest one brightest and those behind it fading.
// The widgets that show one keep the turning (a timer moving the newest spoke on) and pick the look: the
// poster placeholder draws its spokes in the palette's text colour, the preview white on a dark disc so
// they stay visible on any picture.
//
// Thread contract: whatever thread owns the painter.

#include <QColor>
#include <QPointF>

class QPainter;

namespace tavlora::ui {

inline constexpr int kBusySpokeCount = 12;

struct BusySpokesLook {
    QColor ink = Qt::white;    // the newest spoke's colour (its own alpha is replaced by the fade)
    qreal faintestAlpha = 0.2; // the alpha of the spoke that is oldest, the newest one's being 1
    // Each spoke runs from innerRadius to outerRadius, as shares of the radius given to paintBusySpokes.
    qreal innerRadius = 0.5;
    qreal outerRadius = 1.0;
    qreal penWidth = 2.0;            // with round caps
    QColor disc = Qt::transparent;   // filled under the spokes, out to discRadius times the radius
    qreal discRadius = 0.0;
    bool clockwise = true;           // the way the newest spoke moves as `newest` grows
};

// Draws the spinner around centre with the spoke at index `newest` (0 points up; taken modulo the spoke
// count) brightest. Leaves the painter as it found it.
void paintBusySpokes(QPainter& painter, const QPointF& centre, qreal radius, int newest, const BusySpokesLook& look);

} // namespace tavlora::ui
