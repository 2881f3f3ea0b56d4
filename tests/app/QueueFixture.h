#pragma once
// A controller with its store in a temporary folder and an export helper program of the test's choice,
// whose queue is ticked every 20 ms instead of every second, with what export tests share: clips
// imported as the program imports files, subtitle tracks, and ffprobe's view of the results.

#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "model/ExportTask.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/SubtitleObject.h"
#include "platform/defaults/UserDefaults.h"
#include "ImportedItem.h"
#include "ProgramFolders.h"
#include "SubtitleTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace tavlora::test {

// A controller that leaves every finished export in the scratch folder and marks its task done, for
// tests of the export itself; the delivery tests use the real one.
class ExportOnlyDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;

protected:
    void deliverExportedMovie(const ExportJob&, ExportTask* task, const QDateTime&) override
    {
        if (task && !task->isComplete())
            task->markAsDone();
    }
};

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
        paths = test::programFoldersUnder(root);
        paths.helperExecutable = helper;
        QDir().mkpath(paths.scratchDir);
        // Both folders are private, as the program makes them; the helper refuses any other.
        for (const QString& dir : {paths.runtimeDir, paths.scratchDir})
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        d = makeDelegate();
        d->movieImporter(); // installs what media items need (the scratch folder)
        ASSERT_NE(context(), nullptr);
        QObject::connect(&pump, &QTimer::timeout, d.get(), [this] { d->exportQueueTimerPing(); });
        pump.start(20);
    }
    virtual std::unique_ptr<AppDelegate> makeDelegate() { return std::make_unique<ExportOnlyDelegate>(paths); }
    store::ManagedObjectContext* context() { return d->storeStack().managedObjectContext(); }
    // Done, failed or aborted, or gone from the queue.
    bool ended(ExportTask* task) { return task->isDeleted() || task->isComplete(); }
    // A clip with English sound, imported as the program imports files.
    MediaItem* importClip(const QString& name, double seconds = 3, const QString& size = QStringLiteral("320x240"))
    {
        const QString source = root.filePath(name);
        EXPECT_TRUE(test::makeClip(source, seconds, true, true, size, QStringLiteral("25"),
                                   {QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng")}));
        return importedItem(*d, source);
    }
    // Language rows, which the subtitle tracks of MP4 results are named from.
    void addLanguages(const QList<std::pair<const char*, const char*>>& twoAndThreeCharCodes)
    {
        for (const auto& [two, three] : twoAndThreeCharCodes) {
            auto* l = context()->insertNewObject<Language>(QStringLiteral("Language"));
            l->setTwoCharCode(QLatin1String(two));
            l->setThreeCharCode(QLatin1String(three));
        }
    }
    // The shared cue maker, under the name the fixture's tests use without the namespace.
    static SubtitleItem cue(const char* text, quint32 begin, quint32 end)
    {
        return test::cue(QString::fromUtf8(text), begin, end);
    }
    SubtitleObject* addSubtitles(MediaItem* item, const QString& language, double offset, bool enabled,
                                 const QList<SubtitleItem>& cues)
    {
        auto* s = context()->insertNewObject<SubtitleObject>(QStringLiteral("Subtitle"));
        s->setMediaItem(item);
        s->setSubtitlesArray(cues);
        s->setLanguageTwoCharCode(language);
        s->setTimeOffset(offset);
        if (enabled)
            s->setEnabled(true);
        else
            s->setDisabled();
        return s;
    }
    // ffprobe's view of a result, its chapters included.
    static QJsonObject probe(const QString& path) { return test::probe(path, {QStringLiteral("-show_chapters")}); }
    // One field of every stream of a type ("language" reads the stream's language tag).
    static QStringList streams(const QJsonObject& probe, const char* type, const char* field)
    {
        QStringList out;
        for (const QJsonValue& s : probe.value("streams").toArray())
            if (s.toObject().value("codec_type").toString() == QLatin1String(type))
                out << (QLatin1String(field) == QLatin1String("language")
                            ? s.toObject().value("tags").toObject().value("language").toString()
                            : s.toObject().value(QLatin1String(field)).toVariant().toString());
        return out;
    }
    QStringList logMessages()
    {
        QStringList out;
        for (Log* l : Log::fetchAllObjectsInContext(context()))
            out << l->message();
        return out;
    }
};

} // namespace tavlora::test
