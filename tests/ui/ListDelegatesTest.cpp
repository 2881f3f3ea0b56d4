// The main window's lists: the media item rows (their texts, poster and geometry), the export task rows
// (progress per status, the stop button) and the log drawer (newest first, deleting, clearing,
// revealing). Each list is also drawn, light and dark, into <build>/tests/ui/screenshots for a look.
#include "WidgetPictures.h"
#include "../model/CatalogueFixture.h"

#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "ui/main/ExportTaskDelegate.h"
#include "ui/main/LogDrawer.h"
#include "ui/main/MediaItemDelegate.h"
#include "ui/models/ArrayController.h"
#include "ui/transformers/ValueTransformers.h"

#include "DesktopRecorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// Draws the widget into an image without saving it, for pixel checks that need no screenshot file.
QImage draw(QWidget* widget, qreal dpr = 1.0)
{
    return test::drawWidget(*widget, dpr);
}

// Draws the widget and saves the picture under name in the screenshot folder, then returns it for
// checks.
QImage render(QWidget* widget, const QString& name, qreal dpr = 1.0)
{
    return test::saveWidgetScreenshot(*widget, name, dpr);
}

// The mouse moving to pos over widget with no button held, as a window system delivers it (QTest's own
// move goes through the cursor, which a scaled offscreen screen places elsewhere).
void hover(QWidget* widget, QPoint pos)
{
    // Both the local and the global position are given, so the event is right without the cursor
    // being moved.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    // Lets the view handle the hover and schedule its repaint before the next step draws or
    // clicks.
    QApplication::processEvents();
}

// Pixels of rect (logical) in image that differ clearly from background.
int inkPixels(const QImage& image, const QRect& rect, const QColor& background)
{
    // The rectangle is in logical pixels and is scaled by the image's pixel ratio; at 2.0 a 10 by
    // 5 rectangle becomes 20 by 10 pixels.
    const qreal dpr = image.devicePixelRatio();
    const QRect pixels(QPointF(rect.topLeft() * dpr).toPoint(), QSizeF(rect.size() * dpr).toSize());
    int n = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The test is a summed channel difference, with alpha ignored. A grey 30 brighter than
            // the background in each channel sums to 90 and does not count; 31 does.
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue()) > 90)
                ++n;
        }
    return n;
}

// Antialiasing and the style's shading leave a drawn colour this close to the one asked for.
bool near(const QColor& a, const QColor& b) { return test::nearColor(a, b, 24); }

// A diagonal gradient from (220, 60, 40) to (240, 170, 40): red stays at 220 or above and blue at
// 40 everywhere, which the poster checks below rely on.
QByteArray gradientPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(220, 60, 40));
    g.setColorAt(1, QColor(240, 170, 40));
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ListDelegatesTest : public test::CatalogueStoreTest {
protected:
    void SetUp() override
    {
        // The store fixture comes first; the delegates' value transformers are then registered,
        // and the fixed look keeps the colour and layout checks steady.
        test::CatalogueStoreTest::SetUp();
        registerApplicationTransformers();
        test::useFixedLook();
    }

    Preset* newPreset(const QString& identifier, const QString& name)
    {
        auto* p = insert<Preset>();
        p->setIdentifier(identifier);
        p->setName(name);
        return p;
    }
    // A connection type is created only for a non-empty name, so a destination can be left with no
    // type at all.
    Destination* newDestination(const QString& name, const QString& connection)
    {
        auto* d = insert<Destination>();
        d->setName(name);
        if (!connection.isEmpty()) {
            auto* type = insert<ConnectionType>();
            type->setName(connection);
            d->setObjectForRelationship(QStringLiteral("connectionType"), type);
        }
        return d;
    }
    MediaItem* newItem(const QString& infile, const QString& title = {}, double seconds = 0, int width = 0,
                       int height = 0, const QString& format = {})
    {
        auto* item = insert<MediaItem>();
        item->setInfile(infile);
        // serial gives each new item a dateAdded one second later than the last. Lists sorted by
        // dateAdded therefore show items in the order they were made, the first one at row 0.
        item->setValueForKey(QDateTime::currentDateTimeUtc().addSecs(++serial), QStringLiteral("dateAdded"));
        if (!title.isEmpty())
            item->setValueForKey(title, QStringLiteral("mdName"));
        // Duration, width and height are always stored, zero when unknown; the lines leave out
        // facts that are zero.
        item->setValueForKey(seconds, QStringLiteral("durationInSeconds"));
        item->setValueForKey(qint64(width), QStringLiteral("width"));
        item->setValueForKey(qint64(height), QStringLiteral("height"));
        if (!format.isEmpty())
            item->setValueForKey(format, QStringLiteral("formatSummary"));
        // Cleared so a row shows no loading note unless a test sets the flag itself.
        item->movieIsLoading = false;
        return item;
    }
    ExportTask* newTask(const QString& infile, const QString& message = QStringLiteral("Waiting..."))
    {
        auto* task = insert<ExportTask>();
        task->setDateAdded(QDateTime::currentDateTimeUtc().addSecs(++serial));
        task->setInfilePath(infile);
        task->setStatusMessage(message);
        return task;
    }
    Log* newLog(const QString& message, const QString& path, const QDateTime& time)
    {
        auto* entry = insert<Log>();
        entry->setMessage(message);
        entry->setPath(path);
        entry->setTime(time);
        return entry;
    }
    // A list of one entity, sorted by dateAdded, drawn by a Delegate made for the view.
    template <class Delegate>
    std::unique_ptr<QListView> listOf(const char* entity, QSize size)
    {
        auto view = std::make_unique<QListView>();
        // The model is parented to the view and dies with it. Each call replaces the fixture's
        // model pointer, so model always means the newest list's model.
        model = new StoreListModel(context(), store::FetchRequest(QLatin1String(entity), {},
                                                                StoreStack::sortDescriptorsDateAdded()),
                                   view.get());
        view->setModel(model);
        view->setItemDelegate(new Delegate(view.get()));
        // Uniform sizes let the view take one row's size hint for every row.
        view->setUniformItemSizes(true);
        view->setFrameShape(QFrame::NoFrame);
        view->resize(size);
        view->show();
        return view;
    }

    // The model of the list made last by listOf, or the one a test sets itself.
    StoreListModel* model = nullptr;
    test::DesktopRecorder desktop;
    // Bumped on every item and task creation to order dateAdded.
    int serial = 0;
};

