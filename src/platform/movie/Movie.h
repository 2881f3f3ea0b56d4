#pragma once
// A movie: a source file opened with FFmpeg's libraries plus the edits made to it in memory (tracks
// switched off or taken out, timed-text tracks added, chapters replaced). Writing the movie out (flatten,
// export) writes the edits too; the source file itself is never changed.
//
// Opening: movieWithFile() loads synchronously; movieWithFileAsync() returns at once in the loading state
// and finishes on a background thread. Every change of the load state is posted on the main thread as
// kMovieLoadStateDidChangeNotification with the movie as object and "loadState" in the user info.
//
// Threads: the const queries may run on several threads at once (frameImage() and metadataItems() read
// the file afresh on every call, the others read memory only); edits need the movie to themselves.

#include "platform/core/Error.h"
#include "platform/movie/MovieTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavlora {

using OSType = quint32;

constexpr OSType osType(const char (&s)[5])
{
    return (OSType(quint8(s[0])) << 24) | (OSType(quint8(s[1])) << 16) | (OSType(quint8(s[2])) << 8)
        | OSType(quint8(s[3]));
}

// Load states, in the order a movie passes through them; Error ends a load that failed.
enum class MovieLoadState : int {
    Error = -1,
    Loading = 1000,
    Loaded = 2000,
    Playable = 10000,
    PlaythroughOK = 20000,
    Complete = 100000,
};

inline const QString kMovieLoadStateDidChangeNotification = QStringLiteral("MovieLoadStateDidChangeNotification");
// The movie layer's own error domain (files FFmpeg cannot open or write).
inline const QString kMovieErrorDomain = QStringLiteral("MovieError");

enum MovieErrorCode {
    MovieErrorCannotOpen = 1,
    MovieErrorNoSuchTrack = 2,
    MovieErrorNotEditable = 3,
    MovieErrorBadTrack = 4,
    MovieErrorWriteFailed = 5,
    MovieErrorNoPicture = 6,
    MovieErrorUnsupported = 7,
    MovieErrorCancelled = 8,
    MovieErrorEndOfMovie = 9,
    MovieErrorDamaged = 10, // a written file that does not read to its end
};

// Media types of tracks, as four-character codes.
inline constexpr OSType kMediaTypeVideo = osType("vide");
inline constexpr OSType kMediaTypeSound = osType("soun");
inline constexpr OSType kMediaTypeText = osType("text");
inline constexpr OSType kMediaTypeSubtitle = osType("sbtl");
inline constexpr OSType kMediaTypeClosedCaption = osType("clcp");
inline constexpr OSType kMediaTypeTimeCode = osType("tmcd");

struct MovieTrack {
    int trackID = 0;          // the file's track ID (1-based), unique in the movie
    int streamIndex = -1;     // the FFmpeg stream, -1 for a track added in memory
    OSType mediaType = 0;     // 'vide', 'soun', 'text', 'sbtl', 'clcp', 'tmcd', ...
    OSType dataFormat = 0;    // the sample description's format code ('avc1', 'mp4a', 'tx3g', 'SRT '...); 0 unknown
    QString codecName;        // the codec's readable type name ("H.264", "AAC"); empty when unknown
    QString displayName;      // "Video Track", "Sound Track", ... or the track's own name
    QString formatSummary;    // one readable line, e.g. "H.264, 640 x 360" or "AAC, Stereo, 44.100 kHz"
    QString soundDescription; // sound tracks: the readable description of the sound format
    QString language;         // ISO 639-2 code of the media language, "und" when unknown
    int macLanguageCode = -1; // the file's classic Macintosh language code where it stores one
    bool enabled = true;
    bool isChapterTrack = false;
    bool isProtected = false; // encrypted samples
    QSizeF dimensions;        // display size (picture tracks), zero for sound
    int rotation = 0;         // picture tracks: the clockwise turn (0, 90, 180, 270) that shows the picture upright
    int layer = 0;            // drawing order; lower is in front
    qint32 matrixTy = 0;      // vertical translation of the track matrix, 16.16 fixed point
    qint64 mediaDuration = 0; // in mediaTimeScale units
    qint32 mediaTimeScale = 0;
    qint64 sampleCount = 0;
    int sampleRate = 0;       // sound
    int channels = 0;         // sound
};

