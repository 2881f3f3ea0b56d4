#include "ui/images/NamedImages.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QTransform>

#include <array>
#include <cmath>

namespace tavlora::ui {

namespace {

// Every image is drawn on a 32 x 32 grid; the engine scales the grid to the rectangle it is given.
constexpr qreal kGrid = 32.0;

using DrawFn = void (*)(QPainter&, const QColor& ink);

QPen stroke(const QColor& color, qreal width = 2.0)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void polyline(QPainter& p, std::initializer_list<QPointF> points)
{
    p.drawPolyline(points.begin(), int(points.size()));
}

void polygon(QPainter& p, std::initializer_list<QPointF> points)
{
    p.drawPolygon(points.begin(), int(points.size()));
}

// The area a pen of that width covers along the path. Glyphs whose parts overlap keep a gap between them
// by subtracting one such area from another: erasing pixels instead would also erase whatever the icon
// is painted over.
QPainterPath outlined(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath polylinePath(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    return path;
}

void fill(QPainter& p, const QPainterPath& path, const QBrush& brush)
{
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPath(path);
}

// A rounded closed shape around the corners given: curves run from the middle of one side to the middle
// of the next, bending towards the corner between them.
QPainterPath smoothShape(std::initializer_list<QPointF> corners)
{
    const QList<QPointF> c(corners);
    QPainterPath path;
    const int n = int(c.size());
    path.moveTo((c[n - 1] + c[0]) / 2);
    for (int i = 0; i < n; ++i)
        path.quadTo(c[i], (c[i] + c[(i + 1) % n]) / 2);
    path.closeSubpath();
    return path;
}

// A capital A standing on baseline, as a path to be stroked: the apex at (x, top) and the
// feet half a width either side.
QPainterPath letterA(qreal x, qreal top, qreal baseline, qreal width)
{
    QPainterPath a = polylinePath({{x - width / 2, baseline}, {x, top}, {x + width / 2, baseline}});
    const qreal barY = top + (baseline - top) * 0.62;
    const qreal barHalf = width / 2 * (barY - top) / (baseline - top);
    a.moveTo(x - barHalf, barY);
    a.lineTo(x + barHalf, barY);
    return a;
}

// An open tray at the bottom of the grid, for the queue buttons.
void tray(QPainter& p)
{
    polyline(p, {{5, 18}, {5, 26}, {27, 26}, {27, 18}});
}

// Two stacked panes in a frame, the divider at dividerY, and an arrow from y0 to y1 down the middle.
void split(QPainter& p, const QColor& ink, qreal dividerY, qreal y0, qreal y1)
{
    p.setPen(stroke(ink));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
    p.drawLine(QPointF(4, dividerY), QPointF(28, dividerY));
    const qreal head = y1 > y0 ? -4 : 4;
    p.drawLine(QPointF(16, y0), QPointF(16, y1));
    polyline(p, {{12, y1 + head}, {16, y1}, {20, y1 + head}});
}

// --- template images ---------------------------------------------------------------------------------

void drawAdd(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink, 3));
    p.drawLine(QPointF(16, 7), QPointF(16, 25));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
}

void drawRemove(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink, 3));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
}

void drawPreview(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    p.setBrush(ink);
    polygon(p, {{10, 6}, {26, 16}, {10, 26}});
}

void drawLog(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    p.drawRoundedRect(QRectF(5, 5, 22, 22), 3, 3);
    for (qreal y : {11.0, 16.0, 21.0}) {
        p.drawPoint(QPointF(10, y));
        p.drawLine(QPointF(14, y), QPointF(22, y));
    }
}

void drawExportQueue(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    tray(p);
    p.drawLine(QPointF(16, 4), QPointF(16, 19));
    polyline(p, {{10, 13}, {16, 19}, {22, 13}});
}

void drawCleanQueue(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    tray(p);
    polyline(p, {{9, 11}, {14, 16}, {23, 5}});
}

// The top pane collapsed to a strip; the arrow shows it opening downwards.
void drawLayoutMinimize(QPainter& p, const QColor& ink) { split(p, ink, 10, 14, 24); }
// The top pane open; the arrow shows it closing upwards.
void drawLayoutMaximize(QPainter& p, const QColor& ink) { split(p, ink, 20, 16, 8); }

