/*
 * Turns chosen file paths into media items in the store. addFiles drops subtitle files, sorts the
 * rest by the file manager's name order and opens each movie asynchronously, keeping it with its
 * load-state observer in m_opening. handleImportLoadStateChanged creates the item once the movie
 * is Loaded and, at Complete, rebuilds the item's track rows and stops holding the movie. Items
 * take their default preset and destination from user defaults, their metadata from the movie, and
 * optionally an online lookup. The constructor and installMediaItemEnvironment fill members of
 * MediaItem::Environment, and the destructor clears the one the constructor set.
 */
#include "app/MovieImporter.h"

#include "model/Destination.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "model/TrackObject.h"
#include "mp4/ZVMP4File.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/encoder/ESTurbo264.h"
#include "platform/plist/Plist.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/movie/MovieExtras.h"
#include "toolkit/movie/MovieMetadata.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace tavlora {

namespace {

bool isSubtitleFileExtension(const QString& path)
{
    // The suffix is the text after the last dot, so "film.en.ass" gives "ass" and is dropped;
    // "notes.Stl" is dropped too, because only stl is folded to lower case.
    const QString ext = QFileInfo(path).suffix();
    // The four text formats are matched as written; Spruce STL in any case.
    return ext == QLatin1String("srt") || ext == QLatin1String("sub") || ext == QLatin1String("ssa")
        || ext == QLatin1String("ass") || ext.toLower() == QLatin1String("stl");
}

// Tracks that are not listed on an item: text the program reads itself (subtitle files inside the
// movie, closed captions, DVD pictures) and chapter lists. Every other track, an audio track of a codec
// without a QuickTime code included, gets its row.
bool isListedAtCreation(const MovieTrack& t)
{
    // Chapter lists never get a row, whatever their format.
    if (t.isChapterTrack)
        return false;
    // Built once; a track whose data format is one of these four codes is not listed.
    static const OSType skipped[] = {osType("ASS "), osType("SRT "), osType("SSA "), osType("c608")};
    if (std::find(std::begin(skipped), std::end(skipped), t.dataFormat) != std::end(skipped))
        return false;
    // A track with no data format code is kept only if it is sound or video, so a code-less text
    // track gets no row.
    return t.dataFormat != 0 || t.mediaType == kMediaTypeSound || t.mediaType == kMediaTypeVideo;
}

bool isListedAtRefresh(const MovieTrack& t)
{
    // The check after a completed load skips SPU and c608 but not ASS, SRT or SSA, so those text
    // tracks do get rows when updateMediaItemWithTracksFromMovie rebuilds the list.
    if (t.isChapterTrack || t.dataFormat == osType("SPU ") || t.dataFormat == osType("c608"))
        return false;
    return t.dataFormat != 0 || t.mediaType == kMediaTypeSound || t.mediaType == kMediaTypeVideo;
}

// Names compared as the file manager lists them: runs of digits by their value ("clip 9" before
// "clip 10"), the text between them without regard to case.
int finderCompare(const QString& a, const QString& b)
{
    // Both names are walked run by run: a digit run against a digit run, otherwise a text run
    // against whatever stands at the other index.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Both positions are at a digit: each index is moved to the end of its digit run.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare by value without converting: leading zeros off, then length, then digits.
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            // Leading zeros are dropped but one digit is always kept, so "000" becomes "0" and
            // "007" becomes "7".
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // With no leading zeros a longer run is the larger number: "7" against "10" gives -1,
            // for runs of any length and without overflow.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            // Runs of equal length compare digit by digit as their values do; "07" and "7" are
            // equal here and the walk goes on.
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        // If only one side is at a digit, that side's text run is empty: "9 lives" against "clip"
        // compares "" with "clip", so names that start with a digit come first.
        qsizetype ei = i, ej = j;
        while (ei < a.size() && !a[ei].isDigit())
            ++ei;
        while (ej < b.size() && !b[ej].isDigit())
            ++ej;
        // Case folding makes "Clip" and "clip" the same text at this step.
        const QString ta = a.mid(i, ei - i).toCaseFolded(), tb = b.mid(j, ej - j).toCaseFolded();
        // The locale decides first; the plain comparison only orders texts the locale calls equal.
        if (const int c = QString::localeAwareCompare(ta, tb); c != 0)
            return c;
        if (const int c = ta.compare(tb); c != 0)
            return c;
        i = ei;
        j = ej;
    }
    // One name ran out with the other still going: the shorter sorts first, so "clip" precedes
    // "clip 2".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Reached only when every run matched, such as "Clip 07" and "clip 7"; only identical names
    // give 0.
    return a.compare(b); // equal but for case: a stable, definite order
}