// ---------------------------------------------------------------------------------------------------
// Media item rows

TEST_F(ListDelegatesTest, MediaItemLinesSayWhatIsKnownAndWhereTheMovieGoes)
{
    // The separator between facts on a line: two spaces, a middle dot, two spaces.
    const QString sep = QStringLiteral("  ·  ");
    Preset* phone = newPreset(QStringLiteral("iphone"), QStringLiteral("iPhone"));
    Preset* flattened = newPreset(QStringLiteral("flattened"), QStringLiteral("Flattened movie"));
    Destination* movies = newDestination(QStringLiteral("Movies Folder"), QStringLiteral("File"));
    Destination* server = newDestination(QStringLiteral("Web Server"), QStringLiteral("FTP"));
    Destination* typeless = newDestination(QStringLiteral("Somewhere"), QString());

    struct Row {
        const char* name;
        MediaItem* item;
        QStringList expected;
    };
    // A 90.4-second duration shows as 00:01:30, with the fraction dropped; 3725 seconds on the
    // next item is 1 h 2 min 5 s, shown as 01:02:05.
    MediaItem* full = newItem(QStringLiteral("/m/bbb.mov"), QStringLiteral("Big Buck Bunny"), 90.4, 640, 360,
                              QStringLiteral("H.264, AAC"));
    full->setObjectForRelationship(QStringLiteral("preset"), phone);
    full->setObjectForRelationship(QStringLiteral("destination"), movies);
    MediaItem* untitled = newItem(QStringLiteral("/m/Holiday Trip.mp4"), QString(), 3725, 0, 0);
    untitled->setObjectForRelationship(QStringLiteral("preset"), flattened);
    untitled->setObjectForRelationship(QStringLiteral("destination"), server);
    MediaItem* bare = newItem(QStringLiteral("/m/clip.mkv"));
    MediaItem* blankTitle = newItem(QStringLiteral("/m/x.avi"), QStringLiteral("   "));
    blankTitle->setObjectForRelationship(QStringLiteral("destination"), typeless);
    MediaItem* nothing = newItem(QString());
    MediaItem* imported = newItem(QStringLiteral("/m/clip.mp4"), QStringLiteral("Clip"), 2, 320, 240,
                                  QStringLiteral("H.264, 320 x 240\nAAC, Mono, 48.000 kHz"));

    // The three lines are title, facts and export. A missing or blank title falls back to the file
    // name, then to "Untitled". The flattened preset reads "Save as" instead of "Export for", and
    // a File destination reads "Save to", while FTP or no type reads "Upload to". A zero size is
    // left out, and a multi-line format summary gives one part per line.
    const std::vector<Row> rows = {
        {"everything known", full,
         {"Big Buck Bunny", "00:01:30" + sep + "640 × 360" + sep + "H.264, AAC",
          "Export for iPhone" + sep + "Save to Movies Folder"}},
        {"file name, flattened, server", untitled,
         {"Holiday Trip.mp4", "01:02:05", "Save as Flattened movie" + sep + "Upload to Web Server"}},
        {"no facts, no preset, no destination", bare, {"clip.mkv", "", ""}},
        {"blank title, destination without a type", blankTitle, {"x.avi", "", "Upload to Somewhere"}},
        {"no file at all", nothing, {"Untitled", "", ""}},
        {"one line per track, size named once", imported,
         {"Clip", "00:00:02" + sep + "H.264, 320 x 240" + sep + "AAC, Mono, 48.000 kHz", ""}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MediaItemDelegate::lines(r.item), r.expected) << r.name;

    // The notes: loading while the movie opens, queued while its task waits or runs.
    EXPECT_TRUE(MediaItemDelegate::loadingNote(full).isEmpty());
    // The loading note follows movieIsLoading alone.
    full->movieIsLoading = true;
    EXPECT_EQ(MediaItemDelegate::loadingNote(full), QStringLiteral("Loading…"));
    // No badge yet: the item has no export task.
    EXPECT_TRUE(MediaItemDelegate::badgeText(full).isEmpty());
    ExportTask* task = newTask(full->infile());
    full->setObjectForRelationship(QStringLiteral("exportTask"), task);
    // With a task attached and isInQueue set, the badge reads "Queued".
    full->setValueForKey(true, QStringLiteral("isInQueue"));
    EXPECT_EQ(MediaItemDelegate::badgeText(full), QStringLiteral("Queued"));
    // Once the task is done the badge disappears, even though isInQueue is still true.
    task->markAsDone();
    EXPECT_TRUE(MediaItemDelegate::badgeText(full).isEmpty()) << "a finished task no longer counts as queued";
}

TEST_F(ListDelegatesTest, MediaItemPosterIsThePosterFrameAndTheArtworkInTheMetadataPane)
{
    MediaItem* item = newItem(QStringLiteral("/m/a.mov"));
    // With neither a preview frame nor artwork there is no poster.
    EXPECT_TRUE(MediaItemDelegate::posterImage(item).isNull());
    item->setValueForKey(test::pngBytes(QSize(40, 30), Qt::blue), QStringLiteral("previewImage"));
    EXPECT_EQ(MediaItemDelegate::posterImage(item).pixelColor(5, 5), QColor(Qt::blue));
    // Pane 2 is the metadata pane; with no artwork yet it shows the frame like every other pane.
    EXPECT_EQ(MediaItemDelegate::posterImage(item, 2).pixelColor(5, 5), QColor(Qt::blue)) << "no artwork yet";
    // A fetched poster arrives as a QImage: the metadata pane shows it, the other panes the frame.
    QImage artwork(20, 30, QImage::Format_RGB32);
    artwork.fill(Qt::green);
    item->setValueForKey(artwork, QStringLiteral("mdArtwork"));
    EXPECT_EQ(MediaItemDelegate::posterImage(item, 2).pixelColor(5, 5), QColor(Qt::green));
    // Every pane but the metadata one keeps the frame while a frame exists.
    for (int pane : {0, 1, 3, 4, 5})
        EXPECT_EQ(MediaItemDelegate::posterImage(item, pane).pixelColor(5, 5), QColor(Qt::blue)) << pane;
    item->setValueForKey(QVariant(), QStringLiteral("previewImage"));
    // Without a frame the artwork is used in any pane, here the default one.
    EXPECT_EQ(MediaItemDelegate::posterImage(item).pixelColor(5, 5), QColor(Qt::green)) << "the artwork when no frame";
    // Bytes that are no picture give none, and the row shows its placeholder.
    item->setValueForKey(QByteArray("not a picture"), QStringLiteral("mdArtwork"));
    item->setValueForKey(QVariant(), QStringLiteral("previewImage"));
    EXPECT_TRUE(MediaItemDelegate::posterImage(item).isNull());
}

TEST_F(ListDelegatesTest, MediaItemListDrawsRowsOfFixedHeightWithPosterTitleAndSelection)
{
    Preset* preset = newPreset(QStringLiteral("appletv"), QStringLiteral("Apple TV 1080p"));
    Destination* destination = newDestination(QStringLiteral("Movies"), QStringLiteral("File"));
    Destination* server = newDestination(QStringLiteral("Studio FTP with a rather long name that will not fit"),
                                         QStringLiteral("FTP"));
    MediaItem* withArt = newItem(QStringLiteral("/m/bbb.mov"), QStringLiteral("Big Buck Bunny"), 596, 1920, 1080,
                                 QStringLiteral("H.264, AAC 48 kHz stereo"));
    withArt->setValueForKey(gradientPng(QSize(300, 200)), QStringLiteral("mdArtwork"));
    withArt->setObjectForRelationship(QStringLiteral("preset"), preset);
    withArt->setObjectForRelationship(QStringLiteral("destination"), destination);
    MediaItem* queued = newItem(QStringLiteral("/m/A Very Long File Name Of A Holiday Movie From Last Summer.mp4"),
                                QString(), 3725, 1280, 720, QStringLiteral("MPEG-4 Video, AAC"));
    queued->setObjectForRelationship(QStringLiteral("preset"), preset);
    queued->setObjectForRelationship(QStringLiteral("destination"), server);
    ExportTask* task = newTask(queued->infile());
    queued->setObjectForRelationship(QStringLiteral("exportTask"), task);
    queued->setValueForKey(true, QStringLiteral("isInQueue"));
    MediaItem* loading = newItem(QStringLiteral("/m/opening.mkv"));
    loading->movieIsLoading = true;
    // Pending changes are processed so the list's fetch sees the three new items.
    context()->processPendingChanges();

    // The height fits the three rows with 8 pixels to spare, space that the hover step below uses.
    auto view = listOf<MediaItemDelegate>(MediaItem::kEntityName, QSize(560, 3 * MediaItemDelegate::kRowHeight + 8));
    QAbstractItemDelegate* delegate = view->itemDelegate();
    // The model fills asynchronously; the wait ends once all three rows are present.
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 3; }));
    QApplication::processEvents();

    // Rows are 72 logical pixels high, one under the other, as wide as the view.
    QStyleOptionViewItem option;
    option.initFrom(view.get());
    EXPECT_EQ(delegate->sizeHint(option, model->index(0, 0)).height(), MediaItemDelegate::kRowHeight);
    for (int row = 0; row < 3; ++row) {
        const QRect r = view->visualRect(model->index(row, 0));
        EXPECT_EQ(r.height(), MediaItemDelegate::kRowHeight) << row;
        // Rows follow each other with no gap: row 2 starts at 2 × 72 = 144.
        EXPECT_EQ(r.top(), row * MediaItemDelegate::kRowHeight) << row;
    }

    view->selectionModel()->select(model->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // This also moves any hover highlight off the rows so they draw plainly.
    hover(view->viewport(), QPoint(4, view->height() - 3)); // below the rows: no hover
    const QImage light = render(view.get(), QStringLiteral("media-items-light"));
    const QColor base = view->palette().color(QPalette::Base);
    const QRect row0 = view->visualRect(model->index(0, 0));
    // The layout is recomputed from the row's rectangle and font alone, with no badge, and gives
    // the boxes to sample.
    const auto l0 = MediaItemDelegate::layout(row0, view->font(), {});
    // The artwork fills its poster box (a 3:2 picture in a 4:3 box: the middle is picture).
    const QColor middle = light.pixelColor(l0.poster.center());
    // The gradient's red is at least 220 and its blue 40, so a centre with red above 200 and blue
    // below 80 is picture and not placeholder.
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.blue(), 80);
    // The title and both lines are drawn.
    EXPECT_GT(inkPixels(light, l0.title, base), 30);
    EXPECT_GT(inkPixels(light, l0.details, base), 30);
    EXPECT_GT(inkPixels(light, l0.exportLine, base), 30);
    // The selected row takes the palette's highlight; another keeps the base.
    const QRect row1 = view->visualRect(model->index(1, 0));
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactiveHighlight = view->palette().color(QPalette::Inactive, QPalette::Highlight);
    // The sample sits near the row's lower right corner, clear of text and poster.
    const QColor selectedPixel = light.pixelColor(row1.right() - 2, row1.bottom() - 3);
    // Either highlight is accepted, since the offscreen window may or may not count as active.
    EXPECT_TRUE(near(selectedPixel, highlight) || near(selectedPixel, inactiveHighlight))
        << qPrintable(selectedPixel.name());
    // (Row 0 is the current row, which the style marks for the keyboard.)
    const QRect row2 = view->visualRect(model->index(2, 0));
    EXPECT_TRUE(near(light.pixelColor(row2.right() - 2, row2.bottom() - 3), base));
    // The queued row has its badge at the right of the title line.
    const auto l1 = MediaItemDelegate::layout(row1, view->font(), MediaItemDelegate::badgeText(queued));
    ASSERT_FALSE(l1.badge.isEmpty());
    EXPECT_GT(l1.badge.left(), l1.title.right());
    // Row 1 is selected, so the badge sits on the highlight colour and its text is counted against
    // that.
    EXPECT_GT(inkPixels(light, l1.badge, highlight), 8) << "the badge's text";

    // Dark palette and a screen of two device pixels a point.
    view->setPalette(test::darkPalette());
    const QImage dark = render(view.get(), QStringLiteral("media-items-dark"));
    EXPECT_GT(inkPixels(dark, l0.title, test::darkPalette().color(QPalette::Base)), 30);
    // At a ratio of 2 the picture has twice the pixels in each direction, so logical points are
    // doubled before sampling.
    const QImage hidpi = render(view.get(), QStringLiteral("media-items-dark@2x"), 2.0);
    EXPECT_EQ(hidpi.size(), view->size() * 2);
    const QColor hidpiMiddle = hidpi.pixelColor(l0.poster.center() * 2);
    EXPECT_GT(hidpiMiddle.red(), 200);
}

