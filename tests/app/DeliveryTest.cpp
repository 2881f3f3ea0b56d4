// Delivery of finished exports: into folders, the media library and onto real FTP, SFTP and WebDAV
// servers on 127.0.0.1; the Log rows, notification and sound of each end; and that a failed delivery
// never loses the only copy of a movie nor shows a password.
#include "DeliveryFixture.h"
#include "model/PodcastFeed.h"

#include <QHostAddress>
#include <QTcpServer>
#include <sys/stat.h>

using namespace tavlora;
using test::fileBytes;
using test::kWrongPassword;
using test::waitUntil;
using test::writeFileBytes;

namespace {

// The real controller, with the podcast feed the podcast publishing will provide: the feed answered
// holds one line per episode, so the test can see which episodes reached it and when.
class DeliveringDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;
    // Each name handed to addPodcastItem, in call order. The podcast tests compare it to check
    // that a delivered episode is added exactly once and that a failed upload adds nothing.
    QStringList episodes;

protected:
    // Ignores the item and the middle argument, records the published name, and answers a feed
    // built from every name so far. For example, after "a.mov" and then "b.mov" the second call
    // returns "<rss>a.mov,b.mov</rss>". The server test reads that text back from podcast.xml.
    QByteArray addPodcastItem(MediaItem*, const QString&, const QString& publishedName) override
    {
        episodes << publishedName;
        return "<rss>" + episodes.join(QLatin1Char(',')).toUtf8() + "</rss>";
    }
};

// The controller of the program's next start: only what the launch does to the files matters here.
class RelaunchedDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;

protected:
    // These six launch steps are emptied so that the next start leaves the catalogue, presets,
    // menus, windows and queue timer alone. The only work left in applicationDidFinishLaunching is
    // whatever it does to files, such as clearing the scratch folder and reading the delivery
    // journal.
    void seedCatalogue() override {}
    void activateFfmpegPresets() override {}
    void seedRemainingCatalogue() override {}
    void setupPodcastMenus() override {}
    void showWelcomeWindow() override {}
    void startExportQueueTimer() override {}
};

// Every test here runs against a DeliveringDelegate made by makeDelegate, so podcast additions are
// recorded instead of producing a real feed.
class Delivery : public test::DeliveryFixture {
protected:
    std::unique_ptr<AppDelegate> makeDelegate() override { return std::make_unique<DeliveringDelegate>(paths); }
    // The cast holds only while d is still the DeliveringDelegate from makeDelegate. After
    // relaunch() d is a RelaunchedDelegate, so delegate() must not be called after a relaunch.
    DeliveringDelegate& delegate() { return static_cast<DeliveringDelegate&>(*d); }
    // The program quits and starts again, as the owner of the instance lock.
    void relaunch()
    {
        // The fixture's pump is stopped before the old delegate is told to terminate and is
        // destroyed, and before its replacement is built.
        pump.stop();
        // The old controller ends fully, through applicationWillTerminate and then destruction,
        // before the new one exists, so the two never share the scratch folder at the same moment.
        d->applicationWillTerminate();
        d.reset();
        d = std::make_unique<RelaunchedDelegate>(paths);
        // Ownership is set before launching, because the launch clears the scratch folder only as
        // its owner. AMovieNoFolderTakesIsKeptWhereTheNextStartLeavesIt relies on that to see
        // leftover.mov removed.
        d->setScratchFolderOwner(true);
        d->applicationDidFinishLaunching();
    }
    // Ends a queued item's export as the export helper leaves its files: readable by their owner only.
    ExportTask* finishPrivately(MediaItem* it)
    {
        // Walks the task through the same states a real export passes: queued, preparing, started.
        // Only then does it write the helper's files and report success through exportMovieDone.
        ExportTask* task = it->addToExportQueue();
        task->markAsPreparing();
        task->markAsStarted();
        for (const QString& file : {task->outfilePath(), exportSidePath(task->outfilePath(), "jpg")}) {
            writeFileBytes(file, "written by the helper");
            // Mode 0600 on the movie and its jpg, so any other mode a delivered file ends up with
            // cannot have been carried over from the scratch copy.
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        ExportJob job = d->exportJobForTask(task, true);
        // Only didSucceed is changed on the job the delegate builds for this task, so
        // exportMovieDone takes its success path with the task's own paths.
        job.didSucceed = true;
        d->exportMovieDone(job);
        return task;
    }
};

// Uses lstat, so a symlink reports its own mode rather than its target's. The mask keeps the
// permission, setuid, setgid and sticky bits. On failure it returns mode_t(-1), which never equals
// an expected mode such as 0644, so a missing file fails the check.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A umask for the process while it lives.
class ScopedUmask {
public:
    // umask returns the previous mask, which is kept and restored by the destructor. The mask is
    // process-wide, so it applies to every thread for as long as the object lives.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Folders

TEST_F(Delivery, AFolderSaveTakesAFreeNameAndBringsThePosterAlong)
{
    const QString folder = root.filePath("Finished");
    QDir().mkpath(folder);
    MediaItem* it = item("movie.mov", destination("File", folder));
    const QUrl itemURI = it->uriRepresentation();
    ExportTask* task = it->addToExportQueue();
    const QString name = QFileInfo(task->outfilePath()).completeBaseName();
    const QString ext = QFileInfo(task->outfilePath()).suffix();
    // The plain name and the _1 name are both taken, so the first free name is the _2 one. For
    // example, with movie.mov and movie_1.mov present, the save goes to movie_2.mov.
    writeFileBytes(folder + "/" + name + "." + ext, "older");
    writeFileBytes(folder + "/" + name + "_1." + ext, "older too");

    finish(task);
    ASSERT_TRUE(ended(task));
    const QString target = folder + "/" + name + "_2." + ext;
    EXPECT_EQ(fileBytes(target), QByteArray("the exported movie"));
    EXPECT_EQ(fileBytes(folder + "/" + name + "_2.jpg"), QByteArray("poster"));
    // A movie source gets no orig copy; only a picture source does, as the SameAsSource test
    // shows.
    EXPECT_FALSE(QFile::exists(folder + "/" + name + "_2.orig.mov")) << "a movie source is not copied";
    EXPECT_FALSE(QFile::exists(folder + "/" + name + "_2.png")) << "the podcast picture only goes with a podcast";
    EXPECT_EQ(fileBytes(folder + "/" + name + "." + ext), QByteArray("older")) << "nothing is replaced";
    EXPECT_EQ(task->status(), ExportTask::Status::Done);
    EXPECT_EQ(task->outfilePath(), target);
    // Delivery removes the media item from the context, so looking up its saved URI finds nothing.
    EXPECT_EQ(context()->objectWithURI(itemURI), nullptr) << "the media item goes once delivered";

    // The export's entry first, then the delivery's, with the file's path; then the desktop is told.
    const QStringList log = logMessages();
    // Exactly two rows: one for the export and one for the delivery. A third row would mean an
    // extra entry, such as a failure, was logged.
    ASSERT_EQ(log.size(), 2) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log[0].contains("was successfully exported")) << qPrintable(log[0]);
    EXPECT_EQ(log[1], name + "_2." + ext + " was successfully saved to Test File.");
    // The delivery row carries the delivered file's path, not the scratch path the export wrote.
    EXPECT_EQ(logPaths()[1], target);
    EXPECT_EQ(desktop, QStringList({"notification: Export Completed / " + name + "_2." + ext + " was exported successfully.",
                                    "sound: complete"}));

