/*
 * A movie in the list, with its stored attributes and its links to a preset, a destination, an
 * export task, tracks, chapters and subtitles. UI and platform services are reached only through
 * one process-wide Environment of optional callbacks. Each callback is checked before use, so when
 * one is missing its action does nothing. The life-cycle hooks reset the transient state and
 * rebuild the table mappings. addToExportQueue gathers preset, component, settings, metadata,
 * artwork, chapters and subtitles into encoded payloads on a new ExportTask.
 */
#include "model/MediaItem.h"

#include "export/FfmpegTemplate.h"
#include "model/Destination.h"
#include "model/ExportComponent.h"
#include "model/ExportTask.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "model/TrackObject.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "platform/encoder/ESTurbo264.h"
#include "platform/movie/ExportSettings.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QtDebug>

#include <algorithm>

namespace tavlora {

namespace {

MediaItem::Environment& env()
{
    // A function-local static, built on first use and shared by every item; setEnvironment
    // replaces the whole struct at once.
    static MediaItem::Environment e;
    return e;
}

// With no callback installed, the key counts as up.
bool optionKeyDown() { return env().optionKeyDown && env().optionKeyDown(); }

// Four-character codes travel as signed 32-bit numbers, the form the movie writer takes.
QVariant codeNumber(const QVariant& stored) { return QVariant(qint32(quint32(stored.toLongLong()))); }

// A text attribute that is set and not empty.
bool hasText(const store::ManagedObject* o, const char* key)
{
    // Values of other types count by their toString form, so a stored number counts as text.
    const QVariant v = o->valueForKey(QLatin1String(key));
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}

// The leading integer of a text, as C's atoi reads it ("7", " 12x" give 7 and 12; "x" gives 0).
int leadingInt(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    // Non-text values such as numbers convert directly; only strings are parsed.
    if (v.typeId() != QMetaType::QString)
        return v.toInt();
    const QString s = v.toString().trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        negative = s[i++] == QLatin1Char('-');
    qint64 n = 0;
    // Only ASCII digits are taken. isDigit alone would also pass digits of other scripts, and for
    // those unicode() - '0' is not the digit's value.
    for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
        n = n * 10 + (s[i].unicode() - '0');
        // Checked at every digit, so n stays well inside qint64. "2147483648" gives 0, and so does
        // "-2147483648", because the magnitude is tested before the sign is applied.
        if (n > std::numeric_limits<int>::max())
            return 0; // out of range: no sensible number
    }
    // For example, " -12x" is trimmed to "-12x"; the sign is taken, then 1 and 2, and parsing
    // stops at x, giving -12.
    return int(negative ? -n : n);
}

// Image bytes for the export: TIFF where this build can write it, PNG otherwise.
QByteArray imageData(const QVariant& v)
{
    // Stored bytes pass through unchanged, in whatever format they already have.
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Any other type gives empty bytes, which the callers treat as having no image.
    if (v.typeId() != QMetaType::QImage)
        return {};
    const QImage image = v.value<QImage>();
    if (image.isNull())
        return {};
    // Whether "tiff" is listed depends on the image plugins this build has loaded.
    const QByteArray format = QImageWriter::supportedImageFormats().contains("tiff") ? "tiff" : "png";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encode gives empty bytes rather than a partial buffer.
    if (!image.save(&buffer, format.constData()))
        return {};
    return bytes;
}

QVariantList mappingRow(const char* label, const char* key, int kind)
{
    // Each row holds the localized label, the attribute key and the integer given for it in
    // setupMetadataMappingsForTableView.
    return {localized(label), QString::fromLatin1(key), kind};
}

// The export component a preset names by its manufacturer and subtype; null for an ffmpeg preset, a
// missing preset or a component this store lacks.
ExportComponent* exportComponentOf(store::ManagedObjectContext* context, const store::ManagedObject* preset)
{
    // Both codes must be set, or no fetch is made.
    if (!context || !preset || preset->isNilValue(QStringLiteral("exportComponentManufacturer"))
        || preset->isNilValue(QStringLiteral("exportComponentSubtype")))
        return nullptr;
    // The fetch is limited to one object, so with several matches only the first is used.
    auto r = context->executeFetchRequest(store::FetchRequest(
        QLatin1String(ExportComponent::kEntityName),
        store::Predicate::withFormat(QStringLiteral("manufacturer == %@ AND subtype == %@"),
                                     {preset->valueForKey("exportComponentManufacturer"),
                                      preset->valueForKey("exportComponentSubtype")}),
        {}, 1));
    // A failed fetch, no match, or an object that is not an ExportComponent all give null.
    return r.ok() && !r.value().isEmpty() ? dynamic_cast<ExportComponent*>(r.value().first()) : nullptr;
}

// The extension of the file an export with this preset and component makes.
QString exportExtension(const store::ManagedObject* preset, const ExportComponent* component)
{
    // Ffmpeg arguments take precedence over the component's extension, which takes precedence over
    // "mov". An ffmpeg preset therefore gets its template's extension even when a component is
    // found.
    const QString ffmpegArguments = preset ? preset->stringValue("ffmpegArguments") : QString();
    if (!ffmpegArguments.isEmpty())
        return FfmpegTemplate(ffmpegArguments).fileExtension();
    if (component && !component->extension().isEmpty())
        return component->extension();
    return QStringLiteral("mov");
}

} // namespace

