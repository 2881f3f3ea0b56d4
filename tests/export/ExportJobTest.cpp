// The records that cross between the application and the export helper: a job carrying the model's
// real payloads survives the trip unchanged, empty fields stay off the wire, and damaged or mistyped
// records are refused with an error that names the field.
#include "export/ExportJob.h"
#include "export/ExportPayloads.h"
#include "platform/archive/Archive.h"

#include "ExportRecordTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavlora;

namespace {

// A job with every field set to something other than its default.
ExportJob fullJob()
{
    ExportJob job;
    job.exportTaskObjectURI = QUrl("x-tavlora://store/ExportTask/p12");
    job.infilePath = QStringLiteral("/movies/The Show S02E05.mov");
    job.outfilePath = QStringLiteral("/tmp/tavlora-1000/Tavlora/The Show S02E05.m4v");
    job.artworkData = QByteArray("\x89PNG\r\n\x1a\n\x00", 9);
    job.movieNaturalWidth = 640.0;
    job.movieNaturalHeight = 360.0;
    job.createImageFile = true;
    job.publishPodcast = true;
    job.optimizeForWeb = true;
    job.posterFrameTimeInSeconds = 4.3f; // not a round binary fraction: a double on the way would show
    job.addToItunes = true;
    job.useSoftSubtitles = true;
    // The payload fields take the model's golden archives from tests/model/golden, so the decodes
    // in the round-trip test run on bytes the model really wrote, not on made-up data.
    job.exporterSettingsAsData = test::readGolden("ExporterSettings.bin");
    job.exporterSettingsTurboAsData = test::readGolden("TurboExporterSettings.bin");
    job.chaptersAsData = test::readGolden("Chapters.bin");
    job.subtitleTracksData = test::readGolden("SubtitleTracks.bin");
    job.metadataAsData = test::readGolden("MetadataTags.bin");
    // A non-empty ffmpegArguments is what makes isFfmpegJob() true after the round trip; the
    // minimal job has none and reports false.
    job.ffmpegArguments = QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}.mp4");
    // didSucceed is set to false on purpose, so the wire carries a present false; the minimal job,
    // where it stays unset, is the contrasting case.
    job.didSucceed = false;
    job.errorDescription = QStringLiteral("The disk is full.");
    return job;
}

QVariantMap rootMap(const QByteArray& data)
{
    // A failed read counts as a test failure, but the helper still returns an empty map, so the
    // caller's lookups find nothing instead of crashing.
    const Result<QVariant> r = archive::unarchive(data);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->toMap() : QVariantMap();
}

} // namespace

TEST(ExportJobCoding, FullJobRoundTripsWithTheModelsPayloads)
{
    const ExportJob job = fullJob();
    // The result is checked before it is dereferenced, so a refusal prints its error text instead
    // of crashing the test.
    const Result<ExportJob> back = decodeExportJob(encodeExportJob(job));
    ASSERT_TRUE(back.ok()) << qPrintable(back.error().toString());
    // This equality needs every field to survive, including the float poster time, which any
    // detour through double would change.
    EXPECT_EQ(*back, job);
    EXPECT_TRUE(back->isFfmpegJob());

    // The payloads arrive as the bytes the model wrote, so the helper's decoders read them as they are.
    const Result<QList<ChapterEntry>> chapters = decodeChapters(back->chaptersAsData);
    ASSERT_TRUE(chapters.ok());
    // QList::value returns a default entry when the index is out of range, so a list with fewer
    // than two chapters fails on the name, not on a bad index.
    EXPECT_EQ(chapters->value(1).name, "Act One");
    EXPECT_TRUE(decodeSubtitleTracks(back->subtitleTracksData).ok());
    EXPECT_TRUE(decodePayloadDictionary(back->metadataAsData).ok());

    // Each field under its own key, with the value type the other program expects.
    const QVariantMap m = rootMap(encodeExportJob(job));
    EXPECT_EQ(m.value(kJobExportTaskObjectURIKey).typeId(), QMetaType::QUrl);
    // A round trip alone cannot catch a changed type here, because the decoder also accepts other
    // number widths for these fields (see the next test).
    EXPECT_EQ(m.value(kJobPosterFrameTimeInSecondsKey).typeId(), QMetaType::Float);
    EXPECT_EQ(m.value(kJobMovieNaturalWidthKey).typeId(), QMetaType::Double);
    EXPECT_EQ(m.value(kJobChaptersAsDataKey), job.chaptersAsData);
    // False is written, not left out, because a present false has a different meaning from an
    // absent didSucceed.
    EXPECT_EQ(m.value(kJobDidSucceedKey), false);
}

