#pragma once
// The last step of an export whose output is an MP4 file, shared by the ffmpeg road of the application
// and the export helper: the movie's soft subtitles become timed-text tracks, its chapters a chapter
// track, its tags and artwork iTunes-style tags, all written by our MP4 editor into the file's header
// room, then (when asked) the movie header is put first, and the file is marked as an iTunes video.
//
// Thread contract: postProcessMp4File() touches nothing but the file and the values it is given, so it
// runs on a worker thread; the caller gathers the values from the store beforehand.

#include "export/ExportJob.h"
#include "export/ExportPayloads.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavlora {

// The error of a failed update that gave no reason of its own.
inline const QString kCantUpdateExportedMovieMessage = QStringLiteral("Can't update exported movie?");
constexpr int kCantUpdateExportedMovieCode = 3; // in the "Tavlora" domain

struct Mp4PostProcessing {
    // Removes the tracks whose format is "3GPP Text" or "Text" before anything is added (ffmpeg copies a
    // source's text tracks along).
    bool removeTextTracks = false;
    // Each becomes a timed-text track, in list order: offset = the integer part of timeOffset x 1000 ms,
    // band height = 0.15 x the movie height, language name = the English name of the two-letter code.
    QList<SubtitleTrackPayload> subtitleTracks;
    QList<ChapterEntry> chapters; // none: no chapter track
    // The MetadataTagsDict. Without it no tags are written, and no artwork either.
    std::optional<QVariantMap> metadataTags;
    QByteArray artworkData; // an image in any format Qt reads; empty or unreadable: no artwork
    bool iTunesFriendlyTrackGroups = false;
    bool optimizeForWeb = false;
};

// The part of the post-processing that an export job decides alike on both roads: its chapters, its
// tags with the artwork, and whether the movie header goes first. A payload that cannot be read is left
// out and its error kept (each road decides what it means); the job's subtitles and what a road does
// besides are the caller's.
struct JobMp4PostProcessing {
    Mp4PostProcessing processing;
    std::optional<Error> unreadableChapters;
    std::optional<Error> unreadableTags;
};
JobMp4PostProcessing mp4PostProcessingForJob(const ExportJob& job);

enum class Mp4PostProcessResult {
    Written,   // the changes are in the file
    NotMp4,    // the file is not an ISO media file (Matroska, WebM, MP3...): left as it is
};

// Whether the file at path begins like an ISO base media file (a "ftyp" box, or a movie or media box
// first). Unreadable or missing files answer false.
bool looksLikeIsoMediaFile(const QString& path);

// Applies `processing` to the file at path. A file that looksLikeIsoMediaFile() but our editor cannot
// open or update is an error (the file is then left as it was); the error of an update that gave none is
// kCantUpdateExportedMovieMessage in the "Tavlora" domain. A failed optimize is an error too, though the
// file then already holds every change. After success the file's "user.mime_type" attribute says
// video/x-m4v where the file system keeps user attributes. Logs what it adds, as the export log expects.
Result<Mp4PostProcessResult> postProcessMp4File(const QString& path, const Mp4PostProcessing& processing);

} // namespace tavlora
