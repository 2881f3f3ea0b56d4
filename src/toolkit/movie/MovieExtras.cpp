/*
 * Helpers that act on a Movie and its tracks. They size and grab a frame, remove or disable
 * subtitle and text tracks chosen by media type, data format, display name or format summary, and
 * move a preview subtitle track by a tenth of a second. They also read durations, frame rate, data
 * rate, format texts and load state. Each is a free function over the movie it is given; the two
 * generic filters gather track IDs before changing the movie, and those taking a pointer give 0
 * for a null movie.
 */
#include "toolkit/movie/MovieExtras.h"

#include "toolkit/LanguageTable.h"
#include "toolkit/movie/MovieSubtitleTrack.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavlora {

QSize fittedFrameSize(QSizeF natural, QSizeF bound)
{
    const float w = float(natural.width()), h = float(natural.height());
    const float bw = float(bound.width()), bh = float(bound.height());
    // A movie without a picture has no aspect to keep: it gets the bound itself.
    if (!(w > 0) || !(h > 0))
        return QSize(std::max(1, int(std::ceil(bw))), std::max(1, int(std::ceil(bh))));
    // Takes the smaller scale so both sides fit: 1920 x 1080 in a 320 x 240 bound gives s = 1/6
    // and 320 x 180. Sides are rounded up and kept at least 1.
    const float s = std::min(bw / w, bh / h);
    return QSize(std::max(1, int(std::ceil(w * s))), std::max(1, int(std::ceil(h * s))));
}

QImage frameImageAtTime(const Movie& movie, MovieTime time, QSizeF bound, bool honorPosterFrame)
{
    const QSize size = fittedFrameSize(movie.naturalSize(), bound);
    const MovieTime poster = movie.posterTime();
    // A non-zero poster time wins when asked for, and a zero time falls back to it. The requested
    // frame is tried first, then the frame at zero, and a black image of the fitted size is used
    // when neither works or the movie has no picture.
    if (honorPosterFrame && !poster.isZero())
        time = poster;
    if (time.isZero())
        time = poster;
    if (!movie.naturalSize().isEmpty()) {
        auto first = movie.frameImage(time, size);
        if (first.ok())
            return first.value();
        auto second = movie.frameImage(MovieTime::zero(), size);
        if (second.ok())
            return second.value();
    }
    QImage black(size, QImage::Format_RGB32);
    black.fill(Qt::black);
    return black;
}

namespace {

template <class Pred>
void disposeTracks(Movie& movie, Pred pred)
{
    // IDs are collected while iterating and removed afterwards, so the loop over tracks() ends
    // before the track list changes.
    std::vector<int> ids;
    for (const MovieTrack& t : movie.tracks())
        if (pred(t))
            ids.push_back(t.trackID);
    for (int id : ids)
        movie.removeTrack(id);
}

template <class Pred>
void disableTracks(Movie& movie, Pred pred)
{
    std::vector<int> ids;
    for (const MovieTrack& t : movie.tracks())
        if (pred(t))
            ids.push_back(t.trackID);
    for (int id : ids)
        movie.setTrackEnabled(id, false);
}

bool isTextSubtitleVideo(const MovieTrack& t, bool alsoSsa)
{
    return t.mediaType == kMediaTypeVideo
        && (t.formatSummary.startsWith(QLatin1String("Text Subtitle"))
            || (alsoSsa && t.formatSummary.startsWith(QLatin1String("SSA Text Subtitle"))));
}

} // namespace

void removeSubtitleTracks(Movie& movie)
{
    disposeTracks(movie, [](const MovieTrack& t) {
        return t.mediaType == kMediaTypeSubtitle || t.displayName == kSubtitleTrackName
            || t.displayName == kSubtitleTrackRawName;
    });
}

void removePerianSubtitleTracks(Movie& movie)
{
    // Works on a copy of the track list. A track matching both tests is first disabled and then
    // removed, and a data format of 0 also disables a track.
    const std::vector<MovieTrack> tracks = movie.tracks();
    for (const MovieTrack& t : tracks) {
        const OSType f = t.dataFormat;
        if (f == 0 || f == osType("SRT ") || f == osType("SSA ") || f == osType("c608"))
            movie.setTrackEnabled(t.trackID, false);
        if (isTextSubtitleVideo(t, false))
            movie.removeTrack(t.trackID);
    }
}

void removePerianSubtitleTracksForFullyLoadedMovie(Movie& movie)
{
    disableTracks(movie, [](const MovieTrack& t) { return isTextSubtitleVideo(t, true); });
}

void removeUnwantedTextTracks(Movie& movie)
{
    disposeTracks(movie, [](const MovieTrack& t) {
        for (OSType f : {osType("ASS "), osType("SRT "), osType("SSA "), osType("c608"), osType("text"), osType("tx3g")})
            if (t.dataFormat == f)
                return true;
        return false;
    });
}

