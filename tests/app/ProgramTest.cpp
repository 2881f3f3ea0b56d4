// The built program, end to end, with HOME and the XDG folders in a temporary folder.
#include "BuiltProgram.h"
#include "BusClient.h"
#include "LocalFileServers.h"
#include "MetadataFixtures.h"
#include "TestDestinations.h"
#include "TestSupport.h"
#include "YouTubeStandIn.h"
#include "model/ExchangeFormat.h"
#include "app/Droplet.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/main/MainWindowLogic.h"
#include "platform/net/OAuthSession.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/plist/Plist.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavlora;

using namespace tavlora::test::program;

TEST(Program, StartsAndQuitsCleanlyOffscreen)
{
    test::IsolatedHome home;
    const ProgramRun r = runProgram({}, true);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(home.path() + QStringLiteral("/.local/share/Tavlora/Tavlora.xml")).isFile());
}

TEST(Program, SecondLaunchHandsOverAndExitsWhileTheFirstRunsOn)
{
    test::IsolatedHome home;
    QProcess first;
    ASSERT_TRUE(startFirstInstance(first, home));

    const ProgramRun second = runProgram({QStringLiteral("/movies/handed.mov")}, false);
    EXPECT_EQ(second.status, QProcess::NormalExit);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    QByteArray firstErr;
    ASSERT_TRUE(waitForOutput(first, firstErr, {"handed.mov"}, 10000));

    // SIGTERM takes the ordinary quit path and ends cleanly.
    ASSERT_TRUE(terminate(first));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // With the first gone, the next launch is the owner again.
    const ProgramRun third = runProgram({}, true);
    EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
}

TEST(Program, LaunchAfterACrashTakesOverTheLock)
{
    test::IsolatedHome home;
    QProcess crashed;
    ASSERT_TRUE(startFirstInstance(crashed, home));
    ::kill(pid_t(crashed.processId()), SIGKILL);
    ASSERT_TRUE(crashed.waitForFinished(10000));

    // The lock and socket of the dead instance are still there; the next launch becomes the owner
    // (it does not report "already running") and quits cleanly.
    const ProgramRun next = runProgram({}, true);
    EXPECT_EQ(next.status, QProcess::NormalExit);
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_FALSE(next.err.contains("already running"));
}

// The program starts its export helper and connects to it at launch: both ends of the link are the
// built programs. A helper that dies is noticed, and the helper does not outlive a program that is killed.
namespace {
// The program, started as the first instance, with its helper's process id once the two are connected;
// err collects the program's error output.
struct ProgramWithHelper {
    QProcess program;
    pid_t helper = 0;
    QByteArray err;

    bool start(const test::IsolatedHome& home)
    {
        if (!startFirstInstance(program, home))
            return false;
        const QString pidPath = home.path() + QStringLiteral("/run/tavlora/TavloraExportHelperApp.pid");
        if (!test::waitUntil([&] { return QFileInfo::exists(pidPath); }))
            return false;
        QFile pidFile(pidPath);
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        helper = pid_t(pidFile.readAll().split(' ').value(0).toLongLong());
        return helper > 0 && waitForLine("Connected to the export helper");
    }
    bool waitForLine(const QByteArray& line) { return waitForOutput(program, err, {line}); }
};
} // namespace

TEST(Program, ConnectsToItsExportHelperWhichDiesWithIt)
{
    test::IsolatedHome home;
    ProgramWithHelper p;
    ASSERT_TRUE(p.start(home)) << p.err.toStdString();
    // The helper the program started is set up to export: it runs offscreen without a display (it draws
    // burned-in subtitles), has a scratch folder, and found the default settings it draws them with.
    EXPECT_TRUE(p.err.contains("helperApp registered")) << p.err.toStdString();
    EXPECT_FALSE(p.err.contains("No scratch folder")) << p.err.toStdString();
    EXPECT_FALSE(p.err.contains("default settings could not be read")) << p.err.toStdString();

    ::kill(pid_t(p.program.processId()), SIGKILL);
    ASSERT_TRUE(p.program.waitForFinished(10000));
    EXPECT_TRUE(test::waitUntil([&] { return !test::processIsAlive(p.helper); }, 10000))
        << "the helper outlived the program";
}

TEST(Program, NoticesAHelperThatDiesAndStillQuitsCleanly)
{
    test::IsolatedHome home;
    ProgramWithHelper p;
    ASSERT_TRUE(p.start(home)) << p.err.toStdString();

    ::kill(p.helper, SIGKILL);
    EXPECT_TRUE(p.waitForLine("The link to the export helper died")) << p.err.toStdString();
    ASSERT_TRUE(terminate(p.program));
    EXPECT_EQ(p.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.program.exitCode(), 0) << p.err.toStdString();
}

// The whole road a user takes first: a movie handed to the running program becomes a media item, the
// program quits (saving the store), and the next launch reads that store. Run under the sanitizers, any
// undefined behaviour on the way aborts the program and fails the exit checks.
TEST(Program, ImportQuitAndRelaunchKeepTheStore)
{
    test::IsolatedHome home;
    const QString movie = home.path() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(test::makeClip(movie, 1.0));

    QProcess first;
    ASSERT_TRUE(startFirstInstance(first, home));

    const ProgramRun handing = runProgram({movie}, false);
    ASSERT_EQ(handing.exitCode, 0) << handing.err.toStdString();
    QByteArray firstErr;
    ASSERT_TRUE(waitForOutput(first, firstErr, {"as a media item"})) << firstErr.toStdString();

    ASSERT_TRUE(terminate(first, &firstErr));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << firstErr.toStdString();
    EXPECT_EQ(first.exitCode(), 0) << firstErr.toStdString();
    EXPECT_FALSE(firstErr.contains("runtime error")) << firstErr.toStdString();

    // The quit-time save holds the catalogue and no media item (items are cleared when nothing exports).
    QFile store(home.path() + QStringLiteral("/.local/share/Tavlora/Tavlora.xml"));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray saved = store.readAll();
    EXPECT_TRUE(saved.contains("entity=\"Preset\""));
    EXPECT_FALSE(saved.contains("entity=\"MediaItem\""));

    for (int launch = 0; launch < 2; ++launch) {
        const ProgramRun again = runProgram({}, true);
        EXPECT_EQ(again.status, QProcess::NormalExit) << again.err.toStdString();
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_FALSE(again.err.contains("runtime error")) << again.err.toStdString();
        EXPECT_FALSE(again.err.contains("moved aside")) << again.err.toStdString();
    }
}

// A store or settings file that exists but cannot be read stops the program at once with a message that
// names it; nothing is moved aside, reset or written (the next launch, with the file readable again,
// finds everything as it was).
TEST(Program, AnUnreadableStoreOrSettingsFileStopsTheLaunchAndChangesNothing)
{
    struct Case {
        const char* name;
        const char* relativePath;
        bool fifo; // else a folder
    };
    const Case cases[] = {
        {"store is a FIFO", "/.local/share/Tavlora/Tavlora.xml", true},
        {"settings file is a FIFO", "/.config/tavlora/org.tavlora.Tavlora.plist", true},
        {"store is a folder", "/.local/share/Tavlora/Tavlora.xml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::IsolatedHome home;
        const QString path = home.path() + QLatin1String(c.relativePath);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (c.fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(path));
        const QStringList before = QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        const ProgramRun r = runProgram({}, true);
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Tavlora cannot start")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QFile::encodeName(path))) << r.err.toStdString();
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  before);
        EXPECT_EQ(QFileInfo(path).isDir(), !c.fifo);
    }
}

