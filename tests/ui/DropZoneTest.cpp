// The drop zone: which drags it takes (movie files, offered for copying) and which it refuses without
// any feedback, what a drop hands on, the picture it keeps whatever it is given later, and the outline
// that lights up while a drag it takes is over it.
#include "WidgetPictures.h"

#include "ui/main/MainWindowLogic.h"
#include "ui/views/DropZone.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// The filter the main window gives its zone.
QStringList movieFiles(const QMimeData* data)
{
    return data->hasUrls() ? movieFilesInDrop(data->urls()) : QStringList();
}

QPixmap squarePicture(const QColor& color, int side = 64)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return pixmap;
}

// Pixels of image within 40 steps (summed over the channels) of color.
int pixelsNear(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 40)
                ++n;
        }
    return n;
}

class DropZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useFixedLook();
        ASSERT_TRUE(m_dir.isValid());
        m_movie = m_dir.filePath(QStringLiteral("clip.mp4"));
        ASSERT_TRUE(test::makeClip(m_movie, 0.4, true, false, QStringLiteral("64x48"), QStringLiteral("10")));
        m_text = m_dir.filePath(QStringLiteral("notes.txt"));
        ASSERT_TRUE(test::writeFileBytes(m_text, "Things to remember about the holiday movie.\n"));
    }

    // A drag carrying these addresses enters the zone, offering actions; answers whether it was taken.
    bool enter(DropZone& zone, const QList<QUrl>& urls, Qt::DropActions actions, Qt::DropAction* action = nullptr)
    {
        m_data.setUrls(urls);
        QDragEnterEvent event(zone.rect().center(), actions, &m_data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &event);
        if (action)
            *action = event.dropAction();
        return event.isAccepted();
    }
    void drop(DropZone& zone, Qt::DropActions actions)
    {
        QDropEvent event(QPointF(zone.rect().center()), actions, &m_data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &event);
    }

    QTemporaryDir m_dir;
    QString m_movie;
    QString m_text;
    QMimeData m_data;
};

TEST_F(DropZoneTest, TakesMovieFilesForCopyingAndRefusesEverythingElse)
{
    const QUrl movie = QUrl::fromLocalFile(m_movie);
    const QUrl text = QUrl::fromLocalFile(m_text);
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    struct Case {
        const char* name;
        QList<QUrl> urls;
        Qt::DropActions offered;
        QStringList added; // empty: the drag is refused and nothing is added
    };
    const Case cases[] = {
        {"a movie file", {movie}, copyOrMove, {m_movie}},
        {"a movie among other files: only the movie", {text, movie}, copyOrMove, {m_movie}},
        {"a text file", {text}, copyOrMove, {}},
        {"a movie file that may only be moved", {movie}, Qt::MoveAction, {}},
        {"a web address", {QUrl(QStringLiteral("https://example.org/clip.mp4"))}, copyOrMove, {}},
        {"a file that is gone", {QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.mp4")))}, copyOrMove, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> calls;
        DropZone zone(squarePicture(Qt::darkGray), movieFiles, [&](const QStringList& files) { calls << files; });
        zone.resize(200, 150);
        zone.show();

        Qt::DropAction action = Qt::IgnoreAction;
        const bool taken = enter(zone, c.urls, c.offered, &action);
        EXPECT_EQ(taken, !c.added.isEmpty());
        EXPECT_EQ(zone.isHighlighted(), taken);
        if (taken) {
            EXPECT_EQ(action, Qt::CopyAction);
        }

        drop(zone, c.offered);
        EXPECT_FALSE(zone.isHighlighted());
        if (c.added.isEmpty()) {
            EXPECT_TRUE(calls.isEmpty());
        } else {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_EQ(calls.first(), c.added);
        }
    }
}

TEST_F(DropZoneTest, KeepsItsFirstPictureAndLightsUpOnlyUnderADragItTakes)
{
    const QPixmap first = squarePicture(QColor(200, 40, 40));
    DropZone zone(first, movieFiles, [](const QStringList&) {});
    zone.resize(260, 180);
    zone.show();

    // Another picture changes nothing, neither what the zone holds nor what it draws.
    zone.setPicture(squarePicture(QColor(40, 60, 200)));
    EXPECT_EQ(zone.picture().cacheKey(), first.cacheKey());
    const QImage idle = test::saveWidgetScreenshot(zone, QStringLiteral("drop-zone-idle"), 1.0,
                                                   zone.palette().color(QPalette::Window));
    EXPECT_TRUE(test::nearColor(idle.pixelColor(zone.rect().center()), QColor(200, 40, 40), 8));
    // At its own size (64 points), not blown up to the room the zone has.
    EXPECT_FALSE(test::nearColor(idle.pixelColor(zone.rect().center() + QPoint(40, 0)), QColor(200, 40, 40), 40));

    // The outline takes the highlight colour while a movie is dragged over it, and only then.
    const QColor highlight = zone.palette().color(QPalette::Highlight);
    EXPECT_LT(pixelsNear(idle, highlight), 20);
    EXPECT_FALSE(enter(zone, {QUrl::fromLocalFile(m_text)}, Qt::CopyAction));
    EXPECT_LT(pixelsNear(test::drawWidget(zone, 1.0, zone.palette().color(QPalette::Window)), highlight), 20);
    ASSERT_TRUE(enter(zone, {QUrl::fromLocalFile(m_movie)}, Qt::CopyAction));
    const QImage lit = test::saveWidgetScreenshot(zone, QStringLiteral("drop-zone-drag"), 1.0,
                                                  zone.palette().color(QPalette::Window));
    EXPECT_GT(pixelsNear(lit, highlight), 300);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&zone, &leave);
    EXPECT_FALSE(zone.isHighlighted());

    zone.setPalette(test::darkPalette());
    test::saveWidgetScreenshot(zone, QStringLiteral("drop-zone-idle-dark"), 2.0,
                               test::darkPalette().color(QPalette::Window));
    ASSERT_TRUE(enter(zone, {QUrl::fromLocalFile(m_movie)}, Qt::CopyAction));
    test::saveWidgetScreenshot(zone, QStringLiteral("drop-zone-drag-dark"), 2.0,
                               test::darkPalette().color(QPalette::Window));
}

} // namespace
