// The welcome window: its two pages read from the resources, the button that switches to the quick
// start and back, closing that brings it back to rest, links, a missing page, and where it first opens.
// Both states are drawn, light and dark, for a look.
#include "WidgetPictures.h"

#include "platform/bundle/Bundle.h"
#include "ui/windows/WelcomeWindow.h"

#include "DesktopRecorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

using Page = WelcomeWindow::Page;

// What the window shows: its page's text, the button's title.
struct State {
    Page page;
    QString text;
    QString button;
    // The defaulted comparison covers page, text and button title together, so one EXPECT_EQ
    // checks that all three match.
    bool operator==(const State&) const = default;
};

// Reads the three things a user sees through the window's accessors, so two moments can be
// compared as a whole.
State stateOf(const WelcomeWindow& window)
{
    return {window.page(), window.pageView()->toPlainText(), window.quickStartButton()->text()};
}

// Every test starts from the fixed look, so the screenshots and the palette colour read at the end
// compare between machines.
class WelcomeWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::useFixedLook(); }
};

// Each page must resolve to a file under the resources' welcome folder and carry a style block;
// the wording is then checked case-insensitively on both pages.
TEST_F(WelcomeWindowTest, PagesShipInTheResourcesWithTheirText)
{
    for (Page page : {Page::Welcome, Page::QuickStart}) {
        const QString path = WelcomeWindow::pagePath(page);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.startsWith(bundle::resourcesDir() + QStringLiteral("/welcome/"))) << test::str(path);
        EXPECT_TRUE(WelcomeWindow::pageHtml(page).contains(QStringLiteral("<style>")));
    }
    // A fresh window shows the Welcome page without any toggle.
    WelcomeWindow window;
    const QString welcome = window.pageView()->toPlainText();
    for (const char* words : {"Welcome to Tavlora", "Drop a movie", "preset", "destination", "export queue"})
        EXPECT_TRUE(welcome.contains(QLatin1String(words), Qt::CaseInsensitive)) << words;
    // Switches pages by calling the window directly, not by clicking; the next test covers the
    // button.
    window.toggleQuickStart();
    const QString quickStart = window.pageView()->toPlainText();
    for (const char* words : {"Quick Start", "movie list", "Settings", "export queue", "log"})
        EXPECT_TRUE(quickStart.contains(QLatin1String(words), Qt::CaseInsensitive)) << words;
}

TEST_F(WelcomeWindowTest, ButtonSwitchesToTheQuickStartAndBackAndClosingReturnsToRest)
{
    WelcomeWindow window;
    window.show();
    // Taken after show(), so the resting state includes whatever showing sets up.
    const State rest = stateOf(window);
    EXPECT_EQ(rest.page, Page::Welcome);
    EXPECT_EQ(rest.button, QStringLiteral("Show Quick Start"));

    // A real mouse click on the button, which takes the same path as the user.
    QTest::mouseClick(window.quickStartButton(), Qt::LeftButton);
    const State quickStart = stateOf(window);
    EXPECT_EQ(quickStart.page, Page::QuickStart);
    EXPECT_EQ(quickStart.button, QStringLiteral("Hide Quick Start"));
    // The quick start must show different text, not only a new button title.
    EXPECT_NE(quickStart.text, rest.text);
    QTest::mouseClick(window.quickStartButton(), Qt::LeftButton);
    // A second click restores page, text and title exactly as they were at rest.
    EXPECT_EQ(stateOf(window), rest);

    // Closing while the quick start shows: the window opens at rest again.
    QTest::mouseClick(window.quickStartButton(), Qt::LeftButton);
    // ASSERT because the close checks below compare against this state.
    ASSERT_EQ(stateOf(window), quickStart);
    // close() returns true when the window accepts closing; the state is already back at rest
    // before it shows again.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(stateOf(window), rest);
    window.show();
    EXPECT_EQ(stateOf(window), rest);
}