TEST(Program, TheOwnerRemovesWhatAKilledSaveLeftBehind)
{
    test::IsolatedHome home;
    const QString folder = home.path() + QStringLiteral("/.local/share/Tavlora");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile left(folder + QStringLiteral("/Tavlora.xml.saving-Ab12Cd"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("<tavlora-store");
    left.close();
    const ProgramRun r = runProgram({}, true);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(left.exists());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Tavlora.xml")).isFile());
}

// Under a file size limit too small for the store, the program's writes fail with an error it handles;
// the limit never ends it with a signal half way through writing a file.
TEST(Program, AFileSizeLimitGivesErrorsNotASignal)
{
    test::IsolatedHome home;
    QProcess p;
    p.setProcessEnvironment(offscreenEnvironment(true));
    p.setChildProcessModifier([] {
        rlimit l{};
        ::getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = 256;
        ::setrlimit(RLIMIT_FSIZE, &l);
    });
    p.start(kProgram, {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.toStdString();
}

// The running program reads MP4 sources with the project's editor when it imports them (for the
// profile line): a file whose header is damaged in a way the editor refuses is still imported through
// the movie layer or refused cleanly, and neither file is changed.
TEST(Program, ImportReadsMp4FilesWithoutChangingThem)
{
    test::IsolatedHome home;
    const QString good = home.path() + QStringLiteral("/good.mp4");
    ASSERT_TRUE(test::makeClip(good, 1.0, true, true, "160x120", "25", {"-c:v", "libx264", "-profile:v", "main"}));
    // The same clip with its first 'dinf' box given size 0: it would swallow the sample table after it.
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const qsizetype dinf = bytes.indexOf("dinf");
    ASSERT_GT(dinf, 4);
    bytes.replace(dinf - 4, 4, QByteArray(4, '\0'));
    const QString damaged = home.path() + QStringLiteral("/damaged.mp4");
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();

    QProcess first;
    ASSERT_TRUE(startFirstInstance(first, home));
    const ProgramRun handing = runProgram({good, damaged}, false);
    ASSERT_EQ(handing.exitCode, 0) << handing.err.toStdString();
    QByteArray firstErr;
    ASSERT_TRUE(waitForOutput(first, firstErr, {QStringLiteral("Added \"%1\"").arg(good).toUtf8(), "damaged.mp4"}))
        << firstErr.toStdString();
    ASSERT_TRUE(terminate(first, &firstErr));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << firstErr.toStdString();
    EXPECT_FALSE(firstErr.contains("runtime error")) << firstErr.toStdString();
    // the editor read the good file: its profile line is logged once, for that file alone
    EXPECT_EQ(firstErr.count("Current profile: Main @"), 1) << firstErr.toStdString();

    QFile again(good), damagedAgain(damaged);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    ASSERT_TRUE(damagedAgain.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), goodBytes);
    EXPECT_EQ(damagedAgain.readAll(), bytes);
}

TEST(Program, ASignedInAccountBringsItsYouTubeCategoriesAtLaunch)
{
    test::IsolatedHome home;
    test::YouTubeStandIn youTube;
    ASSERT_TRUE(youTube.start());
    youTube.setCategories({{"1", "Film & Animation"}, {"10", "Music"}, {"18", "Short Movies", false}});
    // The settings name this account's client and the service's addresses.
    const QVariantMap settings = {
        {"youTubeClientID", QString::fromLatin1(test::YouTubeStandIn::kClientId)},
        {"youTubeClientSecret", QString::fromLatin1(test::YouTubeStandIn::kClientSecret)},
        {"youTubeAuthorizationURL", youTube.authorizationUrl().toString()},
        {"youTubeTokenURL", youTube.tokenUrl().toString()},
        {"youTubeAPIURL", youTube.apiBase().toString()},
    };
    ASSERT_TRUE(writeSettings(home, settings));
    // The user signed in on an earlier run: the tokens are in the private config folder too.
    const QString config = home.path() + "/.config/tavlora";
    {
        net::OAuthSession session(youTube.oauthConfig(config + "/youtube-token.json"));
        session.setBrowser(&test::YouTubeStandIn::openLikeABrowser);
        std::optional<Result<QByteArray>> token;
        session.accessToken([&](Result<QByteArray> t) { token = std::move(t); });
        ASSERT_TRUE(test::waitUntil([&] { return token.has_value(); }, 30000));
        ASSERT_TRUE(token->ok()) << qPrintable(token->error().message);
    }

    QProcess program;
    ASSERT_TRUE(startFirstInstance(program, home));
    EXPECT_TRUE(test::waitUntil([&] { return !youTube.lastRegionCode().isEmpty(); }, 30000))
        << "the program asked for the account's categories";
    // Once the list has arrived (a moment after it was asked for), the quit stores it with the catalogue.
    test::spin(1000);
    QByteArray err;
    ASSERT_TRUE(terminate(program, &err)) << err.toStdString();
    const QByteArray store = test::fileBytes(home.path() + "/.local/share/Tavlora/Tavlora.xml");
    EXPECT_TRUE(store.contains("Music")) << err.toStdString();
    EXPECT_FALSE(store.contains("Short Movies")) << "only categories a video can be filed under";
    EXPECT_EQ(youTube.codeExchanges(), 1) << "no new sign-in";
}

// Movies handed to the running program bring their own subtitle tracks: the text tracks of MP4 and
// QuickTime files at once, a Matroska file's tracks from the background reader.
TEST(Program, ImportedMoviesBringTheirEmbeddedSubtitles)
{
    test::IsolatedHome home;
    const QString srt = home.path() + QStringLiteral("/cues.srt");
    ASSERT_TRUE(test::writeFileBytes(
        srt, "1\r\n00:00:00,500 --> 00:00:01,000\r\nHello\r\n\r\n2\r\n00:00:01,200 --> 00:00:01,800\r\nAgain\r\n"));
    QStringList movies;
    for (const char* extension : {"mp4", "mov"}) {
        const QString movie = home.path() + QStringLiteral("/text.%1").arg(QLatin1String(extension));
        ASSERT_TRUE(test::makeMovieWithTextTracks(movie, srt));
        movies << movie;
    }
    const QString clip = home.path() + QStringLiteral("/clip.mkv");
    ASSERT_TRUE(test::makeClip(clip, 2.0, true, false, QStringLiteral("160x120"), QStringLiteral("10")));
    const QString mkv = home.path() + QStringLiteral("/matroska.mkv");
    ASSERT_TRUE(
        test::makeMedia({"-i", clip, "-i", srt, "-c", "copy", "-c:s", "srt", "-metadata:s:s:0", "language=swe", mkv}));
    movies << mkv;
    // Subtitle files beside the movies: a French one for the Matroska movie, and one that is no subtitle
    // file at all for the other two, which the log reports.
    const QString french = home.path() + QStringLiteral("/matroska.fr.srt");
    ASSERT_TRUE(QFile::copy(srt, french));
    ASSERT_TRUE(test::writeFileBytes(home.path() + QStringLiteral("/text.srt"), "not a subtitle file\n"));

    QProcess first;
    ASSERT_TRUE(startFirstInstance(first, home));
    const ProgramRun handing = runProgram(movies, false);
    ASSERT_EQ(handing.exitCode, 0) << handing.err.toStdString();
    QByteArray err;
    const auto added = [](const QString& name, const char* language, const QString& movie) {
        return QStringLiteral("Added subtitles \"%1\" (2 cues, language \"%2\") to \"%3\"")
            .arg(name, QLatin1String(language), movie)
            .toUtf8();
    };
    const QString embedded = QStringLiteral("Embedded");
    EXPECT_TRUE(waitForOutput(first, err,
                              {added(embedded, "de", movies[0]), added(embedded, "de", movies[1]),
                               added(embedded, "sv", mkv), added(french, "fr", mkv)}))
        << err.toStdString();
    // The unreadable file reaches the log, which is saved soon after.
    const QString storeFile = home.path() + QStringLiteral("/.local/share/Tavlora/Tavlora.xml");
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::fileBytes(storeFile).contains("Can't recognize the contents of text.srt"); }, 30000));
    ASSERT_TRUE(terminate(first, &err));
    EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.toStdString();
}