void drawPaneSettings(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    const std::array<QPointF, 3> knobs{QPointF(11, 9), QPointF(21, 16), QPointF(14, 23)};
    for (const QPointF& k : knobs)
        p.drawLine(QPointF(5, k.y()), QPointF(27, k.y()));
    p.setBrush(ink);
    for (const QPointF& k : knobs)
        p.drawEllipse(k, 3, 3);
}

// A speech bubble filling box, its tail going down on the left.
QPainterPath speechBubble(const QRectF& box, qreal radius)
{
    QPainterPath bubble;
    bubble.addRoundedRect(box, radius, radius);
    const qreal tailX = box.left() + box.width() * 0.2;
    const qreal depth = box.height() * 0.4;
    QPainterPath tail;
    tail.addPolygon(QPolygonF({{tailX, box.bottom() - 1}, {tailX - 1, box.bottom() + depth},
                               {tailX + depth, box.bottom() - 1}}));
    return bubble.united(tail);
}

void drawPaneSubtitles(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    p.drawPath(speechBubble(QRectF(4, 5, 24, 17), 4));
    p.drawLine(QPointF(9, 11), QPointF(23, 11));
    p.drawLine(QPointF(9, 16), QPointF(19, 16));
}

// The subtitle bubble with a magnifier over its lower right corner, a gap kept around the magnifier.
void drawSearchSubtitles(QPainter& p, const QColor& ink)
{
    QPainterPath bubble = outlined(speechBubble(QRectF(3, 3, 21, 15), 3.5), 2);
    bubble.addPath(outlined(polylinePath({{7.5, 8.5}, {19, 8.5}}), 2));
    bubble.addPath(outlined(polylinePath({{7.5, 13}, {13, 13}}), 2));
    const QPointF lens(21, 20);
    const qreal radius = 6;
    QPainterPath gap;
    gap.addEllipse(lens, radius + 3.5, radius + 3.5);
    QPainterPath ring;
    ring.addEllipse(lens, radius, radius);
    QPainterPath glass = outlined(ring, 2.5);
    glass.addPath(outlined(polylinePath({{25.6, 24.6}, {28.5, 27.5}}), 4));
    fill(p, bubble.subtracted(gap), ink);
    fill(p, glass.simplified(), ink);
}

// A gear with eight teeth around a hole.
void drawConfigure(QPainter& p, const QColor& ink)
{
    QPainterPath gear;
    gear.addEllipse(QPointF(16, 16), 9.5, 9.5);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-3, -13.5, 6, 7), 1.2, 1.2);
        gear = gear.united(QTransform().translate(16, 16).rotate(i * 45.0).map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(16, 16), 4, 4);
    fill(p, gear.subtracted(hole), ink);
}

// A globe with a speech bubble holding an A in front of it.
void drawLanguages(QPainter& p, const QColor& ink)
{
    QPainterPath globe;
    globe.addEllipse(QPointF(12.5, 12.5), 10, 10);
    globe.addEllipse(QPointF(12.5, 12.5), 4.5, 10);
    globe.moveTo(2.5, 12.5);
    globe.lineTo(22.5, 12.5);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(15, 14, 15, 12), 3, 3);
    QPainterPath tail;
    tail.addPolygon(QPolygonF({{18, 25}, {17, 30}, {23, 25}}));
    bubble = bubble.united(tail);
    const QPainterPath gap = bubble.united(outlined(bubble, 4));
    fill(p, outlined(globe, 2).subtracted(gap), ink);
    fill(p, bubble.subtracted(outlined(letterA(22.5, 16.5, 23.5, 7), 1.8)), ink);
}

// Two character cells, an A with a diaeresis and a small a: text in another encoding.
void drawEncoding(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    p.drawRoundedRect(QRectF(2, 3, 28, 26), 3, 3);
    p.drawLine(QPointF(16, 3), QPointF(16, 29));
    p.drawPath(letterA(9, 12.5, 24.5, 8.5));
    p.drawEllipse(QPointF(22.5, 20.8), 3.4, 3.7);
    p.drawLine(QPointF(25.9, 16.5), QPointF(25.9, 24.5));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(6.8, 8.5), 1.3, 1.3);
    p.drawEllipse(QPointF(11.2, 8.5), 1.3, 1.3);
}