TEST(ExportJobCoding, EmptyFieldsStayOffTheWireAndComeBackEmpty)
{
    // A default-constructed job: every string, URL and byte array is empty, and didSucceed is
    // unset.
    const ExportJob minimal;
    const QVariantMap m = rootMap(encodeExportJob(minimal));
    // Each listed key must be missing from the archive. Keys not in the list, such as the flags
    // and the sizes, are not checked either way.
    for (const QString& key :
         {kJobExportTaskObjectURIKey, kJobInfilePathKey, kJobOutfilePathKey, kJobArtworkDataKey,
          kJobExporterSettingsAsDataKey, kJobExporterSettingsTurboAsDataKey, kJobChaptersAsDataKey,
          kJobSubtitleTracksDataKey, kJobMetadataAsDataKey, kJobFfmpegArgumentsKey, kJobDidSucceedKey,
          kJobErrorDescriptionKey})
        EXPECT_FALSE(m.contains(key)) << qPrintable(key);
    // The default poster time of 10 seconds is written as a Float even in an otherwise empty job.
    EXPECT_EQ(m.value(kJobPosterFrameTimeInSecondsKey), QVariant::fromValue(10.0f)); // numbers always go

    const Result<ExportJob> back = decodeExportJob(encodeExportJob(minimal));
    ASSERT_TRUE(back.ok()) << qPrintable(back.error().toString());
    EXPECT_EQ(*back, minimal);
    EXPECT_FALSE(back->didSucceed.has_value()); // not yet ended differs from failed
    // With no ffmpegArguments the job is not an ffmpeg job.
    EXPECT_FALSE(back->isFfmpegJob());

    // An invalid URL goes as none instead of making the whole job unreadable.
    ExportJob badUrl;
    // The unclosed bracket makes QUrl invalid; the assertion below guards that the case really
    // tests an invalid URL.
    badUrl.exportTaskObjectURI = QUrl(QStringLiteral("http://[::1"));
    ASSERT_FALSE(badUrl.exportTaskObjectURI.isValid());
    // Only success of the decode is checked here, not what the URI field decodes to.
    EXPECT_TRUE(decodeExportJob(encodeExportJob(badUrl)).ok());
}

TEST(ExportJobCoding, AcceptsOtherNumberWidthsAndIntegerFlags)
{
    // A hand-built archive in shapes that encodeExportJob itself does not write: integer sizes of
    // several widths, a double poster time, integer flags and an unknown key.
    const QVariantMap m{
        {kJobMovieNaturalWidthKey, QVariant::fromValue<qint32>(640)},
        {kJobMovieNaturalHeightKey, QVariant::fromValue<quint64>(360)},
        {kJobPosterFrameTimeInSecondsKey, 2.5},
        {kJobOptimizeForWebKey, QVariant::fromValue<qint32>(1)},
        {kJobAddToItunesKey, QVariant::fromValue<qint64>(0)},
        {kJobDidSucceedKey, QVariant::fromValue<quint32>(1)},
        {QStringLiteral("someFutureKey"), QStringLiteral("ignored")},
    };
    // archivedData writes the map as it is, bypassing encodeExportJob, so these value types reach
    // the decoder unchanged.
    const Result<ExportJob> job = decodeExportJob(archive::archivedData(m));
    // Success here also shows that the unknown someFutureKey is skipped, not refused.
    ASSERT_TRUE(job.ok()) << qPrintable(job.error().toString());
    // Signed and unsigned integers of either width widen exactly into the double size fields: 640
    // and 360 are exact in a double.
    EXPECT_EQ(job->movieNaturalWidth, 640.0);
    EXPECT_EQ(job->movieNaturalHeight, 360.0);
    // 2.5 is exact in a float, so the double narrows to a value that compares equal.
    EXPECT_EQ(job->posterFrameTimeInSeconds, 2.5f);
    // Integer 1 reads as true and 0 as false; the refusal table shows that a double 1.0 for a flag
    // is refused, so only integers stand in for booleans.
    EXPECT_TRUE(job->optimizeForWeb);
    EXPECT_FALSE(job->addToItunes);
    // An unsigned integer also fills the optional didSucceed, giving a present true rather than an
    // unset value.
    EXPECT_EQ(job->didSucceed, std::optional<bool>(true));
}

