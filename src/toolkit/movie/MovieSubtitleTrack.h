#pragma once
// Soft subtitles and chapters written into a movie: a subtitle track of 3GPP timed text made from
// subtitle cues, shown as a band at the bottom of the picture, and the movie's chapter list.

#include "platform/movie/Movie.h"
#include "toolkit/SubtitleItem.h"

#include <QList>
#include <QVariantList>
#include <optional>

namespace tavlora {

// The timed-text sample description after its 16-byte entry header: centred at the bottom, opaque
// black background, a text box of bandHeight x movieWidth, white text of 5 % of the movie's height in
// Arial (font 1). The bytes a file stores.
QByteArray subtitleSampleDescription(float movieWidth, float movieHeight, float bandHeight);
// A text sample: a big-endian 16-bit byte count and the UTF-8 text (cut at 65535 bytes on a character
// boundary). An empty text gives the two bytes 0, 0.
QByteArray subtitleTextSample(const QString& text);
// The text bytes of a text sample as written above: the counted bytes after the count (what there is of
// them in a sample cut short); empty for an empty sample. Files add style boxes after the text: they are
// not part of it.
QByteArray subtitleSampleTextBytes(const QByteArray& sample);
// The same read as UTF-8, which is how this program writes them.
QString subtitleSampleText(const QByteArray& sample);

// Moves the back-to-back samples of a subtitle track in time, by `length` units of the track's time
// scale: later when positive (an empty sample at the start, or a longer leading gap), earlier when
// negative (that much cut from the start). Afterwards a track that reaches past `limit` is cut there;
// a limit of 0 or less cuts nothing.
void shiftSubtitleSamples(std::vector<AddedTextTrack::Sample>& samples, qint64 length, qint64 limit);

// Adds a subtitle track made from `cues` (in time order) to the movie and answers its track ID, or 0
// with an error of domain "Tavlora", code 3. `height` is the band height in pixels, `timeOffset` moves
// the subtitles later (positive) or earlier (negative) in seconds, `languageCode` is a QuickTime language
// code (none counts as 0). The track is made in full before it enters the movie, so a failure leaves the
// movie as it was. Must run on the main thread.
int addTrackFromArrayOfSubtitleDictionaries(Movie& movie, const QList<SubtitleItem>& cues, float height,
                                            float timeOffset, std::optional<int> languageCode,
                                            Error* error = nullptr);

// The same for a "subtitlesArray" as it travels in dictionaries: SubtitleItem values in a list (other
// values in it are skipped).
int addTrackFromArrayOfSubtitleDictionaries(Movie& movie, const QVariantList& cues, float height, float timeOffset,
                                            std::optional<int> languageCode, Error* error = nullptr);

// Replaces the movie's chapter list with the ChapterDicts ("startTime" in seconds, "name") that start
// before the movie's end. An empty list leaves the movie without chapters.
void addChaptersFromArrayOfDictionaries(Movie& movie, const QVariantList& chapters);

} // namespace tavlora