    // Clearing removes every row, including both written by this delivery.
    d->clearAllLogEntries();
    EXPECT_TRUE(logMessages().isEmpty());
}

TEST_F(Delivery, SameAsSourceSavesBesideTheSourceWithACopyOfAPictureSource)
{
    // "sameassource" is one of the destinations already in the store, not one made by the
    // fixture's destination().
    Destination* same = static_cast<Destination*>(d->storeStack().fetchDestinationWithIdentifier("sameassource"));
    ASSERT_NE(same, nullptr);
    // Turning playSoundWhenDone off is meant to silence only the sound; the delivery itself must
    // still end Done.
    UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("playSoundWhenDone"));
    ExportTask* task = item("slide.PNG", same)->addToExportQueue();
    // The item's source lies in root, so the delivered movie keeps the scratch file's name but
    // sits beside the source.
    const QString delivered = root.filePath(QFileInfo(task->outfilePath()).fileName());
    finish(task);
    ASSERT_TRUE(ended(task));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(fileBytes(delivered), QByteArray("the exported movie"));
    // The source copy keeps its capitalised extension, "orig.PNG", rather than a lowercased one.
    EXPECT_EQ(fileBytes(exportSidePath(delivered, "orig.PNG")), QByteArray("source picture or movie"));
    EXPECT_EQ(desktop.filter("sound:"), QStringList()) << "no sound when the setting is off";
}

TEST_F(Delivery, AFolderThatCannotTakeTheMovieSendsItToTheFallbackFolder)
{
    // The destination folder does not exist, so the save fails and the movie takes the fallback
    // path.
    MediaItem* it = item("movie.mov", destination("File", root.filePath("no such folder")));
    const QUrl itemURI = it->uriRepresentation();
    ExportTask* task = finishExport(it);
    const QString name = QFileInfo(task->outfilePath()).fileName();
    ASSERT_TRUE(ended(task));
    // A rescued movie still counts as a failed delivery; only where the bytes went differs.
    EXPECT_EQ(task->status(), ExportTask::Status::Failed);
    EXPECT_EQ(fileBytes(fallback(name)), QByteArray("the exported movie"));
    EXPECT_EQ(context()->objectWithURI(itemURI), nullptr);
    const QStringList log = logMessages();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith(name + " could not be added to the desired destination and has been moved to the "
                                         "Tavlora folder in your Movies folder."))
        << qPrintable(log[1]);
    EXPECT_EQ(logPaths()[1], fallback(name));
    // The queue shows the same text as the Log row, so the user sees where the movie went without
    // opening the Log.
    EXPECT_EQ(task->statusMessage(), log[1]);
    EXPECT_TRUE(desktop.contains("sound: dialog-error")) << qPrintable(desktop.join('\n'));

    // A second failure with the same name does not replace the first one kept there.
    ExportTask* again = finishExport(item("movie.mov", destination("File", root.filePath("no such folder"))), "second");
    ASSERT_TRUE(ended(again));
    EXPECT_EQ(fileBytes(fallback(name)), QByteArray("the exported movie"));
    // The next free name in the fallback folder: for example, movie.mov is taken, so this gives
    // movie_1.mov.
    const QString secondName = QFileInfo(name).completeBaseName() + "_1." + QFileInfo(name).suffix();
    EXPECT_EQ(fileBytes(fallback(secondName)), QByteArray("second"));
    // The entry and the queue name the second file as it is kept there.
    EXPECT_TRUE(logMessages().last().startsWith(secondName + " could not be added to the desired destination"))
        << qPrintable(logMessages().last());
    // The task's output name follows the rename, so the queue does not name the first failure's
    // file.
    EXPECT_EQ(again->outputFileName(), secondName);
}