TEST_F(WelcomeWindowTest, LinksToTheWebOpenInTheBrowserAndLinksBetweenPagesSwitch)
{
    // Collects what would go to the desktop's browser while it lives, so nothing opens for real;
    // its calls list is checked at the end.
    test::DesktopRecorder desktop;
    WelcomeWindow window;
    QTextBrowser* view = window.pageView();
    // Emitting the signal stands for clicking a link in the page; a page's file name switches
    // pages, and the button title follows.
    emit view->anchorClicked(QUrl(QStringLiteral("quickstart.html")));
    EXPECT_TRUE(window.showsQuickStart());
    EXPECT_EQ(window.quickStartButton()->text(), QStringLiteral("Hide Quick Start"));
    emit view->anchorClicked(QUrl(QStringLiteral("welcome.html")));
    EXPECT_FALSE(window.showsQuickStart());

    // A web address goes to the desktop once and a file address goes nowhere: the expected list
    // holds one call, and neither link changes the page.
    emit view->anchorClicked(QUrl(QStringLiteral("https://tavlora.org/guide")));
    emit view->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    const QList<test::DesktopCall> expected = {{"open", "https://tavlora.org/guide"}};
    EXPECT_EQ(desktop.calls, expected);
    EXPECT_FALSE(window.showsQuickStart());
}

TEST_F(WelcomeWindowTest, AMissingPageLeavesTheViewEmpty)
{
    // An existing resources folder without the pages comes first in the search.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // The old value is kept so it can be put back; the window lives in its own block so it is gone
    // before that happens.
    const QByteArray before = qgetenv("TAVLORA_RESOURCES");
    // The empty temporary folder exists, so it is searched first and the pages are not found in
    // it.
    qputenv("TAVLORA_RESOURCES", QFile::encodeName(empty.path()));
    {
        WelcomeWindow window;
        // With no page file found, the path is empty and the view shows no text.
        EXPECT_TRUE(WelcomeWindow::pagePath(Page::Welcome).isEmpty());
        EXPECT_TRUE(window.pageView()->toPlainText().isEmpty());
        // Toggling still switches the button title even though both pages are empty.
        window.toggleQuickStart();
        EXPECT_TRUE(window.pageView()->toPlainText().isEmpty());
        EXPECT_EQ(window.quickStartButton()->text(), QStringLiteral("Hide Quick Start"));
    }
    qputenv("TAVLORA_RESOURCES", before);
}

TEST_F(WelcomeWindowTest, IsATopLevelWindowCentredOnItsFirstShowOnly)
{
    // The owner lives on the stack and deletes the window it was given when the test ends.
    QWidget owner;
    auto* window = new WelcomeWindow(&owner);
    // Even with a parent, the welcome window is its own top-level window.
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), &owner);
    window->show();
    const QRect screen = window->screen()->availableGeometry();
    // Allows 2 pixels of rounding in total: for example, a centre off by 1 in x and by 1 in y
    // gives a Manhattan length of 2.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    // Moved by the user, it stays where it was put.
    window->move(screen.topLeft() + QPoint(30, 40));
    const QPoint placed = window->pos();
    window->close();
    window->show();
    // Closing and showing again keeps the position, so centring happens on the first show only.
    EXPECT_EQ(window->pos(), placed);
}

TEST_F(WelcomeWindowTest, Screenshots)
{
    // A new window for each look, light first, so the dark palette never carries over.
    for (bool dark : {false, true}) {
        WelcomeWindow window;
        if (dark)
            window.setPalette(test::darkPalette());
        window.show();
        // Lets the page lay out and paint before it is drawn into the image.
        QApplication::processEvents();
        const QString theme = dark ? QStringLiteral("-dark") : QString();
        // Drawn at ratio 1.0, so image pixels match widget coordinates for the colour sample
        // below.
        const QImage welcome = test::saveWidgetScreenshot(window, QStringLiteral("welcome-window") + theme, 1.0);
        window.toggleQuickStart();
        test::saveWidgetScreenshot(window, QStringLiteral("welcome-window-quickstart") + theme, 1.0);
        // The page follows the palette: its ground is the view's base colour.
        const QColor base = window.pageView()->palette().color(QPalette::Base);
        // Samples a pixel 4 pixels in from the view's top-left corner, clear of its frame, and
        // allows a tolerance of 4.
        EXPECT_TRUE(test::nearColor(welcome.pixelColor(window.pageView()->geometry().topLeft() + QPoint(4, 4)), base, 4));
    }
}

} // namespace