// With a key set and "addMetadataByDefault" on, a movie handed to the running program is looked up by its
// file name in the movie database (here on 127.0.0.1), filled in, and its poster fetched.
TEST(Program, AnImportedMovieIsLookedUpAndFilledFromTheMovieDatabase)
{
    using namespace tavlora::metadata::fixtures;
    test::IsolatedHome home;
    test::LocalHttpServer database;
    ASSERT_TRUE(database.start());
    answerSomeMovie(database);

    const QVariantMap settings = {
        {"addMetadataByDefault", true},
        {"movieDatabaseAPIKey", kKey},
        {"movieDatabaseBaseURL", database.baseUrl() + "/3"},
        {"currentMetadataLanguageCode", "en"},
        {"currentContentRatingCountryCode", "US"},
    };
    ASSERT_TRUE(writeSettings(home, settings));
    const QString movie = home.path() + "/Some Movie (1999).mp4";
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, false, QStringLiteral("160x120"), QStringLiteral("10")));

    QProcess first;
    ASSERT_TRUE(startFirstInstance(first, home));
    const ProgramRun handing = runProgram({movie}, false);
    ASSERT_EQ(handing.exitCode, 0) << handing.err.toStdString();
    QByteArray err;
    const QByteArray filled = QStringLiteral("Metadata of \"%1\" filled in: \"Some Movie\", 1999").arg(movie).toUtf8();
    const QByteArray artwork = QStringLiteral("Artwork of \"%1\" filled in: 3 x 5").arg(movie).toUtf8();
    EXPECT_TRUE(waitForOutput(first, err, {filled, artwork})) << err.toStdString();
    ASSERT_TRUE(terminate(first, &err));
    EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains(kKey.toUtf8())) << "the key stays out of the program's output";
    EXPECT_FALSE(err.contains("Could not save the store")) << err.toStdString();
}

TEST(Program, TheCatalogueItWritesSortsPresetsAndAllowsDuplicatingAsTheMenusSay)
{
    test::IsolatedHome home;
    const ProgramRun run = runProgram({}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    // The store the program seeded, opened as its next launch would.
    StoreStack stack(home.path() + QStringLiteral("/.local/share/Tavlora"));
    StoreStack::setShared(&stack);
    store::ManagedObjectContext* context = stack.managedObjectContext();
    ASSERT_NE(context, nullptr);
    const auto presets = context->executeFetchRequest(
        store::FetchRequest(QStringLiteral("Preset"), {}, StoreStack::sortDescriptorsPreset()));
    ASSERT_TRUE(presets.ok());
    // Built-in rows come first, and within each folder the lists run by device and resolution.
    QStringList keys;
    bool seenCustom = false;
    for (store::ManagedObject* o : *presets) {
        auto* p = dynamic_cast<Preset*>(o);
        ASSERT_NE(p, nullptr);
        if (!p->isBuiltin())
            seenCustom = true;
        else
            EXPECT_FALSE(seenCustom) << qPrintable(p->name()) << " is built in but listed after a user row";
        if (p->isBuiltin())
            keys << p->nameWithFolderNameAndResolution();
    }
    ASSERT_GT(keys.size(), 10);
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    EXPECT_EQ(keys, sorted);

    auto preset = [&](const char* identifier) {
        return dynamic_cast<Preset*>(stack.fetchPresetWithIdentifier(QLatin1String(identifier)));
    };
    ASSERT_NE(preset("apple_720p"), nullptr);
    EXPECT_TRUE(ui::canDuplicatePreset(preset("apple_720p")));
    EXPECT_FALSE(ui::canDuplicatePreset(preset("flattened")));
    StoreStack::setShared(nullptr);
}

// The window of the built program, pictured at quit: handed-over movies show as rows with their count in
// the status line, and a file that cannot be opened opens the log beside them.
TEST(Program, ItsWindowListsHandedOverMoviesAndOpensTheLogOnAnError)
{
    test::IsolatedHome home;
    const QString movie = home.path() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(test::makeClip(movie, 2.0));
    const QString folder = home.path() + QStringLiteral("/folder.mp4"); // cannot be opened as a movie
    ASSERT_TRUE(QDir().mkpath(folder));

    auto picture = [&](const QStringList& files, const QList<QByteArray>& waitFor, const QString& name) {
        const QString path = home.path() + QLatin1Char('/') + name;
        QProcess first;
        EXPECT_TRUE(startFirstInstance(first, home, {{QStringLiteral("TAVLORA_WINDOW_SNAPSHOT"), path}}));
        QByteArray err;
        if (!files.isEmpty()) {
            const ProgramRun handing = runProgram(files, false);
            EXPECT_EQ(handing.exitCode, 0) << handing.err.toStdString();
            EXPECT_TRUE(waitForOutput(first, err, waitFor)) << err.toStdString();
        }
        test::spin(500); // the lists follow the store on the next turns of the event loop
        EXPECT_TRUE(terminate(first, &err));
        EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains("runtime error")) << err.toStdString();
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    };
    const QImage empty = picture({}, {}, QStringLiteral("empty.png"));
    const QImage listed = picture({movie}, {"as a media item"}, QStringLiteral("listed.png"));
    const QImage failed = picture({folder}, {"could not be imported"}, QStringLiteral("failed.png"));
    ASSERT_FALSE(empty.isNull());
    ASSERT_EQ(listed.size(), empty.size());
    ASSERT_EQ(failed.size(), empty.size());

    auto changed = [](const QImage& a, const QImage& b, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    const int w = empty.width(), h = empty.height();
    // The movie's row: its poster at the top left of the list, where the empty window shows nothing.
    const QRect firstRowPoster(0, h / 8, 90, h / 8);
    EXPECT_GT(changed(empty, listed, firstRowPoster), 1000);
    // The status line at the bottom: "No Movies" against "1 Movie (...)".
    EXPECT_GT(changed(empty, listed, QRect(w / 4, h - 30, w / 2, 30)), 20);
    // The error opened the log at the right; the list itself stayed empty.
    EXPECT_GT(changed(empty, failed, QRect(w - 200, h / 4, 200, h / 2)), 1000);
    EXPECT_EQ(changed(empty, failed, firstRowPoster), 0);
}

TEST(Program, AHandedOverMovieIsSelectedAndItsViewShowsThePosterFrameFfmpegMade)
{
    test::IsolatedHome home;
    // One colour all through, so the poster frame is easy to find in the picture of the window.
    const QString movie = home.path() + QStringLiteral("/blue.mp4");
    ASSERT_TRUE(test::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("color=c=0x2050e0:size=160x120:rate=10:duration=3"),
                                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), movie}));
    const QString path = home.path() + QStringLiteral("/window.png");
    QProcess first;
    ASSERT_TRUE(startFirstInstance(first, home, {{QStringLiteral("TAVLORA_WINDOW_SNAPSHOT"), path}}));
    const ProgramRun handing = runProgram({movie}, false);
    EXPECT_EQ(handing.exitCode, 0) << handing.err.toStdString();
    QByteArray err;
    EXPECT_TRUE(waitForOutput(first, err, {"as a media item", "Poster frame of blue.mp4"})) << err.toStdString();
    test::spin(500); // the window follows the store on the next turns of the event loop
    EXPECT_TRUE(terminate(first, &err));
    EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
    const QImage window = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(window.isNull());

    // The selected movie's view stands at the right of the list: its picture is the movie's blue.
    auto blueIn = [&](const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = window.pixelColor(x, y);
                n += std::abs(c.red() - 0x20) < 24 && std::abs(c.green() - 0x50) < 24 && std::abs(c.blue() - 0xe0) < 24;
            }
        return n;
    };
    const int w = window.width(), h = window.height();
    EXPECT_GT(blueIn(QRect(w * 55 / 100, 0, w * 45 / 100, h * 2 / 3)), 20000) << "the view's poster frame";
    EXPECT_GT(blueIn(QRect(0, 0, 100, h / 3)), 1500) << "the row's poster";
}