// A movie that neither its folder nor the fallback folder takes is kept in the program's data folder, or,
// when even that cannot take it, in a folder of the scratch folder that the launch leaves alone: the
// entry names where, and the file is still there after the next start.
TEST_F(Delivery, AMovieNoFolderTakesIsKeptWhereTheNextStartLeavesIt)
{
    QDir().mkpath(bundle::moviesDir());
    // A plain file where the fallback folder should be means neither the chosen folder nor the
    // fallback can take the movie.
    writeFileBytes(AppDelegate::fallbackFolder(), "a file where the fallback folder would be");
    // The kept folder must lie under the support directory, which the test checks on the next
    // line.
    const QString keptFolder = d->keptFolder();
    EXPECT_TRUE(keptFolder.startsWith(paths.supportDir + "/")) << qPrintable(keptFolder);
    QStringList kept;
    // On the first pass a file blocks the kept folder, so the movie goes into a folder of the
    // scratch folder. On the second pass that file is removed, so the data folder's kept folder
    // takes it.
    for (bool dataFolderTakesIt : {false, true}) {
        SCOPED_TRACE(dataFolderTakesIt);
        if (dataFolderTakesIt)
            QFile::remove(keptFolder);
        else
            writeFileBytes(keptFolder, "a file where the kept folder would be");
        ExportTask* task = finishExport(item("movie.mov", destination("File", root.filePath("no such folder"))),
                                        "the only copy");
        ASSERT_TRUE(ended(task));
        EXPECT_EQ(task->status(), ExportTask::Status::Failed);
        // The last Log row's path is where the only copy ended up. The test reads the bytes there
        // rather than assuming a location.
        const QString where = logPaths().last();
        EXPECT_EQ(fileBytes(where), QByteArray("the only copy"));
        EXPECT_TRUE(logMessages().last().contains("it is kept at " + where)) << qPrintable(logMessages().last());
        if (dataFolderTakesIt) {
            EXPECT_EQ(QFileInfo(where).absolutePath(), keptFolder);
            // Mode 0700 for the kept folder itself, whatever the process umask.
            EXPECT_EQ(modeOf(keptFolder), mode_t(0700)) << "the kept folder is the user's alone";
        }
        kept << where;
    }
    // A file in the scratch folder that was not kept, to show the next start clears the rest but
    // not the kept copies.
    writeFileBytes(paths.scratchDir + "/leftover.mov", "an export of the run before");

    relaunch();
    for (const QString& path : kept)
        EXPECT_EQ(fileBytes(path), QByteArray("the only copy")) << qPrintable(path);
    EXPECT_FALSE(QFile::exists(paths.scratchDir + "/leftover.mov")) << "the rest of the scratch folder is cleared";
}

// An upload still running when the program ends has its temporary name on the server in the delivery
// journal from before its first byte, so the next launch names what it may have left there.
TEST_F(Delivery, TheNextLaunchNamesWhatAnUploadCutShortLeftOnTheServer)
{
    // The listening socket is never accepted or answered, so the FTP upload stays stuck before any
    // reply and the task never ends.
    QTcpServer silent; // takes the connection and never answers: the upload is still on its way
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // kWrongPassword is given so that expectPasswordNeverShown has a known password to search for
    // in the relaunch's output.
    Destination* dest = serverDestination("FTP", silent.serverPort(), "user", kWrongPassword, "/pub");
    ExportTask* task = finishExport(item("movie.mov", dest), "the movie");
    const QString journal = d->deliveryJournal().path();
    // The journal file appears before the upload can make progress. The wait is up to 10000 ms.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(journal); }, 10000));
    // The journal already holds the upload's temporary name, which contains ".tavlora-part", while
    // nothing has been sent.
    EXPECT_TRUE(fileBytes(journal).contains(".tavlora-part")) << fileBytes(journal).constData();
    EXPECT_FALSE(ended(task));

    relaunch();
    const QStringList named = logMessages().filter(QStringLiteral("ftp://127.0.0.1:%1").arg(silent.serverPort()));
    // Exactly one row of the relaunch names a temporary file built from movie.mov on this server's
    // address.
    EXPECT_EQ(named.filter(".movie.mov.").size(), 1) << qPrintable(logMessages().join('\n'));
    for (const QString& row : named)
        EXPECT_TRUE(row.contains(".tavlora-part") && row.contains("/pub")) << qPrintable(row);
    // Once the launch has reported what it found, the journal file is removed, so the next start
    // does not report it again.
    EXPECT_FALSE(QFile::exists(journal));
    expectPasswordNeverShown();
}

