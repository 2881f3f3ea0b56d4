#pragma once
// Subtitles drawn as pictures: every cue becomes a transparent band as wide as the picture, with its
// lines in the user's subtitle font, colour, plate (or outline shadow) and alignment, and the bands are
// laid end to end, with blank bands for the gaps, as the picture track of a movie whose timeline is the
// source movie's. The preview, the ffmpeg road's burn-in and the export helper's burn-in all draw with
// this one renderer, so a subtitle looks the same on every road.
//
// Thread contract: everything here works on values and off-screen images only, so it may run on any
// thread once a QGuiApplication exists (text drawing needs the application's font database).

#include "platform/core/Error.h"
#include "platform/movie/ImageTrackMovie.h"
#include "toolkit/SubtitleItem.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPainter;

namespace tavlora {

class UserDefaults;

// The appearance settings the user chooses (user-defaults keys below). The member values are the
// fallbacks used for a key that has no value at all.
inline const QString kSubtitleFontKey = QStringLiteral("subtitleFont");
inline const QString kSubtitleFontColorKey = QStringLiteral("subtitleFontColor");
inline const QString kSubtitleFontBoldKey = QStringLiteral("subtitleFontBold");
inline const QString kSubtitleFontItalicKey = QStringLiteral("subtitleFontItalic");
inline const QString kSubtitlePlateKey = QStringLiteral("subtitlePlate");
inline const QString kSubtitlePlateColorKey = QStringLiteral("subtitlePlateColor");
inline const QString kSubtitleAlignmentIndexKey = QStringLiteral("subtitleAlignmentIndex");
inline const QString kSubtitleHeightIndexKey = QStringLiteral("subtitleHeightIndex");
inline const QString kExtraVerticalOffsetKey = QStringLiteral("extraVerticalOffset");
inline const QString kDistanceBetweenLinesKey = QStringLiteral("distanceBetweenLines");

struct SubtitleAppearance {
    QString fontFamily = QStringLiteral("Lucida Grande"); // a family that is not installed: Qt's substitute
    QColor fontColor = Qt::white;
    bool bold = false;
    bool italic = false;
    bool plate = true;                     // a plate behind each line instead of the outline shadow
    QColor plateColor = QColor(0, 0, 0, 128);
    int alignmentIndex = 1;                // 0 left, 1 centred, 2 right (any other value: centred)
    int heightIndex = 1;                   // font size 4, 5, 6, 7 % of the picture height; other values 5 %
    double extraVerticalOffsetPercent = 5; // lowest line's distance above the bottom, % of the height
    int distanceBetweenLines = 4;          // extra points between lines with the plate; part of the band

    // The settings as `defaults` has them; a key without a value keeps the fallback above. A colour is
    // stored as a colour name ("#RRGGBB", "#AARRGGBB", "white"); a QColor value (registered in memory)
    // counts too. Our archive codec has no colour record, so archived data is no colour; a value that
    // is no colour keeps the fallback.
    static SubtitleAppearance fromDefaults(const UserDefaults& defaults);

    bool operator==(const SubtitleAppearance&) const = default;
};

// The font size's share of the picture height for a "subtitleHeightIndex".
double subtitleFontFactor(int heightIndex);

// The pieces every drawing of a subtitle line shares, so the preferences' sample shows exactly what the
// burn-in draws.
//
// The appearance's family (surrounding spaces ignored) at `pixelSize`, bold and italic as chosen.
QFont subtitleFont(const SubtitleAppearance& appearance, int pixelSize);
// A line's left edge in a picture `width` wide: `margin` from the left for alignment 0, from the right for
// 2, centred for any other value.
double subtitleLineX(int alignment, double width, double textWidth, double margin);
// One line of text at `baseline` in the font and the appearance's colour. With a plate: the plate
// rectangle filled first and a soft shadow round the glyphs; without: a drop shadow to the right and below
// and then a soft one all round, which outline the text on a light picture. Shadows grow with `fontSize`
// (logical pixels); `dpr` is the device pixel ratio of the painter's image, whose pixels the blur is
// worked out in so it stays soft at any ratio.
void drawSubtitleLine(QPainter& painter, const QFont& font, const QString& text, QPointF baseline, double fontSize,
                      const QRectF& plate, const SubtitleAppearance& appearance, qreal dpr = 1.0);

// The measures of the band for one picture size.
struct SubtitleBandGeometry {
    QSize picture;        // W x H the band is drawn for
    double fontSize = 0;  // S = factor x H; the font's pixel size is S rounded to whole pixels (Qt's pixel
                          // sizes are whole, and pixels do not depend on a screen's resolution as points do)
    int verticalOffset = 0; // Y0 = natural height x extraVerticalOffset / 100, truncated
    double lineHeight = 0;  // L = 1.1 x the height of "Hej" in the font
    double margin = 0;      // 2 x S, the left and right margin of aligned text
    int bandHeight = 0;     // B: room for three lines, more when a cue needs it, never above H
};

// Draws the cues of one track for one picture size.
class SubtitleBandRenderer {
public:
    // `picture` is the size drawn for; `naturalHeight` the source picture's own height (the vertical
    // offset is measured on it). The band is tall enough for three lines and for the tallest cue of
    // `cues` as laid out (wrapped), up to the picture's height.
    SubtitleBandRenderer(const SubtitleAppearance& appearance, QSize picture, double naturalHeight,
                         const QList<SubtitleItem>& cues);

    const SubtitleBandGeometry& geometry() const { return m_geometry; }
    const SubtitleAppearance& appearance() const { return m_appearance; }

    // The lines of a cue as they are drawn, top to bottom: split at line separators, markup removed
    // and entities decoded, each line too wide for the picture between the margins wrapped.
    QStringList layoutLines(const QString& cueText) const;
    // The font a cue is drawn in: italic when a line carries an italic tag ("<i>", "</i>", "{Y:i}",
    // "{\i1}"), bold when one carries a bold tag ("<b>", "</b>", "{Y:b}", "{\b1}"; bold wins).
    QFont fontForCue(const QString& cueText) const;
    // A transparent W x B image with the cue drawn in it (Format_ARGB32_Premultiplied).
    QImage drawCue(const QString& cueText) const;
    // The transparent W x B band.
    QImage blankBand() const;

private:
    struct LaidLine {
        QString text;
        QSizeF size; // as measured in the cue's font
    };
    std::vector<LaidLine> laidOut(const QString& cueText, const QFont& font) const;
    // The rows a cue needs from the band's bottom edge to the top of its highest line.
    int cueHeight(const QString& cueText) const;

    SubtitleAppearance m_appearance;
    SubtitleBandGeometry m_geometry;
    QFont m_base, m_boldFont, m_italicFont;
};

// The picture track of a subtitle track, at time scale 1000: blank bands for the gaps, one band per cue
// (a cue ends where the next begins when they overlap; a cue without duration adds nothing), moved by
// `timeOffset` seconds (later when positive, the first part cut when negative), then padded with blank
// or cut so that it lasts exactly `sourceDurationMs`. The track is named "subtitle_track" and placed
// at the bottom of the picture (matrixTy = (H - B) in 16.16). `isCancelled`, when given, is asked before
// each cue is drawn; once it answers true the track is left as it is and returned unfinished.
ImageTrackMovie renderSubtitleTrack(const SubtitleBandRenderer& renderer, const QList<SubtitleItem>& cues,
                                    double timeOffset, qint64 sourceDurationMs,
                                    const std::function<bool()>& isCancelled = {});

} // namespace tavlora