// ---------------------------------------------------------------------------------------------------
// Export task rows

TEST_F(ListDelegatesTest, TaskProgressStateFollowsTheStatus)
{
    using Mark = ExportTaskDelegate::Mark;
    struct Row {
        const char* name;
        std::function<void(ExportTask*)> setUp;
        int code;
        bool determinate;
        int percent;
        bool indeterminate;
        QString text;
        Mark mark;
    };
    // The notable cases are these. 0.426 is shown as 43, so the fraction is rounded, and 7.5 is
    // capped at 100. A percent of 1.0 in indeterminate mode gives a busy bar with code 6. An
    // upload keeps the "Connecting..." text while showing 30. A done task with no message reads
    // "Complete", and a failed one reads "Error". An abort before running gives code 1 with no
    // mark.
    const std::vector<Row> rows = {
        {"waiting", [](ExportTask*) {}, 0, false, 0, false, "Waiting...", Mark::None},
        {"preparing", [](ExportTask* t) { t->markAsPreparing(); }, 3, false, 0, true, "Preparing...", Mark::None},
        {"rendering subtitles", [](ExportTask* t) { t->markAsRenderingSubtitles(); }, 2, false, 0, true,
         "Rendering subtitles...", Mark::None},
        {"exporting",
         [](ExportTask* t) {
             t->markAsStarted();
             t->setPercentDone(0.426);
         },
         5, true, 43, false, "Exporting...", Mark::None},
        {"export written, result being saved",
         [](ExportTask* t) {
             t->markAsStarted();
             t->setPercentDone(1.0);
             t->inIndeterminateMode = true;
         },
         6, false, 0, true, "Exporting...", Mark::None},
        {"postprocessing", [](ExportTask* t) { t->markAsPostprocessing(); }, 6, false, 0, true, "Postprocessing...",
         Mark::None},
        {"connecting", [](ExportTask* t) { t->markAsConnecting(); }, 7, false, 0, true, "Connecting...", Mark::None},
        {"uploading",
         [](ExportTask* t) {
             t->markAsConnecting();
             t->inIndeterminateMode = false;
             t->setPercentDone(0.3);
         },
         8, true, 30, false, "Connecting...", Mark::None},
        {"done", [](ExportTask* t) { t->markAsDone(); }, 9, false, 0, false, "Done", Mark::Done},
        {"done without a text of its own",
         [](ExportTask* t) {
             t->markAsDone();
             t->setStatusMessage(QString());
         },
         9, false, 0, false, "Complete", Mark::Done},
        {"failed", [](ExportTask* t) { t->markAsFailed("Disk full"); }, -1, false, 0, false, "Disk full",
         Mark::Failed},
        {"failed without a text", [](ExportTask* t) { t->markAsFailed(QString()); }, -1, false, 0, false, "Error",
         Mark::Failed},
        {"aborted before it ran", [](ExportTask* t) { t->abort(); }, 1, false, 0, false, "Aborted", Mark::None},
        {"percent out of range",
         [](ExportTask* t) {
             t->markAsStarted();
             t->setPercentDone(7.5);
         },
         5, true, 100, false, "Exporting...", Mark::None},
    };
    for (const Row& r : rows) {
        // Each row starts from a fresh waiting task, so no earlier row's state carries over.
        ExportTask* task = newTask(QStringLiteral("/m/a.mov"));
        r.setUp(task);
        const auto s = ExportTaskDelegate::progressState(task);
        EXPECT_EQ(s.statusCode, r.code) << r.name;
        EXPECT_EQ(s.determinate, r.determinate) << r.name;
        EXPECT_EQ(s.percent, r.percent) << r.name;
        EXPECT_EQ(s.indeterminate, r.indeterminate) << r.name;
        EXPECT_EQ(s.text, r.text) << r.name;
        EXPECT_EQ(s.mark, r.mark) << r.name;
        // Whether the row's button stops follows only whether the task is complete.
        EXPECT_EQ(ExportTaskDelegate::buttonStops(task), !task->isComplete()) << r.name;
    }
}