// Nothing of someone else's in the folder is replaced, and a file of the name of any side file moves the
// movie and all its side files to the next free name together; the podcast picture is a side file only of
// a podcast, and the copy of a picture source is one too.
TEST_F(Delivery, AFolderSaveGivesTheMovieAndItsSideFilesOneFreeName)
{
    // movesOn is whether the foreign file forces the movie and all its side files onto the _1
    // name.
    struct Case {
        const char* name;
        const char* source;
        const char* foreign; // the extension of the other program's file beside the movie's name
        bool podcast;
        bool movesOn;
    };
    // The third case shows that a png beside the movie only blocks the name when the destination
    // publishes a podcast.
    const Case cases[] = {
        {"poster", "movie.mov", "jpg", false, true},
        {"podcast picture", "movie.mov", "png", true, true},
        {"a png without a podcast", "movie.mov", "png", false, false},
        {"picture source copy", "slide.PNG", "orig.PNG", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.filePath(QString("Finished/") + c.name);
        QDir().mkpath(folder);
        Destination* dest = destination("File", folder);
        // Publishing a podcast adds the podcast picture as a side file and makes the save write
        // podcast.xml into the folder.
        if (c.podcast) {
            dest->setValueForKey(true, "publishPodcast");
            dest->setPodcastXML(podcast::feedTemplate().value());
        }
        ExportTask* task = item(c.source, dest)->addToExportQueue();
        const QString scratchCopy = task->outfilePath();
        // The name the movie would take in the folder if nothing were in the way: the scratch
        // file's own name.
        const QString wanted = QDir(folder).filePath(QFileInfo(scratchCopy).fileName());
        // The other program's file sits where one of the movie's side files would go under the
        // wanted name.
        const QString foreign = exportSidePath(wanted, c.foreign);
        writeFileBytes(foreign, "another program's file");

        finish(task);
        // The save is waited on with waitUntil's default timeout, rather than checked at once.
        ASSERT_TRUE(waitUntil([&] { return ended(task); }));
        ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
        // For example, if wanted is movie.mov and movesOn is true, the target is movie_1.mov in
        // the same folder, and every side file follows it to _1.
        const QString target = c.movesOn ? QDir(folder).filePath(QFileInfo(wanted).completeBaseName() + "_1." +
                                                                 QFileInfo(wanted).suffix())
                                         : wanted;
        EXPECT_EQ(task->outfilePath(), target);
        EXPECT_EQ(fileBytes(target), QByteArray("the exported movie"));
        EXPECT_EQ(fileBytes(exportSidePath(target, "jpg")), QByteArray("poster"));
        // The poster is moved out of the scratch folder along with the movie, not copied.
        EXPECT_FALSE(QFile::exists(exportSidePath(scratchCopy, "jpg"))) << "the poster went with the movie";
        if (c.podcast) {
            EXPECT_EQ(fileBytes(exportSidePath(target, "png")), QByteArray("podcast picture"));
            EXPECT_TRUE(QFile::exists(folder + "/podcast.xml"));
        }
        // The foreign file is left with its own bytes in every case, including the one where the
        // movie keeps its wanted name.
        EXPECT_EQ(fileBytes(foreign), QByteArray("another program's file"));
        EXPECT_EQ(logMessages().last(), QFileInfo(target).fileName() + " was successfully saved to Test File.");
    }
}

// The export helper leaves its files readable by their owner only; a delivered file gets the mode the
// user's umask gives any new file, so a web server running as another user can serve a podcast folder.
TEST_F(Delivery, DeliveredFilesGetTheModeTheUsersUmaskGivesNewFiles)
{
    auto* library = d->storeStack().fetchDestinationWithIdentifier("itunes");
    ASSERT_NE(library, nullptr);
    // 022 gives 0644 and 027 gives 0640. Both are worked out on the next lines as 0666 with the
    // mask bits cleared.
    for (mode_t mask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        const ScopedUmask umask(mask);
        const mode_t expected = 0666 & ~mask;
        const QString folder = root.filePath(QStringLiteral("Finished %1").arg(mask));
        QDir().mkpath(folder);

        MediaItem* picture = item("slide.png", destination("File", folder));
        // The source is made owner-only too, so the mode of the orig.png copy cannot have come
        // from the source file.
        QFile::setPermissions(picture->infile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ExportTask* saved = finishPrivately(picture);
        ASSERT_TRUE(waitUntil([&] { return ended(saved); }));
        ASSERT_EQ(saved->status(), ExportTask::Status::Done) << qPrintable(saved->statusMessage());
        for (const QString& file : {saved->outfilePath(), exportSidePath(saved->outfilePath(), "jpg"),
                                    exportSidePath(saved->outfilePath(), "orig.png")})
            EXPECT_EQ(modeOf(file), expected) << qPrintable(file);

        // The missing folder sends this movie to the fallback folder, and the mode check covers
        // that path as well.
        ExportTask* fellBack = finishPrivately(item("lost.mov", destination("File", root.filePath("no such folder"))));
        ASSERT_TRUE(ended(fellBack));
        EXPECT_EQ(modeOf(logPaths().last()), expected) << qPrintable(logPaths().last());

        // The library path is checked through iTunesFilePath, because the movie leaves
        // outfilePath.
        ExportTask* added = finishPrivately(item("film.mov", library));
        ASSERT_TRUE(waitUntil([&] { return ended(added); }));
        ASSERT_EQ(added->status(), ExportTask::Status::Done) << qPrintable(added->statusMessage());
        EXPECT_EQ(modeOf(added->iTunesFilePath), expected) << qPrintable(added->iTunesFilePath);
    }
}

// A new account has no videos folder yet: the default destination makes it, wherever the desktop's user
// folders put it, rather than sending the movie to the fallback folder. A folder the user chose that is
// missing stays a failure (see AFolderThatCannotTakeTheMovieSendsItToTheFallbackFolder).
TEST_F(Delivery, TheVideosFolderIsMadeOnANewAccount)
{
    // The first pass has no user-dirs.dirs file, so the default videos folder is used. The second
    // pass points XDG_VIDEOS_DIR at a nested folder under $HOME.
    for (const char* userDirs : {"", "XDG_VIDEOS_DIR=\"$HOME/Filme/Eigene\"\n"}) {
        SCOPED_TRACE(userDirs);
        if (*userDirs)
            writeFileBytes(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs", userDirs);
        const QString videos = bundle::moviesDir();
        ASSERT_TRUE(videos.startsWith(home.path() + "/")) << qPrintable(videos);
        // The folder must not exist yet, so the delivery is what creates it.
        ASSERT_FALSE(QFileInfo::exists(videos));
        Destination* movies = static_cast<Destination*>(d->storeStack().fetchDestinationWithIdentifier("moviesfolder"));
        ASSERT_NE(movies, nullptr);
        // The destination's folder is set to the missing path before the export, as the seeding of
        // a new account does.
        movies->setInitialDirectory(videos); // as the seeding of a new account sets it

        ExportTask* task = finishExport(item("movie.mov", movies));
        ASSERT_TRUE(ended(task));
        EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
        // The movie lands in the newly made folder, not in the fallback folder.
        EXPECT_EQ(QFileInfo(task->outfilePath()).absolutePath(), videos);
        EXPECT_EQ(fileBytes(task->outfilePath()), QByteArray("the exported movie"));
    }
}

TEST_F(Delivery, SavesOntoAnotherFileSystemAreCheckedAndAFullOneKeepsTheMovie)
{
    // Sizes are 8 MiB and 64 KiB. The 1 MiB movie fits on the first and cannot fit on the second.
    test::SmallDisk roomy(8 << 20), full(64 << 10);
    if (!roomy.mounted() || !full.mounted())
        GTEST_SKIP() << "this machine does not allow mounting a small file system";
    const QByteArray movie(1 << 20, 'm');

    ExportTask* task = finishExport(item("a.mov", destination("File", roomy.path())), movie);
    ASSERT_TRUE(ended(task));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(fileBytes(task->outfilePath()), movie);
    EXPECT_TRUE(task->outfilePath().startsWith(roomy.path()));

    ExportTask* failed = finishExport(item("b.mov", destination("File", full.path())), movie);
    const QString name = QFileInfo(failed->outfilePath()).fileName();
    ASSERT_TRUE(ended(failed));
    EXPECT_EQ(failed->status(), ExportTask::Status::Failed);
    EXPECT_EQ(fileBytes(fallback(name)), movie);
    // The full disk is left with no files at all, hidden ones included, so a partial copy under a
    // hidden name would also fail the check.
    EXPECT_TRUE(QDir(full.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no half-written copy is left";
}

// ---------------------------------------------------------------------------------------------------
// The media library

TEST_F(Delivery, TheMediaLibraryKeepsMoviesAndTVShowsApart)
{
    auto* library = d->storeStack().fetchDestinationWithIdentifier("itunes");
    ASSERT_NE(library, nullptr);
    MediaItem* show = item("episode.mov", library);
    // Setting mdVideoKindIndex to 1 is what sends this item into "TV Shows". The other item, left
    // unset, goes into "Movies".
    show->setValueForKey(qint64(1), QStringLiteral("mdVideoKindIndex"));
    ExportTask* showTask = finishExport(show);
    // Asserting addToItunes first catches a library destination that was not recognised, before
    // the test waits on the delivery.
    ASSERT_TRUE(showTask->addToItunes);
    ASSERT_TRUE(waitUntil([&] { return ended(showTask); }));
    ExportTask* movieTask = finishExport(item("film.mov", library));
    ASSERT_TRUE(waitUntil([&] { return ended(movieTask); }));

    // Both tasks are checked the same way, each with the subfolder it should reach.
    for (auto [task, folder] : {std::pair{showTask, QStringLiteral("TV Shows")}, std::pair{movieTask, QStringLiteral("Movies")}}) {
        EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
        const QString kept = QDir(bundle::moviesDir()).filePath("Tavlora/" + folder + "/" + QFileInfo(task->outfilePath()).fileName());
        EXPECT_EQ(task->iTunesFilePath, kept);
        EXPECT_EQ(fileBytes(kept), QByteArray("the exported movie"));
        // The scratch copy is gone, so the library file is the only copy.
        EXPECT_FALSE(QFile::exists(task->outfilePath())) << "moved, not copied";
        EXPECT_TRUE(desktop.contains("reveal: " + kept)) << qPrintable(desktop.join('\n'));
        EXPECT_TRUE(logMessages().contains(QFileInfo(kept).fileName() + " was successfully saved to iTunes."))
            << qPrintable(logMessages().join('\n'));
    }
}

// ---------------------------------------------------------------------------------------------------
// Servers

namespace {

// name is shown in the test names, while typeName picks the destination's kind. Three server kinds
// share the typeName "FTP".
struct ServerCase {
    const char* name;
    const char* typeName;
    std::function<std::unique_ptr<test::LocalFileServer>()> make;
};

const ServerCase kServers[] = {
    {"FTP", "FTP", [] { return std::make_unique<test::LocalFtpServer>(); }},
    {"FTPS", "FTP", [] { return std::make_unique<test::LocalFtpServer>(test::LocalFtpServer::Options{true, 0}); }},
    {"Vsftpd", "FTP", [] { return std::make_unique<test::LocalVsftpdServer>(); }},
    {"SFTP", "SFTP", [] { return std::make_unique<test::LocalSftpServer>(); }},
    {"WebDAV", "WebDAV", [] { return std::make_unique<test::LocalWebDavServer>(); }},
    {"SecureWebDAV", "Secure WebDAV",
     [] { return std::make_unique<test::LocalWebDavServer>(test::LocalWebDavServer::Options{true}); }},
};

} // namespace

class ServerDelivery : public Delivery, public testing::WithParamInterface<ServerCase> {
protected:
    std::unique_ptr<test::LocalFileServer> server;

    void SetUp() override
    {
        Delivery::SetUp();
        // A fatal failure in the base SetUp stops here, so no server is started for a test that is
        // already failing.
        if (HasFatalFailure())
            return;
        server = GetParam().make();
        // ASSERT in SetUp ends this test before its body runs when the server cannot start.
        ASSERT_TRUE(server->start()) << qPrintable(server->errorString());
    }
    // The destination for the test's server, logged in with the right password or the one given.
    Destination* serverDestination(const QString& password = {})
    {
        QString user = server->username();
        // SFTP logs in with a key, so a wrong password alone would not be refused. Instead an
        // unknown user name stands for the refused login.
        if (auto* sftp = dynamic_cast<test::LocalSftpServer*>(server.get())) {
            // The key logs in; a refused login is a user the server does not know.
            if (!password.isEmpty())
                user = QStringLiteral("nobody-here");
            trust(QString(), sftp);
        }
        // Servers with a certificate are trusted first, so the TLS kinds can only fail on what the
        // test means them to fail on.
        if (!server->certificateFile().isEmpty())
            trust(server->certificateFile());
        // cleanPath joins the two parts into one path. For example, "/" plus "/pub" gives "//pub",
        // which becomes "/pub".
        const QString folder = QDir::cleanPath(server->remoteFolder() + QStringLiteral("/pub"));
        return Delivery::serverDestination(GetParam().typeName, server->port(), user,
                                           password.isEmpty() ? server->password() : password, folder);
    }
};

TEST_P(ServerDelivery, UploadsTheMovieAndItsPosterUnderAFreeName)
{
    // The target folder exists, unlike in AMissingFolderOrAServerThatIsGoneFailsClearly.
    QDir().mkpath(server->root() + "/pub");
    Destination* dest = serverDestination();
    // A picture source (its extension in capitals) goes along under the movie's name.
    ExportTask* task = item("movie.PNG", dest)->addToExportQueue();
    const QString name = QFileInfo(task->outfilePath()).fileName();
    const QString stem = QFileInfo(name).completeBaseName(), ext = QFileInfo(name).suffix();
    // The plain name is taken on the server, so the upload has to pick the _1 name. For example,
    // movie.mov becomes movie_1.mov.
    writeFileBytes(server->root() + "/pub/" + name, "already there");
    // 3 MiB, large enough to need many writes and to give several progress reports.
    const QByteArray movie(3 << 20, 'x');

    finish(task, movie);
    // The scratch path is read after finish and before the delivery ends, while the task still
    // points at it.
    const QString scratchCopy = task->outfilePath();
    // Uploads are given up to 60000 ms, far longer than local folder saves.
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 60000)) << qPrintable(task->statusMessage());
    ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage()) << qPrintable(server->log());
    EXPECT_EQ(fileBytes(server->root() + "/pub/" + stem + "_1." + ext), movie);
    EXPECT_EQ(fileBytes(server->root() + "/pub/" + stem + "_1.jpg"), QByteArray("poster"));
    EXPECT_EQ(fileBytes(server->root() + "/pub/" + stem + "_1.orig.PNG"), QByteArray("source picture or movie"));
    // The file already on the server keeps its bytes, so nothing is replaced.
    EXPECT_EQ(fileBytes(server->root() + "/pub/" + name), QByteArray("already there"));
    EXPECT_EQ(logMessages().last(), stem + "_1." + ext + " was successfully uploaded to " + dest->name() + ".");
    EXPECT_EQ(task->outputFileName(), stem + "_1." + ext) << "the queue names the file as the server has it";
    EXPECT_FALSE(QFile::exists(scratchCopy)) << "the scratch copy goes once the server has the movie";
    EXPECT_FALSE(QFile::exists(exportSidePath(scratchCopy, "jpg")));
    EXPECT_TRUE(desktop.contains("notification: Export Completed / " + stem + "_1." + ext + " was exported successfully."));
    // A password over plain HTTP is pointed out.
    EXPECT_EQ(logMessages().filter("sent unencrypted").size(), QLatin1String(GetParam().name) == QLatin1String("WebDAV") ? 1 : 0);
}

TEST_P(ServerDelivery, ARefusedLoginKeepsTheMovieAndNeverShowsThePassword)
{
    QDir().mkpath(server->root() + "/pub");
    // For SFTP this password turns into the unknown user described in serverDestination.
    MediaItem* it = item("movie.mov", serverDestination(QLatin1String(kWrongPassword)));
    ExportTask* task = finishExport(it);
    const QString name = QFileInfo(task->outfilePath()).fileName();
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 60000));
    EXPECT_EQ(task->status(), ExportTask::Status::Failed);
    EXPECT_EQ(fileBytes(fallback(name)), QByteArray("the exported movie"));
    const QString entry = logMessages().last();
    // The row names the fallback folder and then the server's refusal, in that order.
    EXPECT_TRUE(entry.startsWith(name + " could not be uploaded and has been moved to the Tavlora folder in your Movies folder. Error: Wrong username/password!"))
        << qPrintable(entry);
    EXPECT_EQ(logPaths().last(), fallback(name));
    expectPasswordNeverShown();
}

