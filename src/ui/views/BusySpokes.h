#pragma once
// The busy spinner: twelve spokes around a centre, the newest one brightest and those behind it fading.
// paintBusySpokes draws one step of it for views that keep the turning themselves (a row of a list, the
// preview white on a dark disc so the spokes stay visible on any picture); BusySpinner is the spinner as
// a small widget of its own that turns by itself, in the palette's text colour.
//
// Thread contract: paintBusySpokes on whatever thread owns the painter; BusySpinner on the main thread.

#include <QColor>
#include <QPointF>
#include <QTimer>
#include <QWidget>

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

// The spinner as a widget: a square of `side` logical pixels with the spokes drawn around its centre out to
// `radius`, in the palette's window text colour so it follows a light or dark theme (look.ink is not
// used). It moves a spoke on every 80 ms, and only while it is shown.
class BusySpinner : public QWidget {
public:
    BusySpinner(int side, qreal radius, const BusySpokesLook& look, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    BusySpokesLook m_look;
    qreal m_radius;
    QTimer m_timer;
    int m_newest = 0;
};

} // namespace tavlora::ui
