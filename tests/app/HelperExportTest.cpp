// Exports through the shipped export helper: the controller queues media items with every built-in
// preset that is not an ffmpeg command line, the helper process encodes them, and ffprobe, ffmpeg's SRT
// writer and AtomicParsley judge the files. A helper stopped during an export is killed and replaced.
#include "app/AppDelegate.h"
#include "model/CatalogueSeeder.h"
#include "model/ExportTask.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/SubtitleObject.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/plist/Plist.h"
#include "platform/process/Task.h"
#include "QueueFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <string>

using namespace tavlora;
using test::waitUntil;

namespace {

class HelperExport : public test::QueueFixture {
protected:
    void SetUp() override
    {
        // ASSERT failures inside start() return only from start() itself, so SetUp checks for a
        // fatal failure before seeding a store that may not exist.
        start(QStringLiteral(REAL_HELPER_PATH));
        if (HasFatalFailure())
            return;
        CatalogueSeeder seeder(d->storeStack());
        seeder.setupExportComponents();
        seeder.setupBuiltinPresets();
        // Each pair gives a two-letter and a three-letter code; the exported files are expected to
        // carry the three-letter form, "eng" and "deu", in their stream tags.
        addLanguages({{"en", "eng"}, {"de", "deu"}});
    }

    // Gives the item two subtitle tracks, two chapters and a title, so every file with a picture
    // has subtitles, chapters and tags to check. The German track is the disabled one and is
    // shifted by 0.5 s; its only cue comes back in the SRT check below.
    void dressUp(MediaItem* item)
    {
        addSubtitles(item, QStringLiteral("en"), 0.0, true, {cue("Hello", 100, 900), cue("World", 1000, 1800)});
        addSubtitles(item, QStringLiteral("de"), 0.5, false, {cue("Hallo", 0, 800)});
        item->insertChapter(QStringLiteral("Opening"), MovieTime{0, 600});
        item->insertChapter(QStringLiteral("Middle"), MovieTime{600, 600});
        item->setValueForKey(QStringLiteral("Helper Test Film"), QStringLiteral("mdName"));
    }
};

} // namespace