// The default preset and destination that the preferences window stores are what the running program gives
// a movie handed to it; a choice that names no row (deleted since) falls back to the built-in defaults.
TEST(Program, AHandedOverMovieGetsThePresetAndDestinationChosenInThePreferences)
{
    struct Case {
        const char* name;
        QVariantMap settings;
        QByteArray expected;
    };
    const Case cases[] = {
        {"built-in rows chosen",
         {{QStringLiteral("defaultPresetIdentifier"), QStringLiteral("web_480p")},
          {QStringLiteral("defaultDestinationIdentifier"), QStringLiteral("desktop")}},
         "for the preset \"Web, 854, H.264\" and the destination \"Desktop\""},
        {"user rows that are gone",
         {{QStringLiteral("defaultPresetIdentifier"), QStringLiteral("custom")},
          {QStringLiteral("defaultPresetName"), QStringLiteral("Deleted since")},
          {QStringLiteral("defaultDestinationIdentifier"), QStringLiteral("custom")},
          {QStringLiteral("defaultDestinationName"), QStringLiteral("Deleted too")}},
         "for the preset \"Apple TV & iPad, 720p\" and the destination \"Movies Folder\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::IsolatedHome home;
        ASSERT_TRUE(writeSettings(home, c.settings));
        const QString movie = home.path() + QStringLiteral("/clip.mp4");
        ASSERT_TRUE(test::makeClip(movie, 1.0));
        QProcess first;
        ASSERT_TRUE(startFirstInstance(first, home));
        const ProgramRun handing = runProgram({movie}, false);
        EXPECT_EQ(handing.exitCode, 0) << handing.err.toStdString();
        QByteArray err;
        EXPECT_TRUE(waitForOutput(first, err, {"as a media item"})) << err.toStdString();
        EXPECT_TRUE(err.contains(c.expected)) << err.toStdString();
        EXPECT_TRUE(terminate(first, &err));
        EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
    }
}

// The first launch greets the user with the welcome window, showing the page shipped with the program; the
// next launch of the same home does not.
// The main window opens as the last run left it: the frame kept in the settings is the one it takes.
TEST(Program, TheMainWindowOpensWithTheFrameItWasLeftWith)
{
    test::IsolatedHome home;
    QWidget earlier;
    earlier.setGeometry(10, 20, 780, 540);
    ASSERT_TRUE(writeSettings(home, {{ui::MainWindow::kFrameKey, earlier.saveGeometry()}}));
    const QString path = home.path() + QStringLiteral("/window.png");
    QProcess program;
    ASSERT_TRUE(startFirstInstance(program, home,
                                   {{QStringLiteral("TAVLORA_WINDOW_SNAPSHOT"), path},
                                    {QStringLiteral("TAVLORA_QUIT_AFTER_LAUNCH"), QStringLiteral("1")}}));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(QImage(path).size(), QSize(780, 540));
}

TEST(Program, TheFirstLaunchShowsTheWelcomeWindowAndTheNextDoesNot)
{
    test::IsolatedHome home;
    const QString path = home.path() + QStringLiteral("/window.png");
    {
        QProcess first;
        ASSERT_TRUE(startFirstInstance(first, home, {{QStringLiteral("TAVLORA_WINDOW_SNAPSHOT"), path}}));
        QByteArray err;
        EXPECT_TRUE(waitForOutput(first, err, {"window: welcomeWindow"})) << err.toStdString();
        test::spin(300);
        EXPECT_TRUE(terminate(first, &err));
        EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
    }
    const QImage welcome(ui::ProgramWindow::snapshotPathFor(path, QStringLiteral("welcomeWindow")));
    ASSERT_FALSE(welcome.isNull()) << "the welcome window was pictured beside the main window";
    // The page is text on the window's background: many pixels differ from the most common one.
    QHash<QRgb, int> counts;
    for (int y = 0; y < welcome.height(); y += 2)
        for (int x = 0; x < welcome.width(); x += 2)
            ++counts[welcome.pixel(x, y)];
    EXPECT_GT(counts.size(), 20) << "the page shows text, not an empty view";

    QFile::remove(ui::ProgramWindow::snapshotPathFor(path, QStringLiteral("welcomeWindow")));
    QProcess again;
    ASSERT_TRUE(startFirstInstance(again, home, {{QStringLiteral("TAVLORA_WINDOW_SNAPSHOT"), path}}));
    QByteArray err;
    EXPECT_TRUE(waitForOutput(again, err, {"Launch finished"}, 60000)) << err.toStdString();
    test::spin(500);
    EXPECT_TRUE(terminate(again, &err));
    EXPECT_FALSE(err.contains("window: welcomeWindow")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(ui::ProgramWindow::snapshotPathFor(path, QStringLiteral("welcomeWindow"))));
}

// "tavlora:" addresses from the desktop. The built program writes its desktop entry into the isolated home's
// applications folder and makes it the scheme's handler; the desktop's own openers (xdg-open, gio open) then
// find it there and start the program with the address, which hands it to the running instance, as a plain
// second launch does. The address's question comes up in the running program.
namespace {
// The environment of a desktop opener: no desktop session that would pick another road (a generic one reads
// the handler from the home's mimeapps.list), the program offscreen. xdg-open hands addresses to scheme
// handlers only in a graphical session, which a display variable stands for.
QProcessEnvironment openerEnvironment()
{
    QProcessEnvironment env = offscreenEnvironment(false);
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
                             "XDG_SESSION_DESKTOP"})
        env.remove(QLatin1String(name));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    return env;
}

test::ToolResult runOpener(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(openerEnvironment());
    p.start(program, args);
    test::ToolResult r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString applicationsFolder(const test::IsolatedHome& home)
{
    return home.path() + QStringLiteral("/.local/share/applications");
}
} // namespace

TEST(Program, InstallDesktopEntryWritesAValidEntryThatHandlesTheScheme)
{
    if (!test::installed(QStringLiteral("xdg-mime")))
        GTEST_SKIP() << test::kXdgMimeMissing;
    test::IsolatedHome home;
    const ProgramRun r = runProgram({QStringLiteral("--install-desktop-entry")}, false);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString entry = applicationsFolder(home) + QStringLiteral("/tavlora.desktop");
    const QString text = QString::fromUtf8(test::fileBytes(entry));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + desktop::quoteExecArgument(kProgram) + QStringLiteral(" %U\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Tavlora\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/tavlora;"))) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/Tavlora"))) << "no store, no window";
    if (test::installed(QStringLiteral("desktop-file-validate"))) {
        EXPECT_EQ(test::desktopEntryComplaints(entry), QString());
    }
    const test::ToolResult handler = runOpener(QStringLiteral("xdg-mime"),
                                               {QStringLiteral("query"), QStringLiteral("default"),
                                                QStringLiteral("x-scheme-handler/tavlora")});
    EXPECT_EQ(handler.out.trimmed(), "tavlora.desktop") << handler.err.toStdString();

    // A folder that cannot be made: told on the error output, exit status 1.
    ASSERT_TRUE(test::writeFileBytes(home.path() + QStringLiteral("/not-a-folder"), "x"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/not-a-folder/share")));
    const ProgramRun failed = runProgram({QStringLiteral("--install-desktop-entry")}, false);
    EXPECT_EQ(failed.exitCode, 1) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("could not be installed")) << failed.err.toStdString();
}