// A timed-text track made in memory: its sample description and samples, back to back from time zero.
struct AddedTextTrack {
    OSType mediaType = kMediaTypeSubtitle;
    OSType dataFormat = osType("tx3g");
    // The sample description after its 16-byte entry header (display flags onwards), in file byte order.
    QByteArray sampleDescription;
    struct Sample {
        qint64 duration = 0; // in timeScale units, > 0
        QByteArray data;     // the sample bytes as stored in the file
    };
    std::vector<Sample> samples;
    qint32 timeScale = 1000;
    QString language = QStringLiteral("und"); // ISO 639-2, used when quickTimeLanguage is not a Macintosh code
    int quickTimeLanguage = -1;                // a QuickTime (Macintosh) language code, or -1
    QSizeF dimensions;
    int layer = 0;
    qint32 matrixTy = 0; // 16.16
    bool enabled = true;
    QString name;

    qint64 totalDuration() const
    {
        qint64 t = 0;
        for (const auto& s : samples)
            t += s.duration;
        return t;
    }
};

// A picture track of another movie file laid over this movie's picture: the rendered band of burned-in
// subtitles. Its pictures carry transparency; its place on the picture is its own track placement.
struct OverlayTrack {
    QString path;             // the movie file that holds the pictures
    int streamIndex = -1;     // its picture stream in that file
    QSize size;               // the pictures' size, in the movie's natural coordinates
    qint32 matrixTy = 0;      // distance of the pictures' top edge from the picture's top, 16.16
    MovieTime duration;       // the overlay's own length
    // Where the overlay's time zero falls on the movie's timeline: later when positive; when negative its
    // first part is cut. Moving the rendered subtitles a little in time changes only this.
    MovieTime start;
};

struct MovieChapter {
    QString name;
    MovieTime start;
};

// One metadata item as stored in the file: its storage format ('mdta', 'udta' or 'itms'), its key
// (reverse-DNS text for 'mdta', the four characters of the code for the others), the well-known data
// type of its value, and the value's bytes.
struct MetadataItem {
    OSType storageFormat = 0;
    QString key;
    quint32 dataType = 0;
    QByteArray value;
};

// One sample of a source track as the file stores it, timed in the track's media time scale.
struct TrackSample {
    qint64 time = 0;     // presentation time
    qint64 duration = 0; // 0 when the file gives none
    QByteArray data;
};

class Movie : public std::enable_shared_from_this<Movie> {
public:
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Opens and loads a file; null with an error when FFmpeg cannot read it.
    static std::shared_ptr<Movie> movieWithFile(const QString& path, Error* error = nullptr);
    // Returns at once in the Loading state (null with an error only for a path that does not exist);
    // the load finishes on a background thread and its outcome arrives as load-state notifications on
    // the main thread: Loaded then Complete, or Error.
    static std::shared_ptr<Movie> movieWithFileAsync(const QString& path, Error* error = nullptr);

    QString fileName() const { return m_path; }
    MovieLoadState loadState() const { return m_state; }
    Error loadError() const { return m_loadError; }
    // Share of the movie that is loaded, 0 to 1.
    float loadProgress() const;

    MovieTime duration() const { return m_duration; }
    qint32 timeScale() const { return m_duration.scale; }
    MovieTime currentTime() const { return m_currentTime; }
    void setCurrentTime(MovieTime t) { m_currentTime = t; }
    MovieTime posterTime() const { return m_posterTime; }
    void setPosterTime(MovieTime t) { m_posterTime = t; }
    // The size the picture is shown at (first enabled picture track, turned upright); 0 x 0 without a picture.
    QSizeF naturalSize() const;
    qint64 dataSize() const { return m_dataSize; }
    QString displayName() const; // the file's name, as the movie's title in lists
    QString copyright() const { return m_copyright; }
    QDateTime creationTime() const { return m_created; }
    QDateTime modificationTime() const { return m_modified; }
    QString containerName() const { return m_container; } // FFmpeg's demuxer name
    bool isIsoFile() const { return m_isIso; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool e) { m_editable = e; }

    // Playback settings a player applies: rate (0 stopped, 1 normal), sound balance (-1 left to 1 right),
    // picture brightness and contrast (0 unchanged).
    double rate() const { return m_rate; }
    void setRate(double r) { m_rate = r; }
    float balance() const { return m_balance; }
    void setBalance(float b) { m_balance = b; }
    float brightness() const { return m_brightness; }
    void setBrightness(float b) { m_brightness = b; }
    float contrast() const { return m_contrast; }
    void setContrast(float c) { m_contrast = c; }

    // Tracks in file order, added tracks last. Removed tracks are gone from the list.
    const std::vector<MovieTrack>& tracks() const { return m_tracks; }
    const MovieTrack* trackWithID(int trackID) const;
    const MovieTrack* firstTrackOfType(OSType mediaType) const;

