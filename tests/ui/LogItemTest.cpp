// The log's entries under the mouse: the delete button goes with the mouse from entry to entry, leaves
// with it (but not when the mouse moves onto the button itself), and deletes the entry it stands on,
// whichever entry is selected.
#include "WidgetPictures.h"
#include "../model/CatalogueFixture.h"

#include "model/Log.h"
#include "ui/main/LogDrawer.h"
#include "ui/models/ArrayController.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QListView>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// The mouse moving to pos over widget with no button held, as a window system delivers it.
void hover(QWidget* widget, QPoint pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The mouse leaving widget for the global point `to`.
void leave(QWidget* widget, QPoint to)
{
    QCursor::setPos(to);
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

class LogItemTest : public test::CatalogueStoreTest {
protected:
    void SetUp() override
    {
        test::CatalogueStoreTest::SetUp();
        test::useFixedLook();
    }
};

TEST_F(LogItemTest, DeleteButtonFollowsTheMouseAndDeletesItsOwnEntry)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 3; ++i) {
        auto* entry = insert<Log>();
        entry->setMessage(QStringLiteral("Movie %1.mov was successfully saved to Movies.").arg(i));
        entry->setTime(now.addSecs(-i * 60)); // newest first: row i is "Movie i"
    }
    context()->processPendingChanges();
    LogDrawer drawer(context());
    drawer.resize(320, 400);
    drawer.show();
    ASSERT_TRUE(test::waitUntil([&] { return drawer.model()->rowCount() == 3; }));
    QApplication::processEvents();

    QListView* list = drawer.listView();
    QWidget* viewport = list->viewport();
    QToolButton* button = drawer.deleteButton();
    auto row = [&](int r) { return list->visualRect(drawer.model()->index(r, 0)); };
    const QPoint belowTheEntries(row(2).center().x(), row(2).bottom() + 20);
    ASSERT_TRUE(viewport->rect().contains(belowTheEntries));
    list->setCurrentIndex(drawer.model()->index(0, 0));
    Log* selected = drawer.selectedEntry();
    ASSERT_NE(selected, nullptr);

    // Where the mouse goes, and the row the button then stands on (-1: hidden).
    struct Step {
        const char* name;
        std::function<void()> move;
        int buttonRow;
    };
    const Step steps[] = {
        {"enters the second entry", [&] { hover(viewport, row(1).center()); }, 1},
        {"moves on to the third", [&] { hover(viewport, row(2).center()); }, 2},
        {"moves below the entries", [&] { hover(viewport, belowTheEntries); }, -1},
        {"comes back to the second", [&] { hover(viewport, row(1).center()); }, 1},
        {"leaves the list", [&] { leave(viewport, list->mapToGlobal(QPoint(-50, -50))); }, -1},
        {"enters the second again", [&] { hover(viewport, row(1).center()); }, 1},
        {"moves onto the button", [&] { leave(viewport, button->mapToGlobal(button->rect().center())); }, 1},
    };
    for (const Step& s : steps) {
        s.move();
        EXPECT_EQ(button->isVisible(), s.buttonRow >= 0) << s.name;
        if (s.buttonRow >= 0 && button->isVisible()) {
            EXPECT_TRUE(row(s.buttonRow).contains(button->geometry())) << s.name;
        }
    }

    // The button on the second entry deletes that one, not the selected first one.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return drawer.model()->rowCount() == 2; }));
    QStringList left;
    for (Log* entry : Log::fetchAllObjects())
        left << entry->message().section(QLatin1Char(' '), 0, 1);
    left.sort();
    EXPECT_EQ(left, (QStringList{"Movie 0.mov", "Movie 2.mov"}));
    EXPECT_EQ(drawer.entryAt(0), selected);
}

} // namespace