TEST(Program, TavloraAddressesReachTheRunningProgramThroughTheDesktop)
{
    if (!test::installed(QStringLiteral("xdg-mime")))
        GTEST_SKIP() << test::kXdgMimeMissing;
    test::IsolatedHome home;
    const ProgramRun install = runProgram({QStringLiteral("--install-desktop-entry")}, false);
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();

    const QString path = home.path() + QStringLiteral("/window.png");
    QProcess first;
    ASSERT_TRUE(startFirstInstance(first, home, {{QStringLiteral("TAVLORA_WINDOW_SNAPSHOT"), path}}));
    QByteArray err;
    ASSERT_TRUE(waitForOutput(first, err, {"Launch finished"}, 60000)) << err.toStdString();

    auto link = [](const QString& name) {
        return exchange::exchangeUrl(exchange::Kind::Preset,
                                     {{QStringLiteral("name"), name},
                                      {QStringLiteral("ffmpegArguments"), QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}")}});
    };
    struct Road {
        const char* name;
        std::function<test::ToolResult(const QString& address)> open;
        const char* missing; // the skip reason when its program is not installed; null: always there
        bool present;
    };
    const Road roads[] = {
        {"xdg-open", [](const QString& a) { return runOpener(QStringLiteral("xdg-open"), {a}); },
         test::kXdgOpenMissing, test::installed(QStringLiteral("xdg-open"))},
        {"gio open", [](const QString& a) { return runOpener(QStringLiteral("gio"), {QStringLiteral("open"), a}); },
         test::kGioMissing, test::installed(QStringLiteral("gio"))},
        {"a second launch",
         [](const QString& a) {
             const ProgramRun r = runProgram({a}, false);
             return test::ToolResult{r.exitCode, {}, r.err};
         },
         nullptr, true},
    };
    int handled = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (!road.present) {
            std::cout << "[  SKIPPED ] " << road.name << ": " << road.missing << std::endl;
            continue;
        }
        const test::ToolResult opened = road.open(link(QString::fromLatin1(road.name)));
        EXPECT_EQ(opened.exitCode, 0) << (opened.out + opened.err).toStdString();
        ++handled;
        const QByteArray line = "Opening the address \"tavlora://org.tavlora.Tavlora?action=new&preset=\u2026\" (preset)";
        EXPECT_TRUE(test::waitUntil([&] {
            err += first.readAllStandardError();
            return err.count(line) == handled;
        }, 30000)) << err.toStdString();
        EXPECT_FALSE(err.contains("ffmpegArguments")) << "the log never shows the list itself";
    }
    test::spin(500); // the question's sheet opens on the next turns of the event loop
    EXPECT_TRUE(terminate(first, &err));
    EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.toStdString();
    const QImage question(ui::ProgramWindow::snapshotPathFor(path, QStringLiteral("importPresetPanel")));
    EXPECT_FALSE(question.isNull()) << "the import question was showing";
}

// The built program on a private session bus of the test's own, driven with gdbus as a script would.
class ProgramOnABus : public testing::Test {
protected:
    test::IsolatedHome home;
    test::PrivateBus bus;

    void SetUp() override
    {
        if (!bus.startOrSkip())
            return;
        if (test::gdbusProgram().isEmpty())
            GTEST_SKIP() << test::kGdbusMissing;
    }
    // Starts the program on the bus and waits until its scripting interface is published and its launch
    // has finished; err gathers its error output.
    bool launch(QProcess& program, QByteArray& err)
    {
        return startFirstInstance(program, home, {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()}}) &&
               waitForOutput(program, err, {"Scripting interface org.tavlora.Tavlora published", "Launch finished"}, 60000);
    }
};

// Scripts drive the running program on its session bus from outside: gdbus lists the presets, reads the
// version, adds a movie and finds the media item it became, while the program logs the command it ran.
TEST_F(ProgramOnABus, ScriptsReachTheRunningProgramOnTheSessionBus)
{
    const QString movie = home.path() + QStringLiteral("/scripted.mp4");
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, true, QStringLiteral("160x120"), QStringLiteral("10")));

    QProcess program;
    QByteArray err;
    ASSERT_TRUE(launch(program, err)) << err.toStdString();
    const auto gdbus = [&](const char* method, const QStringList& args) {
        return test::gdbusCall(bus.address(), QStringLiteral("org.tavlora.Tavlora"), QStringLiteral("/org/tavlora/Tavlora"),
                               QLatin1String(method), args);
    };

    // The launch writes the catalogue in the background; the list is whole once it is written.
    test::BusReply presets;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            presets = gdbus("org.tavlora.Tavlora.Presets", {});
            return presets.ok() && presets.out.contains("'identifier': <'apple_720p'>");
        },
        30000))
        << presets.out.left(500).toStdString() << presets.err.toStdString();
    const test::BusReply version = gdbus("org.freedesktop.DBus.Properties.Get", {"org.tavlora.Tavlora", "Version"});
    EXPECT_EQ(version.out.trimmed().toStdString(), "(<''>,)") << version.err.toStdString();

    const test::BusReply added = gdbus("org.tavlora.Tavlora.AddMediaItem", {movie});
    ASSERT_TRUE(added.ok()) << added.err.toStdString();
    const QRegularExpression itemURI(QStringLiteral("^\\('(x-tavlora://[^']+/MediaItem/p\\d+)',\\)$"));
    QString uri;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const test::BusReply r = gdbus("org.tavlora.Tavlora.MediaItemForFile", {movie});
            uri = itemURI.match(r.out.trimmed()).captured(1);
            return !uri.isEmpty();
        },
        60000));
    EXPECT_TRUE(waitForOutput(program, err,
                              {"SLOG: File=ScriptingInterface.cpp line=",
                               "proc=AddMediaItem AddMediaItemCommand performDefaultImplementation",
                               "proc=AddMediaItem The direct parameter is: '" + movie.toUtf8() + "'"}))
        << err.toStdString();

    ASSERT_TRUE(terminate(program, &err));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.toStdString();
}

