#pragma once
// The movie extras: what the rest of the program asks of an opened movie (duration in seconds, frame
// rate and count, readable format lines, a still picture at a time) and the clean-up of subtitle tracks
// before a movie is previewed or exported. Free functions over the movie layer; none keeps state.

#include "platform/movie/Movie.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

namespace tavlora {

// Display names that mark the rendered-subtitle overlay track and its unprocessed twin.
inline const QString kSubtitleTrackName = QStringLiteral("subtitle_track");
inline const QString kSubtitleTrackRawName = QStringLiteral("subtitle_track_raw");

// The picture at `time`, fitted inside `bound` with the movie's aspect. A request for time zero, or any
// request with honorPosterFrame while the movie has a poster time, shows the poster frame. Never null: a
// failed grab tries time zero, then gives a black image of the fitted size. A movie without a picture
// gives a black image of the bound's size.
QImage frameImageAtTime(const Movie& movie, MovieTime time, QSizeF bound, bool honorPosterFrame);
// The image size frameImageAtTime() makes for a movie of natural size `natural` inside `bound`.
QSize fittedFrameSize(QSizeF natural, QSizeF bound);

// Subtitle-track clean-up. Each walks the track list as it was when called.
void removeSubtitleTracks(Movie& movie);              // 'sbtl' tracks and the rendered overlay tracks
void removePerianSubtitleTracks(Movie& movie);        // for the preview: disables foreign text tracks
void removePerianSubtitleTracksForFullyLoadedMovie(Movie& movie); // before an export
void removeUnwantedTextTracks(Movie& movie);          // every text-like track
void removeSbtlTracks(Movie& movie);
// Moves the preview's subtitle track (the movie's last track, which must be of media type 'sbtl' or be
// named kSubtitleTrackName) a step of a tenth of a second, in the movie's time scale and truncated,
// earlier (direction below 0: the track's first step is cut) or later (an empty step is put at its
// start), and cuts whatever then reaches past the movie's end. False when there is nothing to shift:
// no such track, a track that is the file's own, or a time scale too coarse for a step.
bool nudgePreviewSubtitleTrack(Movie& movie, int direction);

double durationInSeconds(const Movie* movie);
double currentTimeInSeconds(const Movie* movie);
// The first two tracks' summaries, a line feed between them, "..." when there are more.
QString formatSummary(const Movie& movie);
// One line per picture or sound track ("H.264, 640 x 360", the sound description).
QString format(const Movie& movie);
// Frames per second of the first picture track, quantised to 1/65536; 0 when unknown.
float fps(const Movie& movie);
// Seconds of sound in the movie: the longest enabled sound track's media length; nullopt without one.
std::optional<double> soundSeconds(const Movie& movie);
// Seconds of picture likewise, from the enabled picture tracks (the chapter track not counted).
std::optional<double> pictureSeconds(const Movie& movie);
// Whole frames in the movie's duration at fps().
int frames(const Movie& movie);
// Kilobits per second as a float, or the integer 0 for a movie of no duration.
QVariant dataRate(const Movie& movie);
float loadProgress(const Movie* movie);
QString loadStateDescription(const Movie& movie);
bool isDRMProtected(const Movie& movie);
bool hasDVTrack(const Movie& movie);
const MovieTrack* firstVideoTrack(const Movie& movie);
const MovieTrack* firstAudioTrack(const Movie& movie);
bool isEditable(const Movie& movie);
bool isQTVR(const Movie& movie);       // never: no panorama movies here
bool isPlaying(const Movie& movie);    // its rate is not 0
bool isStreamedMovie(const Movie& movie);     // never: movies are files here
bool isProgressiveMovie(const Movie& movie);  // never: files are read whole
void setBalance(Movie& movie, double balance);
double balance(const Movie& movie);
void setBrightness(Movie& movie, double brightness); // logs "setBrightness %f"
double brightness(const Movie& movie);
void setContrast(Movie& movie, double contrast);     // logs "setContrast %f"
double contrast(const Movie& movie);
// A self-contained QuickTime movie with the movie's edits; false for an empty path.
bool flattenToFilePath(const Movie& movie, const QString& path, Error* error = nullptr);

// The QuickTime language code of a track's media (the "unspecified" code 0x7fff reads as 0).
int mediaLanguageCode(const MovieTrack& track);

} // namespace tavlora
