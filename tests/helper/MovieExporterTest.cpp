// One export in the helper, run in-process: subtitles soft and burned in, the hardware encoder's road
// with a simulated device, cancelling, the scratch-folder rules, and the pictures beside the output.
// ffprobe and ffmpeg judge the files.
#include "helper/MovieExporter.h"

#include "../mp4/Mp4TestSupport.h"
#include "export/ExportPayloads.h"
#include "platform/bundle/Bundle.h"
#include "platform/encoder/SimulatedTurbo264.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExportComponent.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;
using test::cue;

namespace {

// Stands in for the application: it keeps every progress report in arrival order and answers each
// one by comparing the report's percent with stopAt.
class RecordingClient : public ExportClient {
public:
    std::vector<ExportProgress> received;
    double stopAt = 2.0; // answers "stop" from this share on

    // An optional hook that runs before the report is recorded, so a test can act at a chosen
    // phase; the cut-short test uses it to shrink the source at the begin report.
    std::function<void(const ExportProgress&)> onProgress;

    Result<bool> movieShouldContinueOperation(const ExportProgress& progress) override
    {
        if (onProgress)
            onProgress(progress);
        received.push_back(progress);
        // The comparison is strict, so a report exactly at stopAt is already answered stop: with
        // stopAt 0.5, a percent of 0.5 returns false.
        return progress.percent < stopAt;
    }
    bool isReachable() const override { return true; }
};

// Everything opaque and bright in the band: white text on the plate, no shadows to blur the check.
SubtitleAppearance plainAppearance()
{
    SubtitleAppearance a;
    a.fontFamily = QStringLiteral("DejaVu Sans");
    // A black plate differs clearly in luma from the grey source, so the plate alone changes the
    // band's pixels even where there is no glyph.
    a.plateColor = QColor(0, 0, 0);
    a.heightIndex = 3;
    return a;
}

// Each test gets a fresh temporary root holding a private scratch folder and a three-second
// 320x240 grey source with a 440 Hz English audio track.
class MovieExporterTest : public testing::Test {
protected:
    QTemporaryDir root;
    QString scratch;
    QString source;
    // Shared with the helper through registerClient in run, so a test reads received after the
    // export, and the reports of repeated runs pile up unless cleared.
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();