TEST_F(ListDelegatesTest, TaskNameIsTheItemsTitleWhileItHasOne)
{
    MediaItem* item = newItem(QStringLiteral("/m/bbb.mov"), QStringLiteral("Big Buck Bunny"));
    ExportTask* task = newTask(item->infile());
    task->setMediaItem(item);
    // While its item exists, the task row shows the item's title.
    EXPECT_EQ(ExportTaskDelegate::name(task), QStringLiteral("Big Buck Bunny"));
    // The export's end deletes the item; the row goes on with the file's name.
    context()->deleteObject(item);
    // Once the item is deleted, the name falls back to the last part of the task's input path.
    EXPECT_EQ(ExportTaskDelegate::name(task), QStringLiteral("bbb.mov"));
}

TEST_F(ListDelegatesTest, TaskListStopButtonHandsItsTaskToTheHandlerAndShowsHover)
{
    // In creation order, and so in row order: done, running, connecting, failed and waiting, as
    // rows 0 to 4.
    ExportTask* done = newTask(QStringLiteral("/m/Finished Holiday.mov"));
    done->markAsDone();
    ExportTask* running = newTask(QStringLiteral("/m/Big Buck Bunny.mov"));
    running->markAsStarted();
    running->setTimeStarted(QDateTime::currentDateTimeUtc().addSecs(-80));
    running->setPercentDone(0.37);
    running->setStatusMessage(QStringLiteral("Completed: 37%, Speed: 96 fps, Remaining: 2 min."));
    running->setArtworkData(gradientPng(QSize(160, 90)));
    ExportTask* busy = newTask(QStringLiteral("/m/Upload.mov"));
    busy->markAsConnecting();
    ExportTask* failed = newTask(QStringLiteral("/m/Broken.avi"));
    failed->markAsFailed(QStringLiteral("Broken.avi could not be exported. Error: the source has no video track"));
    newTask(QStringLiteral("/m/Next In Line.mp4")); // waiting
    context()->processPendingChanges();

    auto view = std::make_unique<QListView>();
    auto* delegate = new ExportTaskDelegate(view.get());
    QList<ExportTask*> stopped;
    // The handler records each task it is given, in click order.
    delegate->setStopHandler([&](ExportTask* task) { stopped << task; });
    model = new StoreListModel(context(),
                               store::FetchRequest(QLatin1String(ExportTask::kEntityName), {},
                                                   StoreStack::sortDescriptorsDateAdded()),
                               view.get());
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setFrameShape(QFrame::NoFrame);
    view->resize(520, 5 * ExportTaskDelegate::kRowHeight + 6);
    view->show();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 5; }));
    QApplication::processEvents();
    // Confirms the dateAdded order, because the button and bar checks below look at row 1.
    ASSERT_EQ(model->objectAt<ExportTask>(1), running);

    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(view->visualRect(model->index(row, 0)).height(), ExportTaskDelegate::kRowHeight) << row;

    const QRect runningRow = view->visualRect(model->index(1, 0));
    // The button's box is derived from the row's rectangle alone and lies inside it.
    const QRect button = ExportTaskDelegate::stopButtonRect(runningRow);
    EXPECT_TRUE(runningRow.contains(button));

    // Hovering the button changes its look.
    const QImage before = draw(view.get());
    hover(view->viewport(), button.center());
    QApplication::processEvents();
    const QImage hovered = render(view.get(), QStringLiteral("export-queue-light"));
    // Only the button's box is compared, so hover changes elsewhere do not decide the result.
    EXPECT_NE(before.copy(button), hovered.copy(button));

    // A click on the button reaches the handler with the row's task; a click elsewhere in the row does not.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, runningRow.center());
    EXPECT_TRUE(stopped.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped.first(), running);
    // The finished row's button reaches the handler too, with that row's task.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      ExportTaskDelegate::stopButtonRect(view->visualRect(model->index(0, 0))).center());
    ASSERT_EQ(stopped.size(), 2);
    EXPECT_EQ(stopped.last(), done);

    // A running row draws the style's bar filled to its share (37%): the highlight's hue at a fifth of the
    // bar, not at four fifths. A finished row has no bar but its mark.
    view->selectionModel()->clearSelection();
    hover(view->viewport(), QPoint(5, view->height() - 2));
    QApplication::processEvents();
    const QImage plain = draw(view.get());
    // Passing true asks for the layout of a row that has a bar.
    const QRect bar = ExportTaskDelegate::layout(runningRow, view->font(), true).bar;
    const QColor highlight = view->palette().color(QPalette::Highlight);
    auto isFill = [&](QPoint p) {
        const QColor c = plain.pixelColor(p);
        // A fill pixel has the highlight's hue within 25 degrees and a saturation above 60 out of
        // 255. At 37% the point at a fifth of the bar is filled, and the point at four fifths is
        // not.
        return qAbs(c.hslHue() - highlight.hslHue()) < 25 && c.hslSaturation() > 60;
    };
    EXPECT_TRUE(isFill(QPoint(bar.left() + bar.width() / 5, bar.center().y())));
    EXPECT_FALSE(isFill(QPoint(bar.left() + bar.width() * 4 / 5, bar.center().y())));
    const QRect doneRow = view->visualRect(model->index(0, 0));
    // Without a bar the layout's bar rectangle is empty.
    EXPECT_TRUE(ExportTaskDelegate::layout(doneRow, view->font(), false).bar.isEmpty());

    view->setPalette(test::darkPalette());
    hover(view->viewport(), QPoint(5, view->height() - 2));
    render(view.get(), QStringLiteral("export-queue-dark"));
    render(view.get(), QStringLiteral("export-queue-dark@2x"), 2.0);
}