// A price tag pointing down to the right, its hole in the square corner at the top left: the movie's tags.
void drawPaneMetadata(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    polygon(p, {{5, 5}, {16, 5}, {27, 16}, {16, 27}, {5, 16}});
    p.drawEllipse(QPointF(11, 11), 2, 2);
}

void drawPaneChapters(QPainter& p, const QColor& ink)
{
    for (qreal y : {7.0, 16.0, 25.0}) {
        p.setPen(stroke(ink, 1));
        p.setBrush(ink);
        polygon(p, {{5, y - 3}, {10, y - 3}, {10, y + 3}, {7.5, y + 1.5}, {5, y + 3}});
        p.setPen(stroke(ink));
        p.drawLine(QPointF(14, y), QPointF(27, y));
    }
}

void drawPaneTracks(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    p.drawRect(QRectF(4, 4, 24, 12));
    p.drawLine(QPointF(12, 4), QPointF(12, 16));
    p.drawLine(QPointF(20, 4), QPointF(20, 16));
    QPainterPath wave(QPointF(4, 24));
    wave.cubicTo(7, 18, 9, 18, 12, 24);
    wave.cubicTo(15, 30, 17, 30, 20, 24);
    wave.cubicTo(23, 18, 25, 18, 28, 24);
    p.drawPath(wave);
}

void drawPanePodcasts(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink));
    for (qreal r : {7.0, 12.0}) {
        const QRectF box(16 - r, 13 - r, 2 * r, 2 * r);
        p.drawArc(box, -45 * 16, 90 * 16);
        p.drawArc(box, 135 * 16, 90 * 16);
    }
    p.drawLine(QPointF(16, 17), QPointF(16, 28));
    p.setBrush(ink);
    p.drawEllipse(QPointF(16, 13), 3, 3);
}

// --- the preview's controller glyphs ----------------------------------------------------------------

void drawPlay(QPainter& p, const QColor& ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    polygon(p, {{8, 5}, {27, 16}, {8, 27}});
}

void drawPause(QPainter& p, const QColor& ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRect(QRectF(7, 6, 7, 20));
    p.drawRect(QRectF(18, 6, 7, 20));
}

void drawStepBackward(QPainter& p, const QColor& ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRect(QRectF(5, 6, 4, 20));
    polygon(p, {{27, 6}, {27, 26}, {11, 16}});
}

// Step backward, mirrored.
void drawStepForward(QPainter& p, const QColor& ink)
{
    p.translate(kGrid, 0);
    p.scale(-1, 1);
    drawStepBackward(p, ink);
}

// A frame of film: the picture between two perforated bands.
void drawPosterFrame(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink, 2.5));
    p.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
    p.drawLine(QPointF(9, 5), QPointF(9, 27));
    p.drawLine(QPointF(23, 5), QPointF(23, 27));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (qreal y : {9.0, 14.5, 20.0}) {
        p.drawRect(QRectF(4.8, y, 2.4, 3));
        p.drawRect(QRectF(24.8, y, 2.4, 3));
    }
}

// A picture: a sun over hills in a frame.
void drawArtwork(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink, 2.5));
    p.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(11, 12.5), 3, 3);
    polygon(p, {{5, 25}, {13, 17}, {17.5, 21}, {21.5, 16.5}, {27, 25}});
}

// Four corners pushed outwards.
void drawEnterFullScreen(QPainter& p, const QColor& ink)
{
    p.setPen(stroke(ink, 3.5));
    polyline(p, {{4, 13}, {4, 4}, {13, 4}});
    polyline(p, {{19, 4}, {28, 4}, {28, 13}});
    polyline(p, {{28, 19}, {28, 28}, {19, 28}});
    polyline(p, {{13, 28}, {4, 28}, {4, 19}});
}

// --- coloured images ---------------------------------------------------------------------------------

