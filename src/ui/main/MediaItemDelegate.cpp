/*
 * Draws each row of the movie list and builds its tooltip. paint finds the row's MediaItem through
 * rows::objectForIndex, asks layout where the poster, title, badge and two text lines go, and
 * fills them with the texts the static functions compute. Those same functions serve tooltips and
 * tests. Scaled posters are kept in m_thumbnails under the stored picture's key, and m_paneIndex
 * decides whether the artwork or the poster frame is tried first.
 */
#include "ui/main/MediaItemDelegate.h"

#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "toolkit/NumberStrings.h"
#include "ui/items/PaneIndex.h"
#include "ui/settings/ExportSettingsSummary.h"
#include "ui/transformers/ValueTransformers.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tavlora::ui {

namespace {

// Joins the parts of the details line, of the export line and nothing else.
const QString kSeparator = QStringLiteral("  ·  ");

QString transformed(const char* transformer, const QVariant& value)
{
    // The transformer is looked up by name in the shared registry, and its result is read as a
    // string.
    return ValueTransformerRegistry::shared().transform(QLatin1String(transformer), value).toString();
}

} // namespace

MediaItemDelegate::MediaItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// ---------------------------------------------------------------------------------------------------
// Texts

QString MediaItemDelegate::title(const MediaItem* item)
{
    if (!item)
        return {};
    // A name of only spaces counts as empty and falls through to the file name.
    const QString name = item->mdName().trimmed();
    if (!name.isEmpty())
        return name;
    const QString file = QFileInfo(item->infile()).fileName();
    // An item without an input file gives an empty file name and so "Untitled".
    return file.isEmpty() ? tr("Untitled") : file;
}

QString MediaItemDelegate::detailsLine(const MediaItem* item)
{
    if (!item)
        return {};
    QStringList parts;
    // Parts go in a fixed order: the duration (only when positive), then the picture size, then
    // each format line.
    if (item->durationInSeconds() > 0)
        parts << hrsMinSecString(item->durationInSeconds());
    // The movie's summary has one line per track ("H.264, 320 x 240", then the sound); the row has one
    // line for all, and the size is named once.
    QStringList format;
    // Empty and blank summary lines are dropped, so a trailing newline adds no empty part.
    for (const QString& line : item->formatSummary().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const QString t = line.trimmed(); !t.isEmpty())
            format << t;
    if (item->width() > 0 && item->height() > 0) {
        const QString size = QStringLiteral("%1 x %2").arg(item->width()).arg(item->height());
        // The search uses the ASCII " x " form of the size that the format summary contains.
        // Example: 1920 by 1080 with a summary "H.264, 1920 x 1080" adds no separate size part;
        // without it, "1920 × 1080" is added before the format.
        if (!format.join(QLatin1Char('\n')).contains(size))
            parts << QStringLiteral("%1 × %2").arg(item->width()).arg(item->height());
    }
    parts += format;
    return parts.join(kSeparator);
}

QString MediaItemDelegate::exportLine(const MediaItem* item)
{
    if (!item)
        return {};
    QStringList parts;
    // The cast returns null when the item's preset is not a Preset, and then the preset half is
    // left out.
    if (auto* preset = dynamic_cast<const Preset*>(item->preset())) {
        const QString verb = transformed("PresetIdentifierToStringTransformer", preset->identifier());
        // trimmed() drops the leading space when the transformer gives an empty verb.
        parts << QStringLiteral("%1 %2").arg(verb, preset->name()).trimmed();
    }
    if (const Destination* destination = item->destination()) {
        const ConnectionType* type = destination->connectionType();
        const QString verb =
            transformed("ConnectionTypeToSaveOrUploadTransformer", type ? QVariant(type->name()) : QVariant());
        parts << QStringLiteral("%1 %2").arg(verb, destination->name()).trimmed();
    }
    return parts.join(kSeparator);
}

QStringList MediaItemDelegate::lines(const MediaItem* item)
{
    // Always three entries, even for a null item, so positions stay fixed for the tooltip.
    return {title(item), detailsLine(item), exportLine(item)};
}