TEST(ExportOutcomeAndProgressCoding, RoundTrip)
{
    // Plain success, failure with a message, and success with two warnings, so both the
    // description and the warning list are tried empty and non-empty.
    for (const ExportOutcome& outcome :
         {ExportOutcome{true, {}, {}}, ExportOutcome{false, "The disk is full.", {}},
          ExportOutcome{true, {}, {"Soft subtitles cannot be stored in AVI files.", "second"}}}) {
        const Result<ExportOutcome> back = decodeExportOutcome(encodeExportOutcome(outcome));
        ASSERT_TRUE(back.ok()) << qPrintable(back.error().toString());
        EXPECT_EQ(*back, outcome);
    }
    // An empty dictionary is a readable outcome, not an error.
    const Result<ExportOutcome> empty = decodeExportOutcome(archive::archivedData(QVariantMap{}));
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->didSucceed); // no answer is no success

    // The attributes hold a URL and a bool, so the attribute map must keep value types other than
    // strings.
    const QVariantMap attributes{{kExportTaskObjectURIKey, QUrl("x-tavlora://store/ExportTask/p12")},
                                 {QStringLiteral("QTMovieExport"), true}};
    // One record for each phase constant, with percent at 0, at a fraction and at 1; the middle
    // one also has an empty operation and no attributes.
    for (const ExportProgress& progress : {ExportProgress{"Exporting", kExportPhaseBegin, 0.0, attributes},
                                           ExportProgress{"", kExportPhaseProgress, 0.37, {}},
                                           ExportProgress{"Flattening", kExportPhaseEnd, 1.0, attributes}}) {
        const Result<ExportProgress> back = decodeExportProgress(encodeExportProgress(progress));
        ASSERT_TRUE(back.ok()) << qPrintable(back.error().toString());
        EXPECT_EQ(*back, progress);
    }
}