TEST_F(HelperExport, EveryBuiltInPresetMakesARealFile)
{
    // The built-in presets as the program ships them, less the ffmpeg command lines.
    QStringList shipped;
    // The expected set comes from the shipped plist files, so a new resource is tested without
    // touching this list. A missing ffmpegArguments key reads as an empty string, so it counts as
    // built-in just like an empty one.
    const QDir dir(test::resourcesDir() + QStringLiteral("/Presets"));
    for (const QString& f : dir.entryList({"*.xml"}, QDir::Files)) {
        const QVariantMap m = plist::readFile(dir.filePath(f)).value().toMap();
        if (m.value("ffmpegArguments").toString().isEmpty())
            shipped << m.value("identifier").toString();
    }
    QList<Preset*> presets;
    for (Preset* p : Preset::fetchAllObjectsInContext(context()))
        if (shipped.contains(p->identifier()))
            presets << p;
    // Sorting by identifier keeps the export order, and the order of traced failures, the same on
    // every run.
    std::sort(presets.begin(), presets.end(), [](Preset* a, Preset* b) { return a->identifier() < b->identifier(); });
    // Fails when a shipped identifier has no preset in the store.
    ASSERT_EQ(presets.size(), shipped.size());

    // A 2-second clip; the duration check below allows 2.0 ± 0.15 s.
    MediaItem* item = importClip(QStringLiteral("clip.mov"), 2);
    ASSERT_NE(item, nullptr);
    dressUp(item);
    // Turns on the poster image whose presence is checked beside each output.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("createImageFile"));
    for (Preset* preset : presets) {
        SCOPED_TRACE(qPrintable(preset->identifier()));
        item->setPresetWithoutCheckingForAltKey(preset);
        ExportTask* task = item->addToExportQueue();
        ASSERT_NE(task, nullptr);
        const QString out = task->outfilePath();
        // Each preset gets up to 180000 ms, three minutes, to end, and its status message is
        // printed on a timeout.
        ASSERT_TRUE(waitUntil([&] { return ended(task); }, 180000)) << qPrintable(task->statusMessage());
        ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
        const QJsonObject info = probe(out);
        EXPECT_NEAR(info.value("format").toObject().value("duration").toString().toDouble(), 2.0, 0.15);
        EXPECT_EQ(streams(info, "audio", "language"), QStringList({"eng"}));
        // Only the last suffix is dropped, so an output "/x/a.b.m4v" gives "/x/a.b" and a poster
        // at "/x/a.b.jpg".
        const QString base = QFileInfo(out).path() + QLatin1Char('/') + QFileInfo(out).completeBaseName();
        // podcast_audio is the only preset expected to have no picture, so it gets neither a
        // poster nor a video stream.
        const bool hasPicture = preset->identifier() != QLatin1String("podcast_audio");
        EXPECT_EQ(QFile::exists(base + ".jpg"), hasPicture) << "a poster beside every file with a picture";
        QFile::remove(base + ".jpg");

        // For "flattened" the checks end here, before the size, soft-subtitle, chapter and tag
        // checks.
        if (preset->identifier() == QLatin1String("flattened")) {
            // The source's own streams, copied, and the enabled subtitles as a picture track laid over them.
            EXPECT_EQ(streams(info, "video", "codec_name"), QStringList({"h264", "png"}));
            EXPECT_EQ(streams(info, "audio", "codec_name"), QStringList({"aac"}));
            continue;
        }
        EXPECT_EQ(streams(info, "audio", "codec_name"), QStringList({"aac"}));
        if (!hasPicture) {
            EXPECT_TRUE(streams(info, "video", "codec_name").isEmpty());
            continue;
        }
        EXPECT_EQ(streams(info, "video", "codec_name"), QStringList({"h264"}));
        EXPECT_EQ(streams(info, "video", "width"), QStringList({"320"})) << "fitted to the preset, never scaled up";
        EXPECT_EQ(streams(info, "video", "height"), QStringList({"240"}));
        // Soft subtitles in every language, the disabled track too; chapters and tags.
        EXPECT_EQ(streams(info, "subtitle", "language"), QStringList({"eng", "deu"}));
        // Stream 0:s:1 is the second subtitle stream, German by the eng, deu order just checked.
        // It is written as SRT to standard output.
        const test::ToolResult srt = test::runTool("ffmpeg", {"-v", "error", "-i", out, "-map", "0:s:1", "-f", "srt", "-"});
        // The German cue runs from 0 to 800 ms; with the 0.5 s offset it becomes 500 to 1300 ms.
        EXPECT_TRUE(srt.out.contains("00:00:00,500 --> 00:00:01,300")) << srt.out.constData() << " (offset 0.5 s)";
        QStringList chapters;
        // The titles are read from each chapter's tags.title in ffprobe's JSON, in file order.
        for (const QJsonValue& c : info.value("chapters").toArray())
            chapters << c.toObject().value("tags").toObject().value("title").toString();
        EXPECT_EQ(chapters, QStringList({"Opening", "Middle"}));
        EXPECT_EQ(info.value("format").toObject().value("tags").toObject().value("title").toString(),
                  QStringLiteral("Helper Test Film"));
        d->cleanExportQueue();
    }
    // One success line per preset; a task that ended Done without logging shows up here.
    EXPECT_EQ(logMessages().filter(QStringLiteral("was successfully exported")).size(), presets.size());
}