QVariant nilIfInvalid(const QVariant& v) { return v.isValid() ? v : QVariant(); }

} // namespace

MovieImporter::MovieImporter(StoreStack* stack, UserDefaults* defaults) : m_stack(stack), m_defaults(defaults)
{
    // A deleted item's movie must not come back as a new item when its load completes.
    MediaItem::Environment e = MediaItem::environment();
    // Dropping the movie's entry from m_opening makes its later load reports find nothing held, so
    // no item is made for it again.
    e.stopObservingMovie = [this](MediaItem* item) { stopObserving(item->movie().get()); };
    MediaItem::setEnvironment(std::move(e));
}

MovieImporter::~MovieImporter()
{
    // The lambda set by the constructor captures this; clearing it keeps the items from calling
    // into a destroyed importer.
    MediaItem::Environment e = MediaItem::environment();
    e.stopObservingMovie = nullptr;
    MediaItem::setEnvironment(std::move(e));
}

store::ManagedObjectContext* MovieImporter::context() const
{
    // The stack given at construction, else the shared one; null when there is neither, and then
    // the callers below do nothing.
    StoreStack* stack = m_stack ? m_stack : StoreStack::shared();
    return stack ? stack->managedObjectContext() : nullptr;
}

void MovieImporter::installMediaItemEnvironment(const QString& scratchFolder)
{
    MediaItem::Environment e = MediaItem::environment();
    e.userDefault = [](const QString& key) { return UserDefaults::standardUserDefaults().objectForKey(key); };
    // An empty folder leaves the environment's scratch folder as it was.
    if (!scratchFolder.isEmpty())
        e.scratchFolder = [scratchFolder] { return scratchFolder; };
    // The framework is looked up at each call, not when the environment is installed.
    e.turboFrameworkPresent = [] { return ESTurbo264::lookUp() != nullptr; };
    e.turboSettingsForIdentifier = [](const QString& identifier) -> QByteArray {
        ESTurbo264* turbo = ESTurbo264::lookUp();
        // Empty settings when the framework is absent or has no preset for the identifier.
        if (!turbo)
            return {};
        const std::optional<QVariantMap> preset = turbo->exportPresetForID(identifier);
        if (!preset)
            return {};
        // Every framework object answers the HD question here, so only the version decides.
        return turbo->exportSettingsFromPreset(
            MediaItem::turboPresetWithFixedID(*preset, turbo->version(), true));
    };
    MediaItem::setEnvironment(std::move(e));
}

// --- entry ------------------------------------------------------------------------------------------

QStringList MovieImporter::moviePathsToImport(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        if (!isSubtitleFileExtension(p))
            out << p;
    // Stable, though finderCompare returns 0 only for identical strings, so only duplicate paths
    // keep their input order.
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return finderCompare(a, b) < 0; });
    return out;
}

UserDefaults& MovieImporter::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standardUserDefaults();
}

QString MovieImporter::addFilesPanelStartFolder() const
{
    // Written by addFilesPanelDidEnd; a folder that no longer exists falls back to the Movies
    // folder in the home directory.
    const QString last = defaults().stringForKey(QStringLiteral("lastPath"));
    if (!last.isEmpty() && QFileInfo::exists(last))
        return last;
    return QStringLiteral("%1/Movies/").arg(QDir::homePath());
}

void MovieImporter::showAddFilesPanel()
{
    // Without a host panel nothing is shown and nothing imported.
    if (!m_hooks.runOpenPanel)
        return;
    m_hooks.runOpenPanel(addFilesPanelStartFolder(),
                         [this](int code, const QStringList& paths) { addFilesPanelDidEnd(code, paths); });
}

