#include "ui/preview/ScrubberImages.h"

#include "ui/views/Backgrounds.h"

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace tavlora::ui {

namespace {

// Logical sizes. The caps are half a knob wide, so the played fill ends under the knob's centre at
// every position (the fill runs cap..width-cap while the knob's centre runs the same span).
constexpr int kCapWidth = 6;
constexpr int kBarHeight = 8;
constexpr int kKnobSide = 12;

QColor grey(qreal g, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(g), float(g), float(g), float(alpha));
}

// --- bars ---------------------------------------------------------------------------------------------

// The look of one bar: a top-to-bottom shade and an outline.
struct BarStyle {
    QColor top, bottom, outline;
};

enum class LeftEnd { Round, Faded };

struct BarShape {
    BarStyle style;
    LeftEnd leftEnd;
};

// Which part of a bar a piece is.
enum class Piece { Left, Fill, Right };

// The bar of a style drawn whole (two caps and a one-point middle) at device pixels. A faded left end is
// square and fades in over the cap's width: it is where the part not yet loaded begins, in the middle of
// the track, and should not read as an end.
QImage drawBar(const BarShape& shape, qreal dpr, int* capPx, int* midPx)
{
    *capPx = qMax(1, qRound(kCapWidth * dpr));
    *midPx = qMax(1, qRound(dpr));
    const int heightPx = qMax(1, qRound(kBarHeight * dpr));
    QImage image(*capPx * 2 + *midPx, heightPx, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    const qreal w = image.width() / dpr;
    const qreal h = heightPx / dpr;
    const QRectF body(0.5, 0.5, w - 1.0, h - 1.0);
    const qreal radius = body.height() / 2.0;

    QPainterPath path;
    if (shape.leftEnd == LeftEnd::Round) {
        path.addRoundedRect(body, radius, radius);
    } else {
        // Square on the left, round on the right: a rounded rectangle that starts a radius further left.
        QPainterPath rounded;
        rounded.addRoundedRect(body.adjusted(-2 * radius, 0, 0, 0), radius, radius);
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, w, h));
        path = rounded.intersected(clip);
    }
    QLinearGradient shade(0, 0, 0, h);
    shade.setColorAt(0, shape.style.top);
    shade.setColorAt(1, shape.style.bottom);
    p.setPen(QPen(shape.style.outline, 1.0));
    p.setBrush(shade);
    p.drawPath(path);

    if (shape.leftEnd == LeftEnd::Faded) {
        QLinearGradient fade(0, 0, kCapWidth, 0);
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(1, QColor(0, 0, 0, 255));
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(0, 0, kCapWidth, h), fade);
    }
    return image;
}