QString MediaItemDelegate::loadingNote(const MediaItem* item)
{
    return item && item->movieIsLoading ? tr("Loading…") : QString();
}

QString MediaItemDelegate::badgeText(const MediaItem* item)
{
    return item && item->isInQueue() ? tr("Queued") : QString();
}

QImage MediaItemDelegate::posterImage(const MediaItem* item, int paneIndex)
{
    // Only the metadata pane puts the artwork first.
    return rows::imageFromValue(storedPoster(item, paneIndex == kMetadataPaneIndex).value);
}

rows::StoredPicture MediaItemDelegate::storedPoster(const MediaItem* item, bool artworkFirst)
{
    if (!item)
        return {};
    // The two keys are tried in order; the first whose stored picture has a non-empty cache key is
    // returned, so a present but empty attribute falls through to the other.
    for (const char* attribute : {artworkFirst ? "mdArtwork" : "previewImage", artworkFirst ? "previewImage" : "mdArtwork"}) {
        const QString key = QLatin1String(attribute);
        if (rows::StoredPicture picture = rows::storedPicture(item, key, item->valueForKey(key));
            !picture.key.isEmpty())
            return picture;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------
// Geometry

MediaItemDelegate::Layout MediaItemDelegate::layout(const QRect& rowRect, const QFont& font, const QString& badge)
{
    Layout l;
    // The margin insets only the left and right; the full row height remains for vertical
    // centring.
    const QRect r = rowRect.adjusted(kMargin, 0, -kMargin, 0);
    // The poster box is centred vertically. With a 72-pixel row it starts 6 pixels below the row's
    // top.
    l.poster = QRect(r.left(), r.top() + (r.height() - kPosterHeight) / 2, kPosterWidth, kPosterHeight);

    const int titleHeight = QFontMetrics(rows::titleFont(font)).height();
    const int smallHeight = QFontMetrics(rows::smallFont(font)).height();
    const int gap = 3;
    // QRect::right() is the last pixel inside, so +1 is the first pixel after the poster, and the
    // text starts 10 pixels on. For a row at x 0 the poster spans 6 to 85 and the text begins at
    // 96.
    const int left = l.poster.right() + 1 + 10;
    // Clamped to 0 so a row narrower than the poster gives empty text boxes, not negative widths.
    const int width = qMax(0, r.right() + 1 - left);
    // Centres the block of title, two small lines and two gaps. Example: title 17, small 14 and
    // gap 3 make 51, so in a 72-pixel row y is the row's top plus 10.
    int y = r.top() + (r.height() - (titleHeight + 2 * smallHeight + 2 * gap)) / 2;

    l.title = QRect(left, y, width, titleHeight);
    if (!badge.isEmpty()) {
        QFont badgeFont = rows::smallFont(font);
        badgeFont.setBold(true);
        const QFontMetrics fm(badgeFont);
        // 14 pixels of padding around the bold text; the height is capped at the title line's so
        // the badge never sets the line spacing.
        const int w = fm.horizontalAdvance(badge) + 14;
        const int h = qMin(titleHeight, fm.height() + 2);
        l.badge = QRect(r.right() + 1 - w, y + (titleHeight - h) / 2, w, h);
        // The title stops 8 pixels before the badge, so a long title is elided rather than drawn
        // under it.
        l.title.setRight(l.badge.left() - 8);
    }
    y += titleHeight + gap;
    l.details = QRect(left, y, width, smallHeight);
    y += smallHeight + gap;
    l.exportLine = QRect(left, y, width, smallHeight);
    return l;
}

// ---------------------------------------------------------------------------------------------------
// The row

void MediaItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The background is drawn before the item check, so rows whose object is gone still show their
    // selection state.
    rows::paintBackground(painter, opt);

    auto* item = store::liveAs<MediaItem>(rows::objectForIndex(index));
    if (!item)
        return;

    // Everything after this changes pen, brush, font and render hints; restore() at the end hands
    // the painter back unchanged.
    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    const QString badge = badgeText(item);
    const Layout l = layout(opt.rect, opt.font, badge);

    rows::paintHairline(painter, opt, l.title.left(), opt.rect.right() - kMargin);

    const rows::StoredPicture source = storedPoster(item, m_paneIndex == kMetadataPaneIndex);
    // The device pixel ratio makes the thumbnail sharp on high-density screens; a painter without
    // a device counts as ratio 1.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    rows::paintThumbnail(painter, l.poster,
                         rows::thumbnail(source.value, l.poster.size(), dpr, &m_thumbnails, source.key), opt.palette);

    const QColor primary = rows::textColor(opt);
    const QColor secondary = rows::secondaryTextColor(opt);
    const QFont bold = rows::titleFont(opt.font);
    const QFont small = rows::smallFont(opt.font);

    painter->setFont(bold);
    painter->setPen(primary);
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(title(item), Qt::ElideRight, l.title.width()));

    if (!badge.isEmpty()) {
        QFont badgeFont = small;
        badgeFont.setBold(true);
        const QColor fill = opt.palette.color(QPalette::Highlight);
        const QColor ink = opt.palette.color(QPalette::HighlightedText);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // Colours swap on a selected row: the badge stays visible against the highlight it would
        // otherwise match.
        painter->setBrush(selected ? ink : fill);
        const qreal radius = l.badge.height() / 2.0;
        painter->drawRoundedRect(QRectF(l.badge), radius, radius);
        painter->setFont(badgeFont);
        painter->setPen(selected ? fill : ink);
        painter->drawText(l.badge, Qt::AlignCenter, badge);
    }

    painter->setFont(small);
    painter->setPen(secondary);
    const QFontMetrics smallMetrics(small);
    // The loading note follows whatever facts are known already (none, mostly).
    QRect details = l.details;
    const QString note = loadingNote(item);
    QFont italic = small;
    italic.setItalic(true);
    const int noteWidth = note.isEmpty() ? 0 : QFontMetrics(italic).horizontalAdvance(note);
    const QString facts = smallMetrics.elidedText(detailsLine(item), Qt::ElideRight,
                                                  qMax(0, details.width() - (noteWidth ? noteWidth + 12 : 0)));
    painter->drawText(details, Qt::AlignLeft | Qt::AlignVCenter, facts);
    if (!note.isEmpty()) {
        // The note follows the drawn (maybe elided) facts, or starts at the left edge when there
        // are no facts.
        const int x = facts.isEmpty() ? details.left() : details.left() + smallMetrics.horizontalAdvance(facts) + 12;
        painter->setFont(italic);
        painter->drawText(QRect(x, details.top(), noteWidth, details.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          note);
        // The small font is restored so the export line below is not drawn in italic.
        painter->setFont(small);
    }
    painter->drawText(l.exportLine, Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(exportLine(item), Qt::ElideRight, l.exportLine.width()));
    painter->restore();
}