TEST_P(ServerDelivery, AMissingFolderOrAServerThatIsGoneFailsClearly)
{
    // /pub is never made on this server, so the upload fails on the missing folder.
    ExportTask* missing = finishExport(item("a.mov", serverDestination()));
    ASSERT_TRUE(waitUntil([&] { return ended(missing); }, 60000));
    EXPECT_EQ(missing->status(), ExportTask::Status::Failed);
    EXPECT_TRUE(logMessages().last().contains("/pub")) << qPrintable(logMessages().last());
    // The last row's path points at the kept movie, which exists.
    EXPECT_TRUE(QFile::exists(logPaths().last()));
    // A failed delivery does not create the folder on the server.
    EXPECT_FALSE(QFileInfo::exists(server->root() + "/pub")) << "no folder is made on the server";

    // After the server is stopped, the same destination finds nothing listening on the port.
    server->stop();
    ExportTask* gone = finishExport(item("b.mov", serverDestination()));
    ASSERT_TRUE(waitUntil([&] { return ended(gone); }, 60000));
    EXPECT_EQ(gone->status(), ExportTask::Status::Failed);
    // The kept copy holds the full movie, even though no connection was ever made.
    EXPECT_EQ(fileBytes(logPaths().last()), QByteArray("the exported movie"));
}