QPixmap barPiece(const BarShape& shape, Piece piece, qreal dpr)
{
    int capPx = 0;
    int midPx = 0;
    const QImage bar = drawBar(shape, dpr, &capPx, &midPx);
    QImage part;
    switch (piece) {
    case Piece::Left:
        part = bar.copy(0, 0, capPx, bar.height());
        break;
    case Piece::Fill:
        part = bar.copy(capPx, 0, midPx, bar.height());
        break;
    case Piece::Right:
        part = bar.copy(capPx + midPx, 0, capPx, bar.height());
        break;
    }
    QPixmap pixmap = QPixmap::fromImage(part);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// The HUD set: light marks on a dark bar. Opaque, so each layer covers the one beneath it whole.
const BarStyle kHudTrack{grey(0.46), grey(0.38), grey(0.62)};
const BarStyle kHudLoading{grey(0.20), grey(0.16), grey(0.42)};
const BarStyle kHudPlaying{grey(0.93), grey(0.80), grey(0.97)};
// The textured set: a mid-grey track, a pale part still loading, a dark part played.
const BarStyle kTexturedTrack{grey(0.74), grey(0.80), grey(0.50)};
const BarStyle kTexturedLoading{grey(0.95), grey(0.98), grey(0.62)};
const BarStyle kTexturedPlaying{grey(0.30), grey(0.42), grey(0.22)};

// --- the knob -----------------------------------------------------------------------------------------

// A pale round knob with a dark rim: it reads on both sets' bars, which is why they share it. Held, it
// darkens.
QPixmap knob(bool active, qreal dpr)
{
    const int side = qMax(1, qRound(kKnobSide * dpr));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ball(0.5, 0.5, kKnobSide - 1.0, kKnobSide - 1.0);
    QLinearGradient shade(0, 0, 0, kKnobSide);
    shade.setColorAt(0, active ? grey(0.80) : grey(1.0));
    shade.setColorAt(1, active ? grey(0.68) : grey(0.88));
    p.setPen(QPen(active ? grey(0.28) : grey(0.40), 1.0));
    p.setBrush(shade);
    p.drawEllipse(ball);
    return pixmap;
}

// --- the named bar images -----------------------------------------------------------------------------

struct BarImage {
    const char* name;
    const BarStyle* style;
    LeftEnd leftEnd;
    Piece piece;
};

const BarImage kBarImages[] = {
    {"qthudslider-left", &kHudTrack, LeftEnd::Round, Piece::Left},
    {"qthudslider-center", &kHudTrack, LeftEnd::Round, Piece::Fill},
    {"qthudslider-right", &kHudTrack, LeftEnd::Round, Piece::Right},
    {"qthudsliderloading-left", &kHudLoading, LeftEnd::Faded, Piece::Left},
    {"qthudsliderloading-center", &kHudLoading, LeftEnd::Faded, Piece::Fill},
    {"qthudsliderloading-right", &kHudLoading, LeftEnd::Faded, Piece::Right},
    {"qthudsliderplaying-left", &kHudPlaying, LeftEnd::Round, Piece::Left},
    {"qthudsliderplaying-center", &kHudPlaying, LeftEnd::Round, Piece::Fill},
    {"qthudsliderplaying-right", &kHudPlaying, LeftEnd::Round, Piece::Right},
    {"qtslider-left", &kTexturedTrack, LeftEnd::Round, Piece::Left},
    {"qtslider-center", &kTexturedTrack, LeftEnd::Round, Piece::Fill},
    {"qtslider-right", &kTexturedTrack, LeftEnd::Round, Piece::Right},
    {"qtsliderloading-left", &kTexturedLoading, LeftEnd::Faded, Piece::Left},
    {"qtsliderloading-center", &kTexturedLoading, LeftEnd::Faded, Piece::Fill},
    {"qtsliderloading-right", &kTexturedLoading, LeftEnd::Faded, Piece::Right},
    {"qtsliderplaying-left", &kTexturedPlaying, LeftEnd::Round, Piece::Left},
    {"qtsliderplaying-center", &kTexturedPlaying, LeftEnd::Round, Piece::Fill},
    {"qtsliderplaying-right", &kTexturedPlaying, LeftEnd::Round, Piece::Right},
};

const QLatin1String kKnob("qthudsliderknob");
const QLatin1String kKnobActive("qthudsliderknob-active");

QPixmap drawNamed(const QString& name, qreal dpr)
{
    if (name == kKnob || name == kKnobActive)
        return knob(name == kKnobActive, dpr);
    for (const BarImage& shape : kBarImages)
        if (name == QLatin1String(shape.name))
            return barPiece(BarShape{*shape.style, shape.leftEnd}, shape.piece, dpr);
    return {};
}

} // namespace

ScrubberLook scrubberLookFor(const QPalette& palette)
{
    return isDarkPalette(palette) ? ScrubberLook::Hud : ScrubberLook::Textured;
}

QPixmap scrubberImage(const QString& name, qreal dpr)
{
    if (!(dpr > 0))
        dpr = 1.0;
    const QString key = name + u'|' + QString::number(dpr);
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    const QPixmap pixmap = drawNamed(name, dpr);
    if (!pixmap.isNull())
        cache.insert(key, pixmap);
    return pixmap;
}

QStringList scrubberImageSetNames(ScrubberLook look)
{
    const QString bar = look == ScrubberLook::Hud ? QStringLiteral("qthudslider") : QStringLiteral("qtslider");
    QStringList names{kKnob, kKnobActive};
    for (const QString& part : {QString(), QStringLiteral("loading"), QStringLiteral("playing")})
        for (const char* end : {"-left", "-center", "-right"})
            names << bar + part + QLatin1String(end);
    return names;
}

} // namespace tavlora::ui