void MovieImporter::addFilesPanelDidEnd(int returnCode, const QStringList& paths)
{
    // Any return code but 1 ends here: no folder is remembered and nothing is imported.
    if (returnCode != 1)
        return;
    if (!paths.isEmpty())
        defaults().setObject(QFileInfo(paths.first()).absolutePath(), QStringLiteral("lastPath"));
    addFiles(paths);
}

void MovieImporter::handlePreviewImageReturned(const QVariantMap& result)
{
    store::ManagedObjectContext* c = context();
    if (!c)
        return;
    // The answer names its item by object URI; an item that is gone or already queued takes
    // nothing.
    auto* item = c->liveObjectWithURI<MediaItem>(result.value(QStringLiteral("objectID")).toUrl());
    if (!item || item->isInQueue())
        return;
    // The notification is posted before the image is stored on the item.
    NotificationCenter::defaultCenter().post(QStringLiteral("previewImageLoaded"), item,
                                             {{QStringLiteral("uuid"), item->uuid()}});
    // Image attributes hold encoded image bytes, which the store can write.
    QVariant image = result.value(QStringLiteral("image"));
    // A QImage becomes PNG bytes; if saving yields nothing the attribute is cleared. Any other
    // value is stored as it came.
    if (image.typeId() == QMetaType::QImage) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.value<QImage>().save(&buffer, "PNG");
        image = png.isEmpty() ? QVariant() : QVariant(png);
    }
    item->setValueForKey(image, "previewImage");
    item->previewIsLoading = false;
    item->movieIsLoading = false;
}

void MovieImporter::addFiles(const QStringList& paths)
{
    // The pane is shown even if every path turns out to be a subtitle file or fails to open.
    if (m_hooks.showImportPane)
        m_hooks.showImportPane();
    for (const QString& path : moviePathsToImport(paths)) {
        Error error;
        // A file that cannot be opened is logged by name and skipped; the remaining paths still
        // import.
        MoviePtr movie = Movie::movieWithFileAsync(path, &error);
        if (!movie) {
            logError(QStringLiteral("The file \"%1\" could not be imported. Error: %2")
                         .arg(QFileInfo(path).fileName(), error.message),
                     path);
            continue;
        }
        Opening o;
        o.movie = movie;
        const Movie* key = movie.get();
        // The observer finds its entry by the movie's address each time it fires, so a report
        // after stopObserving returns without doing anything.
        o.token = NotificationCenter::defaultCenter().addObserver(
            kMovieLoadStateDidChangeNotification, key, [this, key](const Notification&) {
                for (const Opening& op : m_opening)
                    if (op.movie.get() == key) {
                        const MoviePtr m = op.movie; // kept while handled, even if the entry goes
                        handleImportLoadStateChanged(m);
                        return;
                    }
            });
        // The entry must be in m_opening before the call below, since handleImportLoadStateChanged
        // ignores movies it does not hold.
        m_opening.push_back(std::move(o));
        handleImportLoadStateChanged(movie); // a movie that is loaded already goes on at once
    }
}

void MovieImporter::handleImportLoadStateChanged(const MoviePtr& movie)
{
    // Only movies this importer opened and still waits for: a late report for a movie whose item was
    // deleted, or whose load has been handled, makes nothing.
    const bool held = movie && std::any_of(m_opening.begin(), m_opening.end(),
                                           [&](const Opening& o) { return o.movie == movie; });
    if (!held)
        return;
    // Load states are compared by their numeric order: Error first, then anything below Loaded
    // waits, then Loaded, then Complete.
    const int state = int(movie->loadState());
    if (state == int(MovieLoadState::Error)) {
        const Error error = movie->loadError();
        if (m_hooks.presentLoadError)
            m_hooks.presentLoadError(error);
        else
            qWarning("%s", qPrintable(error.toString()));
        // Nothing more will come for this movie: stop holding it.
        stopObserving(movie.get());
        return;
    }
    // Still loading: the next load-state notification brings it back here.
    if (state < int(MovieLoadState::Loaded))
        return;
    // One item per movie: a second report at Loaded or later finds the item, deleted and queued
    // ones included, and makes none.
    if (!mediaItemForMovie(movie.get()))
        createMediaItemForMovie(movie);
    if (state >= int(MovieLoadState::Complete)) {
        // The entry is dropped before the tracks are rebuilt; the caller's pointer keeps the movie
        // alive through the rebuild.
        stopObserving(movie.get());
        updateMediaItemWithTracksFromMovie(movie);
    }
}

