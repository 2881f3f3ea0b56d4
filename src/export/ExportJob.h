#pragma once
// What one export is, as both programs see it. The application builds an ExportJob from a queued
// ExportTask row, sends it to the export helper (or runs it on the ffmpeg road), receives progress
// reports while it runs, and gets an ExportOutcome back. These records are the only things that cross
// the link between the two programs; each has one encoder and one decoder over the archive codec.
//
// Nothing here knows the store or the model: the helper links this library without them.

#include "export/ExportError.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace tavlora {

// Keys of the job dictionary. A key whose value is empty (an empty string or data, an invalid URL) is
// absent from the encoded form, and an absent key decodes as empty.
inline const QString kJobExportTaskObjectURIKey = QStringLiteral("exportTaskObjectURI");
inline const QString kJobInfilePathKey = QStringLiteral("infilePath");
inline const QString kJobOutfilePathKey = QStringLiteral("outfilePath");
inline const QString kJobArtworkDataKey = QStringLiteral("artworkData");
inline const QString kJobMovieNaturalWidthKey = QStringLiteral("movieNaturalWidth");
inline const QString kJobMovieNaturalHeightKey = QStringLiteral("movieNaturalHeight");
inline const QString kJobCreateImageFileKey = QStringLiteral("createImageFile");
inline const QString kJobPublishPodcastKey = QStringLiteral("publishPodcast");
inline const QString kJobOptimizeForWebKey = QStringLiteral("optimizeForWeb");
inline const QString kJobPosterFrameTimeInSecondsKey = QStringLiteral("posterFrameTimeInSeconds");
inline const QString kJobAddToItunesKey = QStringLiteral("addToItunes");
inline const QString kJobUseSoftSubtitlesKey = QStringLiteral("useSoftSubtitles");
inline const QString kJobExporterSettingsAsDataKey = QStringLiteral("exporterSettingsAsData");
inline const QString kJobExporterSettingsTurboAsDataKey = QStringLiteral("exporterSettingsTurboAsData");
inline const QString kJobChaptersAsDataKey = QStringLiteral("chaptersAsData");
inline const QString kJobSubtitleTracksDataKey = QStringLiteral("subtitleTracksData");
inline const QString kJobMetadataAsDataKey = QStringLiteral("metadataAsData");
inline const QString kJobFfmpegArgumentsKey = QStringLiteral("ffmpegArguments");
// Result keys.
inline const QString kJobDidSucceedKey = QStringLiteral("didSucceed");
inline const QString kJobErrorDescriptionKey = QStringLiteral("errorDescription");
inline const QString kJobWarningsKey = QStringLiteral("warnings");

struct ExportJob {
    QUrl exportTaskObjectURI;
    QString infilePath;
    QString outfilePath; // in the scratch folder
    QByteArray artworkData;
    double movieNaturalWidth = 0.0;
    double movieNaturalHeight = 0.0;
    bool createImageFile = false;
    bool publishPodcast = false;
    bool optimizeForWeb = false;
    float posterFrameTimeInSeconds = 10.0f;
    bool addToItunes = false;
    bool useSoftSubtitles = false;
    // The archived payloads, as the ExportTask row holds them (see ExportPayloads.h). The last three
    // are empty when the item has no chapters, subtitle tracks or tags.
    QByteArray exporterSettingsAsData;
    QByteArray exporterSettingsTurboAsData;
    QByteArray chaptersAsData;
    QByteArray subtitleTracksData;
    QByteArray metadataAsData;
    QString ffmpegArguments; // empty: not an ffmpeg task

    // Filled in when the export ends.
    std::optional<bool> didSucceed; // unset counts as failed
    QString errorDescription;
    // What the export could not do although it succeeded (soft subtitles a container cannot carry...);
    // each goes into the log. Not sent over the link: the outcome carries them back.
    QStringList warnings;
    // When an ffmpeg export ended (local time): the name of its log file, and the time of its log entry.
    // Not sent over the link.
    QDateTime logDate;

    bool isFfmpegJob() const { return !ffmpegArguments.isEmpty(); }
    bool operator==(const ExportJob&) const = default;
};

// The job as one archived dictionary of the keys above, and back. Decoding refuses data that is not an
// archive of a dictionary, and a key whose value has the wrong type; unknown keys are ignored.
QByteArray encodeExportJob(const ExportJob& job);
Result<ExportJob> decodeExportJob(const QByteArray& data);

// What the helper answers when an export ends.
struct ExportOutcome {
    bool didSucceed = false;
    QString errorDescription;
    QStringList warnings; // see ExportJob::warnings
    bool operator==(const ExportOutcome&) const = default;
};
QByteArray encodeExportOutcome(const ExportOutcome& outcome);
Result<ExportOutcome> decodeExportOutcome(const QByteArray& data);

// One progress report of a running export. Phase 0 is the start, 1 progress, 2 the end; percent runs
// from 0.0 to 1.0; attributes are the export attribute dictionary (the exporter settings), which carry
// "exportTaskObjectURI" and tell a flattening from an export.
enum ExportPhase { kExportPhaseBegin = 0, kExportPhaseProgress = 1, kExportPhaseEnd = 2 };
struct ExportProgress {
    QString operation;
    int phase = kExportPhaseProgress;
    double percent = 0.0;
    QVariantMap attributes;
    bool operator==(const ExportProgress&) const = default;
};
QByteArray encodeExportProgress(const ExportProgress& progress);
// Refuses a report without a phase or percent, a phase outside 0..2 and a percent that is not a finite
// number.
Result<ExportProgress> decodeExportProgress(const QByteArray& data);

// A file made beside an export and delivered with it (the poster "jpg", the podcast picture "png"): the
// output path with its extension replaced, "movie.m4v" → "movie.jpg". Works on remote paths too.
QString exportSidePath(const QString& outfilePath, const QString& extension);

// The name under which the helper listens: the application's bundle identifier + "ExportHelperApp".
QString helperConnectionName();
// The helper's socket in the private runtime folder.
QString helperSocketPath(const QString& runtimeDir);

} // namespace tavlora
