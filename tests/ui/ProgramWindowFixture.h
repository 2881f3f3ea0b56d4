#pragma once
// The program's window on a live store with a real controller (no export helper), as the program puts it
// together (ProgramWindow): the catalogue seeded, the window shown at 1280 x 800. Tests of the window and
// of what it shows derive from it.

#include "../app/ProgramFolders.h"
#include "../app/SeededCatalogue.h"
#include "DesktopRecorder.h"
#include "TestSupport.h"

#include "app/AppDelegate.h"
#include "app/TavloraApplication.h"
#include "model/CatalogueSeeder.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/main/CredentialsSheet.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindow.h"
#include "ui/main/WidgetInterface.h"
#include "ui/models/ArrayController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavlora::ui::test_fixtures {

class ProgramWindowFixture : public testing::Test {
protected:
    test::IsolatedHome home;
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/mw-XXXXXX")};
    std::unique_ptr<AppDelegate> d;
    std::unique_ptr<TavloraApplication> app;
    std::unique_ptr<ProgramWindow> program;
    MainWindow* window = nullptr;
    WidgetInterface* interface = nullptr;
    QList<std::pair<CredentialsRequest, QString>> asked;
    test::DesktopRecorder desktop;

    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        AppDelegate::initialize();
        const AppPaths paths = test::programFoldersUnder(root);
        // Private, as the program makes it: the controller refuses a scratch folder others can open.
        QDir().mkpath(paths.scratchDir);
        QFile::setPermissions(paths.scratchDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        d = std::make_unique<AppDelegate>(paths);
        Error error;
        ASSERT_TRUE(d->openStoreAndSettings(&error)) << qPrintable(error.message);
        ASSERT_TRUE(test::seedCatalogue(d->catalogueSeeder()));
        d->setApplicationHasFinishedLaunching(true);
        app = std::make_unique<TavloraApplication>(*d, [](int) {});
        // The window as the program puts it together.
        program = std::make_unique<ProgramWindow>(*d, *app);
        window = &program->window();
        interface = &program->interface();
        window->setYouTubeSignedInCheck([] { return false; });
        window->resize(1280, 800);
        window->show();
    }
    void TearDown() override
    {
        program.reset();
        app.reset();
        d.reset();
        UserDefaults::resetStandardUserDefaults();
    }
    store::ManagedObjectContext* context() { return d->storeStack().managedObjectContext(); }
    // Saves everything so far, so that later writes show in hasChanges, and lets the reports of the save
    // reach the windows.
    void saveAll()
    {
        Error e;
        ASSERT_TRUE(context()->save(&e)) << qPrintable(e.toString());
        ASSERT_FALSE(context()->hasChanges());
        context()->processPendingChanges();
        test::turnEventLoop(3);
    }
    QString clip(const QString& name, double seconds = 2)
    {
        const QString path = root.filePath(name);
        EXPECT_TRUE(test::makeClip(path, seconds, true, true, QStringLiteral("320x240")));
        return path;
    }
    // Drags files onto the middle of target (the window when none is given) and, as a drag does, drops
    // them only when the target takes the drag; answers whether it did.
    bool drop(const QStringList& files, QWidget* target = nullptr)
    {
        if (!target)
            target = window;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (enter.isAccepted()) {
            QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &dropEvent);
        }
        return enter.isAccepted();
    }
    int items() { return window->mediaItemsArrayController()->model()->rowCount(); }
    int tasks() { return window->exportTasksArrayController()->model()->rowCount(); }
    MediaItem* itemAt(int row) { return window->mediaItemsArrayController()->model()->objectAt<MediaItem>(row); }
    Destination* destination(const char* identifier)
    {
        return dynamic_cast<Destination*>(d->storeStack().fetchDestinationWithIdentifier(QLatin1String(identifier)));
    }
    QString statusText() { return window->findChild<QLabel*>(QStringLiteral("statusText"))->text(); }
    void saveScreenshot(const QString& name, QSize size, qreal ratio)
    {
        window->resize(size);
        test::spin(100);
        // Pictured as it is: a size below the window's minimum leaves the window at its minimum.
        QPixmap shot(window->size() * ratio);
        shot.setDevicePixelRatio(ratio);
        shot.fill(Qt::transparent);
        window->render(&shot);
        EXPECT_TRUE(shot.save(test::screenshotPath(name)));
    }
};

} // namespace tavlora::ui::test_fixtures
