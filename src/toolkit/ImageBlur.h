#pragma once
// The blur of the soft drop shadows (thumbnail cards, burnt-in subtitles): the alpha of a black picture
// spread the way a Gaussian would spread it, by three box passes each way. Three boxes come within a few
// per cent of the Gaussian and cost the same at any deviation.

#include <QImage>

namespace tavlora {

// Half the width k of the box whose three passes have the spread of a Gaussian of deviation sigma (three
// passes of width 2k+1 have a variance of k(k+1)). 0 when sigma is too small to spread anything.
int boxBlurHalfWidth(double sigma);

// Blurs the alpha of a black image in place as a Gaussian of deviation sigma would, reading outside the
// image as transparent; the image stays black. Give the drawing 3 * boxBlurHalfWidth(sigma) pixels of room
// to spread into. Nothing changes when the half width is 0 or the image is null. An image in another
// format than Format_ARGB32_Premultiplied is converted to it first.
void blurBlackAlpha(QImage& image, double sigma);

} // namespace tavlora
