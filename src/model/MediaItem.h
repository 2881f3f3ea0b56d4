#pragma once
// One source movie in the main window: its facts (path, size, length, frames), the chosen preset and
// destination, the metadata that goes into the exported file, its chapters, subtitle tracks and source
// tracks, and while it is queued its export task.
//
// addToExportQueue() fixes everything an export needs on a new ExportTask: paths, size, frame count,
// ffmpeg arguments and five archived payloads, each written by its encoder in export/ExportPayloads.h,
// which the export helper decodes with the matching decoder.
//
// The model knows nothing of the controller or the interface: what the item needs from them (the
// modifier key, the listed items, the feed loader, the online lookup, the hardware encoder, settings)
// comes through MediaItem::Environment, which the controller fills in.

#include "export/ExportPayloads.h"
#include "model/EasyFetching.h"
#include "platform/movie/MovieTime.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace pugi {
class xml_document;
}

namespace tavlora {

class ChapterObject;
class Destination;
class ExportTask;
class Movie;
struct MovieTrack;
class SubtitleObject;
class TrackObject;

inline const QString kMetadataChangedNotification = QStringLiteral("metadataChanged");
// User default: name the output file after the metadata title.
inline const QString kNameOutfileFromMetadataKey = QStringLiteral("nameOutfileFromMetadata");

class MediaItem : public store::ManagedObject, public EasyFetching<MediaItem> {
public:
    static constexpr const char* kEntityName = "MediaItem";

    // What the item asks of the controller and the interface. Every member may be empty; an empty
    // member means "no such thing here" (no modifier held, no list, no lookup, no encoder).
    struct Environment {
        std::function<bool()> optionKeyDown;                    // the Option/Alt modifier of the current event
        std::function<QList<MediaItem*>()> arrangedMediaItems; // the items the main window lists
        std::function<void(MediaItem*)> selectOnly;             // make this the sole selection
        std::function<void()> rearrangeMediaItems;
        std::function<void()> deleteAllMediaItems;
        std::function<void(MediaItem*)> stopObservingMovie;      // before the item's movie is dropped
        // Loads a destination's feed so its keywords reach the item view (feed URL, destination URI).
        std::function<void(const QUrl& feed, const QUrl& destinationURI)> loadPodcastFeed;
        // Starts the online metadata lookup for the item with a file-name-like query.
        std::function<void(MediaItem*, const QString& query)> fetchMetadata;
        std::function<QVariant(const QString& key)> userDefault;
        std::function<QString()> scratchFolder;                  // default: the bundle's scratch folder
        // Hardware encoder: present at all, and its export settings for a preset identifier.
        std::function<bool()> turboFrameworkPresent;
        std::function<QByteArray(const QString& turboSettingsIdentifier)> turboSettingsForIdentifier;
        std::function<void(MediaItem*)> preview;
        std::function<void(const QString& path)> revealFile;
        std::function<void(const QUrl& url)> openUrl;
        // Saves a droplet script for the item's preset and destination.
        std::function<void(MediaItem*)> saveAsDroplet;
        // Opens the podcast set-up sheet of the item (the interface shows the item's destination in it).
        std::function<void(MediaItem*)> setupPodcast;
        // Asks the movie database for the details of one movie search result (its "id" and the result
        // itself); the answer arrives like a lookup's, through handleMetadataReturned().
        std::function<void(MediaItem*, const QString& movieID, const QVariantMap& info)> fetchMetadataDetails;
        // Downloads the picture at url; done runs on the main thread with the picture, or a null image
        // when the download failed. The item is found again by its URI, so done may find it gone.
        std::function<void(MediaItem*, const QUrl& url, std::function<void(const QImage&)> done)> fetchImage;
        // The stored rating string (standard|rating|score) of the current rating country's movie or TV
        // rating with this name, or a null string when the country has no such rating.
        std::function<QString(const QString& name, bool tv)> ratingFromString;
    };
    static void setEnvironment(Environment environment);
    static const Environment& environment();

