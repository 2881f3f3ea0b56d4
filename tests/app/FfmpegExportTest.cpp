// The ffmpeg road of the export queue: a queued media item whose preset is an ffmpeg template runs
// ffmpeg, shows its progress, keeps its log, and ends done or failed with the reason. A fake ffmpeg (a
// shell script) plays exit codes, progress, garbage, silence and a refusal to stop; the real ffmpeg runs
// every built-in ffmpeg preset on a short clip, judged by ffprobe, ffmpeg's SRT writer and AtomicParsley.
#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "export/FfmpegTemplate.h"
#include "model/ExportTask.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "platform/core/Dispatch.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/launcher/LauncherEntry.h"
#include "platform/movie/MovieTime.h"
#include "platform/plist/Plist.h"
#include "services/render/SubtitleRenderer.h"
#include "QueueFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;
using test::waitUntil;

namespace {

const QString kScriptedHelper = QStringLiteral(SCRIPTED_HELPER_PATH);

class FfmpegExport : public test::QueueFixture {
protected:
    int scripts = 0;

    // Every export waits for the helper, ffmpeg ones too.
    void SetUp() override { start(kScriptedHelper); }

    // A fake ffmpeg: records its pid, arguments and environment, then runs body with $out set to the
    // output path (its last argument).
    void fakeFfmpeg(const QString& body)
    {
        const QString path = root.filePath(QStringLiteral("ffmpeg-%1").arg(++scripts));
        const QString script = QStringLiteral("#!/bin/sh\necho $$ > '%1'\nprintf '%s\\n' \"$@\" > '%2'\nenv > '%3'\n"
                                              "for a; do out=$a; done\n")
                                   .arg(root.filePath("ffmpeg.pid"), root.filePath("ffmpeg.args"), root.filePath("ffmpeg.env")) +
                               body + QLatin1Char('\n');
        ASSERT_TRUE(test::writeFileBytes(path, script.toUtf8()));
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        d->setFfmpegExecutablePath(path);
    }
    qint64 fakePid() { return test::fileBytes(root.filePath("ffmpeg.pid")).trimmed().toLongLong(); }
    // A real movie of `seconds` (a still picture, no sound, like the fake items) for a fake ffmpeg to
    // leave as its output: only a whole movie of the length asked for counts as done. Shell-quoted.
    QString wholeMovie(double seconds = 40)
    {
        const QString path = root.filePath(QStringLiteral("whole-%1.mkv").arg(seconds));
        if (!QFile::exists(path)) {
            EXPECT_TRUE(test::makeMedia({"-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=64x48:r=2:d=%1").arg(seconds),
                                         "-c:v", "libx264", "-preset", "ultrafast", path}));
        }
        return QLatin1Char('\'') + path + QLatin1Char('\'');
    }

    store::ManagedObject* preset(const QString& arguments, bool softSubtitles = true, bool optimize = false)
    {
        store::ManagedObject* p = context()->insertNewObjectForEntityForName(QStringLiteral("Preset"));
        p->setValueForKey(QStringLiteral("test preset"), "name");
        p->setValueForKey(arguments, "ffmpegArguments");
        p->setValueForKey(softSubtitles, "useSoftSubtitles");
        p->setValueForKey(optimize, "optimizeForWeb");
        return p;
    }
    // A media item without a real movie, for the fake ffmpeg.
    ExportTask* queueFake(const QString& arguments, double seconds = 40)
    {
        auto* item = context()->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
        item->setInfile(root.filePath(QStringLiteral("source.mov")));
        item->setValueForKey(seconds, QStringLiteral("durationInSeconds"));
        item->setValueForKey(qint64(640), QStringLiteral("width"));
        item->setValueForKey(qint64(360), QStringLiteral("height"));
        item->movieIsLoading = false;
        item->setPresetWithoutCheckingForAltKey(preset(arguments));
        ExportTask* task = item->addToExportQueue();
        EXPECT_NE(task, nullptr);
        return task;
    }
    QStringList ffmpegLogFiles() { return QDir(paths.supportDir + "/Logs").entryList({"FFMPEG Log *.txt"}, QDir::Files); }
};

} // namespace