// A hardware encoder stick: body, plug and a lightning bolt.
void drawEncoderStick(QPainter& p, const QColor& body, const QColor& bolt)
{
    p.setPen(stroke(QColor(0x7D, 0x84, 0x8C), 1.5));
    p.setBrush(QColor(0xC4, 0xC9, 0xCF));
    p.drawRect(QRectF(24, 12, 5, 8));
    p.setPen(stroke(body.darker(140), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 9, 21, 14), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(bolt);
    polygon(p, {{15.5, 10.5}, {9.5, 17}, {13, 17}, {11.5, 21.5}, {17.5, 14.5}, {14, 14.5}});
}

void drawTurboConnected(QPainter& p, const QColor&) { drawEncoderStick(p, QColor(0x2E, 0x9E, 0x57), Qt::white); }
void drawTurboDisconnected(QPainter& p, const QColor&)
{
    drawEncoderStick(p, QColor(0x9A, 0xA0, 0xA6), QColor(0xDD, 0xE0, 0xE3));
}

// The built-in encoder: a processor chip.
void drawSoftwareEncoder(QPainter& p, const QColor&)
{
    p.setPen(stroke(QColor(0x8A, 0x93, 0xA3)));
    for (qreal c : {11.0, 16.0, 21.0}) {
        p.drawLine(QPointF(c, 3), QPointF(c, 7));
        p.drawLine(QPointF(c, 25), QPointF(c, 29));
        p.drawLine(QPointF(3, c), QPointF(7, c));
        p.drawLine(QPointF(25, c), QPointF(29, c));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x41, 0x50));
    p.drawRoundedRect(QRectF(7, 7, 18, 18), 3, 3);
    p.setBrush(QColor(0x4D, 0xA3, 0xFF));
    p.drawRoundedRect(QRectF(12, 12, 8, 8), 1.5, 1.5);
}

void drawInternetLocation(QPainter& p, const QColor&)
{
    p.setPen(stroke(QColor(0x1D, 0x5F, 0xC9), 1.5));
    p.setBrush(QColor(0x3B, 0x82, 0xF6));
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.setPen(stroke(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(10, 4, 12, 24));
    p.drawLine(QPointF(16, 4), QPointF(16, 28));
    p.drawLine(QPointF(4, 16), QPointF(28, 16));
    const qreal half = std::sqrt(12.0 * 12.0 - 6.0 * 6.0); // chord of the latitudes 6 units off the equator
    p.drawLine(QPointF(16 - half, 10), QPointF(16 + half, 10));
    p.drawLine(QPointF(16 - half, 22), QPointF(16 + half, 22));
}

void drawDocument(QPainter& p, const QColor&)
{
    p.setPen(stroke(QColor(0x8C, 0x8C, 0x8C), 1.5));
    p.setBrush(QColor(0xFC, 0xFC, 0xFC));
    polygon(p, {{7, 3}, {19, 3}, {25, 9}, {25, 29}, {7, 29}});
    p.setBrush(QColor(0xE1, 0xE1, 0xE1));
    polygon(p, {{19, 3}, {19, 9}, {25, 9}});
    p.setPen(stroke(QColor(0xB5, 0xB5, 0xB5), 1.5));
    for (qreal y : {14.0, 18.0, 22.0, 26.0})
        p.drawLine(QPointF(11, y), QPointF(21, y));
}

// A local drive: a grey case with a front panel, a slot and a green light.
void drawHardDisk(QPainter& p, const QColor&)
{
    QLinearGradient metal(0, 8, 0, 24);
    metal.setColorAt(0, QColor(0xEE, 0xF0, 0xF3));
    metal.setColorAt(1, QColor(0xB4, 0xBB, 0xC4));
    p.setPen(stroke(QColor(0x6E, 0x76, 0x80), 1.2));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(3, 8, 26, 16), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8E, 0x96, 0xA0));
    p.drawRect(QRectF(3.6, 17.5, 24.8, 1));
    p.setPen(stroke(QColor(0x5F, 0x67, 0x70), 1.6));
    p.drawLine(QPointF(7, 21), QPointF(15, 21));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x34, 0xC7, 0x59));
    p.drawEllipse(QPointF(24.5, 21), 1.5, 1.5);
}