    // --- stored ---
    QString uuid() const { return stringValue("uuid"); }
    QString infile() const { return stringValue("infile"); }
    void setInfile(const QString& v) { setValueForKey(v, "infile"); }
    QString outfile() const { return stringValue("outfile"); }
    void setOutfile(const QString& v) { setValueForKey(v, "outfile"); }
    QDateTime dateAdded() const { return dateValue("dateAdded"); }
    QString formatSummary() const { return stringValue("formatSummary"); }
    qint64 duration() const { return integerValue("duration"); }
    double durationInSeconds() const { return doubleValue("durationInSeconds"); }
    qint64 frames() const { return integerValue("frames"); }
    qint64 width() const { return integerValue("width"); }
    qint64 height() const { return integerValue("height"); }
    QString mdName() const { return stringValue("mdName"); }
    qint64 mdVideoKindIndex() const { return integerValue("mdVideoKindIndex"); }
    // Stores the kind and posts "metadataChanged".
    void setMdVideoKindIndex(const QVariant& kind);

    store::ManagedObject* preset() const { return objectForRelationship("preset"); }
    Destination* destination() const;
    ExportTask* exportTask() const;
    QList<TrackObject*> tracks() const;

    // Queued: the item was handed to the queue and its task is still waiting or running. A task that
    // ended, was aborted, deleted or detached from the item no longer counts, so later metadata lookups
    // and re-queuing are not blocked by a stale flag.
    bool isInQueue() const;
    QVariant valueForKey(const QString& key) const override;

    // --- held by the object only ---
    std::shared_ptr<Movie> movie() const { return m_movie; }
    void setMovie(std::shared_ptr<Movie> movie) { m_movie = std::move(movie); }
    bool uploadOriginal = false;
    float posterFrameTimeInSeconds = -1.0f;
    bool movieIsLoading = true;
    bool previewIsLoading = true;
    bool subtitlesAreLoading = false;
    bool reloadingMetadata = false;
    quint32 curMetadataIndex = 0;
    QVariantList metadataTitles, metadataTitlesInfo, metadataEntries;
    QVariantList metadataMappings;
    QString imdbID;
    QVariantList podcastKeywordsArray;
    std::function<void()> cancelMatroskaParser; // the running embedded-subtitle reader, if any

    // --- life cycle ---
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    // A removal undone after it was saved: the metadata table needs its rows again.
    void awakeFromUndo() override;

    // --- relationship setters ---
    // With the Option key held, every listed item gets the preset too. Each item given a preset takes a
    // copy of the preset's settingsData as its own.
    void setPreset(store::ManagedObject* preset);
    void setPresetWithoutCheckingForAltKey(store::ManagedObject* preset);
    // A preset was chosen (its settings copy came with setPreset): the item's output file keeps its path
    // without the extension and takes outputExtension(). Nothing happens to an item without a preset.
    void presetSelected();
    // The extension of the file an export of this item makes: an ffmpeg preset's from its command line
    // (FfmpegTemplate::fileExtension()), else its export component's, else "mov".
    QString outputExtension() const;
    // The name of the file an export of this item makes, and is delivered under unless that name is
    // taken where it goes: the source file's base name (with "nameOutfileFromMetadata", the title),
    // made safe for a file name, with outputExtension(). addToExportQueue() names the task's file so.
    QString outputFileName() const;
    // The export settings (ExportSettings::toData bytes) an export of this item uses: its own copy when it
    // has one (edited for it alone, or copied when its preset was chosen), else its preset's.
    QByteArray exportSettingsData() const;
    // Selects this item; with the Option key every listed item gets the destination. A YouTube
    // destination turns on the YouTube fields; a podcast destination with a feed starts the feed load.
    void setDestination(store::ManagedObject* destination);
    void setDestinationWithoutCheckingForAltKey(store::ManagedObject* destination);
    // Starts the load of the item's destination's feed when it publishes a podcast with a feed address
    // (not for YouTube); nothing otherwise. setDestination() does it after a choice.
    void loadDestinationPodcastFeed();

    // --- actions ---
    void deleteItem(); // "delete:" — with the Option key, every item
    void preview();
    void revealInFinder();
    void saveAsDroplet();
    void gotoShowInfoUrl();
    // Starts the online lookup by the file name (the import does this when asked to).
    void fetchMetadata();