void MovieImporter::stopObserving(const Movie* movie)
{
    // Every entry for that movie goes, so a movie opened twice is released entirely.
    std::erase_if(m_opening, [movie](const Opening& o) { return o.movie.get() == movie; });
}

void MovieImporter::logError(const QString& message, const QString& path)
{
    const QDateTime now = QDateTime::currentDateTime();
    // A host hook takes the message instead of the warning and the Log row.
    if (m_hooks.logError) {
        m_hooks.logError(message, now, path);
        return;
    }
    qWarning("%s", qPrintable(message));
    // Without a store context the message only goes to the warning output.
    if (store::ManagedObjectContext* c = context())
        if (auto* log = c->insertNewObject<Log>(QLatin1String(Log::kEntityName))) {
            log->setMessage(message);
            log->setTime(now);
            log->setPath(path);
        }
}

// --- lookups ----------------------------------------------------------------------------------------

MediaItem* MovieImporter::mediaItemForMovie(const Movie* movie)
{
    // A linear scan over every item in the context; the first match wins, deleted and queued items
    // included.
    for (MediaItem* item : MediaItem::fetchAllObjectsInContext(context()))
        if (item->movie().get() == movie)
            return item;
    return nullptr;
}

MediaItem* MovieImporter::nonQueuedMediaItemForMovie(const Movie* movie)
{
    // Deleted and queued items are passed over, so a queued item keeps its tracks.
    for (MediaItem* item : MediaItem::fetchAllObjectsInContext(context()))
        if (item->movie().get() == movie && !item->isDeleted() && !item->isInQueue())
            return item;
    return nullptr;
}

store::ManagedObject* MovieImporter::fetchByKey(const QString& entity, const QString& key, const QString& value)
{
    store::ManagedObjectContext* c = context();
    if (!c)
        return nullptr;
    // At most one row; a failed fetch and an empty one both give null.
    auto r = c->executeFetchRequest(
        store::FetchRequest(entity, store::Predicate::withFormat(QStringLiteral("%K == %@"), {key, value}), {}, 1));
    return r.ok() && !r.value().isEmpty() ? r.value().first() : nullptr;
}

store::ManagedObject* MovieImporter::chosenObject(const QString& entity, const QString& identifierKey,
                                                  const QString& nameKey)
{
    // The custom marker means the row is found by its stored name; an empty identifier means no
    // choice was made.
    const QString identifier = defaults().stringForKey(identifierKey);
    if (identifier == kCustomIdentifier)
        return fetchByKey(entity, QStringLiteral("name"), defaults().stringForKey(nameKey));
    if (identifier.isEmpty())
        return nullptr;
    return fetchByKey(entity, QStringLiteral("identifier"), identifier);
}

store::ManagedObject* MovieImporter::defaultPreset()
{
    store::ManagedObject* chosen =
        chosenObject(QLatin1String(Preset::kEntityName), kDefaultPresetIdentifierKey, kDefaultPresetNameKey);
    // A chosen row that no longer exists gives way to the fallback preset.
    return chosen ? chosen : fetchByKey(QLatin1String(Preset::kEntityName), QStringLiteral("identifier"),
                                        kFallbackPresetIdentifier);
}

store::ManagedObject* MovieImporter::defaultDestination()
{
    store::ManagedObject* chosen = chosenDefaultDestination();
    // Same rule as defaultPreset, for destinations.
    return chosen ? chosen : fetchByKey(QLatin1String(Destination::kEntityName), QStringLiteral("identifier"),
                                        kFallbackDestinationIdentifier);
}

store::ManagedObject* MovieImporter::chosenDefaultDestination()
{
    return chosenObject(QLatin1String(Destination::kEntityName), kDefaultDestinationIdentifierKey,
                        kDefaultDestinationNameKey);
}

