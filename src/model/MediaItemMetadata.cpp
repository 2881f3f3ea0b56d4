// The online metadata lookup of a media item: starting a lookup by title or by a picked search result,
// taking the lookup's answers, copying an answer into the metadata attributes with its artwork, and the
// small metadata actions of the item view.
//
// The lookup itself lives in the controller (MediaItem::Environment); answers arrive on the main thread,
// possibly long after they were asked for. By then the item may have been deleted, dropped from its
// context or handed to the export queue, whose task already holds the metadata it exports: such an item
// takes nothing from a late answer.
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "platform/core/Localizable.h"
#include "platform/net/UrlQuery.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace tavlora {

namespace {

const QString kArtworkKey = QStringLiteral("mdArtwork");
const QString kArtworkURLKey = QStringLiteral("artworkURL");

// Whether a lookup's answer may still change the item.
bool takesMetadata(const MediaItem* item)
{
    return item->managedObjectContext() && !item->isDeleted() && !item->isInQueue();
}

// A text attribute that is set to something other than blanks.
bool hasText(const MediaItem* item, const char* key)
{
    return !item->stringValue(QLatin1String(key)).trimmed().isEmpty();
}

// The leading integer of a text, as the item's season and episode texts are read ("2", " 05x" give 2
// and 5; anything without leading digits gives 0, and so does a number too large for an int).
int leadingInteger(const QString& text)
{
    const qint64 value = leadingIntegerValue(text);
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max() ? int(value) : 0;
}

// A search result's "id" as decimal text; the JSON reader gives whole numbers as integers or as doubles.
QString decimalText(const QVariant& value)
{
    bool isNumber = false;
    const double d = value.toDouble(&isNumber);
    if (value.typeId() != QMetaType::QString && isNumber && std::abs(d) < 9e15 && d == std::floor(d))
        return QString::number(qint64(d));
    return value.toString();
}

// Entry keys and the attributes they are copied to, in the order they are copied.
constexpr std::pair<const char*, const char*> kEntryAttributes[] = {
    {"name", "mdName"},           {"genre", "mdGenre"},         {"copyright", "mdCopyright"},
    {"desc", "mdDescription"},    {"show", "mdShow"},           {"episode", "mdEpisode"},
    {"episode_id", "mdEpisodeID"}, {"season", "mdSeason"},      {"album", "mdAlbum"},
    {"artist", "mdArtist"},       {"director", "mdDirector"},   {"producer", "mdProducer"},
    {"performers", "mdPerformers"}, {"year", "mdYear"},
};

// What "copy to all" gives every listed item, in this order.
constexpr const char* kSharedAttributes[] = {"mdAlbum", "mdDirector", "mdEpisode", "mdGenre", "mdProducer",
                                             "mdSeason", "mdShow", "mdVideoKindIndex", "mdYear"};

} // namespace

void MediaItem::reloadMetadataFromCurrentTitle()
{
    // The interface commits the edit in progress before it sends this action.
    QString query = mdName().trimmed();
    if (mdVideoKindIndex() == 1) {
        const QString show = stringValue(QStringLiteral("mdShow")).trimmed();
        if (hasText(this, "mdShow") && hasText(this, "mdEpisode")) {
            // The file-name form the lookup reads as show, season and episode.
            query = QStringLiteral("%1.s%2e%3.mov")
                        .arg(show)
                        .arg(leadingInteger(stringValue(QStringLiteral("mdSeason"))), 2, 10, QLatin1Char('0'))
                        .arg(leadingInteger(stringValue(QStringLiteral("mdEpisode"))), 2, 10, QLatin1Char('0'));
        } else if (hasText(this, "mdShow")) {
            query = show;
        }
    }
    lookUpMetadata(query);
}

void MediaItem::currentMetadataIndexChanged(int index)
{
    if (index < 0 || mdVideoKindIndex() != 0 || index >= metadataTitlesInfo.size())
        return;
    const QVariantMap info = metadataTitlesInfo.at(index).toMap();
    if (info.isEmpty())
        return;
    curMetadataIndex = quint32(index);
    const auto& fetchDetails = environment().fetchMetadataDetails;
    if (!fetchDetails)
        return;
    setValueForKey(QVariant(), kArtworkKey);
    // A details lookup announces no start of its own, but it ends like any other; until then an artwork
    // download of the earlier result must not land.
    reloadingMetadata = true;
    fetchDetails(this, decimalText(info.value(QStringLiteral("id"))), info);
}

void MediaItem::handleMetadataSearchStarted() { reloadingMetadata = true; }

void MediaItem::handleMetadataSearchEnded() { reloadingMetadata = false; }

void MediaItem::handleMetadataSearchFailed(const Error& error)
{
    reloadingMetadata = false;
    if (!managedObjectContext() || isDeleted())
        return; // nobody is left to tell
    logSubtitleError(Localizable::tr("The metadata lookup failed: %1").arg(error.localizedDescription()), infile());
}

