// What the user makes in the presets and destinations windows, through the controller and a scripted
// interface over a seeded store: new presets (ffmpeg, with and without a settings editor), the settings
// editor on a preset and on one movie, new destinations, and imported exchange files, which are checked
// and shown in full before anything is stored. Every road that is cancelled or refused must leave the
// store exactly as it was.
#include "app/AppDelegate.h"
#include "app/UserInterface.h"
#include "model/CatalogueSeeder.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/ExchangeFormat.h"
#include "model/ExportComponent.h"
#include "model/MediaItem.h"
#include "model/MovieExportComponentList.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExportComponent.h"
#include "platform/plist/Plist.h"
#include "SeededController.h"
#include "StoredValues.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Answers every question as the test sets it up, and records what was asked.
class ScriptedInterface : public UserInterface {
public:
    // The new-preset sheet: the return code, the component chosen by name (or an index of its own) and
    // the name typed.
    int presetSheetCode = 0;
    // Name of the component to choose; its position among the offered names becomes the index
    // answered.
    QString presetSheetComponent;
    // When set, this index is answered instead, even one past the end of the list.
    std::optional<int> presetSheetIndex;
    QString presetSheetName;
    // The names the last sheet offered, in order.
    QStringList offeredComponents;
    // How many times the new-preset sheet was shown.
    int presetSheets = 0;
    // The new-destination sheet.
    int destinationSheetCode = 0;
    QString destinationSheetName;
    // The settings editor: its answer (nothing: cancelled), given at once unless held back.
    std::optional<QVariantMap> editorAnswer;
    // When true, the editor's completion is kept in heldEditor for the test to call later, as if
    // the user were still editing.
    bool holdEditor = false;
    std::function<void(std::optional<QVariantMap>)> heldEditor;
    // Every request the editor received, in order.
    QList<ExportSettingsRequest> editorRequests;
    // The import confirmation.
    bool confirmAnswer = false;
    // Every import confirmation shown, in order.
    QList<ImportConfirmation> confirmations;
    // The open panel.
    QStringList openAnswer;
    QString openFolder;
    QStringList openExtensions;
    // What the user was shown.
    QList<QPair<QString, QString>> alerts;
    // Presets and destinations the controller asked to select, in order.
    QList<store::ManagedObject*> selected;
    // Main-window sheet calls, each written as its kind plus the item's infile or the subtitle's
    // language, so their order can be compared in one list.
    QStringList calls;

    void runNewPresetSheet(const QStringList& names, std::function<void(int, int, const QString&)> done) override
    {
        ++presetSheets;
        offeredComponents = names;
        // indexOf gives -1 for a name that was not offered.
        done(presetSheetCode, presetSheetIndex ? *presetSheetIndex : int(names.indexOf(presetSheetComponent)),
             presetSheetName);
    }
    void runAddDestinationSheet(std::function<void(int, const QString&)> done) override
    {
        // The code is answered as set: 0 has the controller cancel, 1 has it go on.
        done(destinationSheetCode, destinationSheetName);
    }
    void editExportSettings(const ExportSettingsRequest& request,
                            std::function<void(std::optional<QVariantMap>)> done) override
    {
        editorRequests << request;
        // A held completion replaces any earlier one still held.
        if (holdEditor)
            heldEditor = std::move(done);
        else
            done(editorAnswer);
    }
    void confirmImport(const ImportConfirmation& confirmation, std::function<void(bool)> done) override
    {
        confirmations << confirmation;
        done(confirmAnswer);
    }
    // Answered at once: the list of chosen paths, empty when the panel is cancelled.
    QStringList chooseOpenFiles(const QString& folder, const QStringList& extensions) override
    {
        openFolder = folder;
        openExtensions = extensions;
        return openAnswer;
    }
    void showAlert(const QString& message, const QString& informative) override { alerts.append({message, informative}); }
    void selectPreset(Preset* p) override { selected << p; }
    void selectDestination(Destination* d) override { selected << d; }
    void selectOnlyMediaItem(MediaItem* item) override { calls << "select:" + item->infile(); }
    void manageMetadata(MediaItem* item) override { calls << "metadata:" + item->infile(); }
    void manageSubtitles(SubtitleObject* s) override { calls << "subtitles:" + s->languageTwoCharCode(); }
};

// Every stored value of the rows the user can change, by row: equal snapshots mean nothing was inserted,
// deleted or changed.
using Snapshot = QMap<QString, QVariantMap>;

// While it lives, "Sound to AIFF" stands for a component without a settings editor; the movie layer's
// registry comes back at its end.
struct AiffHasNoEditor {
    AiffHasNoEditor()
    {
        // The registry is asked with a component's codes, flags and a mask of wanted capabilities.
        // Only the question of whether AIFF export has a user interface is answered no; every
        // other question goes to hasMovieExportComponent.
        ExportComponent::setComponentRegistry([](qint32 type, qint32 subtype, qint32 manufacturer, quint32 flags,
                                                 quint32 mask) {
            if (quint32(subtype) == osType("AIFF") && (mask & kHasMovieExportUserInterface))
                return false;
            return hasMovieExportComponent(quint32(type), quint32(subtype), quint32(manufacturer), flags, mask);
        });
    }
    ~AiffHasNoEditor() { ExportComponent::setComponentRegistry(nullptr); }
    // Copies are deleted, so the registry is reset exactly once, when the one guard ends.
    AiffHasNoEditor(const AiffHasNoEditor&) = delete;
    AiffHasNoEditor& operator=(const AiffHasNoEditor&) = delete;
};