TEST_F(FfmpegExport, ProgressReachesTheTaskAndTheLogIsKept)
{
    fakeFfmpeg(QStringLiteral("echo 'ffmpeg version fake' >&2\n"
                              "echo '  Stream #0:0: Video: h264, yuv420p, 640x360, q=2-31, 25 fps' >&2\n"
                              "printf 'frame=  250 fps= 25 q=28.0 size=    1024kB ti' >&2; sleep 0.2\n"
                              "printf 'me=00:00:10.00 bitrate= 838.9kbits/s speed=1x    \\r' >&2\n"
                              "sleep 1.5\n"
                              "cat ")
               + wholeMovie()
               + QStringLiteral(" > \"$out\"\n"
                                "printf 'frame=  999 fps= 30 q=-1.0 Lsize=  4096kB time=00:00:40.00 bitrate= 838.9kbits/s "
                                "speed=1x    \\n' >&2\n"));
    ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -vcodec libx264 -f matroska {OUTFILE}.mkv"));
    const QString out = task->outfilePath();

    ASSERT_TRUE(waitUntil([&] { return task->percentDone() == 0.25; }, 20000)) << qPrintable(task->statusMessage());
    EXPECT_EQ(task->status(), ExportTask::Status::Running);
    EXPECT_TRUE(task->statusMessage().startsWith(QStringLiteral("Completed: 25%, Speed: 25 fps, Remaining: ")))
        << qPrintable(task->statusMessage());
    EXPECT_EQ(d->launcherEntry().progress(), std::optional<double>(0.25));
    EXPECT_EQ(d->ffmpegWorkingExportTaskURI(), task->uriRepresentation());

    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 20000));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(test::fileBytes(out), test::fileBytes(root.filePath(QStringLiteral("whole-40.mkv"))))
        << "a file our editor does not take is delivered as it is";

    // ffmpeg got an argument list (no shell), our presets folder and nothing of the user's environment.
    const QStringList args = QString::fromUtf8(test::fileBytes(root.filePath("ffmpeg.args"))).split('\n');
    EXPECT_EQ(args.mid(0, 3), QStringList({"-an", "-i", root.filePath("source.mov")})) << "an item without sound tracks";
    EXPECT_TRUE(args.contains(QStringLiteral("-map_chapters")));
    const QString env = QString::fromUtf8(test::fileBytes(root.filePath("ffmpeg.env")));
    EXPECT_TRUE(env.contains(QStringLiteral("FFMPEG_DATADIR=") + test::resourcesDir() + QStringLiteral("/Presets_ffmpeg")))
        << qPrintable(env);
    EXPECT_FALSE(env.contains(QStringLiteral("\nHOME="))) << "ffmpeg finds presets nowhere but in ours";

    // The whole output is in the log file, which the success entry finds by its time.
    const QStringList files = ffmpegLogFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(test::fileBytes(paths.supportDir + "/Logs/" + files.first()).contains("Stream #0:0"));
    // It names the user's movies and folders: for the user alone, like the store.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(paths.supportDir + "/Logs/" + files.first()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(paths.supportDir + "/Logs").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QList<Log*> entries = Log::fetchAllObjectsInContext(context());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.first()->message().contains(QStringLiteral("was successfully exported")));
    EXPECT_TRUE(entries.first()->hasLogFile()) << qPrintable(entries.first()->logFilePath());
}

