#pragma once
// The sample of the subtitle appearance the preferences show while the user chooses it: a picture half
// black (below) and half white (above), one line of sample text centred in each half, in the chosen
// font, face, colour and alignment. The line on black is drawn plainly; the line on white shows what
// keeps subtitles readable on a light picture: the plate behind it, or the outline shadows without one.
//
// Sizes are in logical pixels, as the window lays out: 20, 24 or 28 for the three text sizes, so the
// sample compares sizes rather than showing a share of some movie's height.
//
// Thread contract: any thread once a QGuiApplication exists (text drawing needs its font database).

#include "platform/core/Error.h"
#include "services/render/SubtitleRenderer.h"

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

namespace tavlora::ui {

inline const QString kPreferencesErrorDomain = QStringLiteral("TavloraPreferences");
enum PreferencesErrorCode : int {
    PreferencesFontMissing = 1, // the chosen font family is not installed
};

// Whether a font family of that name is installed (letter case aside). Families the system would only
// substitute for ("Lucida Grande" on a machine without it, "sans-serif") are not: a sample drawn in a
// stand-in would show the user a font that is not the one chosen.
bool isInstalledFontFamily(const QString& family);

// The text size of the sample for a "subtitleHeightIndex": 0 gives 20, 1 gives 24, any other 28.
int sampleFontSize(int heightIndex);
// A line's left edge for an alignment index: 0 left and 2 right, both 2 x size from their edge; any
// other value centred. Truncated to a whole pixel.
int sampleLineX(int alignmentIndex, double canvasWidth, double textWidth, double fontSize);
// The font of the sample: the family at sampleFontSize, bold and italic as chosen.
QFont sampleFont(const SubtitleAppearance& appearance);

// The sample for a canvas of `size` logical pixels, drawn at `devicePixelRatio`. A family that is not
// installed draws nothing: a null image, and *error (PreferencesFontMissing) says which font.
QImage renderSampleSubtitle(QSize size, const SubtitleAppearance& appearance, Error* error = nullptr,
                            qreal devicePixelRatio = 1.0);

} // namespace tavlora::ui
