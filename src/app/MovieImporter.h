#pragma once
// The import of movie files into media items. Every way a file enters the program (the Add Files panel,
// drops, the desktop's open request, files handed in before launch finished, scripting) ends in
// addFiles(). Each file is opened asynchronously; once it has loaded, a media item is made with the
// default preset and destination, the movie's metadata, chapters and tracks; once the load is complete,
// the track list is read again and the item stops showing as loading.
//
// The controller owns one importer. The interface and the later services attach through Hooks; every
// hook may be empty.

#include "platform/core/Error.h"
#include "platform/core/NotificationCenter.h"
#include "platform/movie/Movie.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tavlora {

class Destination;
class MediaItem;
class Preset;
class StoreStack;
class UserDefaults;
namespace store {
class ManagedObject;
class ManagedObjectContext;
}

class MovieImporter {
public:
    struct Hooks {
        // Shows the settings pane (pane 0) and uncollapses the top view of the main window.
        std::function<void()> showImportPane;
        // A movie whose load failed after it was opened: the error sheet on the main window.
        std::function<void(const Error&)> presentLoadError;
        // An error entry in the log. Default: a Log row in the main context.
        std::function<void(const QString& message, const QDateTime& time, const QString& path)> logError;
        // The subtitle checks of a new item: subtitle files beside the movie, then embedded tracks.
        // Default: the item's own checks (files beside the movie; a Matroska source's subtitle tracks).
        std::function<void(MediaItem*)> checkSubtitles;
        // Brings the newest item into sight (a moment after it was made).
        std::function<void()> scrollToBottom;
        // The online metadata lookup for a new item when "addMetadataByDefault" is on. Default: the
        // item's own fetchMetadata().
        std::function<void(MediaItem*)> fetchMetadata;
        // The Add Files panel as a sheet on the main window: multiple movie files from the start folder;
        // it calls done once with the return code (1 for OK) and the chosen paths.
        std::function<void(const QString& startFolder,
                           std::function<void(int returnCode, const QStringList& paths)> done)>
            runOpenPanel;
    };

    // stack null: StoreStack::shared(). defaults null: the standard user defaults.
    explicit MovieImporter(StoreStack* stack = nullptr, UserDefaults* defaults = nullptr);
    ~MovieImporter();
    MovieImporter(const MovieImporter&) = delete;
    MovieImporter& operator=(const MovieImporter&) = delete;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // showAddFilesPanel: — the panel starts in "lastPath" when that exists, else the Movies folder of
    // the home folder; OK stores the first file's folder in "lastPath" and imports the chosen files.
    void showAddFilesPanel();
    QString addFilesPanelStartFolder() const;
    void addFilesPanelDidEnd(int returnCode, const QStringList& paths);

    // A preview image made for an item ({"objectID": URI, "image": QImage}); ignored for an item that
    // is gone or queued.
    void handlePreviewImageReturned(const QVariantMap& result);

    // addFiles:fromScriptCommand: — the script command is not used.
    void addFiles(const QStringList& paths);
    // The paths that are imported, in import order: subtitle files are left out ("srt", "sub", "ssa",
    // "ass" as written, "stl" in any case) and the rest sorted as the file manager sorts names.
    static QStringList moviePathsToImport(const QStringList& paths);

    // Load-state handling of a movie this importer opened (also called at once after opening).
    void handleImportLoadStateChanged(const MoviePtr& movie);

    MediaItem* mediaItemForMovie(const Movie* movie);
    // Only an item that is not deleted and not queued.
    MediaItem* nonQueuedMediaItemForMovie(const Movie* movie);
    MediaItem* createMediaItemForMovie(const MoviePtr& movie);
    void updateMediaItemWithTracksFromMovie(const MoviePtr& movie);

    // The default preset and destination new items get, kept in the user defaults as an identifier (a
    // built-in row) or as "custom" and a name (a row the user made, which has no identifier).
    static inline const QString kDefaultPresetIdentifierKey = QStringLiteral("defaultPresetIdentifier");
    static inline const QString kDefaultPresetNameKey = QStringLiteral("defaultPresetName");
    static inline const QString kDefaultDestinationIdentifierKey = QStringLiteral("defaultDestinationIdentifier");
    static inline const QString kDefaultDestinationNameKey = QStringLiteral("defaultDestinationName");
    // Stored in place of an identifier for rows that have none; the name then finds the row.
    static inline const QString kCustomIdentifier = QStringLiteral("custom");
    static inline const QString kFallbackPresetIdentifier = QStringLiteral("apple_720p");
    static inline const QString kFallbackDestinationIdentifier = QStringLiteral("moviesfolder");

    // The default preset and destination from the user defaults, with the fallbacks "apple_720p" and
    // "moviesfolder"; null when even those are missing.
    store::ManagedObject* defaultPreset();
    store::ManagedObject* defaultDestination();
    // The destination the user defaults name, without the fallback: null when that row is gone (or none
    // is named), where new items would go to the movies folder instead.
    store::ManagedObject* chosenDefaultDestination();
    // Stores the row in the user defaults and writes them out: its identifier, "custom" for a row the
    // user made, the fallback identifier for null; and its name (empty for null).
    static void setDefaultPreset(const Preset* preset, UserDefaults& defaults);
    static void setDefaultDestination(const Destination* destination, UserDefaults& defaults);

    // "High @ 4.1": the H.264 profile and level of an MP4's first picture track, as logged at import.
    static QString profileName(quint8 profile);
    static QString levelText(quint8 level);

    // ISO 639-1 code of a track's language; null when the track's language is unspecified or unknown.
    QString languageTwoCharCodeForTrack(const MovieTrack& track);

    // Gives media items what they need from the running program: the user defaults, the scratch folder
    // and the hardware encoder's settings. The interface adds its own parts later.
    static void installMediaItemEnvironment(const QString& scratchFolder);

    // Forgets a movie that is still loading (its item was deleted): no item is made for it later.
    void stopObservingMovie(const Movie* movie) { stopObserving(movie); }

    // Movies opened and not yet completely loaded (or failed).
    int openMovieCount() const { return int(m_opening.size()); }

private:
    struct Opening {
        MoviePtr movie;
        NotificationCenter::Token token;
    };
    store::ManagedObjectContext* context() const;
    store::ManagedObject* fetchByKey(const QString& entity, const QString& key, const QString& value);
    // The row the user defaults name by identifierKey and nameKey; null when it is gone or none is named.
    store::ManagedObject* chosenObject(const QString& entity, const QString& identifierKey, const QString& nameKey);
    void insertTrack(MediaItem* item, const MovieTrack& track, int index);
    void stopObserving(const Movie* movie);
    void logError(const QString& message, const QString& path);
    const QHash<int, QString>& languageList();
    UserDefaults& defaults() const;

    StoreStack* m_stack;
    UserDefaults* m_defaults;
    Hooks m_hooks;
    std::vector<Opening> m_opening;
    QHash<int, QString> m_languages; // QuickTime language code -> ISO 639-1
    bool m_languagesLoaded = false;
};

} // namespace tavlora
