#pragma once
// The set-up the delivery and publishing tests share: the real controller with the built export helper,
// destinations of every kind, media items whose exports the tests end by hand or let the helper do, and
// the desktop's notifications, sounds and reveals recorded in order.
#include "app/AppDelegate.h"
#include "export/ExportJob.h"
#include "model/CatalogueSeeder.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/FileRevealer.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/notify/DesktopNotifications.h"
#include "LocalFileServers.h"
#include "QueueFixture.h"
#include "TestDestinations.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tavlora::test {

inline const char* const kWrongPassword = "Wr0ng-Pa55word-never-shown";

class DeliveryFixture : public QueueFixture {
protected:
    QStringList desktop; // notifications, sounds and reveals, in order
    std::unique_ptr<MessageLog> messages; // the program's log lines while the test runs

    // The program's own controller, which delivers what it exported.
    std::unique_ptr<AppDelegate> makeDelegate() override { return std::make_unique<AppDelegate>(paths); }

    void SetUp() override
    {
        start(QStringLiteral(REAL_HELPER_PATH));
        if (HasFatalFailure())
            return;
        CatalogueSeeder(d->storeStack()).setupDefaultDestinations();
        UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("createImageFile"));
        UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("playSoundWhenDone"));
        notify::setHandler([this](const QString& kind, const QString& first, const QString& second) {
            desktop << kind + ": " + first + (second.isEmpty() ? QString() : " / " + second);
        });
        FileRevealer::setHandler([this](const QString& action, const QString& target) { desktop << action + ": " + target; });
        messages = std::make_unique<MessageLog>();
    }
    void TearDown() override
    {
        messages.reset();
        notify::setHandler(nullptr);
        FileRevealer::setHandler(nullptr);
        QueueFixture::TearDown();
    }

    Destination* destination(const QString& typeName, const QString& folder)
    {
        return testDestination(d->storeStack(), typeName, folder);
    }
    Destination* serverDestination(const QString& typeName, int port, const QString& user, const QString& password,
                                   const QString& folder)
    {
        return testServerDestination(d->storeStack(), typeName, port, user, password, folder);
    }
    void trust(const QString& certificate, const LocalSftpServer* sftp = nullptr)
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(certificate, QStringLiteral("trustedCertificatesFile"));
        if (sftp) {
            defaults.setObject(sftp->knownHostsFile(), QStringLiteral("sshKnownHostsFile"));
            defaults.setObject(sftp->privateKeyFile(), QStringLiteral("sshPrivateKeyFile"));
        }
    }

    // The export components and built-in presets, for exports the helper really makes; answers the small
    // web preset they use.
    store::ManagedObject* seedWebPreset()
    {
        CatalogueSeeder seeder(d->storeStack());
        seeder.setupExportComponents();
        seeder.setupBuiltinPresets();
        return d->storeStack().fetchPresetWithIdentifier(QStringLiteral("web_480p"));
    }
    // Waits for a real export and its delivery to end, and for it to have succeeded.
    ::testing::AssertionResult exportedFully(ExportTask* task)
    {
        if (!task)
            return ::testing::AssertionFailure() << "nothing was queued";
        if (!waitUntil([&] { return ended(task); }, 180000))
            return ::testing::AssertionFailure() << "still running: " << qPrintable(task->statusMessage());
        if (task->status() != ExportTask::Status::Done)
            return ::testing::AssertionFailure() << qPrintable(task->statusMessage());
        return ::testing::AssertionSuccess();
    }

    // A media item of a source file (no movie needed: the export is ended by hand).
    MediaItem* item(const QString& sourceName, store::ManagedObject* dest)
    {
        const QString source = root.filePath(sourceName);
        writeFileBytes(source, "source picture or movie");
        auto* it = context()->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
        it->setInfile(source);
        it->setValueForKey(QFileInfo(source).completeBaseName(), QStringLiteral("outfile"));
        it->setValueForKey(qint64(50), QStringLiteral("frames"));
        it->setValueForKey(qint64(320), QStringLiteral("width"));
        it->setValueForKey(qint64(240), QStringLiteral("height"));
        it->movieIsLoading = false;
        it->setDestinationWithoutCheckingForAltKey(dest);
        return it;
    }
    // Ends a queued item's export as the helper does: the movie (and its pictures) in the scratch
    // folder, then the completion.
    void finish(ExportTask* task, const QByteArray& movie = "the exported movie")
    {
        task->markAsPreparing();
        task->markAsStarted();
        writeFileBytes(task->outfilePath(), movie);
        writeFileBytes(exportSidePath(task->outfilePath(), "jpg"), "poster");
        writeFileBytes(exportSidePath(task->outfilePath(), "png"), "podcast picture");
        ExportJob job = d->exportJobForTask(task, true);
        job.didSucceed = true;
        d->exportMovieDone(job);
    }
    ExportTask* finishExport(MediaItem* it, const QByteArray& movie = "the exported movie")
    {
        ExportTask* task = it->addToExportQueue();
        EXPECT_NE(task, nullptr);
        if (task)
            finish(task, movie);
        return task;
    }
    QStringList logPaths()
    {
        QStringList out;
        for (Log* l : Log::fetchAllObjectsInContext(context()))
            out << l->path();
        return out;
    }
    // Neither the Log rows nor the program's log lines show the password.
    void expectPasswordNeverShown()
    {
        for (const QString& m : logMessages() + logPaths())
            EXPECT_FALSE(m.contains(QLatin1String(kWrongPassword))) << qPrintable(m);
        for (const MessageLog::Message& m : messages->messages())
            EXPECT_FALSE(m.text.contains(QLatin1String(kWrongPassword))) << qPrintable(m.text);
    }
    QString fallback(const QString& name) { return QDir(AppDelegate::fallbackFolder()).filePath(name); }
};

} // namespace tavlora::test