// A launcher saved for a preset and destination, given a movie the way the desktop hands a drop to its
// entry, starts the program, and the movie is exported into the destination.
TEST(Program, ASavedLauncherStartsTheProgramAndExportsTheMoviesDroppedOnIt)
{
    test::IsolatedHome home;
    test::PrivateBus bus;
    if (!bus.startOrSkip())
        return;
    if (!test::installed(QStringLiteral("dbus-send")))
        GTEST_SKIP() << test::kDbusSendMissing;
    const QString movie = home.path() + QStringLiteral("/dropped movie.mov");
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, true, QStringLiteral("160x120"), QStringLiteral("10")));
    // The user's movies folder, which the built-in destination names.
    const QString movies = home.path() + QStringLiteral("/Videos");
    ASSERT_TRUE(QDir().mkpath(movies));

    // The program's first launch writes the catalogue; the launcher is saved for two of its rows, found by
    // their ids, as the movie's "save launcher" action finds them.
    {
        const ProgramRun first = runProgram({}, true);
        ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    }
    StoreStack stack(home.path() + QStringLiteral("/.local/share/Tavlora"));
    const auto* preset = stack.fetchPresetWithIdentifier(QStringLiteral("h264_ffmpeg"));
    const auto* destination = stack.fetchDestinationWithIdentifier(QStringLiteral("moviesfolder"));
    ASSERT_TRUE(preset && destination);
    const droplet::LauncherRows rows{preset->stringValue(QStringLiteral("name")), preset->stringValue(QStringLiteral("uuid")),
                                     destination->stringValue(QStringLiteral("name")),
                                     destination->stringValue(QStringLiteral("uuid"))};
    const Result<QString> templ = droplet::templateText();
    ASSERT_TRUE(templ.ok());
    const QString script = home.path() + QStringLiteral("/Desktop/MP4 to Movies.sh");
    const Result<droplet::SavedLauncher> saved = droplet::saveLauncher(templ.value(), script, rows, kProgram);
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();

    // The movie dropped on the launcher (the desktop's launch of its entry with the file), or, without gio,
    // handed to the script. The program is not running: the script starts it.
    QProcessEnvironment env = offscreenEnvironment(false);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    if (test::installed(QStringLiteral("gio")))
        launcher.start(QStringLiteral("gio"), {QStringLiteral("launch"), saved.value().desktopEntry, movie});
    else
        launcher.start(script, {movie});
    ASSERT_TRUE(launcher.waitForFinished(180000));
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();

    // The export is moved into the movies folder whole, where a movie player reads it.
    QString exported;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QStringList found = QDir(movies).entryList({QStringLiteral("dropped movie*.mp4")}, QDir::Files);
            exported = found.isEmpty() ? QString() : movies + QLatin1Char('/') + found.first();
            return !exported.isEmpty();
        },
        240000));
    const test::ToolResult probe = test::runTool(
        QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", exported});
    EXPECT_TRUE(probe.out.contains("h264")) << probe.out.toStdString() << probe.err.toStdString();

    // The program the script started is asked to quit like any other.
    const test::ToolResult owner = test::runTool(
        QStringLiteral("dbus-send"), {"--bus=" + bus.address(), "--print-reply=literal", "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                      "string:org.tavlora.Tavlora"});
    const pid_t pid = pid_t(owner.out.trimmed().split(' ').last().toLongLong());
    ASSERT_GT(pid, 0) << owner.out.toStdString() << owner.err.toStdString();
    ::kill(pid, SIGTERM);
    // Not our child: it has ended once it is gone or only waits to be reaped.
    const auto ended = [pid] { return !test::processIsAlive(pid); };
    EXPECT_TRUE(test::waitUntil(ended, 30000));
}

// A burst of script calls neither refuses the program's own user nor holds up a second launch handing over
// a movie meanwhile. One caller waits for every answer; another, known from an earlier call, sends calls
// without waiting and leaves the bus before they are served: what the bus said of it still holds for them.
// (Asked of the bus once per call, the program refused those as of no known user, and each question held
// up everything else the program had to do.)
TEST(Program, AScriptBurstRefusesNoCallOfTheUserAndAHandOverMeanwhileArrives)
{
    test::IsolatedHome home;
    test::PrivateBus bus;
    if (!bus.startOrSkip())
        return;
    const QString movie = home.path() + QStringLiteral("/handed during the burst.mp4");
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, true, QStringLiteral("160x120"), QStringLiteral("10")));
    QProcess program;
    ASSERT_TRUE(startFirstInstance(program, home, {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()}}));
    QByteArray err;
    ASSERT_TRUE(waitForOutput(program, err, {"Scripting interface org.tavlora.Tavlora published", "Launch finished"}, 60000))
        << err.toStdString();

    const QString service = QStringLiteral("org.tavlora.Tavlora");
    const QString path = QStringLiteral("/org/tavlora/Tavlora");
    const auto lookUp = [&] { return test::busCall(service, path, QStringLiteral("MediaItem"), {QString()}); };
    constexpr int kCalls = 2000;

    test::BusConnection answered(bus.address(), QStringLiteral("tavlora-burst-answered"));
    test::BusConnection leaving(bus.address(), QStringLiteral("tavlora-burst-leaving"));
    ASSERT_TRUE(answered.isConnected() && leaving.isConnected());
    QDBusPendingCall known = leaving.bus().asyncCall(lookUp());
    known.waitForFinished();
    ASSERT_FALSE(known.isError()) << known.error().message().toStdString();

    QList<QDBusPendingCall> calls;
    for (int i = 0; i < kCalls; ++i) {
        calls << answered.bus().asyncCall(lookUp());
        ASSERT_TRUE(leaving.bus().send(lookUp()));
    }
    ASSERT_TRUE(leaving.flush());
    leaving.close();

    const ProgramRun handing = runProgram({movie}, false);
    EXPECT_EQ(handing.exitCode, 0) << handing.err.toStdString();

    ASSERT_TRUE(test::waitUntil([&] { return test::allFinished(calls); }, 120000));
    int failed = 0;
    const QString failure = test::firstFailure(calls, &failed);
    EXPECT_EQ(failed, 0) << failure.toStdString();
    // Delivered in order, the leaving caller's calls have been served once this one is answered.
    QDBusPendingCall last = answered.bus().asyncCall(lookUp());
    last.waitForFinished();
    EXPECT_FALSE(last.isError()) << last.error().message().toStdString();
    EXPECT_TRUE(waitForOutput(program, err, {"as a media item"})) << err.right(3000).toStdString();

    answered.close();
    ASSERT_TRUE(terminate(program, &err));
    EXPECT_EQ(program.exitCode(), 0) << err.right(3000).toStdString();
    EXPECT_FALSE(err.contains("refused")) << err.right(3000).toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.right(3000).toStdString();
}

// A first copy too busy to answer for a while (here: stopped for longer than a launch used to wait) still
// gets the movie of a second launch, which waits for it; a first copy that dies meanwhile leaves the
// second launch to become the running program, with its movie.
TEST(Program, ASecondLaunchWaitsForABusyFirstCopyAndTakesOverFromADeadOne)
{
    for (const bool firstDies : {false, true}) {
        SCOPED_TRACE(firstDies ? "the first copy dies" : "the first copy is busy");
        test::IsolatedHome home;
        const QString movie = home.path() + QStringLiteral("/handed to a busy copy.mp4");
        ASSERT_TRUE(test::makeClip(movie, 1.0, true, true, QStringLiteral("160x120"), QStringLiteral("10")));
        QProcess first;
        ASSERT_TRUE(startFirstInstance(first, home));
        QByteArray firstErr;
        ASSERT_TRUE(waitForOutput(first, firstErr, {"Launch finished"}, 60000)) << firstErr.toStdString();

        const pid_t firstPid = pid_t(first.processId());
        ::kill(firstPid, SIGSTOP);
        QProcess second;
        second.setProcessEnvironment(offscreenEnvironment(false));
        second.start(kProgram, {movie});
        ASSERT_TRUE(second.waitForStarted(10000));
        // Longer than the 5 seconds a launch used to give the first copy.
        second.waitForFinished(7000);
        if (firstDies) {
            ::kill(firstPid, SIGKILL);
            first.waitForFinished(10000);
            QByteArray secondErr;
            EXPECT_TRUE(waitForOutput(second, secondErr, {"Launch finished", "as a media item"}, 60000))
                << secondErr.toStdString();
            ASSERT_TRUE(terminate(second, &secondErr));
            EXPECT_EQ(second.exitCode(), 0) << secondErr.toStdString();
            continue;
        }
        ::kill(firstPid, SIGCONT);
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_TRUE(waitForOutput(first, firstErr, {"as a media item"})) << firstErr.right(3000).toStdString();
        ASSERT_TRUE(terminate(first, &firstErr));
        EXPECT_EQ(first.exitCode(), 0) << firstErr.right(3000).toStdString();
    }
}

