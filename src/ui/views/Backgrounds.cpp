#include "ui/views/Backgrounds.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QRadialGradient>

#include <cmath>

namespace tavlora::ui {

namespace {

// Fills replacing what is there (alpha included), as an opaque view's background must.
void fillCopy(QPainter& p, const QRectF& r, const QBrush& brush)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(r, brush);
    p.restore();
}

// Edge lines are filled one-point rectangles rather than stroked lines, so they cover exactly the edge
// row of pixels at any scale without depending on the pen's rasterisation.
void topLine(QPainter& p, const QRect& r, const QColor& c)
{
    p.fillRect(QRectF(r.x(), r.y(), r.width(), 1), c);
}

void bottomLine(QPainter& p, const QRect& r, const QColor& c)
{
    p.fillRect(QRectF(r.x(), r.y() + r.height() - 1, r.width(), 1), c);
}

QLinearGradient topToBottom(const QRect& r)
{
    return QLinearGradient(QPointF(r.x(), r.y()), QPointF(r.x(), r.y() + r.height()));
}

void paintGradientStrip(QPainter& p, const QRect& r, Look look, bool dark, qreal topAlpha, qreal bottomAlpha,
                        qreal topLineAlpha)
{
    QLinearGradient g = topToBottom(r);
    g.setColorAt(0, backgroundGrey(0.918, topAlpha, dark));
    g.setColorAt(1, backgroundGrey(0.839, bottomAlpha, dark));
    p.fillRect(r, g);
    if (look == Look::Gradient)
        topLine(p, r, backgroundGrey(1.0, topLineAlpha, dark));
    bottomLine(p, r, backgroundGrey(look == Look::Flat ? 0.761 : 0.573, 1.0, dark));
}

} // namespace

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor backgroundGrey(qreal g, qreal alpha, bool dark)
{
    const qreal v = dark ? 1.0 - g : g;
    return QColor::fromRgbF(float(v), float(v), float(v), float(alpha));
}

void paintButtonBar(QPainter& p, const QRect& r, bool active, Look look, bool dark)
{
    p.save();
    if (look == Look::Flat) {
        fillCopy(p, r, backgroundGrey(active ? 0.87 : 0.95, 1, dark));
        bottomLine(p, r, backgroundGrey(0.761, 1, dark));
    } else if (active) {
        QLinearGradient g = topToBottom(r);
        g.setColorAt(0, backgroundGrey(0.79, 1, dark));
        g.setColorAt(1, backgroundGrey(0.6, 1, dark));
        fillCopy(p, r, g);
        bottomLine(p, r, backgroundGrey(0.33, 1, dark));
    } else {
        fillCopy(p, r, backgroundGrey(0.8863, 1, dark));
        bottomLine(p, r, backgroundGrey(0.62, 1, dark));
    }
    p.restore();
}

void paintBottomPane(QPainter& p, const QRect& r, bool active, bool dark)
{
    p.save();
    p.fillRect(r, backgroundGrey(active ? 0.894 : 0.925, 1, dark));
    topLine(p, r, backgroundGrey(0.831, 1, dark));
    p.restore();
}

void paintScrollBackground(QPainter& p, const QRect& r, bool active, Look look, bool dark)
{
    p.save();
    if (look == Look::Flat) {
        fillCopy(p, r, backgroundGrey(0.9, 1, dark));
    } else if (active) {
        // From the middle of the top edge outwards, as wide as the view; beyond that the last colour.
        QRadialGradient g(QPointF(r.x() + r.width() / 2.0, r.y()), qMax(1, r.width()));
        g.setColorAt(0, backgroundGrey(0.75, 1, dark));
        g.setColorAt(1, backgroundGrey(0.55, 1, dark));
        g.setSpread(QGradient::PadSpread);
        fillCopy(p, r, g);
    } else {
        fillCopy(p, r, backgroundGrey(0.85, 1, dark));
    }
    p.restore();
}

void paintGradientView(QPainter& p, const QRect& r, Look look, bool dark)
{
    p.save();
    paintGradientStrip(p, r, look, dark, 1.0, 1.0, 1.0);
    p.restore();
}

void paintGradientTransparentView(QPainter& p, const QRect& r, Look look, bool dark)
{
    p.save();
    paintGradientStrip(p, r, look, dark, 0.2, 0.25, 0.75);
    p.restore();
}

void paintSmallGradientView(QPainter& p, const QRect& r, Look look, bool dark)
{
    p.save();
    if (look == Look::Flat) {
        p.fillRect(r, backgroundGrey(0.965, 1, dark));
    } else {
        // A glossy step in the middle: two stops meet at one half (Qt keeps one colour per position, so the
        // lower half starts a hair later).
        QLinearGradient g = topToBottom(r);
        g.setColorAt(0, backgroundGrey(0.965, 1, dark));
        g.setColorAt(0.5, backgroundGrey(0.984, 1, dark));
        g.setColorAt(std::nextafter(0.5, 1.0), backgroundGrey(0.914, 1, dark));
        g.setColorAt(1, backgroundGrey(0.898, 1, dark));
        p.fillRect(r, g);
    }
    // The outline: four non-overlapping edges, each one point wide.
    const QColor c = backgroundGrey(0.659, 1, dark);
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    p.fillRect(QRectF(x, y, w, 1), c);
    if (h > 1)
        p.fillRect(QRectF(x, y + h - 1, w, 1), c);
    if (h > 2) {
        p.fillRect(QRectF(x, y + 1, 1, h - 2), c);
        if (w > 1)
            p.fillRect(QRectF(x + w - 1, y + 1, 1, h - 2), c);
    }
    p.restore();
}

QColor dividerColor(bool active, Look look, bool dark)
{
    if (look == Look::Flat)
        return backgroundGrey(0.761, 1, dark);
    return backgroundGrey(active ? 0.41 : 0.62, 1, dark);
}

} // namespace tavlora::ui