// Replaces every callback at once; fields left empty disable their actions for all items.
void MediaItem::setEnvironment(Environment environment) { env() = std::move(environment); }
const MediaItem::Environment& MediaItem::environment() { return env(); }

// --- life cycle -------------------------------------------------------------------------------------

void MediaItem::awakeFromInsert()
{
    // Only inserted items get a fresh uuid; fetched items keep their stored one, since
    // awakeFromFetch does not set it.
    ManagedObject::awakeFromInsert();
    setValueForKey(uniqueString(), "uuid");
    commonAwake();
}

void MediaItem::awakeFromFetch()
{
    ManagedObject::awakeFromFetch();
    commonAwake();
}

void MediaItem::commonAwake()
{
    // Runs on every insert and fetch, so this transient state never survives a refault.
    // metadataFromTagChimp is written to the store as false each time.
    uploadOriginal = false;
    setValueForKey(false, "metadataFromTagChimp");
    movieIsLoading = true;
    previewIsLoading = true;
    // -1 means no poster time has been chosen; addToExportQueue turns it into 10 seconds.
    posterFrameTimeInSeconds = -1.0f;
    setupMetadataMappingsForTableView();
}

void MediaItem::didTurnIntoFault()
{
    // A faulted object drops its movie and its transient lists; commonAwake or awakeFromUndo
    // rebuilds the mappings later.
    m_movie.reset();
    metadataEntries.clear();
    metadataMappings.clear();
    podcastKeywordsArray.clear();
    // The callback is moved out and cleared before it is called, so it runs once, even if it
    // re-enters this method or installs a new callback.
    if (cancelMatroskaParser) {
        auto cancel = std::move(cancelMatroskaParser);
        cancelMatroskaParser = nullptr;
        cancel();
    }
    ManagedObject::didTurnIntoFault();
}

void MediaItem::awakeFromUndo()
{
    ManagedObject::awakeFromUndo();
    // Undo can bring back an object whose mappings a fault cleared, so they are rebuilt only when
    // empty.
    if (metadataMappings.isEmpty())
        setupMetadataMappingsForTableView();
}

void MediaItem::setupMetadataMappingsForTableView()
{
    // The four tables are built in a fixed order (movie, TV, music, YouTube), and metadataMappings
    // keeps that order.
    const QVariantList movie = {
        mappingRow("Title", "mdName", 0),          mappingRow("Description", "mdDescription", 1),
        mappingRow("Director", "mdDirector", 1),   mappingRow("Producer", "mdProducer", 1),
        mappingRow("Actors", "mdPerformers", 1),   mappingRow("Release Date", "mdYear", 1),
        mappingRow("Genre", "mdGenre", 0),         mappingRow("Rating", "mdMovieRatingString", 0),
        mappingRow("HD Video", "mdHDVideo", 2),    mappingRow("Podcast", "mdIsPodcast", 3)};
    const QVariantList tv = {
        mappingRow("Series Title", "mdShow", 0),   mappingRow("Episode Title", "mdName", 1),
        mappingRow("Season", "mdSeason", 1),       mappingRow("Episode", "mdEpisode", 1),
        mappingRow("Description", "mdDescription", 1), mappingRow("Director", "mdDirector", 1),
        mappingRow("Producer", "mdProducer", 1),   mappingRow("Actors", "mdPerformers", 1),
        mappingRow("Release Date", "mdYear", 1),   mappingRow("Genre", "mdGenre", 0),
        mappingRow("Rating", "mdTVShowRatingString", 0), mappingRow("HD Video", "mdHDVideo", 2),
        mappingRow("Podcast", "mdIsPodcast", 3)};
    const QVariantList music = {
        mappingRow("Title", "mdName", 0),          mappingRow("Album", "mdAlbum", 1),
        mappingRow("Artist", "mdArtist", 1),       mappingRow("Description", "mdDescription", 1),
        mappingRow("Producer", "mdProducer", 1),   mappingRow("Release Date", "mdYear", 1),
        mappingRow("Genre", "mdGenre", 0),         mappingRow("Content Rating", "mdContentRatingIndex", 2),
        mappingRow("HD Video", "mdHDVideo", 2),    mappingRow("Podcast", "mdIsPodcast", 3)};
    const QVariantList youTube = {
        mappingRow("Title", "mdName", 1),          mappingRow("Description", "youTubeDesc", 1),
        mappingRow("Tags", "youTubeTags", 1),      mappingRow("Category", "youTubeCategoryName", 2),
        mappingRow("Private", "youTubeMoviePrivate", 3)};
    metadataMappings = {QVariant(movie), QVariant(tv), QVariant(music), QVariant(youTube)};
}