TEST_P(ServerDelivery, APodcastFeedGetsTheEpisodeOnlyOnceTheMovieIsThere)
{
    QDir().mkpath(server->root() + "/pub");
    Destination* dest = serverDestination();
    dest->setValueForKey(true, "publishPodcast");
    // The feed is read where the server keeps it (its folder standing in for its web address).
    const QString feedAddress = QUrl::fromLocalFile(server->root() + "/pub/").toString();
    dest->setValueForKey(feedAddress, "podcastUrl");
    // The server starts with the template feed. After delivery it must hold the text returned by
    // DeliveringDelegate instead.
    writeFileBytes(server->root() + "/pub/podcast.xml", podcast::feedBytes(*podcast::feedTemplate().value()));
    ExportTask* task = finishExport(item("episode.mov", dest));
    const QString name = QFileInfo(task->outfilePath()).fileName();
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 60000)) << qPrintable(task->statusMessage());
    ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    // Exactly one episode is added: the delivered file's name, added once.
    EXPECT_EQ(delegate().episodes, QStringList{name});
    // The new feed replaced the template on the server.
    EXPECT_EQ(fileBytes(server->root() + "/pub/podcast.xml"), "<rss>" + name.toUtf8() + "</rss>");
    EXPECT_EQ(fileBytes(server->root() + "/pub/" + exportSidePath(name, "png")), QByteArray("podcast picture"));
    // The last Log row points at the feed's address rather than at a file.
    EXPECT_EQ(logPaths().last(), feedAddress);

    // A movie that does not arrive adds no episode, and the feed on the server stays as it was.
    Destination* refusing = serverDestination(QLatin1String(kWrongPassword));
    refusing->setValueForKey(true, "publishPodcast");
    ExportTask* failed = finishExport(item("lost.mov", refusing));
    ASSERT_TRUE(waitUntil([&] { return ended(failed); }, 60000));
    // Still exactly the one earlier episode.
    EXPECT_EQ(delegate().episodes, QStringList{name});
    EXPECT_EQ(fileBytes(server->root() + "/pub/podcast.xml"), "<rss>" + name.toUtf8() + "</rss>");
}

