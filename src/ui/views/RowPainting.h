#pragma once
// The drawing that the rows of the main window's lists share (the movie list, the export queue and the
// log drawer): the style's background and the hairline between rows, the text colours and fonts, the
// round marks of finished work and of errors, and thumbnails of stored pictures. The separator rows of
// the preset and destination lists and pop-ups are drawn here too.
//
// Thread contract: main thread only, like the views that draw.

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStyleOptionViewItem>
#include <QVariant>

class QPainter;

namespace tavlora::store {
class ManagedObject;
}

namespace tavlora::ui::rows {

// The store object of a row (through StoreListModel::ObjectRole), or null.
store::ManagedObject* objectForIndex(const QModelIndex& index);

// --- the start of every row ---
// The style's background of the row (selection, hover, focus) without the model's own text or icon.
void paintBackground(QPainter* painter, const QStyleOptionViewItem& option);
// A faint line along the row's bottom edge, from x = left up to x = right (not included), that keeps tall
// rows apart without a grid; none on a selected row, whose highlight does that.
void paintHairline(QPainter* painter, const QStyleOptionViewItem& option, int left, int right);
// A separator row: a line across the middle of the row, inset a little at both ends, between the text
// colour and the background whatever the theme.
void paintSeparatorLine(QPainter* painter, const QStyleOptionViewItem& option);

// --- colours and fonts ---
// a moved towards b by t (0: a, 1: b): the tints of rows, marks and placeholders follow the palette.
QColor blend(const QColor& a, const QColor& b, qreal t);
// Row text colours: the main one and a dimmer one for secondary lines, readable on the selection too.
QColor textColor(const QStyleOptionViewItem& option);
QColor secondaryTextColor(const QStyleOptionViewItem& option);
// The fonts of a row: the title (bold) and the smaller one of the secondary lines.
QFont titleFont(const QFont& base);
QFont smallFont(const QFont& base);

// --- marks ---
// A round mark in box: a check on green (done), a cross on red (failed), an exclamation mark on the same
// red (an error). The colours keep their contrast on light and dark backgrounds; on the selection the
// mark takes the selection's own colours.
enum class Mark { Check, Cross, Exclamation };
void paintMark(QPainter* painter, const QRect& box, Mark mark, const QStyleOptionViewItem& option);

// --- thumbnails ---
// A picture as a store object holds it (encoded bytes or a QImage, undecoded), with a key for the
// thumbnail cache; both empty when there is none.
struct StoredPicture {
    QVariant value;
    QString key;
};
// The picture in value, an attribute of owner. The key names the object and the attribute, and tells
// pictures apart without reading them whole: a QImage by its cache key, bytes by their length and their
// first and last kilobyte. (Rows draw often, a busy bar's row 25 times a second, and hashing a whole
// poster each time was most of the drawing.)
StoredPicture storedPicture(const store::ManagedObject* owner, const QString& attribute, const QVariant& value);
// The owner's attribute holds a picture (bytes or an image, not empty).
bool hasStoredPicture(const store::ManagedObject* owner, const QString& attribute);
// A stored picture as an image; null for anything else.
QImage imageFromValue(const QVariant& value);
// picture scaled to fit box at the painter's pixel ratio; null when there is no picture. With a cache
// and a key (which must change with the picture), the scaled pixmap is kept and the picture is only
// decoded on a miss.
QPixmap thumbnail(const QVariant& picture, const QSize& box, qreal devicePixelRatio,
                  QCache<QString, QPixmap>* cache = nullptr, const QString& key = {});
// Draws pixmap centred in box on a dark backing, or a neutral film frame when pixmap is null.
void paintThumbnail(QPainter* painter, const QRect& box, const QPixmap& pixmap, const QPalette& palette);

} // namespace tavlora::ui::rows
