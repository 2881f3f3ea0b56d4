#pragma once
// The geometry behind the window's small drawing classes, as pure functions so it can be checked without
// a widget: fitting a picture into a frame, where a vertically aligned text goes, and the framed thumbnails
// of the poster frame, the media item and the export task.
//
// Coordinates are Qt's (y grows downwards) unless a function says otherwise.

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace tavlora::ui {

// The largest rectangle of inner's shape inside outer, centred: its size is inner scaled by the smaller of
// the two ratios, each side rounded down; its origin is outer's origin plus half the free space, each
// half rounded up. Only inner's size matters. An empty inner or outer gives an empty rectangle at the
// same centre.
QRectF fitRect(QSizeF inner, const QRectF& outer);

// The vertical placement of a text cell's contents.
enum VerticalAlignment : int {
    VerticalAlignmentTop = 0,     // the frame as given
    VerticalAlignmentCentred = 1, // the frame less 2 points at top and bottom (a one-line cell's centre)
    VerticalAlignmentBottom = 2,  // the text's natural height at the frame's bottom
};

// Where a cell of this vertical alignment draws its text inside frame; naturalHeight is the height the
// text needs at the frame's width. `flipped` tells that y grows downwards (every Qt widget): the bottom
// is then at frame.bottom(). Any alignment other than the three above draws nothing (no value).
std::optional<QRectF> alignedTextRect(const QRectF& frame, qreal naturalHeight, int alignment, bool flipped = true);

// A thumbnail of W x H logical points (size) showing image on a black card with a soft shadow below it
// and a light sheen over its upper-left half, drawn at devicePixelRatio pixels a point: the result has
// size * devicePixelRatio pixels and that device pixel ratio, so it draws at W x H. The card is the
// image's shape fitted into the frame less 6 points, 4 points from the left and bottom edges. A null
// image gives a transparent thumbnail; an empty size or a ratio <= 0 gives a null image.
QImage highlightedThumbnail(const QImage& image, QSize size, qreal devicePixelRatio = 1.0);

// The image at one pixel a point: artwork read from a file keeps its pixel size as its drawing size,
// whatever ratio it came with.
QImage normalizedImage(const QImage& image);

} // namespace tavlora::ui