// Each instance is named by its ServerCase name, for example
// Servers/ServerDelivery.UploadsTheMovieAndItsPosterUnderAFreeName/FTPS.
INSTANTIATE_TEST_SUITE_P(Servers, ServerDelivery, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST_F(Delivery, AFullServerKeepsTheMovie)
{
    // This server is given the option value 1 << 20, and the movie sent is 3 MiB.
    test::LocalFtpServer server(test::LocalFtpServer::Options{false, 1 << 20});
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    ExportTask* task = finishExport(item("big.mov", serverDestination("FTP", server.port(), server.username(),
                                                                      server.password(), "/")),
                                    QByteArray(3 << 20, 'b'));
    const QString name = QFileInfo(task->outfilePath()).fileName();
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 60000));
    EXPECT_EQ(task->status(), ExportTask::Status::Failed);
    // The fallback copy holds every byte of the movie.
    EXPECT_EQ(fileBytes(fallback(name)), QByteArray(3 << 20, 'b'));
}

TEST_F(Delivery, UploadProgressNeverGoesBackAndAFeedWaitsForTheRunningUpload)
{
    test::LocalFtpServer server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    Destination* dest = serverDestination("FTP", server.port(), server.username(), server.password(), "/");
    QStringList alerts;
    // Alerts are collected instead of shown, so the test can compare their exact text.
    d->setAlertPresenter([&](const QString& title, const QString& text) { alerts << title + ": " + text; });

    MediaItem* it = item("movie.mov", dest);
    ExportTask* task = it->addToExportQueue();
    // The task is only marked preparing. uploadMovie is called directly, without going through
    // exportMovieDone.
    task->markAsPreparing();
    writeFileBytes(task->outfilePath(), "movie");
    d->uploadMovie(task->outfilePath(), it->uriRepresentation());
    // Until uploadBegan the task reports "Connecting...".
    EXPECT_EQ(task->statusMessage(), QStringLiteral("Connecting..."));
    d->uploadBegan();
    // The start time is put 10 s in the past, so the speed in the status has a nonzero time to
    // divide by.
    task->setTimeStarted(QDateTime::currentDateTimeUtc().addSecs(-10));
    // 40 of 1000 bytes gives 0.4.
    d->uploadProgress(40, 1000);
    EXPECT_DOUBLE_EQ(task->percentDone(), 0.4);
    EXPECT_TRUE(task->statusMessage().startsWith("Uploaded: 40%, Speed: ")) << qPrintable(task->statusMessage());
    // A lower count of 35 is ignored, so progress stays at 0.4.
    d->uploadProgress(35, 1000);
    EXPECT_DOUBLE_EQ(task->percentDone(), 0.4);

    // A feed sent meanwhile waits for the movie, then goes with the destination's own login.
    const QString feed = root.filePath("podcast.xml");
    writeFileBytes(feed, "<rss/>");
    // The feed is sent while the movie upload is still running, so it must wait its turn.
    d->uploadPodcastXML(feed, dest->uriRepresentation());
    // isUploading turning false means the movie and the waiting feed have both been sent.
    ASSERT_TRUE(waitUntil([&] { return !d->isUploading(); }, 60000));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(fileBytes(server.root() + "/podcast.xml"), QByteArray("<rss/>"));
    // A feed upload is reported by alert, using the destination's name.
    EXPECT_EQ(alerts, QStringList{"File uploaded: podcast.xml was successfully uploaded to Test FTP."});

    // And a movie finished while a feed is being sent waits for it.
    writeFileBytes(feed, "<rss>2</rss>");
    // This time the feed goes first and the movie export follows it.
    d->uploadPodcastXML(feed, dest->uriRepresentation());
    ExportTask* next = finishExport(item("next.mov", dest));
    ASSERT_TRUE(waitUntil([&] { return ended(next); }, 60000));
    EXPECT_EQ(next->status(), ExportTask::Status::Done) << qPrintable(next->statusMessage());
    EXPECT_EQ(fileBytes(server.root() + "/podcast.xml"), QByteArray("<rss>2</rss>"));
    // Both arrive: the feed with its second contents, and the movie under its own name.
    EXPECT_EQ(fileBytes(server.root() + "/" + QFileInfo(next->outfilePath()).fileName()), QByteArray("the exported movie"));
}