// --- values -----------------------------------------------------------------------------------------

void MediaItem::setMdVideoKindIndex(const QVariant& kind)
{
    // The notification is posted after every call, even when the value is unchanged.
    setValueForKey(kind, "mdVideoKindIndex");
    NotificationCenter::defaultCenter().post(kMetadataChangedNotification);
}

Destination* MediaItem::destination() const
{
    // A related object that is not a Destination gives null.
    return dynamic_cast<Destination*>(objectForRelationship("destination"));
}

ExportTask* MediaItem::exportTask() const { return relatedObject<ExportTask>("exportTask"); }

QList<TrackObject*> MediaItem::tracks() const
{
    QList<TrackObject*> out = relatedObjects<TrackObject>("tracks");
    // Sorted by trackIndex. std::sort is not stable, so tracks with equal indices come out in no
    // set order.
    std::sort(out.begin(), out.end(),
              [](const TrackObject* a, const TrackObject* b) { return a->trackIndex() < b->trackIndex(); });
    return out;
}

bool MediaItem::isInQueue() const
{
    // The stored flag is read through the base class, because this class's valueForKey would call
    // back into isInQueue.
    if (!ManagedObject::valueForKey(QStringLiteral("isInQueue")).toBool())
        return false;
    const ExportTask* task = exportTask();
    // The flag alone is not enough: an item whose task is missing, deleted, complete or being
    // aborted counts as not queued, even while the flag is true.
    return task && !task->isDeleted() && !task->isComplete() && !task->isAbortRequested();
}

QVariant MediaItem::valueForKey(const QString& key) const
{
    // These keys are computed on every read and are never looked up in the store.
    if (key == QLatin1String("isInQueue"))
        return isInQueue();
    if (key == QLatin1String("durationString"))
        return durationString();
    if (key == QLatin1String("sizeAndDuration"))
        return sizeAndDuration();
    if (key == QLatin1String("nameAndDuration"))
        return nameAndDuration();
    if (key == QLatin1String("isMKV"))
        return isMKV();
    return ManagedObject::valueForKey(key);
}

MediaItem* MediaItem::forTask(const ExportTask* task)
{
    // Gives null for a deleted task, for a task whose item is missing or deleted, and for an item
    // without a context.
    if (!task || task->isDeleted())
        return nullptr;
    auto* item = dynamic_cast<MediaItem*>(task->mediaItem());
    if (!item || item->isDeleted() || !item->managedObjectContext())
        return nullptr;
    return item;
}

// --- relationships ----------------------------------------------------------------------------------

void MediaItem::setPresetWithoutCheckingForAltKey(store::ManagedObject* preset)
{
    setObjectForRelationship("preset", preset);
    // The export prefers the movie's own copy of the settings, so every movie given a preset (the
    // clicked one and, with the Option key, all the others) takes the new preset's copy here; a copy
    // left from the previous preset would export with settings of maybe another component.
    if (preset)
        setValueForKey(preset->valueForKey(QStringLiteral("settingsData")), QStringLiteral("settingsData"));
}

void MediaItem::setPreset(store::ManagedObject* preset)
{
    setPresetWithoutCheckingForAltKey(preset);
    // With the Option key held, every arranged item that is not deleted gets the same preset; each
    // receives the preset's settings copy.
    if (optionKeyDown() && env().arrangedMediaItems)
        for (MediaItem* item : env().arrangedMediaItems())
            if (item && !item->isDeleted())
                item->setPresetWithoutCheckingForAltKey(preset);
}

