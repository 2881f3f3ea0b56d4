// The name of the exported file as the window gives it: the settings pane's "Output File" field promises
// the file the export makes (the preset's extension, not the source's), and once a delivery has had to
// take a free name, the log and the queue row say that name.

#include "ProgramWindowFixture.h"
#include "../app/TestDestinations.h"

#include "export/ExportJob.h"
#include "model/ExportTask.h"
#include "model/Log.h"
#include "model/Preset.h"
#include "ui/items/MediaItemCollectionViewItem.h"
#include "ui/items/SettingsPane.h"
#include "ui/main/ExportTaskDelegate.h"
#include "ui/main/LogDrawer.h"
#include "ui/menus/PopUpMenus.h"

#include <QPushButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class OutputFileNameTest : public test_fixtures::ProgramWindowFixture {
protected:
    // Imports a clip as a drop does, selects its item and waits for the item view to show it.
    MediaItem* import(const QString& name)
    {
        const int before = items();
        d->applicationOpenFiles({clip(name)});
        EXPECT_TRUE(test::waitUntil([&] { return items() == before + 1; }, 60000)) << qPrintable(name);
        for (int row = 0; row < items(); ++row)
            if (MediaItem* item = itemAt(row); QFileInfo(item->infile()).fileName() == name) {
                window->mediaItemsArrayController()->selectOnly(item);
                EXPECT_TRUE(test::waitUntil([&] { return window->itemView()->mediaItem() == item; }));
                return item;
            }
        return nullptr;
    }
    SettingsPane* settingsPane() { return window->itemView()->findChild<SettingsPane*>(); }
    QString outputFileField() { return settingsPane()->findChild<QLabel*>(QStringLiteral("outfile"))->text(); }
    Preset* preset(const char* identifier)
    {
        return dynamic_cast<Preset*>(d->storeStack().fetchPresetWithIdentifier(QLatin1String(identifier)));
    }
    QStringList logEntries()
    {
        auto* drawer = window->findChild<LogDrawer*>();
        QStringList out;
        for (int row = 0; row < drawer->model()->rowCount(); ++row)
            out << drawer->entryAt(row)->message();
        return out;
    }
    ExportTask* queueRow(int row) { return window->exportTasksArrayController()->model()->objectAt<ExportTask>(row); }
};

TEST_F(OutputFileNameTest, TheOutputFileFieldNamesTheFileTheExportMakes)
{
    struct Case {
        const char* source;
        const char* preset;
        bool nameFromTitle;
        const char* expected;
    };
    const Case cases[] = {
        {"Harbour Lights.mp4", "apple_720p", false, "Harbour Lights.m4v"}, // the component writes M4V
        {"Night Train.mkv", "h264_ffmpeg", false, "Night Train.mp4"},      // "-f mp4 {OUTFILE}"
        {"Dusk.mov", "mkv_ffmpeg", false, "Dusk.mkv"},                     // "-f matroska {OUTFILE}"
        {"clip0042.mp4", "apple_480p", true, "Part 1_ Start.m4v"},          // named after its title
    };
    for (const Case& c : cases) {
        UserDefaults::standardUserDefaults().setBool(c.nameFromTitle, QStringLiteral("nameOutfileFromMetadata"));
        MediaItem* item = import(QLatin1String(c.source));
        ASSERT_NE(item, nullptr);
        if (c.nameFromTitle)
            item->setValueForKey(QStringLiteral("Part 1: Start"), QStringLiteral("mdName"));
        // The user picks the preset in the pane.
        Preset* chosen = preset(c.preset);
        ASSERT_NE(chosen, nullptr) << c.preset;
        emit settingsPane()->presetPopUp()->objectChosen(chosen);
        ASSERT_EQ(item->preset(), static_cast<store::ManagedObject*>(chosen));
        EXPECT_TRUE(test::waitUntil([&] { return outputFileField() == QLatin1String(c.expected); }))
            << c.source << " with " << c.preset << " shows " << qPrintable(outputFileField());

        // Queued, the export makes the file the field promised.
        settingsPane()->addToQueueButton()->click();
        ExportTask* task = item->exportTask();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(QFileInfo(task->outfilePath()).fileName(), QLatin1String(c.expected)) << c.source;
    }
}

TEST_F(OutputFileNameTest, ADeliveryUnderAFreeNameIsTheNameTheLogAndTheQueueRowGive)
{
    const QString folder = root.filePath(QStringLiteral("Finished"));
    QDir().mkpath(folder);
    ASSERT_TRUE(test::writeFileBytes(folder + QStringLiteral("/Harbour Lights.m4v"), "an older movie"));
    MediaItem* item = import(QStringLiteral("Harbour Lights.mp4"));
    ASSERT_NE(item, nullptr);
    item->setValueForKey(QString(), QStringLiteral("mdName")); // no title: the row goes by the file's name
    item->setPresetWithoutCheckingForAltKey(preset("apple_720p"));
    item->setDestinationWithoutCheckingForAltKey(
        test::testDestination(d->storeStack(), QStringLiteral("File"), folder));
    settingsPane()->addToQueueButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return tasks() == 1; }));
    ExportTask* task = queueRow(0);
    ASSERT_EQ(task, item->exportTask());
    EXPECT_EQ(ExportTaskDelegate::name(task), QStringLiteral("Harbour Lights.m4v")) << "the file it will make";

    // The export ends as the helper ends it: the movie in the scratch folder, then the completion.
    task->markAsPreparing();
    task->markAsStarted();
    ASSERT_TRUE(test::writeFileBytes(task->outfilePath(), "the exported movie"));
    ExportJob job = d->exportJobForTask(task, false);
    job.didSucceed = true;
    d->exportMovieDone(job);

    ASSERT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    const QString delivered = folder + QStringLiteral("/Harbour Lights_1.m4v");
    EXPECT_EQ(test::fileBytes(delivered), QByteArray("the exported movie"));
    EXPECT_EQ(test::fileBytes(folder + QStringLiteral("/Harbour Lights.m4v")), QByteArray("an older movie"));
    ASSERT_TRUE(test::waitUntil([&] { return logEntries().size() == 2; })) << qPrintable(logEntries().join('\n'));
    const QStringList log = logEntries();
    EXPECT_TRUE(log.filter(QStringLiteral("was successfully exported")).value(0).startsWith(QStringLiteral(
        "Harbour Lights.m4v was successfully exported using the Apple TV & iPad, 720p preset.")))
        << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Harbour Lights_1.m4v was successfully saved to Test File.")))
        << qPrintable(log.join('\n'));
    ASSERT_EQ(queueRow(0), task);
    EXPECT_EQ(ExportTaskDelegate::name(task), QStringLiteral("Harbour Lights_1.m4v"));
}

} // namespace
