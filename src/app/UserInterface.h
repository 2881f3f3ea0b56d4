#pragma once
// Everything the interface supplies to the controller, the media items, their editing and the movie
// import, in one object. The program's window layer implements it and installs it once
// (AppDelegate::setUserInterface); the controller hands each part to the layer that asks for it. Every
// method has the behaviour of a program without windows, so a test or a headless run installs nothing,
// or overrides only what it watches.
//
// Thread contract: every call comes on the main thread.

#include "app/AppDelegate.h"
#include "platform/core/Error.h"
#include "platform/movie/MovieTime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace tavlora {

class Destination;
class ExportTask;
class MediaItem;
class Preset;
class SubtitleObject;

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // --- alerts, questions, panels ---
    // An alert with a message, a detail text and an "OK" button. Headless: a warning in the log.
    virtual void showAlert(const QString& message, const QString& informative);
    // A question with buttons (the first is the default); answer gets the chosen button's index.
    // Headless: the last button (cancel).
    virtual void askQuestion(const AppDelegate::Question& question, std::function<void(int button)> answer);
    // The quit question while exports run. Headless: don't quit.
    virtual void askQuit(std::function<void(AppDelegate::QuitAnswer)> answer);
    // Folder, save and open panels; nothing chosen when cancelled. Headless: always cancelled.
    virtual std::optional<QString> chooseFolder(const AppDelegate::FolderRequest& request);
    virtual QString chooseSaveFile(const QString& folder, const QString& proposedName);
    virtual QStringList chooseOpenFiles(const QString& folder, const QStringList& extensions);
    // The Add Files panel as a sheet: done runs once with the return code (1 for OK) and the paths.
    virtual void runAddFilesPanel(const QString& startFolder,
                                  std::function<void(int returnCode, const QStringList& paths)> done);
    // Pending edits of the windows are committed; false when one cannot be. Headless: true.
    virtual bool commitEditing();

    // --- the main window ---
    // Pane 0 shows and the top part opens (a movie is being imported).
    virtual void showImportPane() {}
    virtual void scrollToNewestMediaItem() {}
    virtual void scrollToExportTask(ExportTask*) {}
    // A movie whose load failed after it was opened.
    virtual void presentLoadError(const Error& error);
    // An error entry was written: the alert sound, and the log opens.
    virtual void errorWasLogged() {}
    virtual void showWelcomeWindow() {}
    // The Option (Alt) modifier of the event being handled.
    virtual bool optionKeyDown() { return false; }
    // The media items the main window lists, in its order, and its selection. Headless: none.
    virtual QList<MediaItem*> arrangedMediaItems() { return {}; }
    virtual void selectOnlyMediaItem(MediaItem*) {}
    virtual void rearrangeMediaItems() {}
    virtual void deleteAllMediaItems() {}

    // --- the preview (filled by the preview player) ---
    virtual void preview(MediaItem*) {}
    virtual std::optional<MovieTime> previewCurrentTime() { return std::nullopt; }
    virtual bool nudgePreviewSubtitleTrack(int /*direction*/) { return false; }
    // The preview's subtitles started or stopped being drawn (the preview shows that it is busy).
    virtual void renderingSubtitlesChanged(bool /*rendering*/) {}

    // --- presets, destinations and export settings ---
    // The new-preset sheet on the presets window: a name and one of componentNames. done runs once with
    // the return code (1 for OK), the chosen index and the name. Headless: cancelled.
    virtual void runNewPresetSheet(const QStringList& componentNames,
                                   std::function<void(int returnCode, int componentIndex, const QString& name)> done);
    // The new-destination sheet on the destinations window: a name. Headless: cancelled.
    virtual void runAddDestinationSheet(std::function<void(int returnCode, const QString& name)> done);
    // The export settings editor over a settings dictionary (platform/movie/ExportSettings.h). done runs
    // once with the edited settings, valid by ExportSettings::validate, or nothing when the user
    // cancelled. Headless: cancelled.
    struct ExportSettingsRequest {
        QString title;              // what is edited: the preset's or the movie's name
        QString componentName;      // the export component the settings are for
        QVariantMap settings;       // the settings to start from
        QVariantMap componentDefaults; // what an absent key means for this component
        QString moviePath;          // the movie the settings are for; empty for a preset
    };
    virtual void editExportSettings(const ExportSettingsRequest& request,
                                    std::function<void(std::optional<QVariantMap> settings)> done);
    // An imported row shown in full before it is stored: done(true) stores it. Headless: refused.
    struct ImportConfirmation {
        // Where the row came from: an exchange file the user chose, or a "tavlora:" link opened anywhere
        // on the desktop (the question then says it was downloaded from the internet).
        using Origin = AppDelegate::ImportOrigin;
        bool isPreset = true;
        QString name;
        QString summary; // everything the row would do, several lines
        Origin origin = Origin::File;
    };
    virtual void confirmImport(const ImportConfirmation& confirmation, std::function<void(bool store)> done);
    // The row becomes the only selected one in the lists and windows that show presets or destinations.
    virtual void selectPreset(Preset*) {}
    virtual void selectDestination(Destination*) {}
    // The presets or destinations window opens (or comes to the front).
    virtual void showPresetsWindow() {}
    virtual void showDestinationsWindow() {}
    // The metadata sheet of an item and the lines sheet of a subtitle track, on the main window.
    virtual void manageMetadata(MediaItem*) {}
    virtual void manageSubtitles(SubtitleObject*) {}

    // --- sheets of the other windows ---
    virtual void managePodcast(Destination* destination, const QList<QVariantMap>& rows,
                               std::function<void(bool save, QList<QVariantMap> rows)> done);
    virtual void setupPodcast(MediaItem*) {}
    virtual void showConnectionTestSheet(const AppDelegate::ConnectionTestSheet&) {}
};

} // namespace tavlora
