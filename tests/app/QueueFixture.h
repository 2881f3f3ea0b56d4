#pragma once
// A controller with its store in a temporary folder and an export helper program of the test's choice,
// whose queue is ticked every 20 ms instead of every second.

#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "model/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace tavlora::test {

class QueueFixture : public testing::Test {
protected:
    IsolatedHome home;
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/q-XXXXXX")}; // short: the helper's socket lives in it
    AppPaths paths;
    std::unique_ptr<AppDelegate> d;
    QTimer pump; // ticks the queue faster than its one second

    void TearDown() override
    {
        pump.stop();
        if (d)
            d->applicationWillTerminate();
        d.reset();
        UserDefaults::resetStandardUserDefaults();
    }
    void start(const QString& helper)
    {
        UserDefaults::resetStandardUserDefaults();
        paths.supportDir = root.filePath(QStringLiteral("support/Tavlora"));
        paths.scratchDir = root.filePath(QStringLiteral("tmp/Tavlora"));
        paths.runtimeDir = root.filePath(QStringLiteral("run"));
        paths.helperExecutable = helper;
        QDir().mkpath(paths.runtimeDir);
        QDir().mkpath(paths.scratchDir);
        QFile::setPermissions(paths.runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        d = std::make_unique<AppDelegate>(paths);
        d->movieImporter(); // installs what media items need (the scratch folder)
        ASSERT_NE(context(), nullptr);
        QObject::connect(&pump, &QTimer::timeout, d.get(), [this] { d->exportQueueTimerPing(); });
        pump.start(20);
    }
    store::ManagedObjectContext* context() { return d->storeStack().managedObjectContext(); }
    QStringList logMessages()
    {
        QStringList out;
        for (Log* l : Log::fetchAllObjectsInContext(context()))
            out << l->message();
        return out;
    }
};

} // namespace tavlora::test