    void SetUp() override
    {
        // Private, as the helper makes it at start-up.
        scratch = root.filePath(QStringLiteral("Tavlora"));
        // The privacy test later expects this folder to have mode 0700 when the helper remakes it.
        ASSERT_TRUE(bundle::ensurePrivateDir(scratch).ok());
        source = root.filePath(QStringLiteral("source.mov"));
        // A flat grey picture, so anything drawn on it shows.
        ASSERT_TRUE(test::makeMedia({"-f", "lavfi", "-i", "color=c=gray:s=320x240:r=25:d=3", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", "-c:a", "aac", "-metadata:s:a:0", "language=eng", "-shortest", source}));
    }
    // Removes the simulated hardware framework, so a device installed by one test does not reach
    // the next.
    void TearDown() override { ESTurbo264::installFramework(nullptr); }

    // Builds the settings dictionary for the component with the given four-character subtype and
    // manufacturer "appl"; flatten sets the flatten attribute instead of the export attribute, and
    // a missing component is recorded as a failure while the type keys are left out.
    static QVariantMap componentSettings(const char* subtype, const QVariantMap& settings, bool flatten = false)
    {
        const MovieExportComponent* c = ExportComponents::componentWith(osTypeFromString(QLatin1String(subtype)), osType("appl"));
        EXPECT_NE(c, nullptr) << subtype;
        QVariantMap m{{kExportTaskObjectURIKey, QUrl(QStringLiteral("x-tavlora://store/ExportTask/p1"))}};
        m.insert(flatten ? kMovieFlattenAttribute : kMovieExportAttribute, true);
        if (c) {
            m.insert(kMovieExportTypeAttribute, qint64(c->subtype));
            m.insert(kMovieExportManufacturerAttribute, qint64(c->manufacturer));
        }
        // The settings map goes in serialized by ExportSettings::toData, not as a map.
        m.insert(kMovieExportSettingsAttribute, ExportSettings::toData(settings));
        return m;
    }
    // The output always lands inside the scratch folder under outName, and the settings dictionary
    // is carried encoded as a payload.
    ExportJob job(const QString& outName, const QVariantMap& settings)
    {
        ExportJob j;
        j.exportTaskObjectURI = QUrl(QStringLiteral("x-tavlora://store/ExportTask/p1"));
        j.infilePath = source;
        j.outfilePath = QDir(scratch).filePath(outName);
        j.exporterSettingsAsData = encodePayloadDictionary(settings);
        return j;
    }
    // Starts from libx264 video and aac audio; QVariantMap::insert overwrites existing keys, so an
    // entry in more replaces a default and a new key such as kContainer is added.
    static QVariantMap h264(const QVariantMap& more = {})
    {
        QVariantMap s{{ExportSettings::kVideoCodec, QStringLiteral("libx264")},
                      {ExportSettings::kAudioCodec, QStringLiteral("aac")}};
        for (auto it = more.begin(); it != more.end(); ++it)
            s.insert(it.key(), it.value());
        return s;
    }
    // A new exporter and helper are made for each call, so repeated runs in one test share only
    // the client and the scratch folder.
    ExportOutcome run(const ExportJob& j, std::function<SubtitleAppearance()> appearance = plainAppearance)
    {
        auto exporter = std::make_unique<MovieExporter>(scratch, std::move(appearance));
        exporter->setProgressInterval(std::chrono::milliseconds(0));
        ExportHelperApp helper(std::move(exporter));
        helper.registerClient(client);
        return helper.exportMovie(j);
    }
    // How many pixels of rows [top, top + rows) of the frame at `at` differ clearly in luma between the
    // export and the source.
    int changedPixels(const QString& file, double at, int top, int rows) const
    {
        // An ffmpeg crop of the form w:h:x:y: the full width, rows high, starting at row top.
        const QString crop = QStringLiteral("crop=iw:%1:0:%2").arg(rows).arg(top);
        const QByteArray a = test::frameAt(file, at, QStringLiteral("gray"), crop);
        const QByteArray b = test::frameAt(source, at, QStringLiteral("gray"), crop);
        return test::changedPixels(a, b, 1, 40);
    }
};

} // namespace

TEST_F(MovieExporterTest, SoftSubtitlesBecomeTimedTextTracksOfAnMp4Result)
{
    ExportJob j = job(QStringLiteral("soft.m4v"), componentSettings("M4V ", h264()));
    j.useSoftSubtitles = true;
    // The offset of 1.2345 s moves the cue at 100–900 ms to 1334–2134 ms, which is 1234 ms added
    // to each end, as checked below.
    SubtitleTrackPayload en{QString(), QStringLiteral("en"), std::nullopt, 1.2345, {cue("One", 100, 900), cue("Two", 1000, 1800)}};
    // Without an offset, this cue stays at 0–500 ms; it is read back as the second subtitle
    // stream, 0:s:1.
    SubtitleTrackPayload de{QString(), QStringLiteral("de"), std::nullopt, std::nullopt, {cue("Eins", 0, 500)}};
    j.subtitleTracksData = encodeSubtitleTracks({en, de});
    j.chaptersAsData = encodeChapters({{QStringLiteral("Start"), 0.0f}, {QStringLiteral("End"), 2.0f}});
    j.metadataAsData = encodePayloadDictionary({{kTagName, QStringLiteral("Exported Name")}, {kTagMediaKind, 9}});

    const ExportOutcome outcome = run(j);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    EXPECT_TRUE(outcome.warnings.isEmpty());
    const QString srt = test::srtOf(j.outfilePath);
    EXPECT_TRUE(srt.contains("00:00:01,334 --> 00:00:02,134")) << qPrintable(srt) << " (offset 1234 ms)";
    const QString second = test::srtOf(j.outfilePath, QStringLiteral("0:s:1"));
    EXPECT_TRUE(second.contains("00:00:00,000 --> 00:00:00,500")) << qPrintable(second);
    const QString tags = test::atomicParsley(j.outfilePath);
    EXPECT_TRUE(tags.contains("Exported Name")) << qPrintable(tags);
    // The export must not leave a subtitles.mov behind in the scratch folder.
    EXPECT_FALSE(QFile::exists(QDir(scratch).filePath("subtitles.mov")));

    // The application saw the start, the progress and the end, with the task's address.
    ASSERT_GE(client->received.size(), 3u);
    EXPECT_EQ(client->received.front().phase, kExportPhaseBegin);
    EXPECT_EQ(client->received.back().phase, kExportPhaseEnd);
    EXPECT_EQ(client->received.front().attributes.value(kExportTaskObjectURIKey).toUrl(), j.exportTaskObjectURI);
}

TEST_F(MovieExporterTest, SoftSubtitlesAContainerCannotCarryAreReported)
{
    // The VfW component with empty settings writes an .avi, which is expected to succeed with one
    // warning instead of the subtitle tracks.
    ExportJob j = job(QStringLiteral("soft.avi"), componentSettings("VfW ", {}));
    j.useSoftSubtitles = true;
    j.subtitleTracksData = encodeSubtitleTracks({{QString(), QStringLiteral("en"), std::nullopt, std::nullopt, {cue("One", 0, 900)}}});
    const ExportOutcome outcome = run(j);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    ASSERT_EQ(outcome.warnings.size(), 1);
    EXPECT_TRUE(outcome.warnings.first().contains(QStringLiteral("cannot carry soft subtitles"))) << qPrintable(outcome.warnings.first());
}

TEST_F(MovieExporterTest, BurnedInTextShowsAtItsCueTimesAndNowhereElse)
{
    // useSoftSubtitles keeps its default here, so the cue is drawn into the picture.
    ExportJob j = job(QStringLiteral("burn.mp4"), componentSettings("mpg4", h264()));
    // The cue is due 1.0 s late: it shows from 1.5 s to 2.5 s of the picture.
    j.subtitleTracksData =
        encodeSubtitleTracks({{QString(), QStringLiteral("en"), std::nullopt, 1.0, {cue("HELLO", 500, 1500)}}});
    const ExportOutcome outcome = run(j);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    // Only the video and audio streams exist; a third stream would mean the subtitles were muxed
    // instead of burned in.
    EXPECT_TRUE(test::probe(j.outfilePath).value("streams").toArray().size() == 2) << "burned in: no subtitle stream";

    // The band's rows, as the renderer lays them out for this picture.
    const SubtitleBandRenderer renderer(plainAppearance(), QSize(320, 240), 240, {cue("HELLO", 500, 1500)});
    const int band = renderer.geometry().bandHeight;
    ASSERT_GT(band, 0);
    ASSERT_LT(band, 240);
    // At 2.0 s, the cue is showing (1.5–2.5 s), so more than 300 pixels of the band must differ
    // from the grey source.
    EXPECT_GT(changedPixels(j.outfilePath, 2.0, 240 - band, band), 300) << "text and plate at 2.0 s";
    EXPECT_EQ(changedPixels(j.outfilePath, 2.0, 0, 240 - band), 0) << "nothing above the band";
    // At 1.0 s, the cue is not yet due, and at 2.8 s it is over, so the band must match the source
    // exactly.
    EXPECT_EQ(changedPixels(j.outfilePath, 1.0, 240 - band, band), 0) << "before the cue";
    EXPECT_EQ(changedPixels(j.outfilePath, 2.8, 240 - band, band), 0) << "after the cue";
}

TEST_F(MovieExporterTest, ACancelAtHalfLeavesNoFile)
{
    // The first report at or past half is answered stop.
    client->stopAt = 0.5;
    ExportJob j = job(QStringLiteral("cancel.m4v"), componentSettings("M4V ", h264()));
    // A picture is asked for as well, so the check below also shows that no poster file is left
    // after the cancel.
    j.createImageFile = true;
    const ExportOutcome outcome = run(j);
    EXPECT_FALSE(outcome.didSucceed);
    EXPECT_FALSE(outcome.errorDescription.isEmpty());
    // The last report recorded is the one answered stop, so its share lies in [0.5, 1.0): the
    // cancel came before the end.
    EXPECT_GE(client->received.back().percent, 0.5);
    EXPECT_LT(client->received.back().percent, 1.0);
    // Hidden is included so that dot-prefixed temporary files also count as leftovers.
    EXPECT_EQ(QDir(scratch).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no output, no picture, no leftovers";
}

TEST_F(MovieExporterTest, ASourceCutShortDuringTheExportFailsIt)
{
    // The movie is opened whole; the file then loses two thirds while it is read (a download that was
    // still being written, a disk that went away), and the write ends early and cleanly.
    const QString big = root.filePath(QStringLiteral("big.mkv"));
    ASSERT_TRUE(test::makeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=12", "-f", "lavfi", "-i",
                                 "sine=sample_rate=48000:duration=12", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le", big}));
    bool cut = false;
    // Shrinks the source to a third at the first begin report; cut records whether the resize
    // worked and also keeps the hook from cutting twice.
    client->onProgress = [&](const ExportProgress& p) {
        if (p.phase == kExportPhaseBegin && !cut) {
            QFile f(big);
            cut = f.resize(f.size() / 3);
        }
    };
    ExportJob j = job(QStringLiteral("cut.mov"), componentSettings("MooV", h264()));
    j.infilePath = big;
    const ExportOutcome outcome = run(j);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(outcome.didSucceed);
    EXPECT_TRUE(outcome.errorDescription.startsWith(QStringLiteral("The exported file is incomplete: it is ")))
        << qPrintable(outcome.errorDescription);
    // The 12.0 seconds asked for is the full length of the source as it was opened, before the
    // cut.
    EXPECT_TRUE(outcome.errorDescription.endsWith(QStringLiteral("but 12.0 seconds were asked for.")))
        << qPrintable(outcome.errorDescription);
}

TEST_F(MovieExporterTest, OutputsOutsideTheScratchFolderAreRefused)
{
    const QString outside = root.filePath(QStringLiteral("outside.m4v"));
    // A link inside the scratch folder points at root, so link/outside.m4v names a path inside the
    // folder that resolves outside it.
    QFile::link(root.path(), QDir(scratch).filePath(QStringLiteral("link")));
    // Five refused paths: an absolute path beside the folder, a ".." escape, the link escape, a
    // relative name, and the folder's parent itself.
    for (const QString& path : {outside, QDir(scratch).filePath(QStringLiteral("../outside.m4v")),
                                QDir(scratch).filePath(QStringLiteral("link/outside.m4v")), QStringLiteral("relative.m4v"),
                                QDir(scratch).filePath(QStringLiteral(".."))}) {
        SCOPED_TRACE(qPrintable(path));
        ExportJob j = job(QStringLiteral("x.m4v"), componentSettings("M4V ", h264()));
        j.outfilePath = path;
        const ExportOutcome outcome = run(j);
        EXPECT_FALSE(outcome.didSucceed);
        EXPECT_TRUE(outcome.errorDescription.contains(QStringLiteral("not in the scratch folder"))) << qPrintable(outcome.errorDescription);
        // After each attempt, nothing may have been written at the outside path.
        EXPECT_FALSE(QFile::exists(outside));
    }
}

TEST_F(MovieExporterTest, TheScratchFolderIsKeptPrivate)
{
    // Returns the permission bits, including setuid, setgid and sticky, or mode_t(-1) when stat
    // fails, so a missing folder never compares equal to 0700.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    // Removed while the helper runs (a clean-up of the temporary folder): made again, under the usual
    // mask too, open to no one else, or the application's next start would refuse it.
    ASSERT_TRUE(QDir(scratch).removeRecursively());
    const ExportJob j = job(QStringLiteral("again.m4v"), componentSettings("M4V ", h264()));
    // Under umask 022, a folder created with mode 0777 would get 0755, so finding 0700 shows the
    // helper sets the mode itself; the old mask is restored right after.
    const mode_t previousMask = ::umask(022);
    const ExportOutcome outcome = run(j);
    ::umask(previousMask);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    EXPECT_EQ(mode(scratch), mode_t(0700));
    EXPECT_TRUE(QFile::exists(j.outfilePath));

    // One that others can read is not written into.
    ASSERT_TRUE(QDir(scratch).removeRecursively());
    ASSERT_TRUE(QDir().mkdir(scratch));
    // 0755 is set explicitly, so the result does not depend on the process umask.
    ASSERT_EQ(::chmod(QFile::encodeName(scratch).constData(), 0755), 0);
    const ExportOutcome refused = run(j);
    EXPECT_FALSE(refused.didSucceed);
    // The refusal names the folder's path.
    EXPECT_TRUE(refused.errorDescription.contains(scratch)) << qPrintable(refused.errorDescription);
    EXPECT_FALSE(QFile::exists(j.outfilePath));
}

TEST_F(MovieExporterTest, ClearErrorsForBadInput)
{
    // This source holds plain text bytes, so it cannot be opened as media.
    ExportJob unreadable = job(QStringLiteral("a.m4v"), componentSettings("M4V ", h264()));
    unreadable.infilePath = root.filePath(QStringLiteral("broken.mov"));
    test::writeFileBytes(unreadable.infilePath, QByteArray("not a movie at all"));
    ExportJob badPayload = job(QStringLiteral("b.m4v"), componentSettings("M4V ", h264()));
    badPayload.chaptersAsData = "garbage";
    // Each pair is a job and a phrase that its error must contain, compared case-insensitively;
    // neither job may leave an output file.
    for (const auto& [j, mentions] : {std::pair{unreadable, "could not be opened"}, std::pair{badPayload, "chapter"}}) {
        const ExportOutcome outcome = run(j);
        EXPECT_FALSE(outcome.didSucceed);
        EXPECT_TRUE(outcome.errorDescription.contains(QLatin1String(mentions), Qt::CaseInsensitive))
            << qPrintable(outcome.errorDescription);
        EXPECT_FALSE(QFile::exists(j.outfilePath));
    }
}

// Settings from an exchange file or link may name any muxer FFmpeg has: one that writes nothing, a
// playlist beside its segments or no movie at all ends the export with its name, and nothing is written.
TEST_F(MovieExporterTest, SettingsNamingAMuxerTheExporterDoesNotWriteFailBeforeWriting)
{
    for (const char* muxer : {"null", "hls", "ffmetadata"}) {
        SCOPED_TRACE(muxer);
        const ExportJob j = job(QStringLiteral("movie.mov"),
                                componentSettings("MooV", h264({{ExportSettings::kContainer, QString::fromLatin1(muxer)}})));
        const ExportOutcome outcome = run(j);
        EXPECT_FALSE(outcome.didSucceed);
        // The muxer name must appear quoted in the error, for example container "null".
        EXPECT_TRUE(outcome.errorDescription.contains(QStringLiteral("container \"%1\"").arg(QLatin1String(muxer))))
            << qPrintable(outcome.errorDescription);
        EXPECT_EQ(QDir(scratch).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(MovieExporterTest, TheHardwareEncoderWritesWhenADeviceIsConnected)
{
    // The simulated device is installed as the hardware framework; TearDown removes it.
    auto device = std::make_shared<SimulatedTurbo264>();
    ESTurbo264::installFramework(device);
    device->connectDevice(0x0fd9, true);
    ExportJob j = job(QStringLiteral("turbo.m4v"), componentSettings("M4V ", h264()));
    // The hardware settings are a second dictionary, naming the hardware component and carrying
    // settings built from the device's "ipod" preset; the normal settings stay in
    // exporterSettingsAsData for the other road.
    const QVariantMap turbo{{kMovieExportAttribute, true},
                            {kMovieExportTypeAttribute, qint64(kESTurbo264ComponentSubtype)},
                            {kMovieExportManufacturerAttribute, qint64(kESTurbo264ComponentManufacturer)},
                            {kExportTaskObjectURIKey, j.exportTaskObjectURI},
                            {kMovieExportSettingsAttribute, device->exportSettingsFromPreset(*device->exportPresetForID("ipod"))}};
    j.exporterSettingsTurboAsData = encodePayloadDictionary(turbo);

    ExportOutcome outcome = run(j);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    EXPECT_EQ(device->writeCount(), 1);
    // The first report carries the hardware manufacturer.
    EXPECT_EQ(client->received.front().attributes.value(kMovieExportManufacturerAttribute).toLongLong(),
              qint64(kESTurbo264ComponentManufacturer)) << "the application learns the device is used";

    // A device that fails hands the export to the normal road.
    device->setFailsWrites(true);
    // Cleared so that back() below refers to this run only.
    client->received.clear();
    outcome = run(j);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    // The failing attempt still counts as a device write, taking the count to two, while the
    // export succeeds on the normal road and its last report names manufacturer "appl".
    EXPECT_EQ(device->writeCount(), 2);
    EXPECT_EQ(client->received.back().attributes.value(kMovieExportManufacturerAttribute).toLongLong(), qint64(osType("appl")));

    // A flattening export never goes to the device.
    device->setFailsWrites(false);
    ExportJob flat = job(QStringLiteral("flat.mov"), componentSettings("MooV", {}, true));
    // The same hardware data is passed to the flattening job; the count staying at two shows it
    // was ignored.
    flat.exporterSettingsTurboAsData = j.exporterSettingsTurboAsData;
    outcome = run(flat);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    EXPECT_EQ(device->writeCount(), 2);
}

TEST_F(MovieExporterTest, PosterAndPodcastPicturesBesideTheOutput)
{
    ExportJob j = job(QStringLiteral("pictures.m4v"), componentSettings("M4V ", h264()));
    j.createImageFile = true;
    j.publishPodcast = true;
    j.posterFrameTimeInSeconds = 10.0f; // past the end of the clip: the first picture
    const ExportOutcome outcome = run(j);
    ASSERT_TRUE(outcome.didSucceed) << qPrintable(outcome.errorDescription);
    // The poster JPEG keeps the source's 320x240 size, and the podcast PNG keeps the same 4:3
    // shape at 96x72.
    EXPECT_EQ(QImage(QDir(scratch).filePath("pictures.jpg")).size(), QSize(320, 240));
    EXPECT_EQ(QImage(QDir(scratch).filePath("pictures.png")).size(), QSize(96, 72));
}

TEST(ImageByScalingProportionallyToSize, FitsInsideWithoutMargins)
{
    const struct {
        QSize from;
        QSize expected;
    } cases[] = {{{1920, 1080}, {128, 72}}, {{720, 576}, {90, 72}}, {{128, 72}, {128, 72}}, {{100, 400}, {18, 72}}, {{64, 36}, {128, 72}}};
    for (const auto& c : cases) {
        QImage image(c.from, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_EQ(imageByScalingProportionallyToSize(image, QSizeF(128, 72)).size(), c.expected) << c.from.width();
    }
    // A null image gives a null result.
    EXPECT_TRUE(imageByScalingProportionallyToSize(QImage(), QSizeF(128, 72)).isNull());
}