namespace {

// A user's row is stored by its name: it may have no identifier, or (a copy) the identifier of the
// built-in row it was copied from, which would find that row instead.
// Row: Preset or Destination; none stores the fallback identifier and no name.
template <class Row>
void storeDefaultRow(const Row* row, const QString& fallback, const QString& identifierKey, const QString& nameKey,
                     UserDefaults& defaults)
{
    // A null row stores the fallback identifier and an empty name.
    QString stored = fallback;
    if (row) {
        const QString identifier = row->identifier();
        // A built-in row with its identifier stores that identifier; a user's copy carrying the
        // same identifier stores the custom marker, and chosenObject then finds it by name.
        stored = identifier.isEmpty() || !row->isBuiltin() ? MovieImporter::kCustomIdentifier : identifier;
    }
    defaults.setObject(stored, identifierKey);
    defaults.setObject(row ? row->name() : QString(), nameKey);
    // Both keys are written before synchronizing, so identifier and name are saved together.
    defaults.synchronize();
}

} // namespace

void MovieImporter::setDefaultPreset(const Preset* preset, UserDefaults& defaults)
{
    storeDefaultRow(preset, kFallbackPresetIdentifier, kDefaultPresetIdentifierKey, kDefaultPresetNameKey, defaults);
}

void MovieImporter::setDefaultDestination(const Destination* destination, UserDefaults& defaults)
{
    storeDefaultRow(destination, kFallbackDestinationIdentifier, kDefaultDestinationIdentifierKey,
                    kDefaultDestinationNameKey, defaults);
}

const QHash<int, QString>& MovieImporter::languageList()
{
    if (m_languagesLoaded)
        return m_languages;
    // Marked loaded before reading, so the file is read at most once and the table is cached even
    // if the read fails.
    m_languagesLoaded = true;
    // The bundle's language list, as the catalogue seeds it; the built-in ISO 639 table without it.
    const QString path = bundle::pathForResource(QStringLiteral("languages"), QStringLiteral("plist"));
    if (!path.isEmpty())
        if (auto list = plist::readFile(path); list.ok())
            for (const QVariant& entry : list.value().toMap()) {
                const QVariantMap m = entry.toMap();
                // An entry without QT_CODE gets -1 and is skipped; for a code listed twice the
                // first entry wins.
                const int code = m.value(QStringLiteral("QT_CODE"), -1).toInt();
                const QString iso = m.value(QStringLiteral("ISO639_1")).toString();
                if (code >= 0 && !iso.isEmpty() && !m_languages.contains(code))
                    m_languages.insert(code, iso);
            }
    // The built-in table is used only when the bundle's list gave nothing; its rows are read from
    // index 1.
    if (m_languages.isEmpty())
        for (int i = 1; i < kIso639LanguageCount; ++i) {
            const Iso639Language& row = iso639Languages[i];
            if (row.qtLang >= 0 && row.iso6391[0] && !m_languages.contains(row.qtLang))
                m_languages.insert(row.qtLang, QString::fromLatin1(row.iso6391));
        }
    return m_languages;
}

QString MovieImporter::languageTwoCharCodeForTrack(const MovieTrack& track)
{
    // An unspecified language stays unspecified; it is not English (QuickTime code 0).
    int code = track.macLanguageCode;
    // A negative Mac code means none was given; the ISO 639-2 code of the track then supplies it.
    if (code < 0)
        code = languageForIso6392Code(track.language).qtLang;
    if (code < 0 || code == 0x7fff)
        return {};
    // A code missing from the list also gives an empty string.
    return languageList().value(code);
}

// --- profile line -----------------------------------------------------------------------------------

QString MovieImporter::profileName(quint8 profile)
{
    // The numbers are H.264 profile_idc values; any other value gives "Unknown profile".
    switch (profile) {
    case 66: return QStringLiteral("Baseline");
    case 77: return QStringLiteral("Main");
    case 88: return QStringLiteral("Extended");
    case 100: return QStringLiteral("High");
    case 110: return QStringLiteral("High 10");
    case 122: return QStringLiteral("High 4:2:2");
    case 144: return QStringLiteral("High 4:4:4");
    default: return QStringLiteral("Unknown profile");
    }
}