TEST_F(FfmpegExport, EndingsOfFfmpegBecomeClearResults)
{
    struct Case {
        const char* name;
        const char* body;
        ExportTask::Status status;
        const char* error; // the end of the task's message for a failure
        bool outputStays;
    } cases[] = {
        {"unknown encoder", "echo 'Input #0, mov, from x:' >&2\necho \"Unknown encoder 'libfoo'\" >&2\nexit 1",
         ExportTask::Status::Failed, "Error: Unknown encoder 'libfoo'", false},
        {"no output", "exit 0", ExportTask::Status::Failed, "Error: The exported file could not be found?", false},
        {"failed after writing", "printf 'partial' > \"$out\"\necho 'Conversion failed!' >&2\nexit 255",
         ExportTask::Status::Failed, "Error: Conversion failed!", false},
        {"killed", "printf 'partial' > \"$out\"\nkill -9 $$", ExportTask::Status::Failed, "could not be exported for some unknown reason.",
         false},
        {"garbage in the log", "head -c 20000 /dev/urandom >&2\ncat WHOLE > \"$out\"\nexit 0", ExportTask::Status::Done, "", true},
        {"an output that is no movie", "printf 'x' > \"$out\"\nexit 0", ExportTask::Status::Failed,
         "could not be opened as a movie: Invalid data found when processing input", false},
        // ffmpeg ends with success after the disk filled up or a source ran dry: the file is cut short.
        {"cut short", "cat SHORT > \"$out\"\nexit 0", ExportTask::Status::Failed,
         "The exported file is incomplete: it is 4.0 seconds long, but 40.0 seconds were asked for.", false},
        {"a failed write", "cat WHOLE > \"$out\"\n"
                           "echo '[matroska @ 0x1] Error writing trailer of out.mkv: No space left on device' >&2\nexit 0",
         ExportTask::Status::Failed, "ffmpeg could not write the whole file: [matroska @ 0x1] Error writing trailer of out.mkv: "
                                     "No space left on device", false},
        // A file that starts as MP4 but our editor cannot read is a failure, not a success without its tags.
        {"broken mp4", "printf '\\000\\000\\000\\030ftypisom\\000\\000\\002\\000isomiso2\\000\\000\\000\\010moov\\000\\000\\001\\000mdat' > \"$out\"",
         ExportTask::Status::Failed, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeFfmpeg(QString::fromLatin1(c.body).replace(QLatin1String("WHOLE"), wholeMovie()).replace(QLatin1String("SHORT"), wholeMovie(4)));
        ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}.mp4"));
        const QString out = task->outfilePath();
        ASSERT_TRUE(waitUntil([&] { return ended(task); }, 20000)) << qPrintable(task->statusMessage());
        EXPECT_EQ(task->status(), c.status) << qPrintable(task->statusMessage());
        EXPECT_TRUE(task->statusMessage().endsWith(QLatin1String(c.error))) << qPrintable(task->statusMessage());
        EXPECT_EQ(QFile::exists(out), c.outputStays);
        d->cleanExportQueue();
    }
    EXPECT_EQ(ffmpegLogFiles().size(), int(std::size(cases)));
}

TEST_F(FfmpegExport, CancelStopsFfmpegAndLeavesNoOutput)
{
    // An ffmpeg that ignores the polite request to stop is killed a few seconds later.
    fakeFfmpeg(QStringLiteral("trap '' TERM\nprintf 'partial' > \"$out\"\n"
                              "while :; do printf 'frame=1 fps=1 q=1 size=1kB time=00:00:01.00 bitrate=1\\r' >&2; sleep 0.2; done"));
    ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}.mp4"));
    const QString out = task->outfilePath();
    ASSERT_TRUE(waitUntil([&] { return task->percentDone() > 0; }, 20000));
    const qint64 pid = fakePid();
    ASSERT_TRUE(test::processIsAlive(pid));
    MediaItem* item = MediaItem::forTask(task);

    task->abort();
    ASSERT_TRUE(waitUntil([&] { return ExportTask::fetchAllObjectsInContext(context()).isEmpty(); }, 20000));
    EXPECT_FALSE(test::processIsAlive(pid));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(item->isDeleted()) << "the media item stays, to be queued again";
    EXPECT_TRUE(logMessages().filter(QStringLiteral("could not be exported")).isEmpty());
}

TEST_F(FfmpegExport, ASilentFfmpegIsStoppedAndItsExportFails)
{
    d->setFfmpegStallTimeout(1000);
    fakeFfmpeg(QStringLiteral("echo 'ffmpeg version fake' >&2\nsleep 60"));
    ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}.mp4"));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 20000));
    EXPECT_EQ(task->status(), ExportTask::Status::Failed);
    EXPECT_TRUE(task->statusMessage().contains(QStringLiteral("made no progress"))) << qPrintable(task->statusMessage());
    EXPECT_FALSE(test::processIsAlive(fakePid()));

    // Quiet while its output grows is not stuck.
    fakeFfmpeg(QStringLiteral("for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf 'data' >> \"$out\"; sleep 0.25; done\n"
                              "cat ") + wholeMovie() + QStringLiteral(" > \"$out\""));
    ExportTask* quiet = queueFake(QStringLiteral("-i {INFILE} -vcodec libx264 -f matroska {OUTFILE}.mkv"));
    ASSERT_TRUE(waitUntil([&] { return ended(quiet); }, 20000));
    EXPECT_EQ(quiet->status(), ExportTask::Status::Done) << qPrintable(quiet->statusMessage());
}