// On a desktop in German the helper's encoders still read the numbers of their settings ("4.0" as a
// level): the desktop's locale reaches the helper through its environment.
TEST_F(HelperExport, ADesktopInAnotherLanguageExportsAlike)
{
    const char* german = "de_DE.UTF-8";
    // The name is copied into a std::string because the next setlocale call may overwrite the
    // buffer it returns.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Switching to German and straight back shows whether the locale is installed, while the test
    // process itself keeps its own locale.
    const bool installed = std::setlocale(LC_ALL, german) != nullptr;
    std::setlocale(LC_ALL, before.c_str());
    if (!installed)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps makes it)";
    const QByteArray oldLocale = qgetenv("LC_ALL");
    qputenv("LC_ALL", german);
    // Restores LC_ALL on every exit from the test, ASSERT returns included. A saved value that was
    // unset or empty is unset.
    struct Restore {
        QByteArray value;
        ~Restore() { value.isEmpty() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", value); }
    } restore{oldLocale};

    Preset* apple = nullptr;
    for (Preset* p : Preset::fetchAllObjectsInContext(context()))
        if (p->identifier() == QLatin1String("apple_720p"))
            apple = p;
    ASSERT_NE(apple, nullptr);
    MediaItem* item = importClip(QStringLiteral("clip.mov"), 2);
    ASSERT_NE(item, nullptr);
    item->setPresetWithoutCheckingForAltKey(apple);
    ExportTask* task = item->addToExportQueue(); // the helper starts now, in German
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 180000)) << qPrintable(task->statusMessage());
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
}

TEST_F(HelperExport, AStoppedHelperIsKilledItsTaskFailsAndTheNextTaskGetsANewHelper)
{
    // 2000 ms, the "2 seconds" in the expected failure message.
    d->setHelperStallTimeout(2000);
    Preset* preset = nullptr;
    for (Preset* p : Preset::fetchAllObjectsInContext(context()))
        if (p->identifier() == QLatin1String("web_480p"))
            preset = p;
    ASSERT_NE(preset, nullptr);
    // Long enough that the export is still running when the helper is stopped.
    MediaItem* longItem = importClip(QStringLiteral("long.mov"), 60, QStringLiteral("640x360"));
    // A 1-second clip; its output's duration is checked against 1.0 ± 0.15 s at the end.
    MediaItem* shortItem = importClip(QStringLiteral("short.mov"), 1);
    ASSERT_TRUE(longItem && shortItem);
    longItem->setPresetWithoutCheckingForAltKey(preset);
    shortItem->setPresetWithoutCheckingForAltKey(preset);
    ExportTask* stalled = longItem->addToExportQueue();
    ExportTask* next = shortItem->addToExportQueue();
    ASSERT_TRUE(stalled && next);
    const QString nextOut = next->outfilePath();

    // Waiting for some progress lands the stop in the middle of an encode. If the task ends first,
    // the next assertion fails.
    ASSERT_TRUE(waitUntil([&] { return stalled->percentDone() > 0 || ended(stalled); }, 120000));
    ASSERT_FALSE(ended(stalled)) << qPrintable(stalled->statusMessage());
    // The pid is kept to check later that this helper is gone and that the next task ran in
    // another process.
    const qint64 helper = d->exportHelperAppTask()->processIdentifier();
    // SIGSTOP freezes the helper without ending it, so only the controller's stall timeout can end
    // the task.
    ASSERT_EQ(::kill(pid_t(helper), SIGSTOP), 0);

    ASSERT_TRUE(waitUntil([&] { return ended(stalled); }, 60000)) << "the queue is wedged";
    const QString message = QStringLiteral("long.mov could not be exported. Error: The export helper made no progress "
                                           "for 2 seconds and was stopped.");
    EXPECT_EQ(stalled->status(), ExportTask::Status::Failed);
    EXPECT_EQ(stalled->statusMessage(), message);
    // Exactly one log line: the failure is reported once.
    EXPECT_EQ(logMessages().filter(message).size(), 1) << qPrintable(logMessages().join('\n'));
    // On Linux /proc/<pid> stays while the process is a zombie, so its absence means the helper
    // was both killed and waited for.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(helper))) << "the stopped helper was killed and reaped";

    ASSERT_TRUE(waitUntil([&] { return ended(next); }, 180000));
    ASSERT_EQ(next->status(), ExportTask::Status::Done) << qPrintable(next->statusMessage());
    EXPECT_NE(d->exportHelperAppTask()->processIdentifier(), helper);
    EXPECT_NEAR(probe(nextOut).value("format").toObject().value("duration").toString().toDouble(), 1.0, 0.15);
}