TEST_F(ListDelegatesTest, BusyBarsRedrawOnlyTheirOwnRows)
{
    newTask(QStringLiteral("/m/Done.mov"))->markAsDone();
    // Connecting is indeterminate, so this row animates on its own.
    newTask(QStringLiteral("/m/Upload.mov"))->markAsConnecting(); // a busy bar
    newTask(QStringLiteral("/m/Waiting.mov"));
    context()->processPendingChanges();
    auto view = listOf<ExportTaskDelegate>(ExportTask::kEntityName, QSize(480, 3 * ExportTaskDelegate::kRowHeight));
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 3; }));
    // This lets the first full repaint finish before recording starts, so it is not counted.
    test::spin(100); // the first drawing of the whole list is over

    // What the viewport is asked to draw while the bar moves.
    struct PaintRecorder : QObject {
        QList<QRegion> regions;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                regions << static_cast<QPaintEvent*>(event)->region();
            // Returning false lets every paint event still reach the viewport.
            return false;
        }
    } painted;
    view->viewport()->installEventFilter(&painted);
    // Three recorded paints show that the busy bar is animating.
    ASSERT_TRUE(test::waitUntil([&] { return painted.regions.size() >= 3; })) << "the busy bar does not move";
    view->viewport()->removeEventFilter(&painted);

    // Confirms that row 1 is the busy one whose rectangle bounds every repaint.
    ASSERT_TRUE(ExportTaskDelegate::progressState(model->objectAt<ExportTask>(1)).indeterminate);
    const QRect busyRow = view->visualRect(model->index(1, 0));
    for (const QRegion& region : painted.regions) {
        // Each repaint's bounding box must lie within the busy row; with 72-pixel rows that means
        // pixels 72 to 143.
        const QRect drawn = region.boundingRect();
        EXPECT_TRUE(busyRow.contains(drawn)) << "rows " << busyRow.top() << "-" << busyRow.bottom() << " drawn as "
                                             << drawn.top() << "-" << drawn.bottom();
    }
}