// Matches how component codes are stored on presets: the unsigned four-character code is
// reinterpreted as a signed 32-bit number and then widened, so a code with its top bit set comes
// out negative.
QVariant signedCode(OSType code)
{
    return qint64(qint32(code));
}

// Each test drives the base fixture's d with ui installed as its user interface, and compares
// stored rows before and after each road.
class PresetEditingTest : public test::SeededController {
protected:
    ScriptedInterface ui;

    void setUpSeeded() override
    {
        // The catalogue's "custom" preset group must exist, since new and imported presets hang
        // under it.
        ASSERT_NE(custom(), nullptr);
        d->setUserInterface(&ui);
        // Saving here means the snapshots and hasChanges checks start from a store with nothing
        // pending.
        save();
    }

    void save() { ASSERT_TRUE(d->storeStack().save()); }
    // Null when no preset row has the identifier "custom", or when the row found is no Preset;
    // NewPresetRoadsThatMakeNothing renames the group to get exactly that.
    Preset* custom() { return dynamic_cast<Preset*>(d->storeStack().fetchPresetWithIdentifier(QStringLiteral("custom"))); }
    Destination* customDestination()
    {
        return dynamic_cast<Destination*>(d->storeStack().fetchDestinationWithIdentifier(QStringLiteral("custom")));
    }
    // Looks a component row up by its display name. A missing one is a non-fatal failure that
    // returns null, so callers ASSERT_NE.
    ExportComponent* component(const QString& name)
    {
        for (ExportComponent* c : ExportComponent::fetchAllObjectsInContext(context()))
            if (c->name() == name)
                return c;
        ADD_FAILURE() << "no component " << qPrintable(name);
        return nullptr;
    }
    // A user preset under "custom" for the component with these codes, saved.
    Preset* userPreset(const QString& name, OSType subtype, OSType manufacturer, const QByteArray& settings,
                       bool builtin = false)
    {
        // Component codes go in through signedCode, the same form the tests compare them in.
        auto* p = context()->insertNewObject<Preset>(QStringLiteral("Preset"));
        p->setName(name);
        p->setBuiltin(builtin);
        p->setParent(custom());
        p->setValueForKey(signedCode(subtype), QStringLiteral("exportComponentSubtype"));
        p->setValueForKey(signedCode(manufacturer), QStringLiteral("exportComponentManufacturer"));
        p->setValueForKey(settings, QStringLiteral("settingsData"));
        // Saved at once, so the row belongs to every later snapshot's baseline.
        save();
        return p;
    }
    Preset* ffmpegPreset(const QString& name)
    {
        auto* p = context()->insertNewObject<Preset>(QStringLiteral("Preset"));
        p->setName(name);
        p->setParent(custom());
        // No component codes are set, which is what the tests treat as an ffmpeg preset.
        p->setFfmpegArguments(QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}"));
        save();
        return p;
    }
    MediaItem* item(const QString& infile, Preset* preset, const QByteArray& settings)
    {
        auto* i = context()->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
        i->setInfile(infile);
        i->setPresetWithoutCheckingForAltKey(preset);
        // Empty settings are stored as null, the state of a movie without settings of its own.
        i->setValueForKey(settings.isEmpty() ? QVariant() : QVariant(settings), QStringLiteral("settingsData"));
        save();
        return i;
    }

    // Collects every row of the four entities, keyed by URI, with its attributes and to-one
    // relationships.
    Snapshot snapshot()
    {
        Snapshot out;
        for (const char* entity : {"Preset", "Destination", "MediaItem", "ExportComponent"}) {
            auto rows = context()->executeFetchRequest(store::FetchRequest(QLatin1String(entity)));
            EXPECT_TRUE(rows.ok());
            for (store::ManagedObject* o : rows.value())
                out.insert(o->uriRepresentation().toString(), test::storedValues(o, test::Relationships::ToOne));
        }
        return out;
    }
    // Nothing pending, no report on its way, and every row as it was.
    void expectUntouched(const Snapshot& before, const char* road)
    {
        SCOPED_TRACE(road);
        // Pending work is checked on its own as well as the rows' values, and an empty selection
        // list means nothing new was shown to the user.
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_TRUE(context()->insertedObjects().isEmpty());
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(ui.selected.isEmpty());
    }
    // One alert with that message, or none for null; clears them for the next road.
    void expectAlert(const char* message, const char* road)
    {
        SCOPED_TRACE(road);
        QStringList shown;
        for (const auto& alert : ui.alerts)
            shown << alert.first;
        // Only messages are compared, not informative texts, and their count must match as well.
        EXPECT_EQ(shown, message ? QStringList{QLatin1String(message)} : QStringList());
        ui.alerts.clear();
    }
    QList<Preset*> userPresets()
    {
        QList<Preset*> out;
        // Built-in rows are skipped, so the count covers only presets the user made.
        for (Preset* p : Preset::fetchAllObjectsInContext(context()))
            if (!p->isBuiltin())
                out << p;
        return out;
    }
    static QVariantMap settingsOf(const QByteArray& data)
    {
        Result<QVariantMap> s = ExportSettings::fromData(data);
        // Data that cannot be read is reported as a failure and reads as an empty map.
        EXPECT_TRUE(s.ok()) << qPrintable(s.ok() ? QString() : s.error().message);
        return s.ok() ? s.value() : QVariantMap();
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        // Files go under the base fixture's root folder.
        const QString path = root.filePath(name);
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }
};