void MediaItem::presetSelected()
{
    // A deleted item is left untouched; the log line below is written only for a live item.
    if (isDeleted())
        return;
    store::ManagedObject* chosen = preset();
    qInfo("presetSelected: %s", qUtf8Printable(infile()));
    // With no preset, the output file name stays as it is.
    if (!chosen)
        return;
    // The preset's settings copy was taken when the preset was set (setPresetWithoutCheckingForAltKey).
    // The output file takes the extension the export will give it, not one of the source's.
    setOutfile(pathWithExtension(outfile(), outputExtension()));
}

QString MediaItem::outputExtension() const
{
    const store::ManagedObject* chosen = preset();
    // Uses the same lookup and precedence as addToExportQueue, so the file name matches what the
    // export writes.
    return exportExtension(chosen, exportComponentOf(managedObjectContext(), chosen));
}

QByteArray MediaItem::exportSettingsData() const
{
    const QByteArray own = dataValue("settingsData");
    const store::ManagedObject* chosen = preset();
    // The item's own copy wins; the preset's copy is used only when the item's is empty. With
    // neither, the result is empty.
    return own.isEmpty() && chosen ? chosen->dataValue("settingsData") : own;
}

QString MediaItem::outputFileName() const
{
    // The base is the input name without its last extension (completeBaseName turns "a.b.mov" into
    // "a.b"). When the default is set and the title is not blank, the title replaces it.
    QString baseName = safeFileName(QFileInfo(infile()).completeBaseName(), QStringLiteral("movie"));
    if (userDefault(kNameOutfileFromMetadataKey).toBool() && !mdName().trimmed().isEmpty())
        baseName = safeFileName(mdName(), baseName);
    return baseName + QLatin1Char('.') + outputExtension();
}

void MediaItem::setDestinationWithoutCheckingForAltKey(store::ManagedObject* destination)
{
    setObjectForRelationship("destination", destination);
    // youTubeMetadata follows the destination's identifier on every set; clearing the destination
    // makes it false.
    setValueForKey(destination && destination->stringValue("identifier") == QLatin1String("youtube"),
                   "youTubeMetadata");
}

void MediaItem::setDestination(store::ManagedObject* destination)
{
    setDestinationWithoutCheckingForAltKey(destination);
    // selectOnly runs before the Option-key spread, on this item only.
    if (env().selectOnly)
        env().selectOnly(this);
    if (optionKeyDown() && env().arrangedMediaItems)
        for (MediaItem* item : env().arrangedMediaItems())
            if (item && !item->isDeleted())
                item->setDestinationWithoutCheckingForAltKey(destination);
    // The podcast feed is loaded only for this item's destination, after any spread.
    loadDestinationPodcastFeed();
}

void MediaItem::loadDestinationPodcastFeed()
{
    store::ManagedObject* chosen = objectForRelationship("destination");
    // Returns without loading for no destination, a "youtube" destination, a destination that does
    // not publish a podcast, or an empty podcast URL.
    if (!chosen || chosen->stringValue("identifier") == QLatin1String("youtube") || !chosen->boolValue("publishPodcast")
        || chosen->stringValue("podcastUrl").isEmpty())
        return;
    // The feed's keywords are offered in the item view once the feed has been read.
    auto* dest = dynamic_cast<Destination*>(chosen);
    // A destination that is not a Destination object, or an empty channel URL, loads nothing.
    const QString feed = dest ? dest->channelUrlStringWithoutTimestamp() : QString();
    if (!feed.isEmpty() && env().loadPodcastFeed)
        env().loadPodcastFeed(QUrl(feed), chosen->uriRepresentation());
}

// --- actions ----------------------------------------------------------------------------------------

void MediaItem::deleteItem()
{
    // The callback is copied first and called after either branch, including the Option-key branch
    // that deletes all items.
    const auto rearrange = env().rearrangeMediaItems;
    if (optionKeyDown()) {
        // With the Option key held, this item is not deleted directly; the callback decides what
        // is removed.
        if (env().deleteAllMediaItems)
            env().deleteAllMediaItems();
    } else if (store::ManagedObjectContext* context = managedObjectContext(); context && !isDeleted()) {
        // Observation stops and the movie is released before deletion. processPendingChanges
        // applies the delete at once rather than at the end of the event.
        if (env().stopObservingMovie)
            env().stopObservingMovie(this);
        m_movie.reset();
        context->deleteObject(this);
        context->processPendingChanges();
    }
    if (rearrange)
        rearrange();
}

void MediaItem::preview()
{
    if (env().preview)
        env().preview(this);
}

void MediaItem::revealInFinder()
{
    // Reveals the input file, not the exported output.
    if (env().revealFile)
        env().revealFile(infile());
}

void MediaItem::saveAsDroplet()
{
    if (env().saveAsDroplet)
        env().saveAsDroplet(this);
    else
        qWarning("Couldn't make applescript");
}