TEST_F(ListDelegatesTest, ThumbnailsFollowAReplacedPictureOfTheSameLength)
{
    // Two pictures whose encoded bytes are equally long (BMP: the length follows the size alone).
    auto bmp = [](const QColor& color) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bytes;
    };
    // Same length but different bytes: the redraw has to follow the content, not only its size.
    const QByteArray red = bmp(Qt::red), blue = bmp(Qt::blue);
    ASSERT_EQ(red.size(), blue.size());
    ASSERT_NE(red, blue);

    // The movie list's poster and the export queue's thumbnail, each drawn, changed and drawn again.
    MediaItem* item = newItem(QStringLiteral("/m/a.mov"), QStringLiteral("A"));
    ExportTask* task = newTask(QStringLiteral("/m/b.mov"));
    context()->processPendingChanges();
    // Each case builds a list, sets its picture, and gives the box whose centre is sampled.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QListView>()> list;
        std::function<void(const QByteArray&)> setPicture;
        std::function<QRect(const QRect& row, const QFont& font)> box;
    };
    const Case cases[] = {
        {"movie list", [&] { return listOf<MediaItemDelegate>(MediaItem::kEntityName, QSize(400, 100)); },
         [&](const QByteArray& b) { item->setValueForKey(b, QStringLiteral("mdArtwork")); },
         [](const QRect& row, const QFont& font) { return MediaItemDelegate::layout(row, font, {}).poster; }},
        {"export queue", [&] { return listOf<ExportTaskDelegate>(ExportTask::kEntityName, QSize(400, 100)); },
         [&](const QByteArray& b) { task->setArtworkData(b); },
         // The artwork's card has a sheen over its upper left: the lower right shows the picture as it is.
         [](const QRect& row, const QFont& font) {
             return ExportTaskDelegate::layout(row, font, false).thumbnail.adjusted(24, 24, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first picture is set before the list is built, so the first drawing already shows
        // red.
        c.setPicture(red);
        auto view = c.list();
        // model now belongs to the list that c.list just made.
        ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 1; }));
        const QPoint middle = c.box(view->visualRect(model->index(0, 0)), view->font()).center();
        // Red first; then blue is set on the same object and drawn without rebuilding the list.
        EXPECT_TRUE(near(draw(view.get()).pixelColor(middle), Qt::red));
        c.setPicture(blue);
        EXPECT_TRUE(near(draw(view.get()).pixelColor(middle), Qt::blue));
    }
}