// Adds `movie` to the program running on `bus` through its scripting interface, gives the media item the
// built-in preset `identifier` (and the destination of that uuid, when one is given) and queues it. Empty
// when all of it went through, else what did not.
QString queueWithBuiltInPreset(const test::PrivateBus& bus, const QString& movie, const QString& identifier,
                               const QString& destinationUuid = {})
{
    const auto gdbus = [&](const char* method, const QStringList& args = {}) {
        return test::gdbusCall(bus.address(), QStringLiteral("org.tavlora.Tavlora"), QStringLiteral("/org/tavlora/Tavlora"),
                               QStringLiteral("org.tavlora.Tavlora.") + QLatin1String(method), args);
    };
    QString presetUuid;
    const bool listed = test::waitUntil(
        [&] {
            for (const QVariant& row : test::replyValue(gdbus("Presets")).toList())
                if (row.toMap().value(QStringLiteral("identifier")) == identifier)
                    presetUuid = row.toMap().value(QStringLiteral("uuid")).toString();
            return !presetUuid.isEmpty();
        },
        30000);
    if (!listed)
        return QStringLiteral("the preset %1 is not listed").arg(identifier);
    if (const test::BusReply added = gdbus("AddMediaItem", {movie}); !added.ok())
        return QStringLiteral("AddMediaItem: %1").arg(added.err);
    QString item;
    if (!test::waitUntil([&] { return !(item = test::replyValue(gdbus("MediaItemForFile", {movie})).toString()).isEmpty(); },
                         60000))
        return QStringLiteral("no media item for %1").arg(movie);
    if (const test::BusReply preset = gdbus("SetMediaItemPreset", {item, presetUuid}); !preset.ok())
        return QStringLiteral("SetMediaItemPreset: %1").arg(preset.err);
    if (!destinationUuid.isEmpty())
        if (const test::BusReply destination = gdbus("SetMediaItemDestination", {item, destinationUuid}); !destination.ok())
            return QStringLiteral("SetMediaItemDestination: %1").arg(destination.err);
    if (const test::BusReply queued = gdbus("AddToExportQueue", {item}); !queued.ok())
        return QStringLiteral("AddToExportQueue: %1").arg(queued.err);
    return {};
}

// SIGTERM (a logout) during an export quits at once, without the quit question: ffmpeg is stopped, the
// store is saved and the program ends with status 0. The export is slowed to the source's own pace by an
// ffmpeg stand-in that reads its input in real time.
TEST_F(ProgramOnABus, SigtermDuringAnExportStopsItSavesAndQuitsWithoutAsking)
{
    const QString movie = home.path() + QStringLiteral("/long.mp4");
    ASSERT_TRUE(test::makeClip(movie, 120.0, true, false, QStringLiteral("64x48"), QStringLiteral("5")));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    // Each run is recorded as its process id and arguments.
    const QString runs = home.path() + QStringLiteral("/ffmpeg.runs");
    test::StandInProgram slowFfmpeg(QStringLiteral("ffmpeg"),
                                    QStringLiteral("#!/bin/sh\necho \"$$ $*\" >> '%1'\nexec '%2' -re \"$@\"\n")
                                        .arg(runs, ffmpeg)
                                        .toUtf8());
    ASSERT_TRUE(slowFfmpeg.isValid());

    QProcess program;
    QByteArray err;
    ASSERT_TRUE(launch(program, err)) << err.toStdString();
    const QString queued = queueWithBuiltInPreset(bus, movie, QStringLiteral("h264_ffmpeg"));
    ASSERT_TRUE(queued.isEmpty()) << qPrintable(queued);
    ASSERT_TRUE(waitForOutput(program, err, {"FFMPEG launched"}, 60000)) << err.right(3000).toStdString();
    qint64 ffmpegPid = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const QByteArray& run : test::fileBytes(runs).split('\n'))
            if (run.contains("libx264"))
                ffmpegPid = run.split(' ').first().toLongLong();
        return ffmpegPid > 0;
    }));
    ASSERT_TRUE(test::processIsAlive(ffmpegPid)) << "the export runs";

    ASSERT_TRUE(terminate(program, &err)) << "the program waited for an answer: " << err.right(3000).toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.right(3000).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.right(3000).toStdString();
    EXPECT_TRUE(err.contains("The running ffmpeg export was stopped")) << err.right(3000).toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.right(3000).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !test::processIsAlive(ffmpegPid); })) << "ffmpeg outlived the program";
    // Saved at the quit: the catalogue, without the run's media item and task.
    const QByteArray saved = test::fileBytes(home.path() + QStringLiteral("/.local/share/Tavlora/Tavlora.xml"));
    EXPECT_TRUE(saved.contains("entity=\"Preset\""));
    EXPECT_FALSE(saved.contains("entity=\"MediaItem\""));
    EXPECT_FALSE(saved.contains("entity=\"ExportTask\""));
}

// ffmpeg ends with success when a file-size limit (or a full disk) stops its MP3 output at the trailer,
// the file cut short. The program fails that export and delivers nothing. Only ffmpeg runs under the limit,
// through a stand-in that sets it.
TEST_F(ProgramOnABus, AnExportCutShortByAFileSizeLimitFailsAndDeliversNothing)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    const QString movie = home.path() + QStringLiteral("/song.mp4");
    ASSERT_TRUE(test::makeClip(movie, 10.0, true, true, QStringLiteral("64x48"), QStringLiteral("5")));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    test::StandInProgram limitedFfmpeg(
        QStringLiteral("ffmpeg"),
        QStringLiteral("#!/bin/sh\ntrap '' XFSZ\nexec '%1' --fsize=40960 '%2' \"$@\"\n").arg(prlimit, ffmpeg).toUtf8());
    ASSERT_TRUE(limitedFfmpeg.isValid());

    QProcess program;
    QByteArray err;
    ASSERT_TRUE(launch(program, err)) << err.toStdString();
    const QString queued = queueWithBuiltInPreset(bus, movie, QStringLiteral("mp3_ffmpeg"));
    ASSERT_TRUE(queued.isEmpty()) << qPrintable(queued);
    ASSERT_TRUE(waitForOutput(program, err, {"song.mp4 could not be exported"}, 120000)) << err.right(4000).toStdString();
    EXPECT_TRUE(err.contains("FFMPEG finished. Result code: 0")) << "ffmpeg called it a success";
    EXPECT_TRUE(err.contains("ffmpeg could not write the whole file")) << err.right(4000).toStdString();
    EXPECT_FALSE(err.contains("was successfully exported")) << err.right(4000).toStdString();
    ASSERT_TRUE(terminate(program, &err)) << err.right(3000).toStdString();
    QStringList mp3s;
    for (QDirIterator it(home.path(), {QStringLiteral("*.mp3")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        mp3s << it.next();
    EXPECT_EQ(mp3s, QStringList()) << "nothing delivered, nothing left";
}

// A new account has no videos folder. An export whose movie the helper writes (as a private file of its
// own) goes to the default destination: the program makes the folder, and the movie it delivers there has
// the mode the user's umask gives new files, not the helper's private one, and plays whole.
TEST_F(ProgramOnABus, AHelperExportOnANewAccountMakesTheVideosFolderAndIsDeliveredWithTheUsersMode)
{
    const QString movie = home.path() + QStringLiteral("/first song.mp4");
    ASSERT_TRUE(test::makeClip(movie, 2.0, true, true, QStringLiteral("64x48"), QStringLiteral("5")));
    const QString videos = home.path() + QStringLiteral("/Videos");
    ASSERT_FALSE(QFileInfo::exists(videos));
    ASSERT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.config/user-dirs.dirs"))) << "the default folders";

    QProcess program;
    QByteArray err;
    // The program (and the helper it starts) run under the umask of a user who shares with a group.
    const mode_t savedMask = ::umask(027);
    const bool launched = launch(program, err);
    ::umask(savedMask);
    ASSERT_TRUE(launched) << err.toStdString();
    const QString queued = queueWithBuiltInPreset(bus, movie, QStringLiteral("podcast_audio"));
    ASSERT_TRUE(queued.isEmpty()) << qPrintable(queued);

    QString delivered;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            err += program.readAllStandardError();
            const QStringList found = QDir(videos).entryList({QStringLiteral("first song*.m4a")}, QDir::Files);
            delivered = found.isEmpty() ? QString() : videos + QLatin1Char('/') + found.first();
            return !delivered.isEmpty() || err.contains("could not be added to the desired destination");
        },
        180000))
        << err.right(4000).toStdString();
    // The delivery is one turn of the program's event loop: once the quit is handled, it is over.
    ASSERT_TRUE(terminate(program, &err)) << err.right(3000).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.right(3000).toStdString();
    ASSERT_FALSE(delivered.isEmpty()) << err.right(4000).toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(delivered).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
    const QJsonObject probed = test::probe(delivered);
    const QJsonArray streams = probed.value(QStringLiteral("streams")).toArray();
    // The sound, and at most the cover picture the export attaches.
    QStringList kinds;
    for (const QJsonValue& stream : streams) {
        const QJsonObject o = stream.toObject();
        if (o.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() != 1)
            kinds << o.value(QStringLiteral("codec_type")).toString() + QLatin1Char(' ') + o.value(QStringLiteral("codec_name")).toString();
    }
    EXPECT_EQ(kinds, QStringList{QStringLiteral("audio aac")});
    EXPECT_NEAR(probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(),
                2.0, 0.2);
    const QByteArray saved = test::fileBytes(home.path() + QStringLiteral("/.local/share/Tavlora/Tavlora.xml"));
    EXPECT_TRUE(saved.contains("was successfully saved to Movies Folder")) << "the log tells of it";
    EXPECT_FALSE(err.contains("runtime error")) << err.right(3000).toStdString();
}

