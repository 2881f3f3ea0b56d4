/*
 * Painting helpers that item delegates call for each row. A row starts with the style's background
 * drawn through the widget's style. Colours are blended from the option's palette. Marks and
 * thumbnails are drawn on top. Thumbnails take three steps: storedPicture builds a cache key
 * cheaply from the raw value, thumbnail decodes and scales only on a cache miss, and
 * paintThumbnail places the result or draws a film-frame placeholder. The helpers that change pen,
 * brush or clip save and restore the painter around their drawing.
 */
#include "ui/views/RowPainting.h"

#include "platform/store/ManagedObject.h"
#include "ui/models/ArrayController.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArrayView>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace tavlora::ui::rows {

namespace {

QPalette::ColorGroup colorGroup(const QStyleOptionViewItem& option)
{
    // Disabled comes first: a disabled row uses the Disabled group whether or not its window is
    // active. Otherwise rows of an inactive window use the Inactive group.
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// Bytes told apart by their length and both ends: where an encoded picture differs from another, its
// header and the end of its data almost always show it.
size_t bytesStamp(const QByteArray& bytes)
{
    constexpr qsizetype kSample = 1024;
    const QByteArrayView all(bytes);
    // For arrays shorter than 1024 bytes, first(n) and last(n) are both the whole array. The
    // length is mixed in as well, so arrays that share both ends but differ in length get
    // different inputs.
    const qsizetype n = qMin(kSample, all.size());
    return qHashMulti(0, all.size(), qHash(all.first(n)), qHash(all.last(n)));
}

} // namespace

store::ManagedObject* objectForIndex(const QModelIndex& index)
{
    // An invalid index returns null without querying any model.
    return index.isValid() ? index.data(StoreListModel::ObjectRole).value<store::ManagedObject*>() : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The start of every row

void paintBackground(QPainter* painter, const QStyleOptionViewItem& option)
{
    // The copy loses its text, icon and the HasDisplay/HasDecoration features. The style then
    // paints only the panel, selection, hover and focus, and the delegate draws its own content
    // over that.
    QStyleOptionViewItem opt = option;
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* widget = opt.widget;
    // Without a widget in the option, the application's style is used.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

void paintHairline(QPainter* painter, const QStyleOptionViewItem& option, int left, int right)
{
    if (option.state & QStyle::State_Selected)
        return;
    QColor line = option.palette.color(QPalette::Text);
    // The line is the text colour at 10 % opacity over whatever lies below, so it follows the
    // palette.
    line.setAlphaF(0.10f);
    // option.rect.bottom() is the last pixel row inside the rect, so the line stays within this
    // row. With left 40 and right 300 it covers x = 40 to 299.
    painter->fillRect(QRect(left, option.rect.bottom(), right - left, 1), line);
}

void paintSeparatorLine(QPainter* painter, const QStyleOptionViewItem& option)
{
    // The pen is changed for the line, so the painter's state is saved and restored around it.
    painter->save();
    const QColor line = blend(option.palette.color(QPalette::Base), option.palette.color(QPalette::Text), 0.3);
    painter->setPen(QPen(line, 1));
    // This is the exact vertical middle: a 20-pixel row at top 100 gives y = 110.0. The line stops
    // 4 pixels short of each side.
    const qreal y = option.rect.top() + option.rect.height() / 2.0;
    painter->drawLine(QPointF(option.rect.left() + 4, y), QPointF(option.rect.right() - 4, y));
    painter->restore();
}

// ---------------------------------------------------------------------------------------------------
// Colours and fonts

QColor blend(const QColor& a, const QColor& b, qreal t)
{
    // Each channel is interpolated linearly. Alpha is not blended, so the result is opaque.
    // Example: black towards white with t = 0.38 gives 0.38 in every channel.
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

QColor textColor(const QStyleOptionViewItem& option)
{
    const bool selected = option.state & QStyle::State_Selected;
    return option.palette.color(colorGroup(option), selected ? QPalette::HighlightedText : QPalette::Text);
}

QColor secondaryTextColor(const QStyleOptionViewItem& option)
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = colorGroup(option);
    // The dimmer colour is the main text colour moved towards the background under it: by 38 % on
    // the base, by 22 % on the selection.
    const QColor background = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    return blend(textColor(option), background, selected ? 0.22 : 0.38);
}

QFont titleFont(const QFont& base)
{
    QFont f = base;
    f.setBold(true);
    return f;
}

QFont smallFont(const QFont& base)
{
    QFont f = base;
    // Point-sized fonts scale by 0.88. Pixel-sized ones are floored at 9: 10 px gives int(8.8) =
    // 8, raised to 9. A font with neither size set is returned unchanged.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 0.88);
    else if (f.pixelSize() > 0)
        f.setPixelSize(qMax(9, int(f.pixelSize() * 0.88)));
    return f;
}

// ---------------------------------------------------------------------------------------------------
// Marks

void paintMark(QPainter* painter, const QRect& box, Mark mark, const QStyleOptionViewItem& option)
{
    const bool selected = option.state & QStyle::State_Selected;
    // A base colour with lightness under 128 (of 255) counts as a dark theme.
    const bool dark = option.palette.color(QPalette::Base).lightness() < 128;
    QColor fill = mark == Mark::Check ? (dark ? QColor(96, 190, 110) : QColor(38, 140, 62))
                                      : (dark ? QColor(236, 104, 94) : QColor(196, 43, 28));
    QColor ink = dark ? QColor(20, 20, 20) : QColor(255, 255, 255);
    // On a selected row the colours come from the palette's selection pair, with the disc in the
    // selection's text colour and the glyph in the highlight.
    if (selected) {
        fill = option.palette.color(QPalette::HighlightedText);
        ink = option.palette.color(QPalette::Highlight);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the antialiased edge stays inside box.
    const QRectF circle = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(circle);
    // The stroke is an eighth of the box width, but at least 1.5: a 16-pixel box gives 2, an
    // 8-pixel box gives 1.5.
    painter->setPen(QPen(ink, qMax(1.5, box.width() / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    const QPointF c = circle.center();
    // s is the circle's radius. Every glyph point is a fraction of it from the centre, so the
    // glyph scales with the box.
    const qreal s = circle.width() / 2;
    switch (mark) {
    case Mark::Check: {
        QPainterPath check;
        check.moveTo(c.x() - s * 0.45, c.y() + s * 0.02);
        check.lineTo(c.x() - s * 0.12, c.y() + s * 0.35);
        check.lineTo(c.x() + s * 0.45, c.y() - s * 0.32);
        painter->drawPath(check);
        break;
    }
    case Mark::Cross: {
        const qreal d = s * 0.36;
        painter->drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        painter->drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
        break;
    }
    case Mark::Exclamation:
        painter->drawLine(QPointF(c.x(), c.y() - s * 0.5), QPointF(c.x(), c.y() + s * 0.1));
        painter->drawPoint(QPointF(c.x(), c.y() + s * 0.48));
        break;
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------------
// Thumbnails

StoredPicture storedPicture(const store::ManagedObject* owner, const QString& attribute, const QVariant& value)
{
    size_t stamp = 0;
    // Only non-empty bytes or a non-null image count as a picture. Anything else returns an empty
    // StoredPicture, and its empty key is what hasStoredPicture tests.
    if (value.typeId() == QMetaType::QByteArray && !value.toByteArray().isEmpty())
        stamp = bytesStamp(value.toByteArray());
    else if (value.typeId() == QMetaType::QImage && !value.value<QImage>().isNull())
        stamp = size_t(value.value<QImage>().cacheKey());
    else
        return {};
    // The key joins the object's URI, the attribute and the stamp with "|". Without an owner the
    // object part is empty.
    const QString object = owner ? owner->uriRepresentation().toString() : QString();
    return {value, QStringLiteral("%1|%2|%3").arg(object, attribute).arg(stamp)};
}

bool hasStoredPicture(const store::ManagedObject* owner, const QString& attribute)
{
    // Reads the attribute and applies the same test as storedPicture. A null owner gives false.
    return owner && !storedPicture(owner, attribute, owner->valueForKey(attribute)).key.isEmpty();
}

QImage imageFromValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() != QMetaType::QByteArray || value.toByteArray().isEmpty())
        return {};
    // QBuffer needs a non-const array, hence the local copy.
    QByteArray bytes = value.toByteArray();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Orientation data carried in the file is applied, so rotated photos come out upright. A
    // decoding failure gives a null image.
    reader.setAutoTransform(true);
    return reader.read();
}

QPixmap thumbnail(const QVariant& picture, const QSize& box, qreal devicePixelRatio, QCache<QString, QPixmap>* cache,
                  const QString& key)
{
    // The sized key adds the box and the pixel ratio, since each size is a different pixmap: key K
    // with a 64x48 box at ratio 2 becomes "K@64x48*2". An empty key turns caching off.
    const QString sizedKey =
        key.isEmpty() ? QString()
                      : QStringLiteral("%1@%2x%3*%4").arg(key).arg(box.width()).arg(box.height()).arg(devicePixelRatio);
    if (cache && !sizedKey.isEmpty())
        if (const QPixmap* hit = cache->object(sizedKey))
            return *hit;
    const QImage image = imageFromValue(picture);
    // Nothing is cached for a null image or an empty box, so a later call decodes again.
    if (image.isNull() || box.isEmpty())
        return {};
    // target is the logical size that fits box while keeping the aspect ratio; smaller pictures
    // are enlarged too. A 1920x1080 picture in 64x48 gives 64x36. At ratio 2 it is scaled to
    // 128x72 device pixels and marked with that ratio, so it draws at 64x36.
    const QSize target = image.size().scaled(box, Qt::KeepAspectRatio);
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(target * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    if (cache && !sizedKey.isEmpty())
        cache->insert(sizedKey, new QPixmap(pixmap));
    return pixmap;
}

void paintThumbnail(QPainter* painter, const QRect& box, const QPixmap& pixmap, const QPalette& palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels.
    const QRectF frame = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 3, 3);

    if (!pixmap.isNull()) {
        // A dark backing letterboxes pictures of other shapes, as a film frame would.
        painter->fillPath(outline, QColor(16, 16, 16));
        // The logical size is the pixel size divided by the ratio. The pixmap is centred on box,
        // and the clip keeps it inside the rounded outline.
        const QSize logical = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
        QRect target(QPoint(), logical);
        target.moveCenter(box.center());
        painter->setClipPath(outline);
        painter->drawPixmap(target, pixmap);
        painter->setClipping(false);
    } else {
        // A neutral film frame: sprocket strips at top and bottom, an empty picture area between.
        const QColor strip = blend(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.45);
        const QColor hole = palette.color(QPalette::Base);
        const QColor picture = blend(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.18);
        painter->fillPath(outline, strip);
        // The strip is a seventh of the box height, but at least 6: a 56-pixel box gives 8.
        const qreal stripHeight = qMax<qreal>(6, box.height() / 7.0);
        const QRectF area = frame.adjusted(3, stripHeight, -3, -stripHeight);
        painter->fillRect(area, picture);
        const qreal holeW = 4.5, holeH = stripHeight * 0.45, step = 9;
        // Hole count example: a 63-wide frame gives int(59 / 9) = 6 holes. The 54-pixel run is
        // centred on the frame, and each hole is centred within its own 9-pixel step.
        const int holes = int((frame.width() - 4) / step);
        const qreal startX = frame.center().x() - (holes * step) / 2.0 + (step - holeW) / 2.0;
        painter->setPen(Qt::NoPen);
        painter->setBrush(hole);
        for (int i = 0; i < holes; ++i) {
            const qreal x = startX + i * step;
            // Each hole is centred vertically in its strip. The bottom one sits at bottom −
            // stripHeight + (stripHeight − holeH) / 2.
            painter->drawRoundedRect(QRectF(x, frame.top() + (stripHeight - holeH) / 2, holeW, holeH), 1, 1);
            painter->drawRoundedRect(QRectF(x, frame.bottom() - (stripHeight + holeH) / 2, holeW, holeH), 1, 1);
        }
        // A play mark in the middle, so the frame reads as "movie" rather than "missing".
        const qreal s = qMin(area.width(), area.height()) * 0.36;
        const QPointF c = area.center();
        QPainterPath play;
        play.moveTo(c.x() - s * 0.4, c.y() - s * 0.5);
        play.lineTo(c.x() + s * 0.55, c.y());
        play.lineTo(c.x() - s * 0.4, c.y() + s * 0.5);
        play.closeSubpath();
        painter->fillPath(play, strip);
    }
    // The outline is stroked last, over both branches.
    painter->setPen(QPen(blend(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.3), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(outline);
    painter->restore();
}

} // namespace tavlora::ui::rows