// ---------------------------------------------------------------------------------------------------
// Real exports, through the export helper, to every kind of destination

TEST_F(Delivery, ARealExportReachesEveryKindOfDestination)
{
    // Unlike the other tests, these exports run through the export helper with a seeded preset,
    // rather than having finish write the bytes.
    store::ManagedObject* preset = seedWebPreset();
    ASSERT_NE(preset, nullptr);
    test::LocalFtpServer ftp;
    test::LocalSftpServer sftp;
    test::LocalWebDavServer dav(test::LocalWebDavServer::Options{true});
    for (test::LocalFileServer* s : std::initializer_list<test::LocalFileServer*>{&ftp, &sftp, &dav})
        ASSERT_TRUE(s->start()) << qPrintable(s->errorString());
    // The certificate is trusted for the WebDAV server and the key for the SFTP server.
    trust(dav.certificateFile(), &sftp);
    const QString folder = root.filePath("Finished");
    QDir().mkpath(folder);

    struct Road {
        const char* name;
        store::ManagedObject* destination;
        QString deliveredFolder;
    };
    const Road roads[] = {
        {"folder", destination("File", folder), folder},
        {"media library", d->storeStack().fetchDestinationWithIdentifier("itunes"),
         QDir(bundle::moviesDir()).filePath("Tavlora/Movies")},
        {"FTP", serverDestination("FTP", ftp.port(), ftp.username(), ftp.password(), "/"), ftp.root()},
        {"SFTP", serverDestination("SFTP", sftp.port(), sftp.username(), QString(), sftp.root()), sftp.root()},
        {"Secure WebDAV", serverDestination("Secure WebDAV", dav.port(), dav.username(), dav.password(), "/"), dav.root()},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Each destination gets its own clip name, so the delivered files do not meet in shared
        // folders.
        MediaItem* it = importClip(QStringLiteral("clip %1.mov").arg(road.name), 1);
        ASSERT_NE(it, nullptr);
        it->setPresetWithoutCheckingForAltKey(preset);
        it->setDestinationWithoutCheckingForAltKey(road.destination);
        ExportTask* task = it->addToExportQueue();
        ASSERT_NE(task, nullptr);
        const QString name = QFileInfo(task->outfilePath()).fileName();
        // exportedFully is checked before the file is probed, so a failed delivery stops this
        // destination's checks here.
        ASSERT_TRUE(exportedFully(task));
        const QJsonObject info = probe(QDir(road.deliveredFolder).filePath(name));
        // The delivered file must have exactly one video stream and one audio stream, with h264
        // and aac as their codec names.
        EXPECT_EQ(streams(info, "video", "codec_name"), QStringList{"h264"});
        EXPECT_EQ(streams(info, "audio", "codec_name"), QStringList{"aac"});
    }
}
