#pragma once
// Installs or refreshes the built-in catalogue at every launch: connection types and the destination
// tree, the export components, the built-in presets, the text encodings, the font families, the
// languages and the default subtitle search templates; and downloads the YouTube categories on demand.
//
// Running any step again on a seeded store adds no duplicates: existing rows are matched and refreshed,
// and the export components and fonts are rebuilt. The destinations, export components, encodings, fonts
// and languages are seeded on the global queue, each in a private context whose save is merged into the
// main context on the main thread; the presets and search templates are seeded on the main thread in the
// main context, and the search templates' step saves it. isIdle() tells when every background step has
// been saved and merged.

#include "model/MovieExportComponentList.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

namespace tavlora {

namespace store {
class ManagedObjectContext;
}
class StoreStack;

class CatalogueSeeder {
public:
    struct SearchTemplateDefault {
        const char* title;
        const char* urlString;
        bool forMovies;
        bool forTVShows;
    };
    // The fourteen default search templates, in the order they are made.
    static const QList<SearchTemplateDefault>& defaultSearchTemplates();
    // The address of the former help page about search templates; a row with it is removed.
    static QString formerSearchTemplateHelpUrl();
    // The sixteen encodings that are active when their row is first made.
    static const QList<quint32>& builtinEncodings();
    static const QStringList& builtinConnectionTypes();

    explicit CatalogueSeeder(StoreStack& stack);
    ~CatalogueSeeder();
    CatalogueSeeder(const CatalogueSeeder&) = delete;
    CatalogueSeeder& operator=(const CatalogueSeeder&) = delete;

    // Where the built-in preset files and "languages.plist" are read; the bundle's resources by default.
    void setPresetsFolder(const QString& folder) { m_presetsFolder = folder; }
    void setLanguagesFile(const QString& path) { m_languagesFile = path; }
    // The movie-export components to list; the movie layer's registry (threadSafeFileExportComponents())
    // unless another provider is set.
    using ExportComponentProvider = std::function<std::vector<MovieExportComponentInfo>()>;
    void setExportComponentProvider(ExportComponentProvider provider) { m_exportComponents = std::move(provider); }
    // The font family names to install; the system's families (QFontDatabase) by default.
    void setFontFamiliesProvider(std::function<QStringList()> provider) { m_fontFamilies = std::move(provider); }

    // The launch's order: destinations, export components, presets, ffmpeg presets active, encodings,
    // fonts, languages, watched folder, search templates. Main thread.
    void seedAll();

    void setupDefaultDestinations();
    void removeOldConnectionTypes();
    void setupExportComponents();
    void setupBuiltinPresets();
    // Every preset whose identifier ends in "_ffmpeg" (ignoring case and diacritics) becomes active.
    void activateFfmpegPresets();
    void setupEncodings();
    void setupFonts();
    void setupLanguages();
    void setupWatchedFolder() {}
    // Writes the default search templates over the rows of the same title (a row the user added stays)
    // and saves the main context. A failed save is logged and answered as false with the store's error;
    // the launch may ignore it, a user who asked for the templates is told.
    bool setupSearchTemplates(Error* error = nullptr);
    void resetSearchTemplates();

    // The categories a video can be filed under come from the video service, which needs the user's
    // account: the owner of the account sets the fetcher, which answers the list once (main thread).
    struct YouTubeCategoryRow {
        QString term, label;
    };
    using YouTubeCategoryFetcher =
        std::function<void(std::function<void(Result<QList<YouTubeCategoryRow>>)> answer)>;
    void setYouTubeCategoryFetcher(YouTubeCategoryFetcher fetcher) { m_youTubeCategoryFetcher = std::move(fetcher); }
    // Asks the fetcher for the categories; the rows are replaced when they arrive. done, when given, is
    // called after the answer has been handled, with the error when nothing changed because of one.
    void setupYouTubeCategories(std::function<void(const Error&)> done = {});
    // Replaces the YouTube category rows (main context, not saved); an empty list changes nothing.
    bool replaceYouTubeCategories(const QList<YouTubeCategoryRow>& rows, Error* error = nullptr);

    // No background step is waiting to be saved or merged.
    bool isIdle() const { return m_state->pending.load() == 0; }

private:
    YouTubeCategoryFetcher m_youTubeCategoryFetcher;
    struct State {
        std::atomic<int> pending{0};
    };
    // Runs work on the global queue in a private context, saves it and merges it into the main context.
    void runInSeedingContext(std::function<void(store::ManagedObjectContext*)> work);
    QString presetsFolder() const;
    QString languagesFile() const;

    StoreStack& m_stack;
    std::shared_ptr<State> m_state;
    QString m_presetsFolder;
    QString m_languagesFile;
    std::function<QStringList()> m_fontFamilies;
    ExportComponentProvider m_exportComponents;
};

} // namespace tavlora