void MediaItem::gotoShowInfoUrl()
{
    const QString url = stringValue("mdUrl");
    // An empty mdUrl, or no installed callback, does nothing.
    if (!url.isEmpty() && env().openUrl)
        env().openUrl(QUrl(url));
}

void MediaItem::fetchMetadata()
{
    lookUpMetadata(QFileInfo(infile()).completeBaseName());
}

void MediaItem::lookUpMetadata(const QString& query)
{
    // The flag is set and the artwork cleared before the callback, so old artwork is not shown
    // beside new results. Without a callback the flag is reset at once.
    reloadingMetadata = true;
    setValueForKey(QVariant(), "mdArtwork");
    if (env().fetchMetadata)
        env().fetchMetadata(this, query);
    else
        reloadingMetadata = false; // nothing will answer
}

void MediaItem::deleteTracks() { qInfo("Not implemented"); }
void MediaItem::toggleTrack() { qInfo("Not implemented"); }
void MediaItem::changeLanguage() { qInfo("Not implemented"); }

// --- display values ---------------------------------------------------------------------------------

QString MediaItem::durationString() const { return hrsMinSecString(durationInSeconds()); }

QString MediaItem::sizeAndDuration() const
{
    // Width and height are given as plain integers, followed by the text from durationString.
    return QStringLiteral("%1 x %2, %3").arg(QString::number(width()), QString::number(height()), durationString());
}

QString MediaItem::nameAndDuration() const
{
    return QStringLiteral("%1 (%2)").arg(QFileInfo(infile()).fileName(), durationString());
}

QString MediaItem::presetTooltip() const
{
    // A preset that is not a Preset, or one without a summary, gives an empty tooltip.
    if (auto* p = dynamic_cast<Preset*>(preset()))
        return p->presetSummary().value_or(QString());
    return {};
}

MediaItem* MediaItem::forURI(const QUrl& uri, const store::ManagedObjectContext* livedIn)
{
    StoreStack* stack = StoreStack::shared();
    // Only a context that is the shared stack's context resolves URIs; any other context gives
    // null.
    if (!stack || !livedIn || stack->managedObjectContext() != livedIn)
        return nullptr;
    return stack->managedObjectContext()->liveObjectWithURI<MediaItem>(uri);
}

bool MediaItem::isMKV() const { return QFileInfo(infile()).suffix().toLower() == QLatin1String("mkv"); }

QString MediaItem::urlStringForUploadedFile() const
{
    const store::ManagedObject* dest = destination();
    if (!dest)
        return {};
    // Only two connection type names give an address. The tail joins "/", the username and
    // initialDirectory without adding a separator between the last two.
    const QString type = dest->valueForKeyPath(QStringLiteral("connectionType.name")).toString();
    const QString tail = QStringLiteral("/") + dest->stringValue("username") + dest->stringValue("initialDirectory");
    if (type == QLatin1String(".Mac"))
        return QStringLiteral("https://idisk.me.com") + tail;
    if (type == QLatin1String("FTP"))
        return QStringLiteral("ftp://idisk.me.com") + tail;
    return {};
}

// Fully encoded, so the ID is the same text wherever it is compared.
QString MediaItem::uniqueID() const { return uriRepresentation().toString(QUrl::FullyEncoded); }

// --- rules of the hand-off --------------------------------------------------------------------------

QString MediaItem::episodeIdentifier(const QVariant& season, const QVariant& episode)
{
    // Season "2" with episode "5" gives "205"; "12" with "3x" gives "1203". Episodes of three
    // digits are not cut short, so 2 with 123 gives "2123".
    return QString::asprintf("%d%02d", leadingInt(season), leadingInt(episode));
}

int MediaItem::mediaKindForVideoKind(qint64 videoKindIndex)
{
    switch (videoKindIndex) {
    // Any index other than 0, 1 or 2, including negative ones, gives 0.
    case 0: return 9;  // movie
    case 1: return 10; // TV show
    case 2: return 6;  // music video
    default: return 0;
    }
}

int MediaItem::contentRatingForIndex(qint64 contentRatingIndex)
{
    // Index 2 gives 4, index 1 gives 2, and anything else gives 0.
    return contentRatingIndex == 2 ? 4 : contentRatingIndex == 1 ? 2 : 0;
}

