#pragma once
// The scrubber's images, found by name and drawn with QPainter at the device pixel ratio asked for (a
// pixmap's deviceIndependentSize is its logical size, so it stays sharp on HiDPI screens).
//
// They come in two sets that share one knob pair: a HUD set for a dark bar (light marks on translucent
// dark) and a textured set for a light one. The scrubber picks the set from its palette
// (scrubberLookFor). Each bar is drawn whole and cut into its three pieces — the left end, a one-point
// middle that is stretched, the right end — so the pieces always join without a seam.
//
// The bar's button glyphs are named images (ui/images/NamedImages.h), not these.
//
// Thread contract: main thread only (the drawn pixmaps are cached).

#include <QPixmap>
#include <QString>
#include <QStringList>

class QPalette;

namespace tavlora::ui {

enum class ScrubberLook { Hud, Textured };

// The HUD set on a dark palette, the textured set on a light one.
ScrubberLook scrubberLookFor(const QPalette& palette);

// The names of a set's eleven images in the order ScrubberSliderCell keeps them: knob, active knob, then
// left, centre and right of the track, of the part not yet loaded and of the part played.
QStringList scrubberImageSetNames(ScrubberLook look);

// The image of that name (from either set) at dpr; a null pixmap for any other name.
QPixmap scrubberImage(const QString& name, qreal dpr = 1.0);

} // namespace tavlora::ui