QString MovieImporter::levelText(quint8 level)
{
    // The H.264 level is ten times its number: 30 gives "3" and 31 gives "3.1".
    switch (level) {
    case 10: case 20: case 30: case 40: case 50:
        return QString::number(level / 10);
    case 11: case 12: case 13: case 21: case 22: case 31: case 32: case 41: case 42: case 51:
        return QStringLiteral("%1.%2").arg(level / 10).arg(level % 10);
    default:
        // Any other level is shown in hexadecimal: 52 gives "unknown level 34".
        return QStringLiteral("unknown level %1").arg(level, 0, 16);
    }
}

// --- the item ---------------------------------------------------------------------------------------

void MovieImporter::insertTrack(MediaItem* item, const MovieTrack& track, int index)
{
    // The row is made in the item's own context, which may differ from context().
    store::ManagedObjectContext* c = item->managedObjectContext();
    auto* row = c->insertNewObject<TrackObject>(QLatin1String(TrackObject::kEntityName));
    if (!row)
        return;
    row->setValueForKey(track.formatSummary, "format");
    row->setValueForKey(track.displayName, "name");
    row->setValueForKey(osTypeToString(track.mediaType), "mediaType");
    row->setValueForKey(track.trackID, "trackID");
    row->setEnabled(track.enabled); // not attached yet: the file's flag is kept as it is
    row->setValueForKey(false, "deleted");
    // index is the track's position among all of the movie's tracks, unlisted ones included:
    // video, chapter list, audio gives rows with indexes 0 and 2.
    row->setValueForKey(index, "trackIndex");
    const QString lang = languageTwoCharCodeForTrack(track);
    if (!lang.isEmpty())
        row->setValueForKey(lang, "languageTwoCharCode");
    row->setObjectForRelationship("mediaItem", item);
}