QVariantMap MediaItem::turboPresetWithFixedID(const QVariantMap& preset, int frameworkVersion, bool answersHD)
{
    // The preset is returned unchanged above the version constant or when HD is not answered.
    // Otherwise the four bytes of the internal ID are reversed, so 0x11223344 becomes 0x44332211.
    // A preset without that key comes back as an unchanged copy.
    if (frameworkVersion > kESTurbo264FirstVersionWithHDKey || !answersHD)
        return preset;
    QVariantMap copy = preset;
    const auto it = copy.find(kESTurbo264PresetInternalID);
    if (it == copy.end())
        return copy;
    const quint32 v = quint32(it->toLongLong());
    const quint32 swapped = (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
    *it = qint32(swapped);
    return copy;
}

QVariant MediaItem::chapterStartTimeValue(qint64 timeValue, qint32 timeScale)
{
    // The stored form read back by chapterStartTime: a map with both keys.
    return QVariantMap{{QStringLiteral("timeValue"), timeValue}, {QStringLiteral("timeScale"), timeScale}};
}

bool MediaItem::chapterStartTime(const QVariant& stored, qint64* timeValue, qint32* timeScale)
{
    const QVariantMap m = stored.toMap();
    // Both keys must be present. When they are not, false is returned and the outputs are left as
    // they were.
    if (!m.contains(QStringLiteral("timeValue")) || !m.contains(QStringLiteral("timeScale")))
        return false;
    *timeValue = m.value(QStringLiteral("timeValue")).toLongLong();
    *timeScale = m.value(QStringLiteral("timeScale")).toInt();
    return true;
}

// --- payloads ---------------------------------------------------------------------------------------

QList<ChapterEntry> MediaItem::chapterEntries() const
{
    // Each chapter's instant in seconds is kept beside it so the list can be sorted.
    struct Entry {
        double sortKey;
        ChapterEntry chapter;
    };
    std::vector<Entry> entries;
    for (store::ManagedObject* chapter : objectsForRelationship(QStringLiteral("chapters"))) {
        if (chapter->isDeleted())
            continue;
        qint64 value = 0;
        qint32 scale = 0;
        if (!chapterStartTime(chapter->valueForKey(QStringLiteral("startTime")), &value, &scale))
            continue; // a chapter without a start cannot be placed
        // Sorted by the instant, not the raw value: chapters made at different time scales (the movie's,
        // the editor's) would otherwise come out of order.
        const double seconds = scale > 0 ? double(value) / double(scale) : 0.0;
        // For example, value 3000 at scale 600 gives 5.0 seconds. A scale of zero or below gives
        // 0, which places the chapter at the start.
        entries.push_back({seconds, ChapterEntry{chapter->stringValue("title"), float(seconds)}});
    }
    // The sort is stable, so chapters at the same instant keep their relationship order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });
    QList<ChapterEntry> out;
    out.reserve(qsizetype(entries.size()));
    for (Entry& e : entries)
        out.append(std::move(e.chapter));
    return out;
}

QVariantList MediaItem::chaptersArray() const
{
    QVariantList out;
    for (const ChapterEntry& chapter : chapterEntries())
        out << chapterDictionary(chapter);
    return out;
}

QVariantMap MediaItem::metadataTags() const
{
    QVariantMap tags;
    // mdDescription feeds two tags, so the short and the long description carry the same text.
    const std::pair<const char*, const QString*> texts[] = {
        {"mdName", &kTagName},          {"mdArtist", &kTagArtist},          {"mdAlbum", &kTagAlbum},
        {"mdGenre", &kTagGenre},        {"mdYear", &kTagReleaseDate},       {"mdShow", &kTagTVShow},
        {"mdSeason", &kTagTVSeason},    {"mdEpisode", &kTagTVEpisodeNumber}, {"mdDescription", &kTagDescription},
        {"mdDescription", &kTagLongDescription}, {"mdPerformers", &kTagCast}, {"mdDirector", &kTagDirector},
        {"mdProducer", &kTagProducers}, {"mdCopyright", &kTagCopyright},
    };
    // Only attributes with non-empty text produce tags; the others are left out entirely rather
    // than written empty.
    for (const auto& [attribute, tag] : texts)
        if (hasText(this, attribute))
            tags.insert(*tag, stringValue(QLatin1String(attribute)));

    // A nil kind gives no episode ID, no media kind and no rating.
    const bool kindSet = !isNilValue(QStringLiteral("mdVideoKindIndex"));
    const qint64 kind = mdVideoKindIndex();
    // Only TV episodes carry an episode identifier; on anything else it would be a made-up "000".
    if (kindSet && kind == 1)
        tags.insert(kTagTVEpisodeID, episodeIdentifier(valueForKey("mdSeason"), valueForKey("mdEpisode")));
    // The HD and podcast tags are written whenever the value is stored, including 0 and false.
    if (!isNilValue(QStringLiteral("mdHDVideo")))
        tags.insert(kTagHDVideo, int(integerValue("mdHDVideo")));
    if (!isNilValue(QStringLiteral("mdIsPodcast")))
        tags.insert(kTagPodcast, int(boolValue("mdIsPodcast")));
    if (kindSet) {
        tags.insert(kTagMediaKind, mediaKindForVideoKind(kind));
        // The rating attribute depends on the kind: the movie rating for 0, the TV rating for 1,
        // and none for any other kind.
        if (kind == 0 && hasText(this, "mdMovieRatingString"))
            tags.insert(kTagRating, stringValue("mdMovieRatingString"));
        else if (kind == 1 && hasText(this, "mdTVShowRatingString"))
            tags.insert(kTagRating, stringValue("mdTVShowRatingString"));
    }
    if (!isNilValue(QStringLiteral("mdContentRatingIndex")))
        tags.insert(kTagContentRating, contentRatingForIndex(integerValue("mdContentRatingIndex")));
    return tags;
}

SubtitleTrackPayload MediaItem::subtitleTrackPayload(store::ManagedObject* subtitle) const
{
    SubtitleTrackPayload track;
    track.uuid = subtitle->stringValue("uuid");
    track.languageTwoCharCode = subtitle->stringValue("languageTwoCharCode");
    // The QuickTime language code is looked up only when a two-letter code is present.
    if (!track.languageTwoCharCode.isEmpty())
        track.languageQTCode = int(languageForIso6391Code(QStringView(track.languageTwoCharCode)).qtLang);
    // timeOffset is set only when stored, so a nil offset leaves the payload's default.
    if (!subtitle->isNilValue(QStringLiteral("timeOffset")))
        track.timeOffset = subtitle->doubleValue("timeOffset");
    track.subtitles = SubtitleObject::cuesFromVariant(subtitle->valueForKey(QStringLiteral("subtitlesArray")));
    return track;
}

QVariantMap MediaItem::subtitleTrackDict(store::ManagedObject* subtitle) const
{
    return subtitleTrackDictionary(subtitleTrackPayload(subtitle));
}

QString MediaItem::scratchFolder() const
{
    // Tried in order: the callback, then the bundle's scratch directory, then "Tavlora" under the
    // system temp path.
    if (env().scratchFolder)
        return env().scratchFolder();
    auto dir = bundle::scratchDir();
    return dir ? dir.value() : QDir::tempPath() + QStringLiteral("/Tavlora");
}

QVariant MediaItem::userDefault(const QString& key) const
{
    // Without a callback, every default reads as an invalid QVariant, which converts to false.
    return env().userDefault ? env().userDefault(key) : QVariant();
}

ExportTask* MediaItem::addToExportQueue()
{
    store::ManagedObjectContext* context = managedObjectContext();
    // No context, or a deleted item, gives null and queues nothing.
    if (!context || isDeleted())
        return nullptr;

    // One task per item: a running export is left alone; a waiting task is replaced by a fresh one, so
    // the queue never holds a task its item no longer points to.
    if (ExportTask* old = exportTask(); old && !old->isDeleted() && !old->isComplete()) {
        // A running export gives null and is left in place. A waiting one is deleted before the
        // new task is inserted. A complete or deleted old task is not touched; only the
        // relationship is replaced.
        if (old->isRunning())
            return nullptr;
        context->deleteObject(old);
    }

    // The -1 sentinel from commonAwake becomes 10 seconds.
    const float posterTime = posterFrameTimeInSeconds == -1.0f ? 10.0f : posterFrameTimeInSeconds;
    store::ManagedObject* preset = this->preset();

    // The component and extension are worked out once here and used for both the settings and the
    // turbo payloads.
    ExportComponent* component = exportComponentOf(context, preset);
    const QString ffmpegArguments = preset ? preset->stringValue("ffmpegArguments") : QString();
    const QString extension = exportExtension(preset, component);

    auto* task = context->insertNewObject<ExportTask>(QLatin1String(ExportTask::kEntityName));
    if (!task) {
        qWarning("Could not create an export task for %s", qPrintable(infile()));
        return nullptr;
    }
    // The item is linked to the task before the flag is set, so isInQueue sees the task as soon as
    // the flag is true.
    setObjectForRelationship("exportTask", task);
    task->posterFrameTimeInSeconds = posterTime;
    task->setDateAdded(QDateTime::currentDateTimeUtc());
    setValueForKey(true, "isInQueue");

    // The same task URI goes into both dictionaries, so the exporter can find the task from either
    // one.
    const QUrl taskURI = task->uriRepresentation();
    QVariantMap settings;
    settings.insert(kMediaItemObjectURIKey, uriRepresentation());
    // Flatten and export are exclusive: a flattening Preset gets only the flatten attribute, and
    // anything else, including no preset, gets export.
    if (const auto* p = dynamic_cast<const Preset*>(preset); p && p->flattens())
        settings.insert(kMovieFlattenAttribute, true);
    else
        settings.insert(kMovieExportAttribute, true);
    // Type and manufacturer are included only when a component was found; ffmpeg presets have
    // none.
    if (component) {
        settings.insert(kMovieExportTypeAttribute, codeNumber(component->subtype()));
        settings.insert(kMovieExportManufacturerAttribute, codeNumber(component->manufacturer()));
    }
    settings.insert(kExtensionKey, extension);
    settings.insert(kExportTaskObjectURIKey, taskURI);
    const QByteArray exportSettings = exportSettingsData();
    if (!exportSettings.isEmpty())
        settings.insert(kMovieExportSettingsAttribute, exportSettings);

    // The turbo dictionary is always built, with fixed component codes and "mp4". Settings are
    // added only when the framework is present and a preset is set.
    QVariantMap turbo;
    turbo.insert(kMovieExportAttribute, true);
    turbo.insert(kMovieExportTypeAttribute, qint32(kESTurbo264ComponentSubtype));
    turbo.insert(kMovieExportManufacturerAttribute, qint32(kESTurbo264ComponentManufacturer));
    turbo.insert(kExtensionKey, QStringLiteral("mp4"));
    turbo.insert(kExportTaskObjectURIKey, taskURI);
    if (env().turboFrameworkPresent && env().turboFrameworkPresent() && preset) {
        QByteArray turboSettings = preset->dataValue("turboSettingsData");
        // Stored turbo data wins; only when it is empty are settings looked up by the preset's
        // identifier.
        if (turboSettings.isEmpty() && env().turboSettingsForIdentifier)
            turboSettings = env().turboSettingsForIdentifier(preset->stringValue("turboSettingsIdentifier"));
        if (!turboSettings.isEmpty())
            turbo.insert(kMovieExportSettingsAttribute, turboSettings);
    }

    // With soft subtitles every subtitle that is not deleted is sent; otherwise only the enabled
    // ones are sent.
    const bool softSubtitles = preset && preset->boolValue("useSoftSubtitles");
    QList<SubtitleTrackPayload> subtitleTracks;
    for (store::ManagedObject* subtitle : objectsForRelationship(QStringLiteral("subtitles")))
        if (!subtitle->isDeleted() && (softSubtitles || subtitle->boolValue("enabled")))
            subtitleTracks << subtitleTrackPayload(subtitle);

    // The output is written into the scratch folder, not to the destination.
    const QString outfilePath = QDir(scratchFolder()).filePath(outputFileName());

    task->setStatusMessage(Localizable::tr("Waiting..."));
    task->setInfilePath(infile());
    task->setOutfilePath(outfilePath);
    task->useSoftSubtitles = softSubtitles;
    const store::ManagedObject* dest = destination();
    // addToItunes is true only for a destination whose identifier matches exactly.
    task->addToItunes = dest && dest->stringValue("identifier") == QLatin1String("itunes");
    task->setExporterSettingsAsData(encodePayloadDictionary(settings));
    task->setExporterSettingsTurboAsData(encodePayloadDictionary(turbo));
    // With no subtitles, no subtitle data is written, rather than an empty list.
    if (!subtitleTracks.isEmpty())
        task->setSubtitleTracksData(encodeSubtitleTracks(subtitleTracks));
    task->setMetadataAsData(encodePayloadDictionary(metadataTags()));
    // Artwork falls back to the preview image; when neither encodes, no artwork is set.
    QByteArray artwork = imageData(valueForKey(QStringLiteral("mdArtwork")));
    if (artwork.isEmpty())
        artwork = imageData(valueForKey(QStringLiteral("previewImage")));
    if (!artwork.isEmpty())
        task->setArtworkData(artwork);
    task->setMovieNaturalWidth(double(width()));
    task->setMovieNaturalHeight(double(height()));
    const QList<ChapterEntry> chapters = chapterEntries();
    // Chapters go in sorted by instant, as chapterEntries returns them.
    if (!chapters.isEmpty())
        task->setChaptersAsData(encodeChapters(chapters));
    if (!ffmpegArguments.isEmpty())
        task->setFfmpegArguments(ffmpegArguments);
    // The frame count is copied as the item reports it at queue time.
    task->setFramesToEncode(frames());
    return task;
}

} // namespace tavlora