    // --- metadata lookup (MediaItemMetadata.cpp) ---
    // Looks the item up again by its title (a TV show by show, season and episode).
    void reloadMetadataFromCurrentTitle();
    // The user picked movie search result `index` in the title menu: its details are asked for. Nothing
    // happens for -1, for an item that is not a movie, or for an index without a result.
    void currentMetadataIndexChanged(int index);
    // The lookup's answers, on the main thread. Answers for a deleted, faulted or queued item change
    // nothing but the loading flag.
    void handleMetadataSearchStarted();
    void handleMetadataReturned(const QList<QVariantMap>& entries);
    void handleMetadataSearchEnded();
    void handleMetadataSearchFailed(const Error& error);
    // Copies the first entry of metadataEntries into the attributes, starts the artwork download and
    // posts "metadataChanged".
    void fillMetadataFromCurrentEntry();
    // Gives every listed item this item's album, director, episode, genre, producer, season, show, kind
    // and year.
    void copyMetadataToAll();
    // Opens the title's page on IMDb when the item has an identifier.
    void visitIMDB();
    static QUrl imdbTitleUrl(const QString& imdbID);
    // Tracks cannot be deleted, toggled or relabelled from the item yet; each only logs.
    void deleteTracks();
    void toggleTrack();
    void changeLanguage();

    // --- display values ---
    QString durationString() const;
    QString sizeAndDuration() const;
    QString nameAndDuration() const;
    QString presetTooltip() const;
    bool isMKV() const;
    QString urlStringForUploadedFile() const; // null for anything but ".Mac" and "FTP"
    QString uniqueID() const;                // the object ID's URI as text

    // --- the export hand-off ---
    // Makes the item's export task. An item whose task is still waiting gets a fresh task in its place
    // (the old one is removed); an item whose task is running is left alone. Answers the task, or null
    // when nothing was queued (no context, deleted item, running task).
    ExportTask* addToExportQueue();
    // The scripting queue command.
    void handleQueueCommand() { addToExportQueue(); }
    // The chapters ascending by start; chaptersArray() is the same as ChapterDicts.
    QList<ChapterEntry> chapterEntries() const;
    QVariantList chaptersArray() const;
    QVariantMap metadataTags() const;
    // One subtitle track as it goes to the export; subtitleTrackDict() is the same as a SubtitleTrackDict.
    SubtitleTrackPayload subtitleTrackPayload(store::ManagedObject* subtitle) const;
    QVariantMap subtitleTrackDict(store::ManagedObject* subtitle) const;

    // --- chapters (MediaItemChapters.cpp) ---
    QList<ChapterObject*> chapters() const;
    ChapterObject* insertChapter(const QString& title, const MovieTime& start);
    QString nextUntitledChapterTitle() const;
    ChapterObject* addChapter();
    static QList<MovieTime> chapterTimesEvery(int minutes, const MovieTime& duration);
    int addChapterEvery(int minutes);
    bool exportChapterFileWithPath(const QString& path, Error* error = nullptr) const;
    int importChapterFileWithPath(const QString& path, Error* error = nullptr);
    void exportChapters();
    void importChapters();

    // Subtitles (MediaItemSubtitles.cpp): subtitle files beside the movie, their import, and the tracks
    // made from the import's results.
    static const QStringList& subtitleFileExtensions(); // "srt", "sub", "ass", "ssa", "stl"
    QList<SubtitleObject*> subtitles() const;
    // The first of subtitles() that is enabled (the one the preview shows), or null.
    SubtitleObject* enabledSubtitle() const;
    QStringList subtitleFilesBesideMovie() const;
    void checkFolderForSubtitleFiles();
    void chooseSubtitlesFile();
    void importSubtitleFiles(const QStringList& paths);
    // The import's results (subtitleImportResult maps); main thread only.
    void addSubtitleObjects(const QVariantList& results);
    void logSubtitleError(const QString& message, const QString& path);
    // Reads the subtitle tracks of a Matroska source (cancelling a read still running); subtitlesAreLoading
    // is set while it runs. stopLoadingEmbeddedSubtitles() cancels it.
    void checkMKVMovieForEmbeddedSubtitleTracks();
    void stopLoadingEmbeddedSubtitles();
    // Takes the text subtitle tracks of an MP4 or QuickTime source ('tx3g', 'SRT ', 'SSA ', 'ASS ') out
    // of the item's movie and makes them subtitles of the item. Answers how many were made.
    int checkMovieForEmbeddedSubtitleTracks();
    // The language of a movie's track as the catalogue names it: its Macintosh code, else its ISO code,
    // else the "defaultLanguage" setting, else English.
    QString languageForMovieTrack(const MovieTrack& track) const;
    // Puts the item's enabled subtitle into the preview player's movie in place of its subtitle tracks:
    // as a text track when the preset makes soft subtitles, else as drawn pictures (drawn in the
    // background, then laid over by finishedRenderingSubtitleMovie). False, leaving the movie as it is,
    // when no subtitle is enabled.
    bool handleSubtitleRenderingForPreviewMovie(const std::shared_ptr<Movie>& preview);
    // Lays the drawn subtitle movie over the preview movie, keeping the preview's time and rate. A failed
    // drawing leaves the preview without subtitles and is logged.
    void finishedRenderingSubtitleMovie(const std::shared_ptr<Movie>& preview, const QString& subtitleMoviePath,
                                        const Error& error);
    // Share of the running Matroska read, 0 to 1 (the item view's progress bar).
    double subtitleLoadingProgress = 0.0;
    // Reads the subtitle's file again in its newly chosen encoding.
    void changeSubtitleEncoding(SubtitleObject* subtitle);

