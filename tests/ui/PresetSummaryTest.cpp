// The preset summary under the settings pane's preset: for the built-in presets it names the codecs and
// rates the export uses (not "Unknown", not a rate counted in 1024s), in the very words of the settings
// editor opened on the same movie.

#include "ProgramWindowFixture.h"

#include "model/Preset.h"
#include "ui/items/MediaItemCollectionViewItem.h"
#include "ui/items/SettingsPane.h"
#include "ui/menus/PopUpMenus.h"
#include "ui/settings/ExportSettingsEditor.h"

#include <QPushButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

using PresetSummaryTest = test_fixtures::ProgramWindowFixture;

// The settings editor the window shows, if any.
ExportSettingsEditor* shownEditor(QWidget* window)
{
    for (ExportSettingsEditor* editor : window->findChildren<ExportSettingsEditor*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

TEST_F(PresetSummaryTest, TheSettingsPaneNamesTheCodecsAndRatesTheEditorAndTheExportUse)
{
    struct Case {
        const char* preset;
        const char* video; // the picture's codec and size, and its rate, as the exporter is given them
        const char* videoRate;
        const char* audio;
    };
    const Case cases[] = {
        {"apple_720p", "H.264 1280\u00D7720", "4\u00A0000 kbit/s", "AAC stereo 48 kHz 160 kbit/s"},
        {"web_480p", "H.264 854\u00D7480", "1\u00A0200 kbit/s", "AAC stereo 48 kHz 128 kbit/s"},
        {"hd_1080p", "H.264 1920\u00D71080", "10\u00A0000 kbit/s", "AAC stereo 48 kHz 192 kbit/s"},
        {"podcast_audio", "No video", "", "AAC stereo 44.1 kHz 128 kbit/s"},
    };
    d->applicationOpenFiles({clip(QStringLiteral("Harbour Lights.mp4"))});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    MediaItem* item = itemAt(0);
    window->mediaItemsArrayController()->selectOnly(item);
    ASSERT_TRUE(test::waitUntil([&] { return window->itemView()->mediaItem() == item; }));
    auto* pane = window->itemView()->findChild<SettingsPane*>();
    auto* summary = pane->findChild<QLabel*>(QStringLiteral("presetSummary"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        auto* preset = dynamic_cast<Preset*>(d->storeStack().fetchPresetWithIdentifier(QLatin1String(c.preset)));
        ASSERT_NE(preset, nullptr);
        emit pane->presetPopUp()->objectChosen(preset);
        ASSERT_TRUE(test::waitUntil([&] { return summary->text().contains(QLatin1String(c.audio)); }))
            << qPrintable(summary->text());
        EXPECT_TRUE(summary->text().startsWith(QString::fromUtf8(c.video))) << qPrintable(summary->text());
        EXPECT_TRUE(summary->text().contains(QString::fromUtf8(c.videoRate))) << qPrintable(summary->text());
        EXPECT_FALSE(summary->text().contains(QLatin1String("Unknown"))) << qPrintable(summary->text());

        // The editor of the movie's settings says the same.
        ASSERT_TRUE(test::waitUntil([&] { return pane->editSettingsButton()->isEnabled(); }));
        pane->editSettingsButton()->click();
        ExportSettingsEditor* editor = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (editor = shownEditor(window)) != nullptr; }));
        EXPECT_EQ(editor->summaryLabel()->text(), summary->text());
        editor->reject();
        ASSERT_TRUE(test::waitUntil([&] { return shownEditor(window) == nullptr; }));
    }
}

} // namespace