    // Edits; none of them touches the source file.
    bool setTrackEnabled(int trackID, bool enabled, Error* error = nullptr);
    bool removeTrack(int trackID, Error* error = nullptr);
    // Gives a track the name lists show for it; false when the movie has no such track.
    bool setTrackName(int trackID, const QString& name);
    // Adds a timed-text track; answers its new track ID, or 0 with an error.
    int addTextTrack(AddedTextTrack track, Error* error = nullptr);
    const AddedTextTrack* addedTextTrack(int trackID) const;
    AddedTextTrack* mutableAddedTextTrack(int trackID);

    // Lays the first picture track of the movie file at `path` over this movie's picture, from time zero,
    // in front of every other track (layer -1), at that track's own placement. Exports composite it into
    // the picture they encode; flattening writes it as a picture track of its own. The file must stay
    // until the movie is written. Answers the new track's ID, or 0 with an error for a file without a
    // readable picture track. removeTrack() takes it away again.
    int addOverlayTrack(const QString& path, Error* error = nullptr);
    const OverlayTrack* overlayTrack(int trackID) const;
    OverlayTrack* mutableOverlayTrack(int trackID)
    {
        ++m_editCount;
        return const_cast<OverlayTrack*>(std::as_const(*this).overlayTrack(trackID));
    }
    // The overlays in the order they were added.
    std::vector<const OverlayTrack*> overlayTracks() const;

    std::vector<MovieChapter> chapters() const { return m_chapters; }
    bool hasChapters() const { return !m_chapters.empty(); }
    void setChapters(std::vector<MovieChapter> chapters);
    void removeChapters() { setChapters({}); }
    bool chaptersEdited() const { return m_chaptersEdited; }

    // Goes up with every edit of the tracks or chapters, and when a load brings the tracks in. Handing
    // out a track for editing (the mutable accessors) counts as an edit. Track IDs are reused after a
    // removal, so this, not the track list, tells a reader that what it copied is out of date.
    quint64 editCount() const { return m_editCount; }

    // The picture at a time, scaled to exactly `size` (the caller keeps the aspect). Reads and decodes
    // from the file; an error when there is no picture track or nothing can be decoded.
    Result<QImage> frameImage(MovieTime time, QSize size) const;

    // The samples of a track of the file, in presentation order, read afresh from the file. Meant for
    // small tracks (text, subtitles): the samples of one track may total at most maxBytes, beyond which
    // the read fails. An error for a track added in memory, one that was removed, or an unreadable file.
    Result<std::vector<TrackSample>> trackSamples(int trackID, qint64 maxBytes = 64 << 20) const;

    // The metadata items of the file per storage format (ISO files; other files have none).
    Result<std::vector<MetadataItem>> metadataItems() const;

    // Writes a self-contained QuickTime movie with the edits: the kept tracks copied sample for sample,
    // added text tracks, the chapter list. The target is replaced only when the write succeeds.
    // progress (0..1) may be null; returning false from it cancels.
    bool flattenToFile(const QString& path, Error* error = nullptr,
                       const std::function<bool(double)>& progress = {}) const;

    // Source streams the writer copies, in order (tracks not removed; chapter tracks excluded).
    std::vector<int> keptStreamIndexes() const;

private:
    struct Info;
    Movie() = default;
    void adopt(Info&& info);
    void setLoadState(MovieLoadState s, bool post);
    int nextTrackID() const; // above every track ID in the movie
    static Result<Info> load(const QString& path);

    QString m_path;
    MovieLoadState m_state = MovieLoadState::Loading;
    Error m_loadError;
    MovieTime m_duration;
    MovieTime m_currentTime;
    MovieTime m_posterTime;
    qint64 m_dataSize = 0;
    QString m_copyright;
    QDateTime m_created;
    QDateTime m_modified;
    QString m_container;
    bool m_isIso = false;
    bool m_editable = false;
    double m_rate = 0;
    float m_balance = 0, m_brightness = 0, m_contrast = 0;
    std::vector<MovieTrack> m_tracks;
    std::vector<std::pair<int, AddedTextTrack>> m_added; // by track ID
    std::vector<std::pair<int, OverlayTrack>> m_overlays; // by track ID
    std::vector<MovieChapter> m_chapters;
    bool m_chaptersEdited = false;
    quint64 m_editCount = 0;
    QVariantMap m_formatTags; // the container's flat tags, copied into written files
    friend class MovieWriter;
};

using MoviePtr = std::shared_ptr<Movie>;

QString osTypeToString(OSType code);
// "Video Track", "Sound Track", ... : the name a track of a media type has when it has none of its own.
QString defaultTrackName(OSType mediaType);
OSType osTypeFromString(const QString& s);

} // namespace tavlora
