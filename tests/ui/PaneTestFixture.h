#pragma once
// What the tests of the item view and its pane pages share: a live store in a private home folder with one
// media item and both environments reset around the test (EditingTest), the same look on every machine
// (Fusion at a fixed font size), more items, a pane shown with the item, the editor of a table cell, and
// the pane saved as screenshots in the light and the dark palette.

#include "../model/EditingFixture.h"
#include "WidgetPictures.h"

#include "model/MediaItem.h"
#include "ui/items/ItemPane.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>

#include <functional>
#include <memory>

namespace tavlora::test {

class PaneTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        if (HasFatalFailure())
            return;
        useFixedLook();
        context()->processPendingChanges();
    }
    void TearDown() override
    {
        QApplication::setPalette(QApplication::style()->standardPalette());
        EditingTest::TearDown();
    }

    template <class T>
    T* insert()
    {
        return context()->insertNewObject<T>(QLatin1String(T::kEntityName));
    }

    MediaItem* newItem(const QString& infile, double seconds = 0)
    {
        auto* m = insert<MediaItem>();
        m->setInfile(infile);
        m->setValueForKey(seconds, QStringLiteral("durationInSeconds"));
        context()->processPendingChanges();
        return m;
    }

    // Shows pane on screen with the item, as the item view does.
    template <class Pane>
    std::unique_ptr<Pane> showPane(QSize size = {520, 320})
    {
        auto pane = std::make_unique<Pane>();
        pane->resize(size);
        pane->setMediaItem(item);
        pane->show();
        pane->activateWindow();
        QApplication::setActiveWindow(pane.get());
        QApplication::processEvents();
        return pane;
    }

    // Opens the editor of a table cell as a double click would.
    template <class Editor>
    static Editor* openEditor(QAbstractItemView* table, const QModelIndex& index)
    {
        table->setCurrentIndex(index);
        table->edit(index);
        auto* editor = qobject_cast<Editor*>(table->indexWidget(index));
        EXPECT_NE(editor, nullptr) << "no editor at " << index.row() << "," << index.column();
        return editor;
    }

    // Draws widget at two pixels a point, as a HiDPI screen would, and saves it as name.
    static QImage screenshot(QWidget* widget, const QString& name)
    {
        QApplication::processEvents();
        return saveWidgetScreenshot(*widget, name, 2.0, widget->palette().color(QPalette::Window));
    }

    // Saves widget as `name` in the light palette, then as `name`-dark in the dark one; `inTheDark` first
    // brings about what the dark picture shows besides.
    static void screenshots(QWidget* widget, const QString& name, const std::function<void()>& inTheDark = {})
    {
        screenshot(widget, name);
        QApplication::setPalette(darkPalette());
        if (inTheDark)
            inTheDark();
        screenshot(widget, name + QStringLiteral("-dark"));
    }
};

} // namespace tavlora::test
