// The export queue's thumbnails: artwork as a framed 64-point card with no background work; without
// artwork a spinner while a worker takes a frame of the input movie, then that frame; a file that is no
// movie gets its icon (or an empty picture), a task without an input file gets nothing; a task deleted
// while its picture is made is simply gone. The queue is drawn with each kind for a look.
#include "WidgetPictures.h"
#include "../model/CatalogueFixture.h"

#include "model/ExportTask.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "ui/main/ExportTaskDelegate.h"
#include "ui/main/ExportTaskThumbnails.h"
#include "ui/models/ArrayController.h"
#include "ui/transformers/ValueTransformers.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListView>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

bool near(const QColor& a, const QColor& b) { return test::nearColor(a, b, 30); }

class ExportTaskThumbnailTest : public test::CatalogueStoreTest {
protected:
    void SetUp() override
    {
        test::CatalogueStoreTest::SetUp();
        registerApplicationTransformers();
        test::useFixedLook();
        ASSERT_TRUE(m_files.isValid());
    }

    // A movie of one colour, made once per test.
    QString colourMovie(const QString& name, const QString& colour)
    {
        const QString path = m_files.filePath(name);
        EXPECT_TRUE(test::makeMedia({"-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=160x90:r=10:d=1").arg(colour),
                                     "-pix_fmt", "yuv420p", path}));
        return path;
    }
    QString textFile()
    {
        const QString path = m_files.filePath(QStringLiteral("notes.txt"));
        EXPECT_TRUE(test::writeFileBytes(path, "Not a movie at all.\n"));
        return path;
    }

    ExportTask* newTask(const QString& infile)
    {
        auto* task = insert<ExportTask>();
        task->setDateAdded(QDateTime::currentDateTimeUtc().addSecs(++m_serial));
        task->setInfilePath(infile);
        task->setStatusMessage(QStringLiteral("Waiting..."));
        return task;
    }

    // The queue as the window shows it: every task, oldest first, drawn by one delegate.
    std::unique_ptr<QListView> queue(int rows)
    {
        auto view = std::make_unique<QListView>();
        m_model = new StoreListModel(context(),
                                     store::FetchRequest(QLatin1String(ExportTask::kEntityName), {},
                                                         StoreStack::sortDescriptorsDateAdded()),
                                     view.get());
        view->setModel(m_model);
        m_delegate = new ExportTaskDelegate(view.get());
        view->setItemDelegate(m_delegate);
        view->setFrameShape(QFrame::NoFrame);
        view->resize(460, rows * ExportTaskDelegate::kRowHeight);
        return view;
    }
    QPoint thumbnailCentre(QListView* view, int row) const
    {
        const QRect rect = view->visualRect(m_model->index(row, 0));
        return ExportTaskDelegate::layout(rect, view->font(), false).thumbnail.center();
    }

    QTemporaryDir m_files;
    StoreListModel* m_model = nullptr;
    ExportTaskDelegate* m_delegate = nullptr;
    int m_serial = 0;
};

