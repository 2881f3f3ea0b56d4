/*
 * Encodes and decodes the three records that pass between the application and the export helper:
 * the job, the outcome and a progress report, each as one archived dictionary. It also derives the
 * helper's connection name, its socket path and the paths of side files. Each encoder fills a
 * QVariantMap, leaving out empty strings, empty data and invalid URLs, and hands it to the archive
 * codec. Each decoder unarchives a dictionary and reads every field through one FieldReader, then
 * checks the reader once at the end, so it returns either the whole record or an error.
 */
#include "export/ExportJob.h"

#include "export/RecordFields.h"
#include "platform/archive/Archive.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"

#include <QDir>

namespace tavlora {

using recordfields::FieldReader;

namespace {

// The record names handed to the unarchiver and to FieldReader; kProgress also opens the phase
// range message below.
const QString kJob = QStringLiteral("export job");
const QString kOutcome = QStringLiteral("export outcome");
const QString kProgress = QStringLiteral("export progress report");

// Keys of the progress dictionary, kept in this file because only the progress encoder and decoder
// use them.
const QString kProgressOperationKey = QStringLiteral("operation");
const QString kProgressPhaseKey = QStringLiteral("phase");
const QString kProgressPercentKey = QStringLiteral("percent");
const QString kProgressAttributesKey = QStringLiteral("attributes");

// Leaves the key out when the value is empty, so an empty string or empty data never appears in
// the encoded dictionary.
void putUnlessEmpty(QVariantMap& m, const QString& key, const QString& v)
{
    if (!v.isEmpty())
        m.insert(key, v);
}

void putUnlessEmpty(QVariantMap& m, const QString& key, const QByteArray& v)
{
    if (!v.isEmpty())
        m.insert(key, v);
}

} // namespace

QByteArray encodeExportJob(const ExportJob& job)
{
    QVariantMap m;
    // An invalid URL would not survive the codec's strict reading, so it goes as no URL at all.
    if (job.exportTaskObjectURI.isValid() && !job.exportTaskObjectURI.isEmpty())
        m.insert(kJobExportTaskObjectURIKey, job.exportTaskObjectURI);
    putUnlessEmpty(m, kJobInfilePathKey, job.infilePath);
    putUnlessEmpty(m, kJobOutfilePathKey, job.outfilePath);
    putUnlessEmpty(m, kJobArtworkDataKey, job.artworkData);
    // Numbers and flags are always written, even at their defaults.
    m.insert(kJobMovieNaturalWidthKey, job.movieNaturalWidth);
    m.insert(kJobMovieNaturalHeightKey, job.movieNaturalHeight);
    m.insert(kJobCreateImageFileKey, job.createImageFile);
    m.insert(kJobPublishPodcastKey, job.publishPodcast);
    m.insert(kJobOptimizeForWebKey, job.optimizeForWeb);
    // Keeps the poster time as a float variant, the field's own width, rather than widening it.
    m.insert(kJobPosterFrameTimeInSecondsKey, QVariant::fromValue<float>(job.posterFrameTimeInSeconds));
    m.insert(kJobAddToItunesKey, job.addToItunes);
    m.insert(kJobUseSoftSubtitlesKey, job.useSoftSubtitles);
    putUnlessEmpty(m, kJobExporterSettingsAsDataKey, job.exporterSettingsAsData);
    putUnlessEmpty(m, kJobExporterSettingsTurboAsDataKey, job.exporterSettingsTurboAsData);
    putUnlessEmpty(m, kJobChaptersAsDataKey, job.chaptersAsData);
    putUnlessEmpty(m, kJobSubtitleTracksDataKey, job.subtitleTracksData);
    putUnlessEmpty(m, kJobMetadataAsDataKey, job.metadataAsData);
    putUnlessEmpty(m, kJobFfmpegArgumentsKey, job.ffmpegArguments);
    // Written only when set, so the key's absence marks a job that has no result yet.
    if (job.didSucceed)
        m.insert(kJobDidSucceedKey, *job.didSucceed);
    putUnlessEmpty(m, kJobErrorDescriptionKey, job.errorDescription);
    // warnings and logDate are never written, so a decoded job has them empty and compares equal
    // to its source only when those two were empty.
    return archive::archivedData(m);
}

Result<ExportJob> decodeExportJob(const QByteArray& data)
{
    // Stops at once if the bytes are not an archive of a dictionary, passing the unarchiver's
    // error on unchanged.
    const Result<QVariantMap> map = recordfields::unarchiveDictionary(data, kJob);
    if (!map)
        return map.error();

    ExportJob job;
    // Every read is issued in turn, and the reader's state is checked once, after the last one.
    FieldReader f(*map, kJob);
    f.url(kJobExportTaskObjectURIKey, job.exportTaskObjectURI);
    f.text(kJobInfilePathKey, job.infilePath);
    f.text(kJobOutfilePathKey, job.outfilePath);
    f.data(kJobArtworkDataKey, job.artworkData);
    f.number(kJobMovieNaturalWidthKey, job.movieNaturalWidth);
    f.number(kJobMovieNaturalHeightKey, job.movieNaturalHeight);
    f.flag(kJobCreateImageFileKey, job.createImageFile);
    f.flag(kJobPublishPodcastKey, job.publishPodcast);
    f.flag(kJobOptimizeForWebKey, job.optimizeForWeb);
    f.number(kJobPosterFrameTimeInSecondsKey, job.posterFrameTimeInSeconds);
    f.flag(kJobAddToItunesKey, job.addToItunes);
    f.flag(kJobUseSoftSubtitlesKey, job.useSoftSubtitles);
    f.data(kJobExporterSettingsAsDataKey, job.exporterSettingsAsData);
    f.data(kJobExporterSettingsTurboAsDataKey, job.exporterSettingsTurboAsData);
    f.data(kJobChaptersAsDataKey, job.chaptersAsData);
    f.data(kJobSubtitleTracksDataKey, job.subtitleTracksData);
    f.data(kJobMetadataAsDataKey, job.metadataAsData);
    f.text(kJobFfmpegArgumentsKey, job.ffmpegArguments);
    f.flag(kJobDidSucceedKey, job.didSucceed);
    f.text(kJobErrorDescriptionKey, job.errorDescription);
    if (!f.ok())
        return f.error();
    return job;
}

QByteArray encodeExportOutcome(const ExportOutcome& outcome)
{
    QVariantMap m;
    m.insert(kJobDidSucceedKey, outcome.didSucceed);
    putUnlessEmpty(m, kJobErrorDescriptionKey, outcome.errorDescription);
    if (!outcome.warnings.isEmpty())
        m.insert(kJobWarningsKey, QVariant(outcome.warnings).toList());
    return archive::archivedData(m);
}

Result<ExportOutcome> decodeExportOutcome(const QByteArray& data)
{
    const Result<QVariantMap> map = recordfields::unarchiveDictionary(data, kOutcome);
    if (!map)
        return map.error();

    ExportOutcome outcome; // no answer counts as a failure
    FieldReader f(*map, kOutcome);
    f.flag(kJobDidSucceedKey, outcome.didSucceed);
    f.text(kJobErrorDescriptionKey, outcome.errorDescription);
    // Warnings arrive as a generic list. The first element that is not a string fails the reader
    // and ends the loop, so an outcome with a partial list is never returned.
    QVariantList warnings;
    f.list(kJobWarningsKey, warnings);
    for (const QVariant& w : warnings) {
        if (w.typeId() != QMetaType::QString) {
            f.fail(QStringLiteral("a warning of the export outcome is not a string"));
            break;
        }
        outcome.warnings << w.toString();
    }
    if (!f.ok())
        return f.error();
    return outcome;
}

QByteArray encodeExportProgress(const ExportProgress& progress)
{
    QVariantMap m;
    putUnlessEmpty(m, kProgressOperationKey, progress.operation);
    // Sent as a 32-bit integer.
    m.insert(kProgressPhaseKey, qint32(progress.phase));
    m.insert(kProgressPercentKey, progress.percent);
    if (!progress.attributes.isEmpty())
        m.insert(kProgressAttributesKey, progress.attributes);
    return archive::archivedData(m);
}

Result<ExportProgress> decodeExportProgress(const QByteArray& data)
{
    const Result<QVariantMap> map = recordfields::unarchiveDictionary(data, kProgress);
    if (!map)
        return map.error();

    ExportProgress progress;
    FieldReader f(*map, kProgress);
    // A report without its phase or percent cannot be shown, so both are required.
    f.require(kProgressPhaseKey);
    f.require(kProgressPercentKey);
    f.text(kProgressOperationKey, progress.operation);
    f.integer(kProgressPhaseKey, progress.phase);
    f.number(kProgressPercentKey, progress.percent);
    f.dictionary(kProgressAttributesKey, progress.attributes);
    // The range check runs only when the reads succeeded, so a missing or mistyped phase keeps its
    // own error. A phase of 3 fails with: The export progress report's "phase" is 3, not one of 0,
    // 1 and 2.
    if (f.ok() && (progress.phase < kExportPhaseBegin || progress.phase > kExportPhaseEnd))
        f.fail(QStringLiteral("The %1's \"%2\" is %3, not one of 0, 1 and 2")
                   .arg(kProgress, kProgressPhaseKey)
                   .arg(progress.phase));
    if (!f.ok())
        return f.error();
    return progress;
}

QString helperConnectionName()
{
    // The bundle identifier with "ExportHelperApp" appended directly, with no separator.
    return bundle::identifier() + QStringLiteral("ExportHelperApp");
}

QString helperSocketPath(const QString& runtimeDir)
{
    // QDir::filePath joins the folder and the name; the folder itself is neither created nor
    // checked.
    return QDir(runtimeDir).filePath(helperConnectionName());
}

QString exportSidePath(const QString& outfilePath, const QString& extension)
{
    return files::sidePathFor(outfilePath, extension);
}

} // namespace tavlora
