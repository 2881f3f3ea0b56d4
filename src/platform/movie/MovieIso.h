#pragma once
// What the movie layer reads straight from the boxes of an ISO base media file (MOV, MP4, M4V), where
// FFmpeg's demuxer does not pass it on: movie and track headers, handler types, chapter references and
// metadata items with their storage format and data type. Also the small in-place patch of track headers
// that the writer applies after FFmpeg has written a file.

#include "platform/core/Error.h"
#include "platform/movie/Movie.h"

#include <map>
#include <optional>
#include <set>

namespace tavlora::movieiso {

struct TrackFacts {
    int trackID = 0;
    quint32 flags = 0;       // tkhd flags; bit 0 is "enabled"
    int layer = 0;
    qint32 matrixTy = 0;     // 16.16
    double width = 0, height = 0;
    OSType handlerType = 0;  // 'vide', 'soun', 'sbtl', 'text', ...
    qint32 mediaTimeScale = 0;
    qint64 mediaDuration = 0;
    QString name;              // the track's own name (user data 'name'), empty when none
    quint16 mediaLanguage = 0; // mdhd: a Macintosh language code below 0x400, else three packed letters
};

struct IsoFacts {
    qint32 timeScale = 0;
    qint64 duration = 0;
    qint64 posterTime = 0;
    std::map<int, TrackFacts> tracks; // by track ID
    std::set<int> chapterTrackIDs;    // referenced by a 'chap' track reference
};

// Null when the file is not an ISO file with a movie box.
std::optional<IsoFacts> readIsoFacts(const QString& path);

// Every metadata item of the three storage formats, in storage order 'mdta', 'udta', 'itms'.
Result<std::vector<MetadataItem>> readMetadataItems(const QString& path);

struct TrackHeaderPatch {
    int trackID = 0;
    std::optional<bool> enabled;
    std::optional<int> layer;
    std::optional<qint32> matrixTy;
    std::optional<quint16> mediaLanguage; // mdhd language field
};

// Sets the movie header's poster time (given in any scale; stored in the header's own).
bool patchPosterTime(const QString& path, MovieTime poster, Error* error);

// The mdhd language field for a QuickTime language code (below 0x400) or else an ISO 639-2 code.
quint16 mediaLanguageField(int quickTimeCode, const QString& iso6392);

// Rewrites fields of track headers in place (same sizes, no box moves).
bool patchTrackHeaders(const QString& path, const std::vector<TrackHeaderPatch>& patches, Error* error);

} // namespace tavlora::movieiso