TEST_F(FfmpegExport, AnExportThatRunsWellPastItsLengthIsStopped)
{
    // A template that never ends (a pad without end) would write until the disk is full; ffmpeg keeps
    // reporting, so only the length it reports gives it away.
    fakeFfmpeg(QStringLiteral("t=0\nwhile :; do t=$((t+20)); printf 'data' >> \"$out\"\n"
                              "printf 'frame=1 fps=1 q=1 size=1kB time=00:%02d:%02d.00 bitrate=1\\r' $((t/60)) $((t%60)) >&2\n"
                              "sleep 0.1; done"));
    ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -vcodec libx264 -af apad -f matroska {OUTFILE}.mkv"), 40);
    const QString out = task->outfilePath();
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 30000)) << qPrintable(task->statusMessage());
    EXPECT_EQ(task->status(), ExportTask::Status::Failed);
    EXPECT_TRUE(task->statusMessage().endsWith(QStringLiteral("The export ran well past the length asked for and was stopped.")))
        << qPrintable(task->statusMessage());
    EXPECT_FALSE(test::processIsAlive(fakePid()));
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(FfmpegExport, AnFfmpegThatCannotStartFailsItsTask)
{
    const QString notAProgram = root.filePath(QStringLiteral("ffmpeg-not-executable"));
    ASSERT_TRUE(test::writeFileBytes(notAProgram, "text"));
    d->setFfmpegExecutablePath(notAProgram);
    ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}.mp4"));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 20000));
    EXPECT_EQ(task->status(), ExportTask::Status::Failed);
    EXPECT_TRUE(task->statusMessage().contains(QStringLiteral("while executing command"))) << qPrintable(task->statusMessage());

    // The queue goes on.
    fakeFfmpeg(QStringLiteral("cat ") + wholeMovie() + QStringLiteral(" > \"$out\""));
    ExportTask* next = queueFake(QStringLiteral("-i {INFILE} -f matroska {OUTFILE}.mkv"));
    EXPECT_TRUE(waitUntil([&] { return ended(next); }, 20000));
    EXPECT_EQ(next->status(), ExportTask::Status::Done) << qPrintable(next->statusMessage());
}