void removeSbtlTracks(Movie& movie)
{
    disposeTracks(movie, [](const MovieTrack& t) { return t.mediaType == kMediaTypeSubtitle; });
}

bool nudgePreviewSubtitleTrack(Movie& movie, int direction)
{
    if (movie.tracks().empty())
        return false;
    const MovieTrack& last = movie.tracks().back();
    if (last.mediaType != kMediaTypeSubtitle && last.displayName != kSubtitleTrackName)
        return false;
    const int id = last.trackID;
    const qint32 scale = movie.timeScale();
    // One tenth of a second in the movie's scale, truncated: a scale of 600 gives 60. A scale
    // below 10 gives 0 and nothing moves.
    const qint64 step = scale > 0 ? qint64(scale / 10.0) : 0;
    if (step <= 0)
        return false;
    const MovieTime movieLength = movie.duration();

    if (const AddedTextTrack* text = movie.addedTextTrack(id)) {
        // The step is rescaled to the text track's own scale: 60/600 becomes 100 in a track scaled
        // by 1000.
        const qint64 trackStep = text->timeScale > 0 ? MovieTime{step, scale}.rescaled(text->timeScale).value : 0;
        if (trackStep <= 0)
            return false;
        // Whatever reaches past the old end is cut, so the preview keeps its length.
        const qint64 end = std::max(text->totalDuration(), movieLength.rescaled(text->timeScale).value);
        movie.setEditable(true);
        shiftSubtitleSamples(movie.mutableAddedTextTrack(id)->samples, direction < 0 ? -trackStep : trackStep, end);
        return true;
    }
    if (movie.overlayTrack(id)) {
        OverlayTrack& overlay = *movie.mutableOverlayTrack(id);
        movie.setEditable(true);
        const MovieTime start = overlay.start.scale > 0 ? overlay.start.rescaled(scale) : MovieTime{0, scale};
        const MovieTime length = overlay.duration.scale > 0 ? overlay.duration.rescaled(scale) : MovieTime{0, scale};
        // The end is the later of the overlay's end and the movie's length. With scale 600, start
        // 0, length 6000 and a 6000-long movie, moving forward gives start 60 and shortens the
        // duration to 5940.
        const qint64 end = std::max(start.value + length.value, movieLength.rescaled(scale).value);
        const MovieTime moved{start.value + (direction < 0 ? -step : step), scale};
        overlay.start = moved;
        if (moved.value + length.value > end)
            overlay.duration = MovieTime{std::max<qint64>(0, end - moved.value), scale};
        return true;
    }
    return false; // a subtitle track of the file itself: its samples are not ours to move
}

double durationInSeconds(const Movie* movie)
{
    return movie ? movie->duration().seconds() : 0.0;
}

double currentTimeInSeconds(const Movie* movie)
{
    return movie ? movie->currentTime().seconds() : 0.0;
}

QString formatSummary(const Movie& movie)
{
    QString s;
    int k = 0;
    // The first track's summary is followed by a line feed, the second's is not, and "..." marks a
    // third track. An empty summary adds nothing, not even its line feed.
    for (const MovieTrack& t : movie.tracks()) {
        if (k == 0 || k == 1) {
            if (!t.formatSummary.isEmpty()) {
                s += t.formatSummary;
                if (k == 0)
                    s += QLatin1Char('\n');
            }
        } else if (k == 2) {
            s += QLatin1String("...");
        }
        ++k;
    }
    return s;
}

QString format(const Movie& movie)
{
    QString s;
    auto addLine = [&s](const QString& line) {
        if (!s.isEmpty() && !s.endsWith(QLatin1Char('\n')))
            s += QLatin1Char('\n');
        s += line;
    };
    for (const MovieTrack& t : movie.tracks()) {
        if (t.mediaType == kMediaTypeVideo) {
            QString name = t.codecName;
            if (name.isEmpty())
                continue;
            // " (libavcodec)" is 13 characters long, so chop leaves the bare codec name.
            if (name.endsWith(QLatin1String(" (libavcodec)")))
                name.chop(13);
            addLine(QStringLiteral("%1, %2 x %3").arg(name).arg(int(t.dimensions.width())).arg(int(t.dimensions.height())));
        } else if (t.mediaType == kMediaTypeSound) {
            if (!t.soundDescription.isEmpty())
                addLine(t.soundDescription);
        }
    }
    return s;
}

namespace {
std::optional<double> longestEnabledTrackSeconds(const Movie& movie, OSType mediaType)
{
    std::optional<double> longest;
    for (const MovieTrack& t : movie.tracks())
        if (t.mediaType == mediaType && t.enabled && !t.isChapterTrack && t.mediaDuration > 0 && t.mediaTimeScale > 0)
            longest = std::max(longest.value_or(0.0), double(t.mediaDuration) / double(t.mediaTimeScale));
    return longest;
}
} // namespace