TEST(ExportRecordDecoding, RefusesBadRecords)
{
    using test::Decode;
    // Each Decode keeps only the error, so data that decodes fine gives a null Error, and
    // expectRefusals fails that case.
    const Decode job = [](const QByteArray& d) { return decodeExportJob(d).error(); };
    const Decode outcome = [](const QByteArray& d) { return decodeExportOutcome(d).error(); };
    const Decode progress = [](const QByteArray& d) { return decodeExportProgress(d).error(); };
    // The job always holds a valid infilePath next to the one bad entry, so any refusal can only
    // come from the tested key.
    auto jobWith = [](const QString& key, const QVariant& value) {
        return archive::archivedData(QVariantMap{{kJobInfilePathKey, QStringLiteral("/in.mov")}, {key, value}});
    };
    // An invalid QVariant leaves phase or percent out entirely, so the table can test missing
    // fields as well as wrong ones.
    auto progressWith = [](const QVariant& phase, const QVariant& percent) {
        QVariantMap m{{QStringLiteral("operation"), QStringLiteral("Exporting")}};
        if (phase.isValid())
            m.insert(QStringLiteral("phase"), phase);
        if (percent.isValid())
            m.insert(QStringLiteral("percent"), percent);
        return archive::archivedData(m);
    };
    // A valid encoded job, cut in half for the truncated case and extended by one byte for the
    // stray-bytes case.
    const QByteArray goodJob = encodeExportJob(fullJob());
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Bytes that are no archive must give kExportJobUnreadable; a readable archive of the wrong
    // shape or type must give kExportJobMalformed. The last field is a word the message must
    // contain, usually the key's name.
    test::expectRefusals({
        {"job: empty data", job, QByteArray(), kExportJobUnreadable, "export job"},
        {"job: not an archive", job, "infilePath=/in.mov", kExportJobUnreadable, "not an archive"},
        {"job: truncated", job, goodJob.left(goodJob.size() / 2), kExportJobUnreadable, "truncated"},
        {"job: trailing bytes", job, goodJob + "x", kExportJobUnreadable, "stray"},
        {"job: a list", job, archive::archivedData(QVariantList{QStringLiteral("/in.mov")}), kExportJobMalformed,
         "dictionary"},
        {"job: path as a number", job, jobWith(kJobOutfilePathKey, 3), kExportJobMalformed, "outfilePath"},
        {"job: URI as text", job, jobWith(kJobExportTaskObjectURIKey, "x-tavlora://store/ExportTask/p12"),
         kExportJobMalformed, "exportTaskObjectURI"},
        {"job: payload as text", job, jobWith(kJobChaptersAsDataKey, "chapters"), kExportJobMalformed,
         "chaptersAsData"},
        {"job: flag as text", job, jobWith(kJobAddToItunesKey, "yes"), kExportJobMalformed, "addToItunes"},
        {"job: flag as a double", job, jobWith(kJobUseSoftSubtitlesKey, 1.0), kExportJobMalformed,
         "useSoftSubtitles"},
        {"job: size as a flag", job, jobWith(kJobMovieNaturalWidthKey, true), kExportJobMalformed,
         "movieNaturalWidth"},
        {"job: size not finite", job, jobWith(kJobMovieNaturalHeightKey, nan), kExportJobMalformed,
         "movieNaturalHeight"},
        {"job: poster time beyond a float", job, jobWith(kJobPosterFrameTimeInSecondsKey, 1e300),
         kExportJobMalformed, "posterFrameTimeInSeconds"},
        {"outcome: a string", outcome, archive::archivedData(QStringLiteral("ok")), kExportJobMalformed,
         "dictionary"},
        {"outcome: success as text", outcome, archive::archivedData(QVariantMap{{kJobDidSucceedKey, "true"}}),
         kExportJobMalformed, "didSucceed"},
        {"outcome: a warning that is no text", outcome,
         archive::archivedData(QVariantMap{{kJobDidSucceedKey, true}, {kJobWarningsKey, QVariantList{3}}}),
         kExportJobMalformed, "warning"},
        {"progress: truncated", progress, encodeExportProgress({}).chopped(1), kExportJobUnreadable, "truncated"},
        {"progress: phase 3", progress, progressWith(3, 0.5), kExportJobMalformed, "phase"},
        {"progress: phase -1", progress, progressWith(-1, 0.5), kExportJobMalformed, "phase"},
        {"progress: phase as a double", progress, progressWith(1.0, 0.5), kExportJobMalformed, "phase"},
        {"progress: no phase", progress, progressWith({}, 0.5), kExportJobMalformed, "phase"},
        {"progress: NaN percent", progress, progressWith(1, nan), kExportJobMalformed, "percent"},
        {"progress: infinite percent", progress, progressWith(1, std::numeric_limits<double>::infinity()),
         kExportJobMalformed, "percent"},
        {"progress: no percent", progress, progressWith(1, {}), kExportJobMalformed, "percent"},
        {"progress: attributes as a list", progress,
         archive::archivedData(QVariantMap{{"phase", 1}, {"percent", 0.5}, {"attributes", QVariantList{}}}),
         kExportJobMalformed, "attributes"},
    });
}

TEST(ExportRecordDecoding, EveryTruncationOfAJobIsRefused)
{
    // Every prefix from empty up to one byte short of the whole is refused, so no cut point yields
    // a shorter job that still reads as valid.
    const QByteArray data = encodeExportJob(fullJob());
    for (qsizetype n = 0; n < data.size(); ++n)
        ASSERT_FALSE(decodeExportJob(data.left(n)).ok()) << "cut at " << n;
}

TEST(HelperConnection, NameAndSocketPath)
{
    // The application finds a running helper by this name, so both programs must derive it alike.
    EXPECT_EQ(helperConnectionName(), "org.tavlora.TavloraExportHelperApp");
    // The socket path is the directory with the connection name appended; this directory already
    // ends in a slash, and no second one is added.
    EXPECT_EQ(helperSocketPath("/run/user/1000/tavlora/"), "/run/user/1000/tavlora/org.tavlora.TavloraExportHelperApp");
}