    // --- podcast episode (MediaItemPodcast.cpp) ---
    // The episode's keywords as stored; the text form joins them with ", ". Setting the text splits it at
    // ",", trims each part and drops blank ones, so the text round-trips without gathering blanks.
    QStringList podcastKeywords() const;
    void setPodcastKeywords(const QStringList& keywords);
    QString podcastKeywordsString() const;
    void setPodcastKeywordsString(const QString& text);
    // A keyword chosen from the feed's keyword menu joins the episode's keywords.
    void podcastKeywordSelected(const QString& keyword);
    // The feed's keywords (the destination's podcastTags) that begin with typed, case-sensitive, in
    // feed order.
    QStringList podcastKeywordCompletions(const QString& typed) const;
    // The feed's "item" element for this episode, published as publishedName (the file's name at the
    // destination) with the size of the file at localPath; "pubDate" is now. The document holds the
    // element as its only child. Null when the destination's podcastUrl is no valid address.
    std::unique_ptr<pugi::xml_document> podcastItemXML(const QString& localPath, const QString& publishedName,
                                                       const QDateTime& now) const;
    // Adds the episode to the destination's loaded feed; false, adding nothing, when the destination has
    // no feed loaded or its podcastUrl is no valid address.
    bool generatePodcastItemXML(const QString& localPath, const QString& publishedName);
    // Asks for the podcast set-up sheet of this item.
    void setupPodcast();

    // --- rules behind the hand-off, open for tests and for the helper ---
    // "%d%02d" of the integer values of season and episode ("2","5" gives "205").
    static QString episodeIdentifier(const QVariant& season, const QVariant& episode);
    static int mediaKindForVideoKind(qint64 videoKindIndex);
    static int contentRatingForIndex(qint64 contentRatingIndex);
    // The hardware encoder's preset with its internal identifier's bytes reversed, for framework
    // versions up to 7, which read it in the other byte order.
    static QVariantMap turboPresetWithFixedID(const QVariantMap& preset, int frameworkVersion, bool answersHD);

    // The item behind uri, found again on the main thread after background work: null when it was deleted
    // or when the shared store's main context is no longer livedIn, the context it lived in (the pointer
    // is compared, never followed, until it is known to be alive).
    static MediaItem* forURI(const QUrl& uri, const store::ManagedObjectContext* livedIn);

    // The media item of a task, or null when it has none or it was deleted: the one way tasks reach
    // their item.
    static MediaItem* forTask(const ExportTask* task);

    // Chapter start times as stored on chapter rows: {"timeValue", "timeScale"}.
    static QVariant chapterStartTimeValue(qint64 timeValue, qint32 timeScale);
    static bool chapterStartTime(const QVariant& stored, qint64* timeValue, qint32* timeScale);

private:
    void commonAwake();
    // Starts the online lookup with a file-name-like query, the item's artwork cleared for its answer.
    void lookUpMetadata(const QString& query);
    // A new subtitle of the item, made its enabled one, or null without a context.
    SubtitleObject* insertSubtitle(const QString& path, const QString& language, bool embedded, qint64 encoding,
                                   const QList<SubtitleItem>& cues, std::optional<qint64> trackID = std::nullopt);
    void setupMetadataMappingsForTableView();
    QString scratchFolder() const;
    QVariant userDefault(const QString& key) const;

    std::shared_ptr<Movie> m_movie;
};

} // namespace tavlora