std::optional<double> soundSeconds(const Movie& movie)
{
    return longestEnabledTrackSeconds(movie, kMediaTypeSound);
}

std::optional<double> pictureSeconds(const Movie& movie)
{
    return longestEnabledTrackSeconds(movie, kMediaTypeVideo);
}

float fps(const Movie& movie)
{
    const MovieTrack* v = nullptr;
    for (const MovieTrack& t : movie.tracks()) {
        if (t.mediaType == kMediaTypeVideo && !t.isChapterTrack) {
            v = &t;
            break;
        }
    }
    if (!v || v->sampleCount <= 0 || v->mediaDuration <= 0 || v->mediaTimeScale <= 0)
        return 0.0f;
    // Uses the first non-chapter video track only. 300 samples over 300300 units at 30000 give
    // about 29.97. The rate is rounded to a 16.16 fixed-point value before it becomes a float.
    const double rate = double(v->mediaTimeScale) * double(v->sampleCount) / double(v->mediaDuration);
    const qint32 fixed = qint32(std::lround(rate * 65536.0));
    return float(fixed) / 65536.0f;
}

int frames(const Movie& movie)
{
    const MovieTime d = movie.duration();
    if (d.scale <= 0)
        return 0;
    const float seconds = float(d.value) / float(d.scale);
    // The result is truncated: 10 s at 25 fps gives 250 frames.
    return int(seconds * fps(movie));
}

QVariant dataRate(const Movie& movie)
{
    const qint64 bytes = movie.dataSize();
    const MovieTime d = movie.duration();
    const float seconds = d.scale > 0 ? float(d.value) / float(d.scale) : 0.0f;
    if (seconds == 0.0f)
        return QVariant(0);
    // Kilobits per second: 1,000,000 bytes over 8 s gives 1000. A movie without a duration gives
    // the int 0 instead of a float.
    return QVariant(float(bytes) / seconds * 8.0f / 1000.0f);
}

float loadProgress(const Movie* movie)
{
    return movie ? movie->loadProgress() : 0.0f;
}

QString loadStateDescription(const Movie& movie)
{
    // Only these five values have names; any other value, negative ones included, reads "error".
    switch (int(movie.loadState())) {
    case 1000: return QStringLiteral("loading");
    case 2000: return QStringLiteral("loaded");
    case 10000: return QStringLiteral("playable");
    case 20000: return QStringLiteral("playthrough ok");
    case 100000: return QStringLiteral("complete");
    default: return QStringLiteral("error");
    }
}

bool isDRMProtected(const Movie& movie)
{
    return std::any_of(movie.tracks().begin(), movie.tracks().end(), [](const MovieTrack& t) { return t.isProtected; });
}

bool hasDVTrack(const Movie& movie)
{
    return std::any_of(movie.tracks().begin(), movie.tracks().end(), [](const MovieTrack& t) {
        return t.mediaType == kMediaTypeVideo && t.codecName.startsWith(QLatin1String("DV"));
    });
}

const MovieTrack* firstVideoTrack(const Movie& movie)
{
    return movie.firstTrackOfType(kMediaTypeVideo);
}

const MovieTrack* firstAudioTrack(const Movie& movie)
{
    return movie.firstTrackOfType(kMediaTypeSound);
}

bool isEditable(const Movie& movie)
{
    return movie.isEditable();
}

bool isQTVR(const Movie&)
{
    return false;
}

bool isPlaying(const Movie& movie)
{
    return movie.rate() != 0.0;
}

bool isStreamedMovie(const Movie&)
{
    return false;
}

bool isProgressiveMovie(const Movie&)
{
    return false;
}

void setBalance(Movie& movie, double balance)
{
    movie.setBalance(float(balance));
}

double balance(const Movie& movie)
{
    return movie.balance();
}

void setBrightness(Movie& movie, double brightness)
{
    qInfo().noquote() << QString::asprintf("setBrightness %f", brightness);
    movie.setBrightness(float(brightness));
}

double brightness(const Movie& movie)
{
    return movie.brightness();
}

void setContrast(Movie& movie, double contrast)
{
    qInfo().noquote() << QString::asprintf("setContrast %f", contrast);
    movie.setContrast(float(contrast));
}

double contrast(const Movie& movie)
{
    return movie.contrast();
}

bool flattenToFilePath(const Movie& movie, const QString& path, Error* error)
{
    // An empty path is reported through setError without asking the movie to write.
    if (path.isEmpty())
        return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, QStringLiteral("No file to write to.")});
    return movie.flattenToFile(path, error);
}

int mediaLanguageCode(const MovieTrack& track)
{
    // A stored code of 0 or more wins; otherwise the ISO 639-2 table is asked. 0x7fff and negative
    // results both become 0.
    int code = track.macLanguageCode >= 0 ? track.macLanguageCode : languageForIso6392Code(track.language).qtLang;
    if (code == 0x7fff || code < 0)
        code = 0;
    return code;
}

} // namespace tavlora