// ---------------------------------------------------------------------------------------------------
// The log drawer

TEST_F(ListDelegatesTest, LogTellsErrorsAndWrapsMessages)
{
    struct Row {
        const char* message;
        bool error;
    };
    const Row rows[] = {
        {"Big Buck Bunny.mov was successfully saved to Movies.", false},
        {"movie.mov was successfully uploaded to Studio.", false},
        {"Broken.avi could not be exported. Error: no video", true},
        {"Broken.avi could not be exported for some unknown reason.", true},
        {"The podcast address of Studio is not a valid web address: foo", true},
        {"Export failed", true},
    };
    // Success messages are not errors; each failure wording in the table is.
    for (const Row& r : rows)
        EXPECT_EQ(LogDrawer::isErrorMessage(QString::fromUtf8(r.message)), r.error) << r.message;

    const QFont font = QApplication::font();
    const QString longText = QStringLiteral("Holiday.mov could not be uploaded and has been moved to your desktop. "
                                            "Error: the server closed the connection while the file was sent");
    // The text is wrapped to 220 pixels and at most 2 lines; the long text is cut off with an
    // ellipsis (U+2026) at the end of the second line.
    const QStringList lines = LogDrawer::wrappedLines(longText, font, 220, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    for (const QString& line : lines)
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 220);
    // Text that fits stays a single unchanged line.
    EXPECT_EQ(LogDrawer::wrappedLines(QStringLiteral("Short."), font, 220, 2), QStringList{"Short."});
    // Empty text gives no lines at all.
    EXPECT_TRUE(LogDrawer::wrappedLines(QString(), font, 220, 2).isEmpty());
}