QSize MediaItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    // Wide enough for the poster and a readable title; the view stretches rows to its width.
    const int minimumText = QFontMetrics(rows::titleFont(option.font)).averageCharWidth() * 18;
    return {kMargin * 2 + kPosterWidth + 10 + minimumText, kRowHeight};
}

bool MediaItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    auto* item = store::liveAs<MediaItem>(rows::objectForIndex(index));
    // Events other than tooltips, and rows whose object is gone, go to the base class.
    if (!event || event->type() != QEvent::ToolTip || !item)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The whole texts, which the row may have cut short, and what its export settings make.
    QStringList tip;
    for (const QString& line : lines(item))
        if (!line.isEmpty())
            tip << line.toHtmlEscaped();
    if (!tip.isEmpty())
        tip.first() = QStringLiteral("<b>%1</b>").arg(tip.first());
    // What the export will make, as the settings editor and the settings pane say it.
    const std::optional<QString> summary =
        presetSettingsSummary(dynamic_cast<const Preset*>(item->preset()), item->exportSettingsData());
    if (summary && !summary->isEmpty())
        tip << summary->toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
    QToolTip::showText(event->globalPos(), tip.join(QLatin1String("<br>")), view ? view->viewport() : nullptr,
                       option.rect);
    // Returning true marks the event handled, so the base class shows no second tooltip.
    return true;
}

} // namespace tavlora::ui