MediaItem* MovieImporter::createMediaItemForMovie(const MoviePtr& movie)
{
    store::ManagedObjectContext* c = context();
    if (!c || !movie)
        return nullptr;
    // The defaults are fetched before the item is inserted, so the new item cannot be among the
    // rows these fetches look through.
    store::ManagedObject* preset = defaultPreset();
    store::ManagedObject* destination = defaultDestination();
    const QString path = movie->fileName();
    const QSizeF size = movie->naturalSize();
    const QVariantMap metadata = metadataDictionary(*movie);
    const bool addMetadata = defaults().boolForKey(QStringLiteral("addMetadataByDefault"));

    auto* item = c->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
    if (!item)
        return nullptr;
    // Only the last suffix is removed: "show.s01.mkv" gives "show.s01".
    const QString outfile = QFileInfo(path).completeBaseName();
    item->setMovie(movie);
    item->setInfile(path);
    item->setOutfile(outfile);
    item->setValueForKey(formatSummary(*movie), "formatSummary");
    item->setValueForKey(qint64(frames(*movie)), "frames");
    item->setValueForKey(qint64(movie->duration().value), "duration");
    item->setValueForKey(durationInSeconds(movie.get()), "durationInSeconds");
    item->setPresetWithoutCheckingForAltKey(preset);
    item->setDestinationWithoutCheckingForAltKey(destination);
    // A movie without a picture has no size (not the empty size's -1).
    item->setValueForKey(qint64(size.isEmpty() ? 0 : size.width()), "width");
    item->setValueForKey(qint64(size.isEmpty() ? 0 : size.height()), "height");
    item->setValueForKey(QDateTime::currentDateTimeUtc(), "dateAdded");
    item->setValueForKey(false, "isInQueue");

    // The movie's own metadata, always; the online lookup below only when asked for.
    const QVariant name = metadata.value(QStringLiteral("name"));
    // The movie's title if it has one, else the output name, both passed through
    // titleWithoutFileExtension.
    item->setValueForKey(titleWithoutFileExtension(name.isValid() ? name.toString() : outfile), "mdName");
    const std::pair<const char*, const char*> fields[] = {
        {"genre", "mdGenre"},   {"copyright", "mdCopyright"}, {"show", "mdShow"},         {"album", "mdAlbum"},
        {"artist", "mdArtist"}, {"director", "mdDirector"},   {"producer", "mdProducer"}, {"year", "mdYear"},
        {"url", "mdUrl"},
    };
    // Only keys the movie has are copied; the others leave the attribute as the new item has it.
    for (const auto& [key, attribute] : fields)
        if (const QVariant v = metadata.value(QLatin1String(key)); v.isValid())
            item->setValueForKey(v.toString(), QLatin1String(attribute));
    // Episode and season are stored as text, like the fields above.
    for (const auto& [key, attribute] :
         {std::pair<const char*, const char*>{"episode", "mdEpisode"}, {"season", "mdSeason"}})
        if (const QVariant v = metadata.value(QLatin1String(key)); v.isValid())
            item->setValueForKey(v.toString(), QLatin1String(attribute));
    if (const QVariant kind = metadata.value(QStringLiteral("video kind index")); kind.isValid())
        item->setValueForKey(kind.toLongLong(), "mdVideoKindIndex");
    if (const QVariant podcast = metadata.value(QStringLiteral("podcast")); podcast.isValid())
        item->setValueForKey(podcast.toBool(), "mdIsPodcast");
    item->setValueForKey(nilIfInvalid(name), "podcastTitle");

    // Only a log line: the H.264 profile and level of an MP4 source.
    if (auto mp4 = ZVMP4File::initWithFile(path))
        qInfo("Current profile: %s @ %s", qPrintable(profileName(mp4->profile())), qPrintable(levelText(mp4->level())));

    for (const MovieChapter& chapter : movie->chapters()) {
        // Chapter rows stop at the first insert that fails; rows made before it stay.
        store::ManagedObject* row = c->insertNewObjectForEntityForName(QStringLiteral("Chapter"));
        if (!row)
            break;
        row->setValueForKey(MediaItem::chapterStartTimeValue(chapter.start.value, chapter.start.scale), "startTime");
        row->setValueForKey(chapter.name, "title");
        row->setObjectForRelationship("mediaItem", item);
    }

    // The track index counts every track, so rows keep the movie's own positions.
    int index = 0;
    for (const MovieTrack& track : movie->tracks()) {
        if (isListedAtCreation(track))
            insertTrack(item, track, index);
        ++index;
    }

    if (addMetadata) {
        // The host's hook, when set, replaces the item's own lookup.
        if (m_hooks.fetchMetadata)
            m_hooks.fetchMetadata(item);
        else
            item->fetchMetadata();
    }
    if (m_hooks.checkSubtitles) {
        m_hooks.checkSubtitles(item);
    } else {
        item->checkFolderForSubtitleFiles();
        // A Matroska source's subtitle tracks are read in the background; the text tracks of other
        // movies are small and read at once.
        if (item->isMKV())
            item->checkMKVMovieForEmbeddedSubtitleTracks();
        else
            item->checkMovieForEmbeddedSubtitleTracks();
    }
    // Pending changes are processed before the item is logged and returned.
    c->processPendingChanges();
    const auto nameOf = [](const store::ManagedObject* row) {
        return row ? row->valueForKey("name").toString() : QStringLiteral("(none)");
    };
    qInfo("Added \"%s\" as a media item for the preset \"%s\" and the destination \"%s\"", qUtf8Printable(path),
          qUtf8Printable(nameOf(preset)), qUtf8Printable(nameOf(destination)));
    if (m_hooks.scrollToBottom)
        QTimer::singleShot(200, [hook = m_hooks.scrollToBottom] { hook(); });
    return item;
}

void MovieImporter::updateMediaItemWithTracksFromMovie(const MoviePtr& movie)
{
    MediaItem* item = nonQueuedMediaItemForMovie(movie.get());
    // Only an item that is neither deleted nor queued has its tracks rebuilt.
    if (!item)
        return;
    // The flag is cleared first, even if the movie lists no tracks.
    item->movieIsLoading = false;
    store::ManagedObjectContext* c = item->managedObjectContext();
    // Every existing row is removed and deleted, so the rebuilt list holds only the completed
    // movie's tracks.
    for (TrackObject* track : item->tracks()) {
        item->removeObject(QStringLiteral("tracks"), track);
        c->deleteObject(track); // a track without its item is of no use
    }
    int index = 0;
    // Indexes count unlisted tracks, as at creation.
    for (const MovieTrack& track : movie->tracks()) {
        qDebug("track name: %s", qPrintable(track.displayName));
        // Tracks the list does not show are passed over; the rest of the movie still gets its rows.
        if (isListedAtRefresh(track))
            insertTrack(item, track, index);
        ++index;
    }
}

} // namespace tavlora
