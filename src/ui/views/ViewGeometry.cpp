#include "ui/views/ViewGeometry.h"

#include "toolkit/ImageBlur.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tavlora::ui {

QRectF fitRect(QSizeF inner, const QRectF& outer)
{
    const qreal ow = outer.width(), oh = outer.height();
    const qreal iw = inner.width(), ih = inner.height();
    if (iw <= 0 || ih <= 0 || ow <= 0 || oh <= 0) {
        return QRectF(outer.x() + std::ceil(std::max<qreal>(ow, 0) / 2),
                      outer.y() + std::ceil(std::max<qreal>(oh, 0) / 2), 0, 0);
    }
    // The side that sets the scale is computed as outer × inner / inner, not inner × (outer / inner): the
    // second can land a hair below a whole number and lose a pixel to the rounding down.
    qreal w, h;
    if (ow * ih <= oh * iw) {
        w = std::floor(ow);
        h = std::floor(ih * ow / iw);
    } else {
        w = std::floor(iw * oh / ih);
        h = std::floor(oh);
    }
    return QRectF(outer.x() + std::ceil((ow - w) / 2), outer.y() + std::ceil((oh - h) / 2), w, h);
}

std::optional<QRectF> alignedTextRect(const QRectF& frame, qreal naturalHeight, int alignment, bool flipped)
{
    switch (alignment) {
    case VerticalAlignmentTop:
        return frame;
    case VerticalAlignmentCentred:
        return frame.adjusted(0, 2, 0, -2);
    case VerticalAlignmentBottom: {
        const qreal y = flipped ? frame.y() + frame.height() - naturalHeight : frame.y();
        return QRectF(frame.x(), y, frame.width(), naturalHeight);
    }
    default:
        return std::nullopt;
    }
}

QImage highlightedThumbnail(const QImage& image, QSize size, qreal devicePixelRatio)
{
    if (size.isEmpty() || devicePixelRatio <= 0)
        return {};
    const qreal k = devicePixelRatio;
    QImage out(qRound(size.width() * k), qRound(size.height() * k), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (!image.isNull()) {
        // The card's place is worked out with y growing upwards, as the look was designed (4 points of
        // room at the left and at the bottom, where the shadow falls), then turned over for our image.
        const QRectF frame(0, 0, (size.width() - 6) * k, (size.height() - 6) * k);
        const QRectF up = fitRect(QSizeF(image.size()), frame).translated(4 * k, 4 * k);
        const QRectF card(up.x(), out.height() - up.y() - up.height(), up.width(), up.height());

        QImage shadow(out.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        {
            QPainter sp(&shadow);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.fillRect(card, QColor::fromRgbF(0, 0, 0, 0.75));
        }
        blurBlackAlpha(shadow, 1.5 * k); // a point and a half of spread

        QPainter p(&out);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.drawImage(QPointF(0, k), shadow);
        p.fillRect(card, Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(card, image);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);

        // The sheen: the upper-left triangle, brightest in its corner, fading evenly towards the diagonal
        // (the gradient runs at right angles to it and spans the triangle's bounds).
        const QRectF r = card.adjusted(0.5 * k, 0.5 * k, -0.5 * k, -0.5 * k);
        if (!r.isEmpty()) {
            const qreal angle = std::atan2(qreal(image.height()), qreal(image.width())) - M_PI_2;
            const QPointF along(std::cos(angle), -std::sin(angle));
            const qreal length = std::abs(r.width() * along.x()) + std::abs(r.height() * along.y());
            QLinearGradient sheen(r.center() - along * (length / 2), r.center() + along * (length / 2));
            sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.4));
            sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.1));
            p.setPen(Qt::NoPen);
            p.setBrush(sheen);
            p.drawPolygon(QPolygonF({r.bottomLeft(), r.topLeft(), r.topRight()}));
        }
    }
    out.setDevicePixelRatio(k);
    return out;
}

QImage normalizedImage(const QImage& image)
{
    QImage copy = image;
    copy.setDevicePixelRatio(1.0);
    return copy;
}

} // namespace tavlora::ui