TEST_F(ListDelegatesTest, LogDrawerListsNewestFirstDeletesRevealsAndClears)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The three entries are two hours old, one minute old and current; the newest has a web
    // address as its path, and the others have files in the test folder.
    newLog(QStringLiteral("Old.mov was successfully saved to Movies."), m_dir.filePath("Old.mov"), now.addSecs(-7200));
    newLog(QStringLiteral("Broken.avi could not be exported. Error: the source has no video track that can be read "
                          "by any of the installed decoders"),
           m_dir.filePath("Broken.avi"), now.addSecs(-60));
    newLog(QStringLiteral("Newest.mov was successfully uploaded to Studio."),
           QStringLiteral("https://example.org/movies/Newest.mov"), now);
    context()->processPendingChanges();

    LogDrawer drawer(context());
    drawer.resize(340, 330);
    drawer.show();
    StoreListModel* logs = drawer.model();
    ASSERT_TRUE(test::waitUntil([&] { return logs->rowCount() == 3; }));
    QApplication::processEvents();
    // Each entry is named by the first word of its message, which is the file name.
    auto messages = [&] {
        QStringList out;
        for (int row = 0; row < logs->rowCount(); ++row)
            if (Log* entry = drawer.entryAt(row))
                out << entry->message().section(QLatin1Char(' '), 0, 0);
        return out;
    };
    // The drawer lists entries newest first, by time.
    EXPECT_EQ(messages(), (QStringList{"Newest.mov", "Broken.avi", "Old.mov"}));
    EXPECT_TRUE(drawer.clearButton()->isEnabled());
    render(&drawer, QStringLiteral("log-drawer-light"));

    // Double-clicking reveals: the address opens, the file shows in the file manager.
    QListView* list = drawer.listView();
    for (int row : {0, 1}) {
        const QPoint middle = list->visualRect(logs->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, middle); // a double click's first click
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, middle);
        // The release ends the double click, so the list sees a complete gesture.
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, middle);
    }
    // A web address is opened and a file path is revealed; row 2 is never double-clicked, so it
    // adds no call.
    const QList<test::DesktopCall> revealed = {{"open", "https://example.org/movies/Newest.mov"},
                                               {"reveal", m_dir.filePath("Broken.avi")}};
    EXPECT_EQ(desktop.calls, revealed);

    // The delete button shows on the row under the mouse, and is named for screen readers.
    EXPECT_FALSE(drawer.deleteButton()->isVisible());
    hover(list->viewport(), list->visualRect(logs->index(2, 0)).center());
    // Hovering row 2 shows the button there.
    EXPECT_TRUE(drawer.deleteButton()->isVisible());
    EXPECT_FALSE(drawer.deleteButton()->accessibleName().isEmpty());
    EXPECT_TRUE(list->visualRect(logs->index(2, 0)).contains(drawer.deleteButton()->geometry()));
    drawer.setPalette(test::darkPalette());
    render(&drawer, QStringLiteral("log-drawer-dark-hover"));
    // The default palette is restored before the click.
    drawer.setPalette(QPalette());
    // This deletes the hovered row, the two-hour-old Old.mov.
    QTest::mouseClick(drawer.deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return logs->rowCount() == 2; }));
    EXPECT_EQ(messages(), (QStringList{"Newest.mov", "Broken.avi"}));

    // The Delete key removes the selected row, and the selection moves on to the next one.
    newLog(QStringLiteral("Another.mov was successfully saved to Movies."), QString(), now.addSecs(-30));
    // The new entry's time of 30 seconds ago places it between Newest and Broken.
    context()->processPendingChanges();
    ASSERT_TRUE(test::waitUntil([&] { return logs->rowCount() == 3; }));
    list->setCurrentIndex(logs->index(0, 0));
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil([&] { return logs->rowCount() == 2; }));
    EXPECT_EQ(messages(), (QStringList{"Another.mov", "Broken.avi"}));
    // After row 0 is deleted, the selection moves to what is now row 0.
    ASSERT_TRUE(test::waitUntil([&] { return drawer.selectedEntry() != nullptr; }));
    EXPECT_EQ(drawer.selectedEntry(), drawer.entryAt(0));

    // Clear empties the list, and the store of an entry made a moment ago that the list does not show yet;
    // the button then has nothing to do.
    newLog(QStringLiteral("Late.mov was successfully saved to Movies."), QString(), now);
    // The click comes straight after the insert, with no processPendingChanges, so the clear must
    // also reach an entry the list has not shown.
    QTest::mouseClick(drawer.clearButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return logs->rowCount() == 0; }));
    EXPECT_FALSE(drawer.clearButton()->isEnabled());
    // The store, not only the list, is empty afterwards.
    EXPECT_EQ(Log::fetchAllObjects().size(), 0);
    render(&drawer, QStringLiteral("log-drawer-empty"));
}

} // namespace