// A well-formed editor answer (codec, width and height), reused as the confirmed answer in several
// tests.
const QVariantMap kSmallMovie = {{ExportSettings::kVideoCodec, QStringLiteral("libx264")},
                                 {ExportSettings::kWidth, 640},
                                 {ExportSettings::kHeight, 360}};

// ---------------------------------------------------------------------------------------------------
// New presets

TEST_F(PresetEditingTest, TheSheetOffersEveryComponentByNameAndItsChoiceIsTheOneMade)
{
    // The sheet lists FFMPEG and every thread-safe file export component, sorted without regard to
    // case.
    QStringList expected{QStringLiteral("FFMPEG")};
    for (const MovieExportComponentInfo& c : threadSafeFileExportComponents())
        expected << c.name;
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList listed;
    for (const ExportComponent* c : d->exportComponents())
        listed << c->name();
    EXPECT_EQ(listed, expected);

    // The index the sheet answers names the component in the order it was offered.
    ui.presetSheetCode = 1;
    ui.presetSheetComponent = QStringLiteral("Sound to Wave");
    ui.presetSheetName = QStringLiteral("Voice");
    ui.editorAnswer = QVariantMap();
    d->addPreset();
    EXPECT_EQ(ui.offeredComponents, expected);
    ASSERT_EQ(ui.editorRequests.size(), 1);
    EXPECT_EQ(ui.editorRequests.first().componentName, QStringLiteral("Sound to Wave"));
    ASSERT_EQ(ui.selected.size(), 1);
    auto* made = dynamic_cast<Preset*>(ui.selected.first());
    ASSERT_NE(made, nullptr);
    // The chosen index becomes the component's codes on the new preset, in signed form.
    EXPECT_EQ(made->exportComponentSubtype(), signedCode(osType("WAVE")));
    EXPECT_EQ(made->exportComponentManufacturer(), signedCode(osType("soun")));
}