TEST_F(FfmpegExport, AScratchFolderRemovedSinceLaunchIsMadeAgainPrivate)
{
    // A folder others could open would make the next launch refuse to start.
    ASSERT_TRUE(QDir(paths.scratchDir).removeRecursively());
    fakeFfmpeg(QStringLiteral("cat ") + wholeMovie() + QStringLiteral(" > \"$out\""));
    ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -f matroska {OUTFILE}.mkv"));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 20000));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(QFileInfo(paths.scratchDir).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(FfmpegExport, AQuitDuringFinishingWorkThatOutlastsItsWaitLeavesThatWorkSafe)
{
    // The finishing work (here a poster picture that takes longer than the quit waits) goes on after the
    // controller is gone, and must not touch it.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("createImageFile"));
    fakeFfmpeg(QStringLiteral("case \"$out\" in *.jpg) sleep 12;; *) cat ") + wholeMovie() + QStringLiteral(" > \"$out\";; esac"));
    ExportTask* task = queueFake(QStringLiteral("-i {INFILE} -f matroska {OUTFILE}.mkv"));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(waitUntil([&] { return test::fileBytes(root.filePath("ffmpeg.args")).trimmed().endsWith(".jpg"); }, 20000));
    pump.stop();
    d->applicationWillTerminate();
    d.reset();
    dispatchWaitAll(); // the picture run ends, and the work with it
}

// ---------------------------------------------------------------------------------------------------
// The real ffmpeg

namespace {

class RealFfmpegExport : public FfmpegExport {
protected:
    void SetUp() override
    {
        FfmpegExport::SetUp();
        if (HasFatalFailure())
            return;
        addLanguages({{"en", "eng"}, {"de", "deu"}, {"fr", "fra"}});
    }

    void dressUp(MediaItem* item)
    {
        addSubtitles(item, QStringLiteral("en"), 0.0, true, {cue("Hello", 100, 900), cue("World", 1000, 1800)});
        addSubtitles(item, QStringLiteral("de"), 1.5, false, {cue("Hallo", 0, 800)});
        item->insertChapter(QStringLiteral("Opening"), MovieTime{0, 600});
        item->insertChapter(QStringLiteral("Middle"), MovieTime{900, 600});
        item->setValueForKey(QStringLiteral("Tavlora Test Film"), QStringLiteral("mdName"));
        QImage art(64, 64, QImage::Format_RGB32);
        art.fill(Qt::darkGreen);
        item->setValueForKey(art, QStringLiteral("mdArtwork"));
    }
    ExportTask* queue(MediaItem* item, const QString& arguments, bool softSubtitles = true)
    {
        item->setPresetWithoutCheckingForAltKey(preset(arguments, softSubtitles, true));
        ExportTask* task = item->addToExportQueue();
        EXPECT_NE(task, nullptr);
        return task;
    }
};

struct BuiltinPreset {
    QString identifier;
    QString arguments;
};

QList<BuiltinPreset> builtinFfmpegPresets()
{
    QList<BuiltinPreset> out;
    const QDir dir(test::resourcesDir() + QStringLiteral("/Presets"));
    for (const QString& f : dir.entryList({"*.xml"}, QDir::Files, QDir::Name)) {
        const Result<QVariant> r = plist::readFile(dir.filePath(f));
        if (!r.ok())
            continue;
        const QVariantMap m = r.value().toMap();
        if (!m.value("ffmpegArguments").toString().isEmpty())
            out << BuiltinPreset{m.value("identifier").toString(), m.value("ffmpegArguments").toString()};
    }
    return out;
}

} // namespace

TEST_F(RealFfmpegExport, EveryBuiltInPresetMakesAFinishedFile)
{
    const QList<BuiltinPreset> presets = builtinFfmpegPresets();
    ASSERT_GE(presets.size(), 5);
    MediaItem* item = importClip(QStringLiteral("clip.mov"));
    ASSERT_NE(item, nullptr);
    dressUp(item);
    // A poster image beside every file, and the small picture of a podcast.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("createImageFile"));
    store::ManagedObject* podcast = context()->insertNewObjectForEntityForName(QStringLiteral("Destination"));
    podcast->setValueForKey(true, "publishPodcast");
    item->setDestinationWithoutCheckingForAltKey(podcast);
    for (const BuiltinPreset& p : presets) {
        SCOPED_TRACE(qPrintable(p.identifier));
        ExportTask* task = queue(item, p.arguments);
        ASSERT_NE(task, nullptr);
        const QString out = task->outfilePath();
        ASSERT_TRUE(waitUntil([&] { return ended(task); }, 180000)) << qPrintable(task->statusMessage());
        ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
        ASSERT_TRUE(QFile::exists(out));
        const QJsonObject info = probe(out);
        const QString format = FfmpegTemplate(p.arguments).containerFormat();
        if (format == QLatin1String("mp3")) {
            EXPECT_EQ(streams(info, "audio", "codec_name"), QStringList({"mp3"}));
            EXPECT_TRUE(streams(info, "video", "codec_name").isEmpty());
            continue;
        }
        EXPECT_EQ(streams(info, "video", "width").value(0), "320") << "never scaled up";
        const QString base = QFileInfo(out).path() + QLatin1Char('/') + QFileInfo(out).completeBaseName();
        EXPECT_EQ(QImage(base + ".jpg").width(), 320);
        EXPECT_EQ(QImage(base + ".png").width(), 128);
        QFile::remove(base + ".jpg"); // the next preset's run makes its own
        QFile::remove(base + ".png");
        EXPECT_EQ(streams(info, "audio", "language"), QStringList({"eng"}));
        if (format != QLatin1String("mp4"))
            continue; // Matroska and WebM are delivered as ffmpeg wrote them

        // The MP4 results carry both subtitle tracks (the disabled one too), the chapters and the tags.
        EXPECT_EQ(streams(info, "subtitle", "language"), QStringList({"eng", "deu"}));
        QStringList chapters;
        for (const QJsonValue& c : info.value("chapters").toArray())
            chapters << c.toObject().value("tags").toObject().value("title").toString();
        EXPECT_EQ(chapters, QStringList({"Opening", "Middle"}));
        const test::ToolResult srt = test::runTool("ffmpeg", {"-v", "error", "-i", out, "-map", "0:s:1", "-f", "srt", "-"});
        EXPECT_TRUE(srt.out.contains("00:00:01,500 --> 00:00:02,300")) << srt.out.constData() << " (offset 1.5 s)";
        const test::ToolResult tags = test::runTool("AtomicParsley", {out, "-t"});
        EXPECT_TRUE(tags.out.contains("Tavlora Test Film")) << tags.out.constData();
        EXPECT_TRUE(tags.out.contains("covr")) << tags.out.constData();
        d->cleanExportQueue();
    }
    EXPECT_EQ(logMessages().filter(QStringLiteral("was successfully exported")).size(), presets.size());
}

TEST_F(RealFfmpegExport, WithoutSoftSubtitlesTheEnabledTrackIsBurnedIntoThePicture)
{
    MediaItem* item = importClip(QStringLiteral("burn.mov"));
    ASSERT_NE(item, nullptr);
    dressUp(item);
    int renders = 0;
    d->setSubtitleMovieRenderer([&](const AppDelegate::SubtitleMovieRequest& r, std::function<void(const Error&)> done) {
        ++renders;
        EXPECT_EQ(r.subtitles.languageTwoCharCode, QStringLiteral("en")) << "the enabled track";
        // A solid red band stands for the drawn subtitles.
        const bool ok = test::makeMedia({"-f", "lavfi", "-i", "color=c=red:s=320x40:d=3", "-c:v", "png", r.subtitleMoviePath});
        QTimer::singleShot(0, [done, ok] { done(ok ? Error() : Error(kTavloraErrorDomain, 1, "render failed")); });
    });
    // "-c:v" in place of "-vcodec": the overlay's mapping keeps the sound all the same.
    ExportTask* task = queue(item, QStringLiteral("-i {INFILE} -c:v libx264 -preset ultrafast -f mp4 {OUTFILE}"), false);
    const QString out = task->outfilePath();
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 120000)) << qPrintable(task->statusMessage());
    ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(renders, 1);
    const QJsonObject info = probe(out);
    EXPECT_EQ(streams(info, "audio", "language"), QStringList({"eng"}));
    EXPECT_TRUE(streams(info, "subtitle", "language").isEmpty()) << "burned in, not soft";
    // The bottom rows of a frame are the red band.
    const QByteArray frame = test::frameAt(out, 1, QStringLiteral("rgb24"), QStringLiteral("crop=320:8:0:228"));
    ASSERT_EQ(frame.size(), 320 * 8 * 3);
    EXPECT_GT(quint8(frame[0]), 200);
    EXPECT_LT(quint8(frame[1]), 60);
    EXPECT_TRUE(QDir(paths.scratchDir).entryList({item->uuid() + "*"}).isEmpty()) << "the drawn movie is removed";

    // A renderer that fails ends the export with its reason instead of a file without subtitles.
    d->setSubtitleMovieRenderer([](const AppDelegate::SubtitleMovieRequest&, std::function<void(const Error&)> done) {
        QTimer::singleShot(0, [done] { done(Error(kTavloraErrorDomain, 1, "no fonts")); });
    });
    d->cleanExportQueue();
    MediaItem* second = importClip(QStringLiteral("burn2.mov"));
    dressUp(second);
    ExportTask* failing = queue(second, QStringLiteral("-i {INFILE} -vcodec libx264 -f mp4 {OUTFILE}"), false);
    ASSERT_TRUE(waitUntil([&] { return ended(failing); }, 60000));
    EXPECT_EQ(failing->status(), ExportTask::Status::Failed);
    EXPECT_TRUE(failing->statusMessage().endsWith(QStringLiteral("could not be drawn: no fonts"))) << qPrintable(failing->statusMessage());
}