TEST_F(ExportTaskThumbnailTest, ArtworkShowsAsA64PointCardWithoutBackgroundWork)
{
    const QString movie = colourMovie(QStringLiteral("red.mp4"), QStringLiteral("red"));
    auto view = queue(1);
    struct Case {
        const char* name;
        std::function<void(ExportTask*)> giveArtwork;
    };
    const Case cases[] = {
        {"the media item's artwork",
         [&](ExportTask* task) {
             auto* item = insert<MediaItem>();
             item->setInfile(movie);
             item->setValueForKey(test::pngBytes(QSize(80, 60), Qt::green), QStringLiteral("mdArtwork"));
             task->setMediaItem(item);
         }},
        {"the artwork handed to the export",
         [&](ExportTask* task) { task->setArtworkData(test::pngBytes(QSize(80, 60), Qt::green)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportTask* task = newTask(movie);
        c.giveArtwork(task);
        for (qreal dpr : {1.0, 2.0}) {
            const ExportTaskDelegate::Thumbnail t = m_delegate->thumbnail(task, dpr);
            EXPECT_FALSE(t.busy);
            EXPECT_EQ(t.image.deviceIndependentSize(), QSizeF(64, 64)) << dpr;
            EXPECT_EQ(t.image.size(), QSize(64, 64) * dpr);
            // The artwork's own colour in the card's lower right, which the sheen leaves alone.
            EXPECT_TRUE(near(t.image.pixelColor(QPoint(44, 44) * dpr), Qt::green)) << dpr;
        }
        context()->deleteObject(task);
    }
    EXPECT_EQ(m_delegate->thumbnails()->jobsStarted(), 0);
}

TEST_F(ExportTaskThumbnailTest, WithoutArtworkASpinnerThenAFrameOfTheMovie)
{
    const QString movie = colourMovie(QStringLiteral("red.mp4"), QStringLiteral("red"));
    ExportTask* task = newTask(movie);
    context()->processPendingChanges();
    auto view = queue(1);
    ASSERT_TRUE(test::waitUntil([&] { return m_model->rowCount() == 1; }));

    // Drawing the row asks for the picture: the worker starts, once, and the row spins meanwhile.
    const ExportTaskDelegate::Thumbnail first = m_delegate->thumbnail(task);
    EXPECT_TRUE(first.busy);
    EXPECT_TRUE(first.image.isNull());
    EXPECT_TRUE(m_delegate->thumbnail(task).busy);
    EXPECT_EQ(m_delegate->thumbnails()->jobsStarted(), 1);

    ASSERT_TRUE(test::waitUntil([&] { return m_delegate->thumbnails()->pendingJobs() == 0; }));
    const ExportTaskDelegate::Thumbnail made = m_delegate->thumbnail(task);
    EXPECT_FALSE(made.busy);
    ASSERT_EQ(made.image.size(), QSize(ExportTaskThumbnails::kSize, ExportTaskThumbnails::kSize));
    EXPECT_TRUE(near(made.image.pixelColor(64, 64), Qt::red)) << made.image.pixelColor(64, 64).name().toStdString();
    // Fitted to the movie's shape (16:9): the square's top and bottom stay clear.
    EXPECT_EQ(qAlpha(made.image.pixel(64, 2)), 0);
    EXPECT_EQ(m_delegate->thumbnails()->jobsStarted(), 1);

    // And the row draws it.
    view->show();
    const QImage drawn = test::drawWidget(*view, 1.0, Qt::white);
    EXPECT_TRUE(near(drawn.pixelColor(thumbnailCentre(view.get(), 0)), Qt::red));
}

TEST_F(ExportTaskThumbnailTest, FilesThatAreNoMovieGetTheirIconAndNoFileGetsNothing)
{
    const QString text = textFile();
    const QString gone = m_files.filePath(QStringLiteral("gone.mov"));
    const QString sound = m_files.filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(test::makeClip(sound, 0.5, false, true));
    auto view = queue(1);

    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"a text file", text},
        {"a file that is gone", gone},
        {"a sound file: a movie without a picture", sound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int jobsBefore = m_delegate->thumbnails()->jobsStarted();
        ExportTask* task = newTask(c.path);
        // Painting does not read the file to tell: a worker tries for a frame first, then the icon comes.
        ExportTaskDelegate::Thumbnail t = m_delegate->thumbnail(task);
        EXPECT_TRUE(t.busy);
        EXPECT_EQ(m_delegate->thumbnails()->jobsStarted() - jobsBefore, 1);
        ASSERT_TRUE(test::waitUntil([&] { return m_delegate->thumbnails()->pendingJobs() == 0; }));
        t = m_delegate->thumbnail(task);
        EXPECT_FALSE(t.busy);
        // The file's icon as the desktop gives it, or the empty square when it gives none.
        const QImage expected = ExportTaskThumbnails::fileIconThumbnail(c.path);
        ASSERT_EQ(expected.size(), QSize(ExportTaskThumbnails::kSize, ExportTaskThumbnails::kSize));
        EXPECT_EQ(t.image.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    }

    // No input file: nothing is made, nothing spins, nothing is drawn.
    const int jobsBefore = m_delegate->thumbnails()->jobsStarted();
    ExportTask* none = newTask(QString());
    const ExportTaskDelegate::Thumbnail t = m_delegate->thumbnail(none);
    EXPECT_TRUE(t.image.isNull());
    EXPECT_FALSE(t.busy);
    EXPECT_EQ(m_delegate->thumbnails()->jobsStarted(), jobsBefore);
}

TEST_F(ExportTaskThumbnailTest, AFileThatAppearsOrChangesLaterIsReadAgain)
{
    ExportTaskThumbnails thumbnails;
    ExportTaskThumbnails* maker = &thumbnails;
    const QString path = m_files.filePath(QStringLiteral("later.mp4"));
    auto madeNow = [&] {
        const int jobsBefore = maker->jobsStarted();
        EXPECT_TRUE(maker->thumbnail(path).isNull());
        EXPECT_EQ(maker->jobsStarted() - jobsBefore, 1);
        EXPECT_TRUE(test::waitUntil([&] { return maker->pendingJobs() == 0; }));
        return maker->thumbnail(path);
    };

    // Not there yet (a copy not finished, a share not mounted): its icon, kept while the file stays away.
    EXPECT_EQ(madeNow().convertToFormat(QImage::Format_ARGB32),
              ExportTaskThumbnails::fileIconThumbnail(path).convertToFormat(QImage::Format_ARGB32));
    const int jobsBefore = maker->jobsStarted();
    maker->thumbnail(path);
    EXPECT_EQ(maker->jobsStarted(), jobsBefore);

    // There now, then replaced by another movie: each time a new frame.
    colourMovie(QStringLiteral("later.mp4"), QStringLiteral("red"));
    EXPECT_TRUE(near(madeNow().pixelColor(64, 64), Qt::red));
    QFile::remove(path);
    const QString blue = colourMovie(QStringLiteral("blue.mp4"), QStringLiteral("blue"));
    ASSERT_TRUE(QFile::copy(blue, path));
    // A different modification time even where the file system keeps whole seconds only.
    QFile replaced(path);
    ASSERT_TRUE(replaced.open(QIODevice::ReadWrite));
    ASSERT_TRUE(replaced.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    replaced.close();
    EXPECT_TRUE(near(madeNow().pixelColor(64, 64), Qt::blue));
}

TEST_F(ExportTaskThumbnailTest, ATaskDeletedWhileItsPictureIsMadeIsLeftAlone)
{
    const QString movie = colourMovie(QStringLiteral("blue.mp4"), QStringLiteral("blue"));
    ExportTask* task = newTask(movie);
    context()->processPendingChanges();
    auto view = queue(1);
    view->show();
    ASSERT_TRUE(test::waitUntil([&] { return m_model->rowCount() == 1; }));
    ASSERT_TRUE(m_delegate->thumbnail(task).busy);

    context()->deleteObject(task);
    context()->processPendingChanges();
    ASSERT_TRUE(test::waitUntil([&] { return m_model->rowCount() == 0; }));
    ASSERT_TRUE(test::waitUntil([&] { return m_delegate->thumbnails()->pendingJobs() == 0; }));
    // The picture is kept for the file (another task of it would show it at once); the list is empty.
    EXPECT_TRUE(near(m_delegate->thumbnails()->thumbnail(movie).pixelColor(64, 64), Qt::blue));
    test::drawWidget(*view);
}

TEST_F(ExportTaskThumbnailTest, QueueWithEveryKindOfThumbnail)
{
    const QString movie = colourMovie(QStringLiteral("Holiday at the Sea.mp4"), QStringLiteral("0x2f7fbf"));
    ExportTask* artwork = newTask(m_files.filePath(QStringLiteral("Artwork.mov")));
    artwork->setArtworkData(test::pngBytes(QSize(120, 120), QColor(230, 150, 40)));
    artwork->markAsStarted();
    artwork->setPercentDone(0.4);
    newTask(movie); // a frame, made meanwhile
    newTask(textFile())->markAsDone();
    newTask(QString()); // no file: nothing
    context()->processPendingChanges();
    auto view = queue(4);
    ASSERT_TRUE(test::waitUntil([&] { return m_model->rowCount() == 4; }));

    // The first drawing asks for the frame, which cannot arrive before the event loop turns: the spinner.
    const QImage busy = test::saveWidgetScreenshot(*view, QStringLiteral("export-queue-thumbnails-busy"), 1.0);
    EXPECT_TRUE(m_delegate->thumbnails()->isMaking(movie));
    ASSERT_TRUE(test::waitUntil([&] { return m_delegate->thumbnails()->pendingJobs() == 0; }));

    for (bool dark : {false, true}) {
        if (dark)
            view->setPalette(test::darkPalette());
        const QImage image = test::saveWidgetScreenshot(
            *view, dark ? QStringLiteral("export-queue-thumbnails-dark") : QStringLiteral("export-queue-thumbnails"),
            2.0);
        EXPECT_TRUE(near(image.pixelColor(thumbnailCentre(view.get(), 1) * 2), QColor(0x2f, 0x7f, 0xbf)));
        // The row without a file shows the list's own ground where a picture would be.
        EXPECT_TRUE(near(image.pixelColor(thumbnailCentre(view.get(), 3) * 2), view->palette().color(QPalette::Base)));
    }
    EXPECT_NE(busy.pixelColor(thumbnailCentre(view.get(), 1)), QColor(0x2f, 0x7f, 0xbf));
}

} // namespace