// Each road that makes a preset: what it is called, where it hangs, its icon, component and settings.
TEST_F(PresetEditingTest, NewPresetRoadsThatMakeOne)
{
    // Kept for the whole test, so "Sound to AIFF" has no editor in the last case.
    const AiffHasNoEditor aiffHasNoEditor;
    // The typed name is trimmed of spaces and tabs, and an empty result becomes "Untitled". FFMPEG
    // makes a preset without settings data, MPEG-4 opens the editor and stores its answer, and a
    // component without an editor gets an empty settings map.
    const struct {
        const char* component;
        const char* typed;
        std::optional<QVariantMap> editor;
        const char* name;
        bool opensEditor;
        std::optional<QVariantMap> settings; // nothing: no settings data at all (ffmpeg)
    } cases[] = {
        {"FFMPEG", "  Web clip  ", std::nullopt, "Web clip", false, std::nullopt},
        {"FFMPEG", "", std::nullopt, "Untitled", false, std::nullopt},
        {"MPEG-4", "Small", kSmallMovie, "Small", true, kSmallMovie},
        {"MPEG-4", " \t ", QVariantMap(), "Untitled", true, QVariantMap()},
        {"Sound to AIFF", "Plain", std::nullopt, "Plain", false, QVariantMap()},
    };
    // Every new preset gets this icon from the folder named by TAVLORA_RESOURCES. An unset
    // variable or a missing file leaves the bytes empty, and the assert below then stops the test.
    const QByteArray icon = [] {
        QFile f(QString::fromLocal8Bit(qgetenv("TAVLORA_RESOURCES")) + QStringLiteral("/equalizer_32.png"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(icon.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " / " + c.typed);
        ui.selected.clear();
        ui.editorRequests.clear();
        ui.editorAnswer = c.editor;
        ExportComponent* component = this->component(QLatin1String(c.component));
        ASSERT_NE(component, nullptr);
        const int before = int(userPresets().size());
        // createPreset skips the sheet and starts from the given component and typed name.
        d->createPreset(component, QLatin1String(c.typed));

        EXPECT_EQ(int(userPresets().size()), before + 1);
        ASSERT_EQ(ui.selected.size(), 1) << "the new preset is selected";
        auto* p = dynamic_cast<Preset*>(ui.selected.first());
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->isInserted());
        EXPECT_EQ(p->name(), QLatin1String(c.name));
        EXPECT_EQ(p->parent(), custom());
        EXPECT_FALSE(p->isBuiltin());
        EXPECT_EQ(p->iconData(), icon);
        EXPECT_FALSE(QImage::fromData(p->iconData(), "PNG").isNull());
        if (c.opensEditor) {
            ASSERT_EQ(ui.editorRequests.size(), 1);
            const auto& r = ui.editorRequests.first();
            EXPECT_EQ(r.title, QLatin1String(c.name));
            EXPECT_EQ(r.componentName, QLatin1String(c.component));
            EXPECT_TRUE(r.settings.isEmpty()) << "a new preset starts from the component's defaults";
            // Only the MPEG-4 cases open the editor, so the defaults are compared with that
            // component's.
            EXPECT_EQ(r.componentDefaults, ExportComponents::componentWith(osType("mpg4"), osType("appl"))->defaultSettings);
            EXPECT_TRUE(r.moviePath.isEmpty());
        } else {
            EXPECT_TRUE(ui.editorRequests.isEmpty());
        }
        if (c.settings) {
            EXPECT_EQ(settingsOf(p->settingsData()), *c.settings);
            EXPECT_EQ(p->exportComponentSubtype(), component->subtype());
            EXPECT_EQ(p->exportComponentManufacturer(), component->manufacturer());
            EXPECT_FALSE(p->isFFMPEGPreset());
        } else {
            EXPECT_TRUE(p->isNilValue(QStringLiteral("settingsData")));
            EXPECT_TRUE(p->isFFMPEGPreset()) << "no component codes";
        }
        EXPECT_TRUE(ui.alerts.isEmpty());
        // Rolling back drops the unsaved preset, so each case starts from the saved store.
        context()->rollback();
    }
}

TEST_F(PresetEditingTest, NewPresetRoadsThatMakeNothing)
{
    // Each road must leave the store as it was and show only the listed alert. Cancelling the
    // sheet or the editor is silent, bad settings and a missing component are refused with an
    // alert, and without the "custom" group nothing is made at all.
    const struct {
        const char* road;
        int sheetCode;
        const char* component; // null: an index past the list
        std::optional<QVariantMap> editor;
        bool noCustomGroup;
        const char* alert; // null: none
    } cases[] = {
        {"sheet cancelled (ffmpeg)", 0, "FFMPEG", std::nullopt, false, nullptr},
        {"sheet cancelled (component)", 0, "MPEG-4", kSmallMovie, false, nullptr},
        {"editor cancelled", 1, "MPEG-4", std::nullopt, false, nullptr},
        {"editor answers bad settings", 1, "MPEG-4", QVariantMap{{ExportSettings::kWidth, -5}}, false,
         "The export settings could not be used"},
        {"no such component", 1, nullptr, kSmallMovie, false, "Could not open Export Component"},
        {"no custom group (ffmpeg)", 1, "FFMPEG", std::nullopt, true, "The preset could not be made"},
        {"no custom group (component)", 1, "MPEG-4", kSmallMovie, true, "The preset could not be made"},
    };
    for (const auto& c : cases) {
        // Renaming the group's identifier hides it from custom(). The rename is saved and never
        // undone, so the two such cases come last, and the second finds no group and renames
        // nothing.
        if (c.noCustomGroup && custom()) {
            custom()->setIdentifier(QStringLiteral("elsewhere"));
            save();
        }
        const Snapshot before = snapshot();
        ui.editorRequests.clear();
        ui.presetSheetCode = c.sheetCode;
        ui.presetSheetComponent = c.component ? QLatin1String(c.component) : QString();
        // Without a component name, the sheet answers index 1000, past every offered entry.
        ui.presetSheetIndex = c.component ? std::nullopt : std::optional<int>(1000);
        ui.presetSheetName = QStringLiteral("Never");
        ui.editorAnswer = c.editor;
        d->addPreset();
        expectUntouched(before, c.road);
        expectAlert(c.alert, c.road);
        if (c.noCustomGroup) {
            EXPECT_TRUE(ui.editorRequests.isEmpty()) << "no settings are asked for a preset that cannot be made";
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Editing a preset's settings

TEST_F(PresetEditingTest, EditingAPresetStoresOnlyWhatTheEditorConfirms)
{
    // The stored settings hold only a video quality, so the editor's starting point can be told
    // apart from kSmallMovie.
    const QByteArray stored = ExportSettings::toData({{ExportSettings::kVideoQuality, 40}});
    Preset* preset = userPreset(QStringLiteral("Mine"), osType("mpg4"), osType("appl"), stored);
    const QUrl uri = preset->uriRepresentation();

    const struct {
        const char* road;
        std::optional<QVariantMap> editor;
        bool stores;
        const char* alert;
    } cases[] = {
        {"cancelled", std::nullopt, false, nullptr},
        {"bad settings", QVariantMap{{ExportSettings::kChannels, 99}}, false, "The export settings could not be used"},
        {"confirmed", kSmallMovie, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        ui.editorRequests.clear();
        ui.editorAnswer = c.editor;
        const Snapshot before = snapshot();
        QList<QVariantMap> reports;
        // Every objects-did-change report from this context is recorded while the case runs.
        auto token = NotificationCenter::defaultCenter().addObserver(
            store::kContextObjectsDidChangeNotification, context(), [&](const Notification& n) { reports << n.userInfo; });
        d->editPreset(preset);
        // Flushes pending change reports, so the count below is final.
        context()->processPendingChanges();

        ASSERT_EQ(ui.editorRequests.size(), 1);
        EXPECT_EQ(ui.editorRequests.first().title, QStringLiteral("Mine"));
        EXPECT_EQ(ui.editorRequests.first().componentName, QStringLiteral("MPEG-4"));
        EXPECT_EQ(ui.editorRequests.first().settings, settingsOf(stored)) << "the editor starts from the stored settings";
        EXPECT_FALSE(ui.editorRequests.first().componentDefaults.isEmpty());
        if (c.stores) {
            EXPECT_EQ(settingsOf(preset->settingsData()), kSmallMovie);
            ASSERT_EQ(reports.size(), 1) << "the preset's change is reported, so its summary is drawn again";
            // The report names the preset among the changed objects and lists settingsData among
            // its updated keys, filed under the preset's URI.
            EXPECT_TRUE(store::changedObjectIDs(reports.first()).contains(preset->objectID()));
            EXPECT_TRUE(reports.first()
                            .value(store::kUpdatedKeysKey)
                            .toMap()
                            .value(uri.toString())
                            .toStringList()
                            .contains(QStringLiteral("settingsData")));
        } else {
            expectUntouched(before, c.road);
            EXPECT_TRUE(reports.isEmpty());
            EXPECT_EQ(preset->settingsData(), stored);
        }
        expectAlert(c.alert, c.road);
    }
}

TEST_F(PresetEditingTest, PresetsWhoseSettingsAreNotEditedHere)
{
    const AiffHasNoEditor aiffHasNoEditor;
    const QByteArray settings = ExportSettings::toData(kSmallMovie);
    Preset* ffmpeg = ffmpegPreset(QStringLiteral("Script"));
    Preset* builtin = userPreset(QStringLiteral("Shipped"), osType("mpg4"), osType("appl"), settings, true);
    // Codes of no known component, so the preset's component cannot be found.
    Preset* orphan = userPreset(QStringLiteral("Orphan"), osType("XXXX"), osType("nope"), settings);
    Preset* noEditor = userPreset(QStringLiteral("Plain"), osType("AIFF"), osType("soun"), settings);
    // An answer is ready, so any request that did reach the editor would change its row.
    ui.editorAnswer = QVariantMap{{ExportSettings::kWidth, 320}};

    const struct {
        const char* road;
        Preset* preset;
        const char* alert;
    } unchangedCases[] = {
        {"an ffmpeg preset has its argument list instead", ffmpeg, nullptr},
        {"a built-in preset would be rewritten at the next launch", builtin, "Built-in presets cannot be changed"},
        {"a preset whose component is gone", orphan, "Could not open Export Component"},
    };
    for (const auto& c : unchangedCases) {
        const Snapshot before = snapshot();
        d->editPreset(c.preset);
        expectUntouched(before, c.road);
        EXPECT_TRUE(ui.editorRequests.isEmpty()) << c.road;
        expectAlert(c.alert, c.road);
    }

    // A component without an editor has no settings to keep.
    d->editPreset(noEditor);
    EXPECT_TRUE(ui.editorRequests.isEmpty());
    EXPECT_TRUE(noEditor->settingsData().isEmpty());
    EXPECT_EQ(noEditor->exportComponentSubtype(), signedCode(osType("AIFF")));
}

TEST_F(PresetEditingTest, UnreadableStoredSettingsStartTheEditorEmptyAndStayUntilConfirmed)
{
    const QByteArray garbage("not settings at all");
    Preset* preset = userPreset(QStringLiteral("Damaged"), osType("mpg4"), osType("appl"), garbage);
    const Snapshot before = snapshot();
    d->editPreset(preset); // cancelled
    ASSERT_EQ(ui.editorRequests.size(), 1);
    // Data that cannot be read starts the editor from an empty map instead of failing.
    EXPECT_TRUE(ui.editorRequests.first().settings.isEmpty());
    expectUntouched(before, "cancelled on unreadable settings");
    // The unreadable bytes stay as they were until an answer is confirmed.
    EXPECT_EQ(preset->settingsData(), garbage);

    ui.editorAnswer = kSmallMovie;
    d->editPreset(preset);
    EXPECT_EQ(settingsOf(preset->settingsData()), kSmallMovie);
}

// One bad value (here an imported text where a number belongs) must not cost the others: the editor is
// given every stored key, repairs the bad one, and OK writes back the good ones with it.
TEST_F(PresetEditingTest, OneBadStoredValueStillStartsTheEditorFromTheGoodOnes)
{
    QVariantMap stored = kSmallMovie;
    stored.insert(ExportSettings::kVideoQuality, QStringLiteral("high"));
    Preset* preset = userPreset(QStringLiteral("Imported"), osType("mpg4"), osType("appl"), ExportSettings::toData(stored));
    ASSERT_FALSE(ExportSettings::fromData(preset->settingsData()).ok()) << "the fixture must hold a bad value";

    ui.holdEditor = true;
    d->editPreset(preset);
    ASSERT_EQ(ui.editorRequests.size(), 1);
    const QVariantMap shown = ui.editorRequests.first().settings;
    EXPECT_EQ(shown, stored) << "the editor gets every stored key, the bad one included, to repair it";

    // The editor drops the value it cannot use and confirms the rest.
    QVariantMap repaired = shown;
    repaired.remove(ExportSettings::kVideoQuality);
    ASSERT_TRUE(ui.heldEditor);
    // std::exchange clears heldEditor before the call, so the completion runs once and nothing is
    // left held.
    std::exchange(ui.heldEditor, nullptr)(repaired);
    // After the repair, only the three good keys remain, and no alert is shown.
    EXPECT_EQ(settingsOf(preset->settingsData()), kSmallMovie);
    expectAlert(nullptr, "repaired settings are accepted");
}

TEST_F(PresetEditingTest, AnEditorAnsweringAfterItsRowWentAwayStoresNothing)
{
    ui.holdEditor = true;
    Preset* preset = userPreset(QStringLiteral("Short-lived"), osType("mpg4"), osType("appl"), {});
    d->editPreset(preset);
    ASSERT_TRUE(ui.heldEditor);
    // The row is deleted and saved while the editor still holds its completion.
    context()->deleteObject(preset);
    save();
    Snapshot before = snapshot();
    // The late answer finds its row gone and writes nothing, so the saved store is unchanged.
    std::exchange(ui.heldEditor, nullptr)(kSmallMovie);
    expectUntouched(before, "preset gone");

    MediaItem* movie = item(QStringLiteral("/movies/a.mov"),
                            userPreset(QStringLiteral("Kept"), osType("mpg4"), osType("appl"), {}), {});
    // editSetting holds a movie's editor the same way.
    d->editSetting(movie);
    ASSERT_TRUE(ui.heldEditor);
    context()->deleteObject(movie);
    save();
    before = snapshot();
    std::exchange(ui.heldEditor, nullptr)(kSmallMovie);
    expectUntouched(before, "movie gone");
}

// ---------------------------------------------------------------------------------------------------
// A movie's own settings

TEST_F(PresetEditingTest, AMovieIsEditedOnItsOwnSettingsOrItsPresets)
{
    const QVariantMap presetSettings{{ExportSettings::kVideoQuality, 70}};
    const QVariantMap ownSettings{{ExportSettings::kVideoQuality, 20}, {ExportSettings::kFastStart, true}};
    // "M4V " keeps its trailing space as the fourth character of the code.
    Preset* preset = userPreset(QStringLiteral("Shared"), osType("M4V "), osType("appl"),
                                ExportSettings::toData(presetSettings));
    MediaItem* inherits = item(QStringLiteral("/movies/holiday.mov"), preset, {});
    MediaItem* own = item(QStringLiteral("/movies/talk.mp4"), preset, ExportSettings::toData(ownSettings));
    const QByteArray presetBytes = preset->settingsData();

    const struct {
        MediaItem* item;
        QVariantMap shown;
        const char* title;
    } cases[] = {{inherits, presetSettings, "holiday.mov"}, {own, ownSettings, "talk.mp4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Cancelled first: nothing changes.
        ui.editorRequests.clear();
        ui.editorAnswer.reset();
        const Snapshot before = snapshot();
        d->editSetting(c.item);
        expectUntouched(before, "cancelled");
        ASSERT_EQ(ui.editorRequests.size(), 1);
        const auto& r = ui.editorRequests.first();
        EXPECT_EQ(r.settings, c.shown);
        EXPECT_EQ(r.title, QLatin1String(c.title));
        EXPECT_EQ(r.moviePath, c.item->infile());
        EXPECT_EQ(r.componentName, QStringLiteral("Apple Device (H.264, M4V)"));
        EXPECT_EQ(r.componentDefaults, ExportComponents::componentWith(osType("M4V "), osType("appl"))->defaultSettings);

        // Confirmed: the movie's own settings, never its preset's.
        ui.editorAnswer = kSmallMovie;
        d->editSetting(c.item);
        EXPECT_EQ(settingsOf(c.item->dataValue(QStringLiteral("settingsData"))), kSmallMovie);
        EXPECT_EQ(preset->settingsData(), presetBytes);
        // Saved, so the next case's snapshot starts from the stored answer.
        save();
    }

    // An ffmpeg preset has no settings for the editor.
    MediaItem* scripted = item(QStringLiteral("/movies/c.mov"), ffmpegPreset(QStringLiteral("Script")), {});
    ui.editorRequests.clear();
    const Snapshot before = snapshot();
    d->editSetting(scripted);
    expectUntouched(before, "ffmpeg preset");
    EXPECT_TRUE(ui.editorRequests.isEmpty());
    ASSERT_FALSE(ui.alerts.isEmpty());
    // An ffmpeg preset gets the same alert as a missing component.
    EXPECT_EQ(ui.alerts.last().first, QStringLiteral("Could not open Export Component"));
}

// A movie holds a copy of its preset's settings from when the preset was chosen, and its export takes the
// movie's own: a changed preset reaches the movies that still hold its old settings, not the ones whose
// settings were edited for them alone.
TEST_F(PresetEditingTest, AChangedPresetReachesTheMoviesThatFollowIt)
{
    const QByteArray old = ExportSettings::toData({{ExportSettings::kVideoQuality, 70}});
    // This local hides the fixture's custom() inside this test body; userPreset still reaches the
    // member function.
    const QByteArray custom = ExportSettings::toData({{ExportSettings::kVideoQuality, 20}});
    Preset* preset = userPreset(QStringLiteral("Shared"), osType("mpg4"), osType("appl"), old);
    // copied holds the same bytes as the preset, none has no settings, and own has different ones.
    MediaItem* copied = item(QStringLiteral("/movies/a.mov"), preset, old);
    MediaItem* none = item(QStringLiteral("/movies/b.mov"), preset, {});
    MediaItem* own = item(QStringLiteral("/movies/c.mov"), preset, custom);
    ui.editorAnswer = kSmallMovie;
    d->editPreset(preset);
    const QByteArray now = preset->settingsData();
    ASSERT_EQ(settingsOf(now), kSmallMovie);
    // Only the movie whose settings equal the preset's old bytes takes the new ones.
    EXPECT_EQ(copied->dataValue(QStringLiteral("settingsData")), now);
    EXPECT_TRUE(none->dataValue(QStringLiteral("settingsData")).isEmpty()) << "it takes the preset's at export";
    EXPECT_EQ(own->dataValue(QStringLiteral("settingsData")), custom);
}

// ---------------------------------------------------------------------------------------------------
// Destinations

TEST_F(PresetEditingTest, ANewDestinationIsAFolderDestinationUnderCustom)
{
    // Code 0 cancels the sheet.
    ui.destinationSheetCode = 0;
    ui.destinationSheetName = QStringLiteral("Never");
    Snapshot before = snapshot();
    d->addDestination();
    expectUntouched(before, "sheet cancelled");

    ui.destinationSheetCode = 1;
    ui.destinationSheetName = QStringLiteral("  Server share ");
    d->addDestination();
    ASSERT_EQ(ui.selected.size(), 1);
    auto* made = dynamic_cast<Destination*>(ui.selected.first());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isInserted());
    // The typed name is trimmed.
    EXPECT_EQ(made->name(), QStringLiteral("Server share"));
    EXPECT_EQ(made->parent(), customDestination());
    EXPECT_FALSE(made->isBuiltin());
    ASSERT_NE(made->connectionType(), nullptr);
    // A new destination uses the "File" connection type and hangs under the "custom" destination
    // group.
    EXPECT_EQ(made->connectionType()->name(), QStringLiteral("File"));
    EXPECT_TRUE(made->isFileDestination());
    // rollback drops the unsaved destination, and the selection is cleared for the check below.
    context()->rollback();
    ui.selected.clear();

    // Without the catalogue's "custom" group nothing is made.
    customDestination()->setIdentifier(QStringLiteral("elsewhere"));
    save();
    before = snapshot();
    EXPECT_EQ(d->addDestinationNamed(QStringLiteral("Orphan")), nullptr);
    expectUntouched(before, "no custom group");
}

// ---------------------------------------------------------------------------------------------------
// Imported exchange files

TEST_F(PresetEditingTest, AnImportedFfmpegPresetIsShownWithEveryArgumentBeforeItIsStored)
{
    QStringList words{QStringLiteral("-i"), QStringLiteral("{INFILE}"), QStringLiteral("-vcodec"), QStringLiteral("libx264")};
    // 150 pairs of bit-rate words push the line past 1500 characters, long enough that any
    // shortening of the summary would show.
    for (int n = 0; n < 150; ++n)
        words << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(1000 + n);
    words << QStringLiteral("-f") << QStringLiteral("mp4") << QStringLiteral("{OUTFILE}");
    const QString arguments = words.join(QLatin1Char(' '));
    ASSERT_GT(arguments.size(), 1500);
    const QVariantMap dictionary{{QStringLiteral("name"), QStringLiteral("Long line")},
                                 {QStringLiteral("desc"), QStringLiteral("Many bit rates")},
                                 {QStringLiteral("ffmpegArguments"), arguments}};
    const QString file = root.filePath(QStringLiteral("long.xml"));
    ASSERT_TRUE(exchange::writeExchangeFile(file, dictionary, nullptr));
    ui.openAnswer = {file};

    // Refused: shown in full, nothing stored.
    const Snapshot before = snapshot();
    // confirmAnswer is still false here, so the user refuses.
    d->importPreset();
    // The open panel starts on the Desktop under home and offers only .xml files.
    EXPECT_EQ(ui.openFolder, QDir(home.path()).filePath(QStringLiteral("Desktop")));
    EXPECT_EQ(ui.openExtensions, QStringList{QStringLiteral("xml")});
    ASSERT_EQ(ui.confirmations.size(), 1);
    const auto& shown = ui.confirmations.first();
    EXPECT_TRUE(shown.isPreset);
    EXPECT_EQ(shown.name, QStringLiteral("Long line"));
    EXPECT_TRUE(shown.summary.contains(arguments)) << "the whole argument list, never shortened";
    EXPECT_TRUE(shown.summary.contains(QStringLiteral("Many bit rates")));
    expectUntouched(before, "refused");

    // Accepted: a user preset under "custom", selected.
    ui.confirmAnswer = true;
    d->importPreset();
    ASSERT_EQ(ui.selected.size(), 1);
    auto* made = dynamic_cast<Preset*>(ui.selected.first());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isInserted());
    EXPECT_EQ(made->name(), QStringLiteral("Long line"));
    EXPECT_EQ(made->ffmpegArguments(), arguments);
    EXPECT_EQ(made->parent(), custom());
    EXPECT_FALSE(made->isBuiltin());
    EXPECT_TRUE(ui.alerts.isEmpty());
}

TEST_F(PresetEditingTest, ImportConfirmationsTellWhatTheRowWouldDo)
{
    const QVariantMap component{{QStringLiteral("name"), QStringLiteral("Clip")},
                                {QStringLiteral("exportComponentSubtype"), QStringLiteral("mpg4")},
                                {QStringLiteral("exportComponentManufacturer"), QStringLiteral("appl")},
                                {QStringLiteral("settingsData"), ExportSettings::toData(kSmallMovie)},
                                {QStringLiteral("moreInfoUrl"), QStringLiteral("https://example.org/clip")}};
    const QVariantMap unknown{{QStringLiteral("name"), QStringLiteral("Odd")},
                              {QStringLiteral("exportComponentSubtype"), QStringLiteral("zzzz")},
                              {QStringLiteral("exportComponentManufacturer"), QStringLiteral("none")}};
    const QVariantMap server{{QStringLiteral("name"), QStringLiteral("Uploads")},
                             {QStringLiteral("connectionTypeName"), QStringLiteral("SFTP")},
                             {QStringLiteral("host"), QStringLiteral("media.example.org")},
                             {QStringLiteral("initialDirectory"), QStringLiteral("/srv/movies")}};
    const struct {
        exchange::Kind kind;
        QVariantMap dictionary;
        QStringList shown;
    } cases[] = {
        {exchange::Kind::Preset, component,
         {"Clip", "MPEG-4", "'mpg4'", "'appl'", "videoCodec: libx264", "width: 640", "height: 360",
          "https://example.org/clip"}},
        {exchange::Kind::Preset, unknown, {"Odd", "'zzzz'", "not available on this computer"}},
        {exchange::Kind::Destination, server, {"Uploads", "SFTP", "media.example.org", "/srv/movies"}},
    };
    // Every confirmation is accepted, so each case must end with its row inserted and selected.
    ui.confirmAnswer = true;
    for (const auto& c : cases) {
        const QString name = c.dictionary.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        ui.confirmations.clear();
        ui.selected.clear();
        d->importExchangeDictionary(c.kind, c.dictionary);
        ASSERT_EQ(ui.confirmations.size(), 1);
        EXPECT_EQ(ui.confirmations.first().isPreset, c.kind == exchange::Kind::Preset);
        for (const QString& part : c.shown)
            EXPECT_TRUE(ui.confirmations.first().summary.contains(part))
                << qPrintable(part) << " missing from:\n" << qPrintable(ui.confirmations.first().summary);
        ASSERT_EQ(ui.selected.size(), 1);
        EXPECT_EQ(ui.selected.first()->stringValue(QStringLiteral("name")), name);
        EXPECT_TRUE(ui.selected.first()->isInserted());
    }
    // After the loop, the selection holds the last case's row, the destination.
    auto* uploads = dynamic_cast<Destination*>(ui.selected.first());
    ASSERT_NE(uploads, nullptr);
    EXPECT_EQ(uploads->parent(), customDestination());
    EXPECT_EQ(uploads->host(), QStringLiteral("media.example.org"));
}

TEST_F(PresetEditingTest, ImportsRefusedBeforeAnyoneIsAsked)
{
    const QString notAList = writeFile(QStringLiteral("notes.xml"), "these are just notes, not a property list");
    // A valid property list whose root is an array, not a dictionary.
    const QString arrayRoot = writeFile(QStringLiteral("array.xml"), plist::write(QVariantList{1, 2}));
    // Each road is refused with one alert naming the bad part: the file name when the file cannot
    // be read as a dictionary, otherwise the offending key or value. Covered are ffmpeg arguments
    // naming a file besides the output placeholder, settings the exporter rejects, a relative
    // start folder and an unknown connection type.
    const struct {
        const char* road;
        exchange::Kind kind;
        QVariantMap dictionary;  // used when no file is given
        QString file;
        const char* alertMentions;
    } cases[] = {
        {"a file that is no property list", exchange::Kind::Preset, {}, notAList, "notes.xml"},
        {"a file whose root is no dictionary", exchange::Kind::Destination, {}, arrayRoot, "array.xml"},
        {"an unknown key", exchange::Kind::Preset,
         {{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("shellHook"), QStringLiteral("rm")}}, {},
         "shellHook"},
        {"ffmpeg arguments that write another file", exchange::Kind::Preset,
         {{QStringLiteral("name"), QStringLiteral("x")},
          {QStringLiteral("ffmpegArguments"), QStringLiteral("-i {INFILE} {OUTFILE} /home/user/.profile")}},
         {}, "ffmpeg"},
        {"settings the exporter cannot read", exchange::Kind::Preset,
         {{QStringLiteral("name"), QStringLiteral("x")},
          {QStringLiteral("exportComponentSubtype"), QStringLiteral("mpg4")},
          {QStringLiteral("exportComponentManufacturer"), QStringLiteral("appl")},
          {QStringLiteral("settingsData"), QByteArray("{\"tavloraExportSettings\":1,\"width\":-3}")}},
         {}, "width"},
        {"a relative destination folder", exchange::Kind::Destination,
         {{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("initialDirectory"), QStringLiteral("../etc")}},
         {}, "../etc"},
        {"an unknown connection type", exchange::Kind::Destination,
         {{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("connectionTypeName"), QStringLiteral("Gopher")}},
         {}, "Gopher"},
    };
    // Confirmation is set to accept, so a row stored here could only come from a missing check,
    // not from a refusal.
    ui.confirmAnswer = true;
    for (const auto& c : cases) {
        ui.alerts.clear();
        ui.confirmations.clear();
        const Snapshot before = snapshot();
        if (!c.file.isEmpty()) {
            ui.openAnswer = {c.file};
            // Files go through the open panel of their kind; dictionaries go straight to
            // importExchangeDictionary.
            c.kind == exchange::Kind::Preset ? d->importPreset() : d->importDestination();
        } else {
            d->importExchangeDictionary(c.kind, c.dictionary);
        }
        expectUntouched(before, c.road);
        EXPECT_TRUE(ui.confirmations.isEmpty()) << c.road;
        ASSERT_EQ(ui.alerts.size(), 1) << c.road;
        // Message and informative text are searched together.
        const QString told = ui.alerts.first().first + QLatin1Char(' ') + ui.alerts.first().second;
        EXPECT_TRUE(told.contains(QLatin1String(c.alertMentions))) << c.road << ": " << qPrintable(told);
    }

    // Cancelling the open panel does nothing at all.
    ui.alerts.clear();
    // An empty answer is how the open panel reports a cancel.
    ui.openAnswer.clear();
    const Snapshot before = snapshot();
    d->importDestination();
    expectUntouched(before, "open panel cancelled");
    EXPECT_TRUE(ui.alerts.isEmpty());
}

// ---------------------------------------------------------------------------------------------------
// Sheets of the main window

TEST_F(PresetEditingTest, MetadataAndSubtitleSheetsOpenOnTheirObject)
{
    // A movie without preset or settings is enough for the sheets.
    MediaItem* movie = item(QStringLiteral("/movies/a.mov"), nullptr, {});
    auto* subtitles = context()->insertNewObject<SubtitleObject>(QStringLiteral("Subtitle"));
    subtitles->setLanguageTwoCharCode(QStringLiteral("de"));
    d->manageMetadata(movie);
    d->manageSubtitles(subtitles);
    d->manageMetadata(nullptr);
    d->manageSubtitles(nullptr);
    // The metadata sheet first selects only its movie; the two null calls add nothing to the list.
    EXPECT_EQ(ui.calls, (QStringList{"select:/movies/a.mov", "metadata:/movies/a.mov", "subtitles:de"}));
}

} // namespace
