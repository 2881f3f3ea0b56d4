// The item view beside the movie list on a live store: the poster frame and, in the metadata pane, the
// artwork; the busy indicator; the play button's fades under the mouse (on a hand-driven animation clock)
// and its click; the pages getting the item; and the settings pane writing the chosen preset and
// destination to the store. The view with its settings pane is drawn, light and dark, into
// <build>/tests/ui/screenshots.
#include "PaneTestFixture.h"

#include "model/Destination.h"
#include "model/ConnectionType.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "ui/items/MediaItemCollectionViewItem.h"
#include "ui/items/SettingsPane.h"
#include "ui/menus/PopUpMenus.h"

#include "TestSupport.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// Animations advance only when the test says so. A started animation joins the clock through two queued
// calls, which each step lets through first.
class ManualClock : public QAnimationDriver {
public:
    qint64 elapsed() const override { return m_time; }
    void step(int ms)
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        m_time += ms;
        advance();
    }

private:
    qint64 m_time = 0;
};

QImage filled(QSize size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A page that only counts what it was given.
class CountingPane : public ItemPane {
public:
    int reloads = 0;

protected:
    void reload() override { ++reloads; }
};

class MediaItemViewTest : public test::PaneTest {
protected:
    // An item whose movie is open, with its poster frame when one is given (still being made without).
    MediaItem* openItem(const QString& infile, const QImage& poster = {})
    {
        MediaItem* m = newItem(infile);
        m->setOutfile(QStringLiteral("/out/") + QFileInfo(infile).completeBaseName());
        if (!poster.isNull()) {
            m->setValueForKey(poster, QStringLiteral("previewImage"));
            m->previewIsLoading = false;
        }
        m->movieIsLoading = false;
        return m;
    }
    static void send(QWidget* widget, QEvent::Type type)
    {
        if (type == QEvent::Enter) {
            QEnterEvent enter(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }
    static QWidget* poster(MediaItemCollectionViewItem& view)
    {
        return view.findChild<QWidget*>(QStringLiteral("posterFrame"));
    }
    static QColor colourAtPosterCentre(MediaItemCollectionViewItem& view)
    {
        QWidget* p = poster(view);
        return p->grab().toImage().pixelColor(p->width() / 2, p->height() / 3);
    }

    // The trees the pop-ups offer: one group each, with two rows.
    void makeCatalogue()
    {
        auto* presetGroup = insert<Preset>();
        presetGroup->setName(QStringLiteral("Custom"));
        presetGroup->setIdentifier(QStringLiteral("custom"));
        presetGroup->setBuiltin(true);
        for (const char* name : {"Phone", "Web"}) {
            auto* p = insert<Preset>();
            p->setName(QLatin1String(name));
            p->setDesc(QStringLiteral("For %1 viewing").arg(QLatin1String(name)));
            p->setParent(presetGroup);
            if (presets.isEmpty()) // the second one has no settings of its own
                p->setValueForKey(QByteArray("settings of ") + name, QStringLiteral("settingsData"));
            presets << p;
        }
        auto* destinationGroup = insert<Destination>();
        destinationGroup->setName(QStringLiteral("Built-in"));
        destinationGroup->setIdentifier(QStringLiteral("builtin"));
        destinationGroup->setBuiltin(true);
        auto* file = insert<ConnectionType>();
        file->setName(QStringLiteral("File"));
        for (const char* name : {"Desktop", "Movies Folder"}) {
            auto* d = insert<Destination>();
            d->setName(QLatin1String(name));
            d->setParent(destinationGroup);
            d->setConnectionType(file);
            d->setInitialDirectory(QStringLiteral("/home/me/") + QLatin1String(name));
            destinations << d;
        }
        context()->processPendingChanges();
    }

    QList<Preset*> presets;
    QList<Destination*> destinations;
};

TEST_F(MediaItemViewTest, FadesStartFromWhereTheButtonIs)
{
    using fades::Direction;
    struct Case {
        const char* name;
        Direction direction;
        std::optional<double> opposite;
        double opacity;
        double expectedStart;
    };
    const Case cases[] = {
        {"in from hidden", Direction::In, std::nullopt, 0.0, 0.0},
        {"out from shown", Direction::Out, std::nullopt, 1.0, 0.0},
        {"in while out is a quarter done", Direction::In, 0.25, 0.75, 0.75},
        {"out while in is half done", Direction::Out, 0.5, 0.5, 0.5},
        {"in when already shown: nothing left", Direction::In, std::nullopt, 1.0, 1.0},
        {"out when already hidden: nothing left", Direction::Out, std::nullopt, 0.0, 1.0},
        {"out from a button left half shown", Direction::Out, std::nullopt, 0.4, 0.6},
        {"an opposite progress out of range is held to it", Direction::In, 1.5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const double start = fades::startProgress(c.direction, c.opposite, c.opacity);
        EXPECT_DOUBLE_EQ(start, c.expectedStart) << c.name;
        // Whatever the case, the new fade begins at the opacity the button has.
        if (c.opposite && *c.opposite <= 1.0) {
            EXPECT_DOUBLE_EQ(fades::opacity(c.direction, start), c.opacity) << c.name;
        }
    }
}

TEST_F(MediaItemViewTest, ThePictureIsThePosterFrameAndTheArtworkInTheMetadataPane)
{
    MediaItem* clip = openItem(QStringLiteral("/m/clip.mov"), filled(QSize(320, 240), QColor(220, 30, 30)));
    clip->setValueForKey(filled(QSize(300, 300), QColor(30, 40, 220)), QStringLiteral("mdArtwork"));
    MediaItemCollectionViewItem view;
    view.resize(420, 600);
    view.show();
    auto* placeholder = view.findChild<QLabel*>(QStringLiteral("noSelection"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->text(), QStringLiteral("No Movie Selected"));

    auto* page = new CountingPane;
    view.setPanePage(3, page);
    view.setMediaItem(clip);
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_EQ(page->mediaItem(), clip);
    EXPECT_FALSE(view.showsBusyIndicator());
    EXPECT_EQ(view.shownPicture().pixelColor(10, 10), QColor(220, 30, 30));
    // (The frame's sheen lightens the picture a little.)
    QColor shown = colourAtPosterCentre(view);
    EXPECT_GT(shown.red(), shown.blue() + 80);

    view.setPaneIndex(2);
    EXPECT_TRUE(view.showsArtwork());
    EXPECT_EQ(view.findChild<QStackedWidget*>(QStringLiteral("panePages"))->currentIndex(), 2);
    EXPECT_EQ(view.shownPicture().pixelColor(10, 10), QColor(30, 40, 220));
    shown = colourAtPosterCentre(view);
    EXPECT_GT(shown.blue(), shown.red() + 80);

    view.setPaneIndex(3);
    EXPECT_FALSE(view.showsArtwork());
    EXPECT_EQ(view.shownPicture().pixelColor(10, 10), QColor(220, 30, 30));
    EXPECT_EQ(view.findChild<QStackedWidget*>(QStringLiteral("panePages"))->currentWidget(), page);

    // A movie whose poster frame is still being made: the busy indicator, until a picture arrives.
    MediaItem* loading = openItem(QStringLiteral("/m/other.mov"));
    view.setMediaItem(loading);
    EXPECT_EQ(page->mediaItem(), loading);
    EXPECT_TRUE(view.showsBusyIndicator());
    EXPECT_TRUE(view.shownPicture().isNull());
    test::saveWidgetScreenshot(*poster(view), QStringLiteral("item-view-loading"));
    loading->setValueForKey(filled(QSize(160, 120), Qt::green), QStringLiteral("previewImage"));
    loading->previewIsLoading = false;
    ASSERT_TRUE(test::waitUntil([&] { return !view.shownPicture().isNull(); }));
    EXPECT_FALSE(view.showsBusyIndicator());

    // The item deleted: back to the placeholder.
    context()->deleteObject(loading);
    ASSERT_TRUE(test::waitUntil([&] { return placeholder->isVisible(); }));
    EXPECT_EQ(page->mediaItem(), nullptr);
}

TEST_F(MediaItemViewTest, ThePlayButtonFadesUnderTheMouseAndAReversedFadeGoesOnFromItsOpacity)
{
    ManualClock clock;
    clock.install();
    MediaItem* clip = openItem(QStringLiteral("/m/clip.mov"), filled(QSize(320, 240), Qt::darkCyan));
    MediaItemCollectionViewItem view;
    view.resize(420, 600);
    view.show();
    view.setMediaItem(clip);
    QWidget* picture = poster(view);
    EXPECT_EQ(view.playButtonOpacity(), 0.0);

    send(picture, QEvent::Enter);
    EXPECT_TRUE(view.isFadingIn());
    clock.step(fades::kDuration / 2);
    const double halfway = view.playButtonOpacity();
    EXPECT_NEAR(halfway, 0.5, 0.05);

    // Reversed halfway: the fade out starts at the same opacity and goes down from there.
    send(picture, QEvent::Leave);
    EXPECT_TRUE(view.isFadingOut());
    EXPECT_FALSE(view.isFadingIn());
    EXPECT_NEAR(view.playButtonOpacity(), halfway, 0.01);
    clock.step(fades::kDuration / 5);
    EXPECT_NEAR(view.playButtonOpacity(), halfway - 0.2, 0.05);

    // And back again, up from there to fully shown.
    const double low = view.playButtonOpacity();
    send(picture, QEvent::Enter);
    EXPECT_NEAR(view.playButtonOpacity(), low, 0.01);
    clock.step(fades::kDuration);
    EXPECT_DOUBLE_EQ(view.playButtonOpacity(), 1.0);
    EXPECT_FALSE(view.isFadingIn());
    // Entering again while shown does not flash the button.
    send(picture, QEvent::Enter);
    EXPECT_DOUBLE_EQ(view.playButtonOpacity(), 1.0);
    test::saveWidgetScreenshot(*picture, QStringLiteral("item-view-play"));

    send(picture, QEvent::Leave);
    clock.step(fades::kDuration + 10);
    EXPECT_DOUBLE_EQ(view.playButtonOpacity(), 0.0);

    // While the poster frame is being made the button stays away.
    view.setMediaItem(openItem(QStringLiteral("/m/loading.mov")));
    send(picture, QEvent::Enter);
    clock.step(fades::kDuration);
    EXPECT_EQ(view.playButtonOpacity(), 0.0);
    EXPECT_FALSE(view.playButton()->isEnabled());
    clock.uninstall();
}

TEST_F(MediaItemViewTest, ClickingPlayAsksTheItemForItsPreview)
{
    QList<MediaItem*> previewed;
    MediaItem::Environment environment;
    environment.preview = [&](MediaItem* m) { previewed << m; };
    MediaItem::setEnvironment(environment);

    ManualClock clock;
    clock.install();
    MediaItem* clip = openItem(QStringLiteral("/m/clip.mov"), filled(QSize(320, 240), Qt::darkCyan));
    MediaItemCollectionViewItem view;
    view.resize(420, 600);
    view.show();
    view.setMediaItem(clip);
    QAbstractButton* play = view.playButton();
    EXPECT_FALSE(play->accessibleName().isEmpty());

    // Hidden, it takes no click.
    QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
    EXPECT_TRUE(previewed.isEmpty());

    send(poster(view), QEvent::Enter);
    clock.step(fades::kDuration + 10);
    QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
    EXPECT_EQ(previewed, QList<MediaItem*>{clip});

    // From the keyboard: the focus shows the button, Space presses it.
    send(poster(view), QEvent::Leave);
    clock.step(fades::kDuration + 10);
    play->clearFocus(); // (the window may have given it the focus on its own, which shows nothing)
    EXPECT_DOUBLE_EQ(view.playButtonOpacity(), 0.0);
    play->setFocus(Qt::TabFocusReason);
    clock.step(fades::kDuration + 10);
    EXPECT_DOUBLE_EQ(view.playButtonOpacity(), 1.0);
    QTest::keyClick(play, Qt::Key_Space);
    EXPECT_EQ(previewed.size(), 2);
    clock.uninstall();
}

TEST_F(MediaItemViewTest, TheSettingsPaneWritesTheChoicesToTheStore)
{
    makeCatalogue();
    MediaItem* clip = openItem(QStringLiteral("/m/Holiday.avi"), filled(QSize(320, 240), Qt::darkCyan));
    clip->setOutfile(QStringLiteral("/out/Holiday"));
    QList<MediaItem*> edited;
    MediaItemCollectionViewItem view;
    auto* pane = new SettingsPane;
    view.setPanePage(0, pane);
    view.resize(420, 640);
    view.show();
    view.setMediaItem(clip);

    EXPECT_EQ(pane->presetPopUp()->currentIndex(), -1);
    // The rows to choose carry pictures of their own: none of them looks like a folder to open, and the
    // group header has none.
    const auto picture = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16), 1.0).toImage(); };
    const QImage folder = picture(QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    for (StoreTreePopUpButton* popUp : {static_cast<StoreTreePopUpButton*>(pane->presetPopUp()),
                                        static_cast<StoreTreePopUpButton*>(pane->destinationPopUp())}) {
        ASSERT_EQ(popUp->count(), 3);
        EXPECT_TRUE(popUp->itemIcon(0).isNull()) << test::str(popUp->itemText(0));
        for (int row = 1; row < popUp->count(); ++row) {
            EXPECT_FALSE(popUp->itemIcon(row).isNull()) << test::str(popUp->itemText(row));
            EXPECT_NE(picture(popUp->itemIcon(row)), folder)
                << test::str(popUp->itemText(row)) << " looks like a folder";
        }
    }
    ItemViewActions actions;
    actions.editSetting = [&](MediaItem* i) { edited << i; };
    view.setActions(actions);
    EXPECT_FALSE(pane->editSettingsButton()->isEnabled()) << "no preset, no settings";
    // "Phone" is an export component's preset; "Web" stays an ffmpeg command line.
    presets[0]->setValueForKey(1, QStringLiteral("exportComponentManufacturer"));
    presets[0]->setValueForKey(2, QStringLiteral("exportComponentSubtype"));

    // The user picks the first preset with the keyboard: the item takes it, its settings, and the extension
    // the export will give its file (this store knows no component for the preset: a QuickTime movie).
    pane->presetPopUp()->setFocus();
    QTest::keyClick(pane->presetPopUp(), Qt::Key_Down);
    EXPECT_EQ(clip->preset(), presets[0]);
    EXPECT_EQ(clip->dataValue(QStringLiteral("settingsData")), QByteArray("settings of Phone"));
    EXPECT_EQ(clip->outfile(), QStringLiteral("/out/Holiday.mov"));
    ASSERT_TRUE(test::waitUntil([&] { return pane->editSettingsButton()->isEnabled(); }));
    pane->editSettingsButton()->click();
    EXPECT_EQ(edited, QList<MediaItem*>{clip});
    QTest::keyClick(pane->presetPopUp(), Qt::Key_Down);
    EXPECT_EQ(clip->preset(), presets[1]);
    ASSERT_TRUE(test::waitUntil([&] { return !pane->editSettingsButton()->isEnabled(); }))
        << "an ffmpeg preset has no settings of the movie's own";
    EXPECT_TRUE(clip->isNilValue(QStringLiteral("settingsData")));
    EXPECT_EQ(clip->outfile(), QStringLiteral("/out/Holiday.mov"));

    pane->destinationPopUp()->setFocus();
    QTest::keyClick(pane->destinationPopUp(), Qt::Key_Down);
    EXPECT_EQ(clip->destination(), destinations[0]);

    // The pane shows what the store now says.
    auto* outfile = pane->findChild<QLabel*>(QStringLiteral("outfile"));
    ASSERT_TRUE(test::waitUntil([&] { return outfile->text() == QStringLiteral("Holiday.mov"); }));
    EXPECT_EQ(outfile->toolTip(), QStringLiteral("Holiday.mov"));
    EXPECT_EQ(pane->findChild<QLabel*>(QStringLiteral("presetSummary"))->text(), QStringLiteral("For Web viewing"));
    auto* destinationSummary = pane->findChild<QLabel*>(QStringLiteral("destinationSummary"));
    ASSERT_TRUE(test::waitUntil([&] { return destinationSummary->text() == QStringLiteral("file:///home/me/Desktop"); }));
    // A change made elsewhere shows too.
    clip->setPresetWithoutCheckingForAltKey(presets[0]);
    ASSERT_TRUE(test::waitUntil([&] { return pane->presetPopUp()->currentText() == QStringLiteral("Phone"); }));

    // Queued, it cannot be queued again.
    ASSERT_TRUE(pane->addToQueueButton()->isEnabled());
    pane->addToQueueButton()->click();
    EXPECT_TRUE(clip->isInQueue());
    ASSERT_TRUE(test::waitUntil([&] { return !pane->addToQueueButton()->isEnabled(); }));

    view.setPaneIndex(0);
    test::spin(30);
    screenshots(&view, QStringLiteral("item-view-settings"), [] { test::spin(30); });
}

} // namespace