// A delivery killed with the program left a partial copy beside its target and a temporary file on a
// server, both named in its record of deliveries in flight. The next launch removes the partial copy,
// names the remote file in the log without logging in anywhere, and drops the record.
TEST_F(ProgramOnABus, TheNextLaunchDealsWithWhatAKilledDeliveryLeft)
{
    const QString data = home.path() + QStringLiteral("/.local/share/Tavlora");
    const QString folder = home.path() + QStringLiteral("/Deliveries");
    ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/killed movie.mp4");
    const QString partial = folder + QStringLiteral("/.killed movie.mp4.partial-a1B2c3");
    const QString unrelated = folder + QStringLiteral("/.killed movie.mp4.partial-keep");
    for (const QString& path : {partial, unrelated}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("half a movie") > 0);
    }
    // The test listens at the server's address: any attempt to reach it would be seen.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("sftp://127.0.0.1:%1").arg(server.serverPort());
    const QJsonObject journal{
        {QStringLiteral("local"), QJsonArray{QJsonObject{{QStringLiteral("target"), target}}}},
        {QStringLiteral("remote"), QJsonArray{QJsonObject{
                                       {QStringLiteral("destination"), QStringLiteral("Club Server")},
                                       {QStringLiteral("server"), address},
                                       {QStringLiteral("path"), QStringLiteral("/pub/.killed movie.mp4.x7Y8z9.tavlora-part")}}}}};
    const QString journalPath = data + QStringLiteral("/deliveries-in-flight.json");
    {
        QFile f(journalPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(journal).toJson()) > 0);
    }
    ASSERT_TRUE(QFile::setPermissions(journalPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QProcess program;
    QByteArray err;
    ASSERT_TRUE(launch(program, err)) << err.toStdString();
    ASSERT_TRUE(terminate(program, &err)) << err.right(3000).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.right(3000).toStdString();

    EXPECT_FALSE(QFileInfo::exists(partial)) << err.right(3000).toStdString();
    EXPECT_TRUE(QFileInfo::exists(unrelated)) << "not a name a copy gives its partial copy";
    EXPECT_FALSE(QFileInfo::exists(journalPath));
    const QByteArray remote = "An upload to Club Server (" + address.toUtf8()
                              + ") was cut short when Tavlora last ended and may have left the partial file "
                                ".killed movie.mp4.x7Y8z9.tavlora-part in /pub on that server; you may remove it there.";
    EXPECT_TRUE(err.contains(remote)) << err.right(3000).toStdString();
    const QByteArray saved = test::fileBytes(data + QStringLiteral("/Tavlora.xml"));
    EXPECT_TRUE(saved.contains(".killed movie.mp4.x7Y8z9.tavlora-part in /pub")) << "a row of the log";
    EXPECT_TRUE(saved.contains(QFile::encodeName(partial) + "; it has been removed")) << "a row of the log";
    EXPECT_FALSE(server.waitForNewConnection(0)) << "no login was tried";
    EXPECT_FALSE(err.contains("runtime error")) << err.right(3000).toStdString();
}

// An upload killed with the program (SIGKILL, nothing of it runs on) leaves its temporary file on the
// server. The next launch names that file in the log, for the user to remove.
TEST_F(ProgramOnABus, AnUploadKilledWithTheProgramIsNamedAtTheNextLaunch)
{
    // A slow line: the upload is surely still going when it is killed.
    test::LocalFtpServer server(test::LocalFtpServer::Options{.readLimit = 16 * 1024});
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const QString movie = home.path() + QStringLiteral("/long song.mp4");
    ASSERT_TRUE(test::makeClip(movie, 60.0, true, true, QStringLiteral("64x48"), QStringLiteral("5")));

    // The user's server destination, saved by an earlier run.
    {
        const ProgramRun first = runProgram({}, true);
        ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    }
    QString destinationUuid;
    {
        StoreStack stack(home.path() + QStringLiteral("/.local/share/Tavlora"));
        Destination* destination = test::testServerDestination(stack, QStringLiteral("FTP"), server.port(),
                                                               server.username(), server.password(), QStringLiteral("/"));
        destinationUuid = destination->stringValue(QStringLiteral("uuid"));
        Error error;
        ASSERT_TRUE(stack.save(&error)) << error.message.toStdString();
    }
    ASSERT_FALSE(destinationUuid.isEmpty());

    QProcess program;
    QByteArray err;
    ASSERT_TRUE(launch(program, err)) << err.toStdString();
    const QString queued = queueWithBuiltInPreset(bus, movie, QStringLiteral("podcast_audio"), destinationUuid);
    ASSERT_TRUE(queued.isEmpty()) << qPrintable(queued);
    // Killed once the server holds part of the movie under its temporary name.
    QString partial;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            err += program.readAllStandardError();
            for (const QFileInfo& file : QDir(server.root()).entryInfoList({QStringLiteral("*.tavlora-part")},
                                                                          QDir::Files | QDir::Hidden))
                if (file.fileName().contains(QLatin1String("long song.m4a")) && file.size() > 0)
                    partial = file.fileName();
            return !partial.isEmpty();
        },
        180000))
        << err.right(4000).toStdString();
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(server.root() + QLatin1Char('/') + partial));
    EXPECT_FALSE(QFileInfo::exists(server.root() + QStringLiteral("/long song.m4a"))) << "the upload was cut short";

    QProcess next;
    QByteArray nextErr;
    ASSERT_TRUE(launch(next, nextErr)) << nextErr.toStdString();
    ASSERT_TRUE(terminate(next, &nextErr)) << nextErr.right(3000).toStdString();
    EXPECT_EQ(next.exitCode(), 0) << nextErr.right(3000).toStdString();
    const QByteArray named = "An upload to Test FTP (ftp://127.0.0.1:" + QByteArray::number(server.port())
                             + ") was cut short when Tavlora last ended and may have left the partial file "
                             + partial.toUtf8() + " in the folder the login starts in on that server";
    EXPECT_TRUE(nextErr.contains(named)) << nextErr.right(3000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/Tavlora/deliveries-in-flight.json")));
    EXPECT_FALSE(nextErr.contains("runtime error")) << nextErr.right(3000).toStdString();
}
