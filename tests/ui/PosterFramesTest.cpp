// The poster frames of media items, made by the real ffmpeg program behind a small wrapper that keeps each
// run's arguments: where in the movie the frame is taken, that the stored picture is that frame, what a
// movie ffmpeg cannot read gives, that an ffmpeg that never ran leaves the item to be tried again, and that
// an item deleted while its job runs is left alone.
#include "PaneTestFixture.h"

#include "model/MediaItem.h"
#include "platform/bundle/Bundle.h"
#include "platform/store/UndoManager.h"
#include "ui/items/PosterFrames.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class PosterFramesTest : public test::PaneTest {
protected:
    void SetUp() override
    {
        test::PaneTest::SetUp();
        ASSERT_TRUE(media.isValid());
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is not installed";
        // Each run leaves its arguments beside its input file ($5 is the input), then ffmpeg does the work.
        wrapper = media.filePath(QStringLiteral("ffmpeg-wrapper"));
        ASSERT_TRUE(test::writeFileBytes(wrapper, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$5.args\"\nexec '"
                                                      + ffmpeg.toUtf8() + "' \"$@\"\n"));
        QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString clip(const QString& name, double seconds)
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(test::makeClip(path, seconds, true, false, QStringLiteral("160x120"), QStringLiteral("10")));
        return path;
    }
    QStringList recordedArguments(const QString& infile)
    {
        const QByteArray bytes = test::fileBytes(infile + QStringLiteral(".args"));
        if (bytes.isEmpty())
            return {};
        return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool waitForJobs(PosterFrames& frames) { return test::waitUntil([&] { return frames.pendingJobs() == 0; }, 60000); }
    // Poster files left in the private temporary folder (the test's own, under its isolated home).
    int leftoverPosterFiles()
    {
        Result<QString> folder = bundle::privateTempDir();
        return folder.ok() ? int(QDir(folder.value()).entryList({QStringLiteral("poster-*")}, QDir::Files).size()) : -1;
    }
    static QImage storedPicture(const MediaItem* item)
    {
        return item->valueForKey(QStringLiteral("previewImage")).value<QImage>();
    }
    static QByteArray rgbBytes(const QImage& image)
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        QByteArray bytes;
        for (int y = 0; y < rgb.height(); ++y)
            bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
        return bytes;
    }

    QTemporaryDir media;
    QString wrapper;
};

TEST_F(PosterFramesTest, TheFrameIsTakenTenSecondsInOrHalfWayIntoAShortMovieAndStored)
{
    PosterFrames frames([this] { return wrapper; });
    QSignalSpy loaded(&frames, &PosterFrames::posterFrameLoaded);

    struct Case {
        const char* name;
        double seconds;
        const char* expectedTime;
        double otherTime; // a time whose frame must look different
    };
    const Case cases[] = {
        {"short.mp4", 6.0, "3.00", 1.0},
        {"long.mp4", 12.0, "10.00", 2.0},
    };
    QList<MediaItem*> items;
    for (const Case& c : cases) {
        MediaItem* movie = newItem(clip(QLatin1String(c.name), c.seconds), c.seconds);
        items << movie;
        frames.ensurePosterFrame(movie);
        EXPECT_FLOAT_EQ(movie->posterFrameTimeInSeconds, float(QString::fromLatin1(c.expectedTime).toDouble())) << c.name;
    }
    ASSERT_TRUE(waitForJobs(frames));

    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        MediaItem* movie = items[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recordedArguments(movie->infile()).mid(0, 12),
                  (QStringList{"-ss", QLatin1String(c.expectedTime), "-y", "-i", movie->infile(), "-vcodec", "png",
                               "-vframes", "1", "-an", "-f", "rawvideo"}));
        EXPECT_FALSE(movie->previewIsLoading);
        EXPECT_FALSE(movie->movieIsLoading);
        EXPECT_TRUE(loaded.contains(QVariantList{movie->uriRepresentation()}));

        const QImage picture = storedPicture(movie);
        ASSERT_EQ(picture.size(), QSize(160, 120));
        const QByteArray stored = rgbBytes(picture);
        const int pixels = 160 * 120;
        const double time = QString::fromLatin1(c.expectedTime).toDouble();
        EXPECT_LT(test::changedPixels(stored, test::frameAt(movie->infile(), time), 3, 24), pixels / 50);
        EXPECT_GT(test::changedPixels(stored, test::frameAt(movie->infile(), c.otherTime), 3, 24), pixels / 50);
    }
    EXPECT_EQ(leftoverPosterFiles(), 0);

    // Once per item: asking again, or for an item that has a picture or no file, starts nothing.
    QFile::remove(items[0]->infile() + QStringLiteral(".args"));
    items[0]->setValueForKey(QVariant(), QStringLiteral("previewImage"));
    frames.ensurePosterFrame(items[0]);
    MediaItem* withPicture = newItem(clip(QStringLiteral("pictured.mp4"), 2), 2);
    withPicture->setValueForKey(PosterFrames::emptyPicture(), QStringLiteral("previewImage"));
    frames.ensurePosterFrame(withPicture);
    frames.ensurePosterFrame(newItem(QString(), 2));
    EXPECT_EQ(frames.pendingJobs(), 0);
    EXPECT_TRUE(recordedArguments(items[0]->infile()).isEmpty());
    EXPECT_TRUE(recordedArguments(withPicture->infile()).isEmpty());
}

