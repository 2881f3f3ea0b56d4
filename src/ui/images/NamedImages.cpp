#include "ui/images/NamedImages.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>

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

void drawPaneSubtitles(QPainter& p, const QColor& ink)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(4, 5, 24, 17), 4, 4);
    QPainterPath tail;
    tail.addPolygon(QPolygonF({{9, 21}, {8, 28}, {15, 21}}));
    p.setPen(stroke(ink));
    p.drawPath(bubble.united(tail));
    p.drawLine(QPointF(9, 11), QPointF(23, 11));
    p.drawLine(QPointF(9, 16), QPointF(19, 16));
}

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

struct ImageSpec {
    const char* name;
    bool isTemplate;
    DrawFn draw;
};

constexpr ImageSpec kImages[] = {
    {"turbo264_connected", false, drawTurboConnected},
    {"turbo264_disconnected", false, drawTurboDisconnected},
    {"qt_32", false, drawSoftwareEncoder},
    {"internet_location", false, drawInternetLocation},
    {"document", false, drawDocument},
    {"app_icon", false, drawAppIcon},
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
    {"PlayTemplate", true, drawPlay},
    {"PauseTemplate", true, drawPause},
    {"StepBackwardTemplate", true, drawStepBackward},
    {"StepForwardTemplate", true, drawStepForward},
    {"PosterFrameTemplate", true, drawPosterFrame},
    {"ArtworkTemplate", true, drawArtwork},
    {"EnterFullScreenTemplate", true, drawEnterFullScreen},
};

const ImageSpec* specFor(const QString& name)
{
    for (const ImageSpec& spec : kImages)
        if (name == QLatin1String(spec.name))
            return &spec;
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

class NamedImageEngine final : public QIconEngine {
public:
    explicit NamedImageEngine(const ImageSpec& spec) : m_spec(spec) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        paintWith(painter, rect, mode, m_spec.isTemplate ? inkFor(mode) : QColor());
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        const QColor ink = m_spec.isTemplate ? inkFor(mode) : QColor();
        // The ink is part of the key, so a change of palette draws afresh.
        const QString key = QStringLiteral("tavlora-image:%1:%2x%3:%4:%5:%6")
                                .arg(QLatin1String(m_spec.name))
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

    QIconEngine* clone() const override { return new NamedImageEngine(m_spec); }
    QString key() const override { return QStringLiteral("TavloraNamedImage"); }
    QString iconName() override { return QString::fromLatin1(m_spec.name); }
    bool isNull() override { return false; }

private:
    void paintWith(QPainter* painter, const QRect& rect, QIcon::Mode mode, const QColor& ink) const
    {
        const qreal side = qMin(rect.width(), rect.height());
        if (side <= 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Outlines are drawn unfilled whatever brush the caller's painter holds.
        painter->setBrush(Qt::NoBrush);
        painter->translate(QRectF(rect).center());
        painter->scale(side / kGrid, side / kGrid);
        painter->translate(-kGrid / 2, -kGrid / 2);
        if (!m_spec.isTemplate && mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        m_spec.draw(*painter, ink);
        painter->restore();
    }

    const ImageSpec& m_spec;
};

} // namespace

QIcon namedImage(const QString& name)
{
    const ImageSpec* spec = specFor(name);
    if (!spec)
        return {};
    // One icon per name, so views comparing icons (and Qt's own caches) see the same one.
    static QHash<QString, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end())
        it = icons.insert(name, QIcon(new NamedImageEngine(*spec)));
    return *it;
}

QStringList namedImageNames()
{
    QStringList names;
    for (const ImageSpec& spec : kImages)
        names.append(QString::fromLatin1(spec.name));
    return names;
}

bool isTemplateImage(const QString& name)
{
    const ImageSpec* spec = specFor(name);
    return spec && spec->isTemplate;
}

} // namespace tavlora::ui