// The earth: green land on a blue sea, for a server somewhere out there.
void drawWorld(QPainter& p, const QColor&)
{
    const QPointF centre(16, 16);
    QRadialGradient sea(QPointF(12, 11), 17);
    sea.setColorAt(0, QColor(0x6C, 0xB8, 0xFF));
    sea.setColorAt(1, QColor(0x1B, 0x5E, 0xC2));
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(centre, 12.5, 12.5);

    QPainterPath earth;
    earth.addEllipse(centre, 12.5, 12.5);
    p.save();
    p.setClipPath(earth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4C, 0xB0, 0x4F));
    // The Americas on the left, Europe and Africa on the right, the sea between them.
    p.drawPath(smoothShape({{4, 9}, {7, 6}, {12, 5.5}, {15, 7}, {14, 10}, {11.5, 11}, {10.5, 13.5}, {8.5, 13},
                            {6, 12}, {4, 12}}));
    p.drawPath(smoothShape({{10.5, 15}, {13.5, 15.5}, {15.5, 18.5}, {13.5, 21.5}, {12, 25}, {10.8, 26.5},
                            {10.5, 21}, {9, 18}}));
    p.drawPath(smoothShape({{18.5, 6}, {22, 5}, {25.5, 7}, {24, 9.5}, {21.5, 10}, {19, 9.5}}));
    p.drawPath(smoothShape({{18, 12}, {22.5, 11.5}, {26, 13.5}, {27, 17}, {24.5, 20}, {22.5, 24.5}, {21, 24},
                            {20.5, 19.5}, {18.5, 17}, {17, 14}}));
    p.restore();

    p.setPen(stroke(QColor(0x15, 0x4A, 0x9A), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 12.5, 12.5);
}

// One end of a cable: the cable comes in from the left into a tapered boot and a body whose face is at
// x = 15.
void cableEnd(QPainter& p)
{
    const QColor blue(0x25, 0x63, 0xEB);
    p.setPen(stroke(blue, 3));
    p.drawLine(QPointF(-1, 16), QPointF(5, 16));
    QPainterPath body;
    body.addRoundedRect(QRectF(8, 9.5, 7, 13), 2.5, 2.5);
    QPainterPath boot;
    boot.addPolygon(QPolygonF({{4, 13.5}, {9, 10.5}, {9, 21.5}, {4, 18.5}}));
    boot.closeSubpath();
    QLinearGradient shade(0, 9.5, 0, 22.5);
    shade.setColorAt(0, QColor(0x5B, 0x9B, 0xFF));
    shade.setColorAt(1, blue);
    p.setPen(stroke(QColor(0x1D, 0x4E, 0xD8), 1));
    p.setBrush(shade);
    p.drawPath(body.united(boot));
}

// A plug about to go into its socket, running up to the right.
void drawConnect(QPainter& p, const QColor&)
{
    p.translate(16, 16);
    p.rotate(-45);
    p.translate(-18.25, -16); // the gap between plug and socket in the middle
    cableEnd(p);
    p.setPen(stroke(QColor(0x6B, 0x72, 0x80), 0.8));
    p.setBrush(QColor(0xD1, 0xD5, 0xDB));
    p.drawRect(QRectF(15, 11.8, 4.5, 2.4));
    p.drawRect(QRectF(15, 17.8, 4.5, 2.4));
    p.save();
    p.translate(36.5, 0); // the socket's face 2 units from the prongs' tips
    p.scale(-1, 1);
    cableEnd(p);
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x3A, 0x8A));
    p.drawRoundedRect(QRectF(21.5, 12, 1.5, 2), 0.5, 0.5);
    p.drawRoundedRect(QRectF(21.5, 18, 1.5, 2), 0.5, 0.5);
}