TEST_F(RealFfmpegExport, TheProgramsOwnRendererBurnsEachCueInAtItsTime)
{
    MediaItem* item = importClip(QStringLiteral("drawn.mov"));
    ASSERT_NE(item, nullptr);
    const SubtitleItem hello = cue("Hello", 500, 1500);
    addSubtitles(item, QStringLiteral("en"), 0.0, true, {hello});
    // No renderer is set here: the controller draws with its own. Lossless, so that frames without a
    // cue can be compared with the source's.
    ExportTask* task = queue(item, QStringLiteral("-i {INFILE} -c:v libx264 -qp 0 -preset ultrafast -f mp4 {OUTFILE}"), false);
    const QString out = task->outfilePath();
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 120000)) << qPrintable(task->statusMessage());
    ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_TRUE(QDir(paths.scratchDir).entryList({item->uuid() + "*"}).isEmpty()) << "the drawn movie is removed";

    // The band's rows as the program draws them for this picture and these settings.
    const SubtitleBandRenderer renderer(SubtitleAppearance::fromDefaults(UserDefaults::standardUserDefaults()),
                                        QSize(320, 240), 240, {hello});
    const int bandTop = 240 - renderer.geometry().bandHeight;
    ASSERT_GT(bandTop, 0);
    auto frameAt = [](const QString& path, double seconds) {
        const QByteArray frame = test::frameAt(path, seconds);
        EXPECT_EQ(frame.size(), 320 * 240 * 3);
        return frame;
    };
    // Pixels of rows [from, to) that differ clearly (by more than compression noise) between two frames.
    auto changed = [](const QByteArray& a, const QByteArray& b, int from, int to) {
        if (a.size() != 320 * 240 * 3 || b.size() != a.size())
            return -1;
        const qsizetype row = 320 * 3;
        return test::changedPixels(a.mid(from * row, (to - from) * row), b.mid(from * row, (to - from) * row), 3, 24);
    };
    const QByteArray shown = frameAt(out, 1.0), source = frameAt(item->infile(), 1.0);
    // "Hello" on its plate is about 40 x 16 pixels here.
    EXPECT_GT(changed(shown, source, bandTop, 240), 300) << "the cue on its plate";
    EXPECT_EQ(changed(shown, source, 0, bandTop), 0) << "nothing above the band";
    // The plate is black at half opacity: its row below the letters (the line's lowest, "Hello" has no
    // descenders) is darker than the source's, in the middle where the centred cue is.
    const int plateRow = 240 - int(renderer.geometry().verticalOffset + 0.25 * renderer.geometry().fontSize) - 1;
    qint64 shownSum = 0, sourceSum = 0;
    for (int x = 150; x < 170; ++x)
        for (int c = 0; c < 3; ++c) {
            shownSum += quint8(shown[(plateRow * 320 + x) * 3 + c]);
            sourceSum += quint8(source[(plateRow * 320 + x) * 3 + c]);
        }
    EXPECT_LT(shownSum, sourceSum * 3 / 4);
    const QByteArray later = frameAt(out, 2.5), laterSource = frameAt(item->infile(), 2.5);
    EXPECT_EQ(changed(later, laterSource, 0, 240), 0) << "nothing drawn after the cue";
}