TEST_F(PosterFramesTest, WhatFfmpegCannotReadGivesAnEmptyPictureAndEndsTheWait)
{
    const QString garbage = media.filePath(QStringLiteral("garbage.mp4"));
    ASSERT_TRUE(test::writeFileBytes(garbage, QByteArray(4096, 'x')));
    struct Case {
        const char* name;
        QString infile;
        QString program;
    };
    const Case cases[] = {
        {"not a movie", garbage, wrapper},
        {"no such file", media.filePath(QStringLiteral("missing.mov")), wrapper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosterFrames frames([&] { return c.program; });
        QSignalSpy loaded(&frames, &PosterFrames::posterFrameLoaded);
        MediaItem* movie = newItem(c.infile, 30);
        frames.ensurePosterFrame(movie);
        ASSERT_TRUE(waitForJobs(frames));

        const QImage picture = storedPicture(movie);
        EXPECT_EQ(picture.size(), QSize(PosterFrames::kWidth, PosterFrames::kHeight));
        EXPECT_TRUE(picture.hasAlphaChannel() && picture.pixelColor(122, 92).alpha() == 0);
        EXPECT_FALSE(movie->previewIsLoading);
        EXPECT_FALSE(movie->movieIsLoading);
        EXPECT_EQ(loaded.size(), 1);
        EXPECT_EQ(leftoverPosterFiles(), 0);
    }
}

// ffmpeg that never ran (a wrong path in the settings, no temporary folder to write to) stores nothing: the
// item stops waiting, and once ffmpeg can run again the next ask makes its picture.
TEST_F(PosterFramesTest, WhenFfmpegNeverRanNothingIsStoredAndTheItemIsTriedAgain)
{
    const QString notExecutable = media.filePath(QStringLiteral("not-executable"));
    ASSERT_TRUE(test::writeFileBytes(notExecutable, "#!/bin/sh\n"));
    const QByteArray tempDir = qgetenv("TMPDIR");
    const QString fileAsTempDir = media.filePath(QStringLiteral("a-file"));
    ASSERT_TRUE(test::writeFileBytes(fileAsTempDir, "x"));
    struct Case {
        const char* name;
        QString program;
        QString tmpdir; // empty: the test's own
    };
    const Case cases[] = {
        {"no such program", media.filePath(QStringLiteral("no-such-program")), {}},
        {"not executable", notExecutable, {}},
        {"no temporary folder", wrapper, fileAsTempDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString program = c.program;
        PosterFrames frames([&] { return program; });
        QSignalSpy loaded(&frames, &PosterFrames::posterFrameLoaded);
        MediaItem* movie = newItem(clip(QStringLiteral("%1.mp4").arg(QLatin1String(c.name)), 2), 2);
        if (!c.tmpdir.isEmpty())
            qputenv("TMPDIR", c.tmpdir.toUtf8());
        frames.ensurePosterFrame(movie);
        ASSERT_TRUE(waitForJobs(frames));
        qputenv("TMPDIR", tempDir);

        EXPECT_FALSE(movie->valueForKey(QStringLiteral("previewImage")).isValid());
        EXPECT_FALSE(movie->previewIsLoading);
        EXPECT_FALSE(movie->movieIsLoading);
        EXPECT_EQ(loaded.size(), 1) << "the views stop showing it as loading";
        EXPECT_TRUE(recordedArguments(movie->infile()).isEmpty());

        program = wrapper;
        frames.ensurePosterFrame(movie);
        ASSERT_TRUE(waitForJobs(frames));
        EXPECT_FALSE(recordedArguments(movie->infile()).isEmpty());
        EXPECT_EQ(storedPicture(movie).size(), QSize(160, 120));
        EXPECT_EQ(leftoverPosterFiles(), 0);
    }
}

TEST_F(PosterFramesTest, AnItemDeletedWhileItsJobRunsIsLeftAlone)
{
    PosterFrames frames([this] { return wrapper; });
    QSignalSpy loaded(&frames, &PosterFrames::posterFrameLoaded);
    MediaItem* gone = newItem(clip(QStringLiteral("gone.mp4"), 2), 2);
    MediaItem* kept = newItem(clip(QStringLiteral("kept.mp4"), 2), 2);
    const QUrl goneURI = gone->uriRepresentation();
    frames.ensurePosterFrame(gone);
    frames.ensurePosterFrame(kept);
    context()->deleteObject(gone);
    context()->processPendingChanges();
    ASSERT_TRUE(waitForJobs(frames));

    // The job ran (its arguments are there) but told nobody about the deleted item.
    EXPECT_FALSE(recordedArguments(media.filePath(QStringLiteral("gone.mp4"))).isEmpty());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().first().toUrl(), kept->uriRepresentation());
    EXPECT_NE(loaded.first().first().toUrl(), goneURI);
    EXPECT_FALSE(storedPicture(kept).isNull());
    EXPECT_EQ(leftoverPosterFiles(), 0);

    // The deletion undone, the same item is back without a picture: it gets one, not a spinner for good.
    store::UndoManager* undo = context()->undoManager();
    ASSERT_TRUE(undo);
    undo->closeAutomaticGroup();
    while (gone->isDeleted() && undo->canUndo()) // back past the kept item's picture to the deletion
        undo->undo();
    context()->processPendingChanges();
    ASSERT_FALSE(gone->isDeleted());
    frames.ensurePosterFrame(gone);
    ASSERT_TRUE(waitForJobs(frames));
    EXPECT_FALSE(storedPicture(gone).isNull());
    EXPECT_FALSE(gone->previewIsLoading);
}

} // namespace