// A white tick on a green disc.
void drawOk(QPainter& p, const QColor&)
{
    QLinearGradient green(0, 3, 0, 29);
    green.setColorAt(0, QColor(0x4C, 0xC8, 0x6A));
    green.setColorAt(1, QColor(0x1F, 0x8E, 0x3D));
    p.setPen(stroke(QColor(0x17, 0x74, 0x31), 1));
    p.setBrush(green);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(stroke(Qt::white, 3.5));
    p.setBrush(Qt::NoBrush);
    polyline(p, {{9.5, 16.5}, {14, 21}, {22.5, 11.5}});
}

// A yellow warning triangle with rounded corners and an exclamation mark.
void drawWarning(QPainter& p, const QColor&)
{
    const QPainterPath corners = polylinePath({{16, 5}, {28.5, 26.5}, {3.5, 26.5}, {16, 5}});
    QPainterPath triangle = corners;
    triangle.closeSubpath();
    triangle = triangle.united(outlined(corners, 4)).simplified();
    QLinearGradient yellow(0, 3, 0, 29);
    yellow.setColorAt(0, QColor(0xFF, 0xD6, 0x4A));
    yellow.setColorAt(1, QColor(0xF2, 0xA9, 0x00));
    p.setPen(stroke(QColor(0xB3, 0x7A, 0x00), 1));
    p.setBrush(yellow);
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3D, 0x2E, 0x00));
    p.drawRoundedRect(QRectF(14.6, 11, 2.8, 9.5), 1.4, 1.4);
    p.drawEllipse(QPointF(16, 24), 1.7, 1.7);
}

// The program's icon: a film clapper whose board carries an arrow going out.
void drawAppIcon(QPainter& p, const QColor&)
{
    const QColor slate(0x2B, 0x31, 0x40);
    // A lighter rim keeps the dark body apart from a dark background.
    p.setPen(stroke(QColor(0x55, 0x5F, 0x75), 1));
    p.setBrush(slate);
    p.drawRoundedRect(QRectF(3, 11, 26, 18), 3, 3);
    p.setPen(Qt::NoPen);

    p.save();
    p.translate(3, 10);
    p.rotate(-10);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, -6, 26, 6), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawPath(bar);
    p.setClipPath(bar);
    p.setBrush(slate);
    for (qreal x : {2.0, 9.0, 16.0, 23.0})
        polygon(p, {{x, -6}, {x + 3.5, -6}, {x + 1.5, 0}, {x - 2, 0}});
    p.restore();

    p.setPen(stroke(QColor(0xF5, 0x9E, 0x0B), 3));
    p.drawLine(QPointF(8, 20), QPointF(19, 20));
    p.setPen(stroke(QColor(0xF5, 0x9E, 0x0B), 1));
    p.setBrush(QColor(0xF5, 0x9E, 0x0B));
    polygon(p, {{18, 15}, {25, 20}, {18, 25}});
}

struct ImageRecipe {
    const char* name;
    bool isTemplate;
    DrawFn draw;
};

constexpr ImageRecipe kImages[] = {
    {"turbo264_connected", false, drawTurboConnected},
    {"turbo264_disconnected", false, drawTurboDisconnected},
    {"qt_32", false, drawSoftwareEncoder},
    {"internet_location", false, drawInternetLocation},
    {"document", false, drawDocument},
    {"app_icon", false, drawAppIcon},
    {"harddisk_32", false, drawHardDisk},
    {"world_32", false, drawWorld},
    {"connect_32", false, drawConnect},
    {"ok_32", false, drawOk},
    {"warning_32", false, drawWarning},
    {"LayoutMinimizeTemplate", true, drawLayoutMinimize},
    {"LayoutMaximizeTemplate", true, drawLayoutMaximize},
    {"pane_settings", true, drawPaneSettings},
    {"pane_subtitles", true, drawPaneSubtitles},
    {"pane_metadata", true, drawPaneMetadata},
    {"pane_chapters", true, drawPaneChapters},
    {"pane_tracks", true, drawPaneTracks},
    {"pane_podcasts", true, drawPanePodcasts},
    {"add", true, drawAdd},
    {"remove", true, drawRemove},
    {"export_queue", true, drawExportQueue},
    {"clean_queue", true, drawCleanQueue},
    {"log", true, drawLog},
    {"preview", true, drawPreview},
    {"configure_32", true, drawConfigure},
    {"subs_32", true, drawPaneSubtitles},
    {"search_subtitles_32", true, drawSearchSubtitles},
    {"metadata_32", true, drawPaneMetadata},
    {"Languages", true, drawLanguages},
    {"encoding_32", true, drawEncoding},
    {"PlayTemplate", true, drawPlay},
    {"PauseTemplate", true, drawPause},
    {"StepBackwardTemplate", true, drawStepBackward},
    {"StepForwardTemplate", true, drawStepForward},
    {"PosterFrameTemplate", true, drawPosterFrame},
    {"ArtworkTemplate", true, drawArtwork},
    {"EnterFullScreenTemplate", true, drawEnterFullScreen},
};