TEST_F(RealFfmpegExport, CancelMidEncodeLeavesNoFileAndNoProcess)
{
    MediaItem* item = importClip(QStringLiteral("long.mov"), 30, QStringLiteral("640x480"));
    ASSERT_NE(item, nullptr);
    ExportTask* task = queue(item, QStringLiteral("-i {INFILE} -vcodec libx264 -preset veryslow -f mp4 {OUTFILE}"));
    const QString out = task->outfilePath();
    ASSERT_TRUE(waitUntil([&] { return task->percentDone() > 0; }, 60000)) << qPrintable(task->statusMessage());
    ASSERT_NE(d->shellWrapper(), nullptr);
    const qint64 pid = d->shellWrapper()->processIdentifier();
    task->abort();
    ASSERT_TRUE(waitUntil([&] { return ExportTask::fetchAllObjectsInContext(context()).isEmpty(); }, 30000));
    EXPECT_FALSE(test::processIsAlive(pid));
    EXPECT_FALSE(QFile::exists(out));
}

namespace {

// Top-level free boxes of an MP4 file, in bytes: the room a delivered file carries for nothing.
quint64 freeBoxBytes(const QString& path)
{
    const QByteArray b = test::fileBytes(path);
    quint64 total = 0;
    qint64 at = 0;
    while (at + 8 <= b.size()) {
        quint64 size = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
        if (size == 1 && at + 16 <= b.size())
            size = qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(b.constData()) + at + 8);
        else if (size == 0)
            size = quint64(b.size() - at);
        if (size < 8)
            break;
        if (b.mid(at + 4, 4) == "free" || b.mid(at + 4, 4) == "skip")
            total += size;
        at += qint64(size);
    }
    return total;
}

} // namespace