void MediaItem::handleMetadataReturned(const QList<QVariantMap>& entries)
{
    reloadingMetadata = false;
    if (!takesMetadata(this) || entries.isEmpty())
        return;
    const QVariantMap& first = entries.first();
    const QString movieTitlesKey = QStringLiteral("alternateMovieTitles");
    const QString showTitlesKey = QStringLiteral("alternateTVShowTitles");
    if (first.contains(movieTitlesKey)) {
        metadataTitlesInfo = first.value(movieTitlesKey).toList();
        metadataTitles.clear();
        for (const QVariant& result : std::as_const(metadataTitlesInfo))
            metadataTitles.append(result.toMap().value(QStringLiteral("title")));
        curMetadataIndex = 0;
    } else if (first.contains(showTitlesKey)) {
        metadataTitles = first.value(showTitlesKey).toList();
        curMetadataIndex = 0;
    }
    // Without a list of its own the answer is the details of the result picked in the title menu, which
    // stays picked.
    metadataEntries.clear();
    for (const QVariantMap& entry : entries)
        metadataEntries.append(entry);
    fillMetadataFromCurrentEntry();
}

void MediaItem::fillMetadataFromCurrentEntry()
{
    if (metadataEntries.isEmpty())
        return;
    const QVariantMap entry = metadataEntries.first().toMap();
    // A key the entry lacks clears its attribute: the item shows this answer, not a mix with the last one.
    imdbID = entry.value(QStringLiteral("imdb_id")).toString();
    for (const auto& [entryKey, attribute] : kEntryAttributes)
        setValueForKey(entry.value(QLatin1String(entryKey)), QLatin1String(attribute));
    setMdVideoKindIndex(entry.value(QStringLiteral("videoKindIndex")));

    const QString artworkURL = entry.value(kArtworkURLKey).toString();
    const auto& fetchImage = environment().fetchImage;
    if (!artworkURL.isEmpty() && isNilValue(kArtworkKey) && fetchImage) {
        const QUrl uri = uriRepresentation();
        const store::ManagedObjectContext* context = managedObjectContext();
        fetchImage(this, QUrl(artworkURL), [uri, context, artworkURL](const QImage& image) {
            if (image.isNull())
                return; // a failed download changes nothing
            MediaItem* item = MediaItem::forURI(uri, context);
            if (!item || !takesMetadata(item) || !item->isNilValue(kArtworkKey))
                return;
            // Only the artwork of what the item shows now: a later lookup (still running, or already
            // copied in with other artwork or none) has the say.
            if (item->reloadingMetadata || item->metadataEntries.isEmpty()
                || item->metadataEntries.first().toMap().value(kArtworkURLKey).toString() != artworkURL)
                return;
            item->setValueForKey(image, kArtworkKey);
            qInfo("Artwork of \"%s\" filled in: %d x %d", qUtf8Printable(item->infile()), image.width(),
                  image.height());
        });
    }

    const auto& ratingFromString = environment().ratingFromString;
    const QString movieRating = QStringLiteral("movie_rating");
    const QString tvRating = QStringLiteral("tv_rating");
    if (ratingFromString && (entry.contains(movieRating) || entry.contains(tvRating))) {
        const bool tv = !entry.contains(movieRating);
        const QString rating = ratingFromString(entry.value(tv ? tvRating : movieRating).toString(), tv);
        setValueForKey(rating.isEmpty() ? QVariant() : QVariant(rating),
                       tv ? QStringLiteral("mdTVShowRatingString") : QStringLiteral("mdMovieRatingString"));
    }
    qInfo("Metadata of \"%s\" filled in: \"%s\", %s", qUtf8Printable(infile()), qUtf8Printable(mdName()),
          qUtf8Printable(stringValue("mdYear")));
    NotificationCenter::defaultCenter().post(kMetadataChangedNotification);
}

void MediaItem::copyMetadataToAll()
{
    const auto& arranged = environment().arrangedMediaItems;
    if (!arranged)
        return;
    for (MediaItem* item : arranged()) {
        if (!item || item == this || item->isDeleted())
            continue;
        for (const char* key : kSharedAttributes) {
            const QString attribute = QLatin1String(key);
            if (attribute == QLatin1String("mdVideoKindIndex"))
                item->setMdVideoKindIndex(valueForKey(attribute)); // the item views follow the kind
            else
                item->setValueForKey(valueForKey(attribute), attribute);
        }
    }
}

QUrl MediaItem::imdbTitleUrl(const QString& imdbID)
{
    const QString id = imdbID.trimmed();
    // The identifier comes from the movie database: one path segment, and never one that walks up.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return {};
    return QUrl(QStringLiteral("https://www.imdb.com/title/%1/").arg(net::escapePathSegment(id)), QUrl::StrictMode);
}

void MediaItem::visitIMDB()
{
    const QUrl url = imdbTitleUrl(imdbID);
    if (url.isValid() && environment().openUrl)
        environment().openUrl(url);
}

} // namespace tavlora