const ImageRecipe* recipeFor(const QString& name)
{
    for (const ImageRecipe& recipe : kImages)
        if (name == QLatin1String(recipe.name))
            return &recipe;
    return nullptr;
}

// The colour of a template image in this mode, read from the palette at drawing time.
QColor inkFor(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    default:
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

// The image drawn into rect (centred, square), in ink when it is a template.
void paintImage(QPainter& painter, const ImageRecipe& recipe, const QRect& rect, QIcon::Mode mode, const QColor& ink)
{
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Outlines are drawn unfilled whatever brush the caller's painter holds.
    painter.setBrush(Qt::NoBrush);
    painter.translate(QRectF(rect).center());
    painter.scale(side / kGrid, side / kGrid);
    painter.translate(-kGrid / 2, -kGrid / 2);
    if (!recipe.isTemplate && mode == QIcon::Disabled)
        painter.setOpacity(0.4);
    recipe.draw(painter, ink);
    painter.restore();
}

class NamedImageEngine final : public QIconEngine {
public:
    explicit NamedImageEngine(const ImageRecipe& recipe) : m_recipe(recipe) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        paintWith(painter, rect, mode, m_recipe.isTemplate ? inkFor(mode) : QColor());
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        const QColor ink = m_recipe.isTemplate ? inkFor(mode) : QColor();
        // The ink is part of the key, so a change of palette draws afresh.
        const QString key = QStringLiteral("tavlora-image:%1:%2x%3:%4:%5:%6")
                                .arg(QLatin1String(m_recipe.name))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode))
                                .arg(int(state))
                                .arg(ink.rgba(), 0, 16);
        QPixmap pm;
        if (QPixmapCache::find(key, &pm))
            return pm;
        pm = QPixmap(size);
        pm.fill(Qt::transparent);
        {
            QPainter painter(&pm);
            paintWith(&painter, QRect(QPoint(0, 0), size), mode, ink);
        }
        QPixmapCache::insert(key, pm);
        return pm;
    }

    // size is already in device pixels: drawing at that size is what keeps HiDPI sharp.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {32, 32}, {64, 64}, {128, 128}, {256, 256}, {512, 512}};
    }

    QIconEngine* clone() const override { return new NamedImageEngine(m_recipe); }
    QString key() const override { return QStringLiteral("TavloraNamedImage"); }
    QString iconName() override { return QString::fromLatin1(m_recipe.name); }
    bool isNull() override { return false; }

private:
    void paintWith(QPainter* painter, const QRect& rect, QIcon::Mode mode, const QColor& ink) const
    {
        paintImage(*painter, m_recipe, rect, mode, ink);
    }

    const ImageRecipe& m_recipe;
};

} // namespace

QIcon namedImage(const QString& name)
{
    const ImageRecipe* recipe = recipeFor(name);
    if (!recipe)
        return {};
    // One icon per name, so views comparing icons (and Qt's own caches) see the same one.
    static QHash<QString, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end())
        it = icons.insert(name, QIcon(new NamedImageEngine(*recipe)));
    return *it;
}

QStringList namedImageNames()
{
    QStringList names;
    for (const ImageRecipe& recipe : kImages)
        names.append(QString::fromLatin1(recipe.name));
    return names;
}

bool isTemplateImage(const QString& name)
{
    const ImageRecipe* recipe = recipeFor(name);
    return recipe && recipe->isTemplate;
}

} // namespace tavlora::ui