TEST_F(RealFfmpegExport, AFullScratchDiskFailsTheExportAndDeliversNothing)
{
    // ffmpeg exits 0 when the disk fills as it writes its Matroska file's last cluster (the whole of a
    // short one), with the file cut short.
    test::SmallDisk disk(32 << 10);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a small file system";
    pump.stop();
    d->applicationWillTerminate();
    d.reset();
    const QString scratch = disk.path() + QStringLiteral("/Tavlora");
    ASSERT_TRUE(QDir().mkdir(scratch));
    QFile::setPermissions(scratch, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    paths.scratchDir = scratch;
    d = makeDelegate();
    d->movieImporter();
    QObject::connect(&pump, &QTimer::timeout, d.get(), [this] { d->exportQueueTimerPing(); });
    pump.start(20);

    MediaItem* item = importClip(QStringLiteral("noisy.mov"), 4, QStringLiteral("320x240"));
    ASSERT_NE(item, nullptr);
    ExportTask* task = queue(item, QStringLiteral("-i {INFILE} -vcodec libx264 -acodec aac -f matroska {OUTFILE}.mkv"));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 60000)) << qPrintable(task->statusMessage());
    EXPECT_EQ(task->status(), ExportTask::Status::Failed) << qPrintable(task->statusMessage());
    EXPECT_TRUE(task->statusMessage().contains(QStringLiteral("No space left on device"))) << qPrintable(task->statusMessage());
    EXPECT_EQ(QDir(scratch).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList()) << "nothing left to deliver";
}

TEST_F(RealFfmpegExport, HeaderRoomIsReservedOnlyWhereItIsSoundAndWorthIt)
{
    // A small clip gets no room it would carry for nothing; a raw stream whose length cannot be read gets
    // none it could overrun (ffmpeg then writes a broken file and still exits 0).
    MediaItem* clip = importClip(QStringLiteral("twelve.mov"), 12, QStringLiteral("320x240"));
    ASSERT_NE(clip, nullptr);
    const QString raw = root.filePath(QStringLiteral("raw.h264"));
    ASSERT_TRUE(test::makeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-f", "h264", raw}));
    MediaItem* stream = test::importedItem(*d, raw);
    ASSERT_NE(stream, nullptr);
    const QString preset = QStringLiteral("-i {INFILE} -vcodec libx264 -preset ultrafast -acodec aac -r 50 -f mp4 {OUTFILE}.mp4");
    for (MediaItem* item : {clip, stream}) {
        SCOPED_TRACE(qPrintable(item->infile()));
        dressUp(item);
        ExportTask* task = queue(item, preset); // optimized for the web: header first
        const QString out = task->outfilePath();
        ASSERT_TRUE(waitUntil([&] { return ended(task); }, 120000)) << qPrintable(task->statusMessage());
        ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
        const QByteArray bytes = test::fileBytes(out);
        EXPECT_LE(freeBoxBytes(out), quint64(bytes.size()) / 50) << "room is at most 2 % of the file";
        EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat")) << "header first";
        const test::ToolResult check = test::runTool("ffmpeg", {"-v", "error", "-i", out, "-f", "null", "-"});
        EXPECT_TRUE(check.ok() && check.err.trimmed().isEmpty()) << qPrintable(check.err);
        EXPECT_EQ(streams(probe(out), "subtitle", "codec_name").size(), 2);
        d->cleanExportQueue();
    }
}
