/*
 * Builds the application's single managed-object model. Each entity gets its attributes, defaults,
 * relationships and the class made for its rows. Every relationship names its target entity and
 * the inverse key there, and those names must match on both sides: Chapter's "mediaItem" pairs
 * with MediaItem's "chapters". dataModel() builds the model once, on its first call. Before that
 * it registers PNG archiving for QImage and installs the archive codec for transformable
 * attributes, so both are in place before any store reads or writes through the model.
 */
#include "model/DataModel.h"

#include "model/ChapterObject.h"
#include "model/ConnectionType.h"
#include "model/Encoding.h"
#include "model/ExportComponent.h"
#include "model/Font.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/Destination.h"
#include "model/TrackObject.h"
#include "model/SearchTemplate.h"
#include "model/SubtitleObject.h"
#include "model/YouTubeCategory.h"
#include "model/ExportTask.h"
#include "platform/archive/Archive.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QBuffer>
#include <QImage>

namespace tavlora {

using store::AttributeType;
using store::DeleteRule;

namespace {

template <class T>
store::ObjectFactory factoryOf()
{
    // Each call of the factory makes a new default-constructed object of class T for one row.
    return [] { return std::make_unique<T>(); };
}

void describe(store::ManagedObjectModel& m)
{
    // Short local names for the attribute types, used throughout the descriptions below.
    const auto S = AttributeType::String;
    const auto I = AttributeType::Integer;
    const auto F = AttributeType::Double;
    const auto B = AttributeType::Bool;
    const auto D = AttributeType::Date;
    const auto Data = AttributeType::Data;
    const auto T = AttributeType::Transformable;

    // Classes are attached here, while the model is made, so objects get them on every thread from the
    // first fetch on.
    auto& item = m.addEntity("MediaItem").factory(factoryOf<MediaItem>());
    // Attributes listed without a default value.
    for (const char* key : {"uuid", "infile", "outfile", "formatSummary", "argumentsAsString"})
        item.attribute(key, S);
    item.attribute("dateAdded", D)
        .attribute("duration", I)
        .attribute("durationInSeconds", F)
        .attribute("frames", I)
        .attribute("width", I)
        .attribute("height", I)
        .attribute("previewImage", T)
        .attribute("settingsData", Data)
        .attribute("isUsingTurbo", B, false)
        .attribute("isInQueue", B, false);
    for (const char* key : {"mdName", "mdDescription", "mdDirector", "mdProducer", "mdPerformers", "mdYear", "mdGenre",
                            "mdMovieRatingString", "mdTVShowRatingString", "mdShow", "mdSeason", "mdEpisode",
                            "mdEpisodeID", "mdAlbum", "mdArtist", "mdCopyright", "mdIMDbID", "mdUrl"})
        item.attribute(key, S);
    item.attribute("mdContentRatingIndex", I, qint64(0))
        .attribute("mdHDVideo", I, qint64(0))
        .attribute("mdIsPodcast", B, false)
        .attribute("mdVideoKindIndex", I, qint64(0))
        .attribute("mdArtwork", T)
        .attribute("metadataFromTagChimp", B, false)
        .attribute("podcastTitle", S)
        .attribute("podcastDescription", S)
        .attribute("podcastKeywords", T)
        .attribute("podcastPubDate", S)
        .attribute("podcastEnclosureUrl", S)
        .attribute("youTubeCategoryName", S)
        .attribute("youTubeDesc", S)
        .attribute("youTubeTags", S)
        .attribute("youTubeMoviePrivate", B, false)
        .attribute("youTubeMetadata", B, false)
        .toOne("preset", "Preset", "mediaItem")
        .toOne("destination", "Destination", "mediaItems")
        // A deleted item leaves its export task listed until the queue removes it.
        .toOne("exportTask", "ExportTask", "mediaItem", DeleteRule::Nullify)
        .toMany("chapters", "Chapter", "mediaItem", DeleteRule::Cascade)
        .toMany("subtitles", "Subtitle", "mediaItem", DeleteRule::Cascade)
        .toMany("tracks", "Track", "mediaItem", DeleteRule::Cascade);

    m.addEntity("Track")
        .factory(factoryOf<TrackObject>())
        .attribute("trackIndex", I)
        .attribute("trackID", I)
        .attribute("mediaType", S)
        .attribute("format", S)
        .attribute("name", S)
        .attribute("languageTwoCharCode", S)
        .attribute("enabled", B, false)
        .attribute("deleted", B, false)
        .toOne("mediaItem", "MediaItem", "tracks");

    m.addEntity("Chapter")
        .factory(factoryOf<ChapterObject>())
        .attribute("title", S)
        .attribute("startTime", T)
        .toOne("mediaItem", "MediaItem", "chapters");

    m.addEntity("Subtitle")
        .factory(factoryOf<SubtitleObject>())
        .attribute("uuid", S)
        .attribute("path", S)
        .attribute("subtitlesArray", T)
        .attribute("languageTwoCharCode", S)
        .attribute("encoding", I)
        .attribute("timeOffset", F, 0.0)
        .attribute("enabled", B, false)
        .attribute("trackID", I)
        .attribute("dateAdded", D)
        .toOne("mediaItem", "MediaItem", "subtitles");

    // The queue keeps a task's progress and status up to date by itself, thousands of times in a long
    // export or upload, and notes what the export wrote and how many frames it counts: none of it is an
    // undo step. Neither is a stop: the export it stops does not come back.
    m.addEntity("ExportTask")
        .factory(factoryOf<ExportTask>())
        .attribute("dateAdded", D)
        .attributeWithoutUndo("timeStarted", D)
        .attributeWithoutUndo("percentDone", F)
        .attributeWithoutUndo("complete", B)
        .attributeWithoutUndo("abort", B)
        .attributeWithoutUndo("statusMessage", S)
        .attribute("infilePath", S)
        .attributeWithoutUndo("outfilePath", S)
        .attribute("exporterSettingsAsData", Data)
        .attribute("exporterSettingsTurboAsData", Data)
        .attributeWithoutUndo("subtitleTracksData", Data)
        .attribute("chaptersAsData", Data)
        .attribute("metadataAsData", Data)
        .attribute("artworkData", Data)
        .attribute("movieNaturalWidth", F)
        .attribute("movieNaturalHeight", F)
        .attributeWithoutUndo("framesToEncode", I)
        .attribute("ffmpegArguments", S)
        .attributeWithoutUndo("status", I, qint64(0))
        .toOne("mediaItem", "MediaItem", "exportTask", DeleteRule::Nullify);

    auto& preset = m.addEntity("Preset").factory(factoryOf<Preset>());
    for (const char* key : {"uuid", "identifier", "name", "desc", "turboSettingsIdentifier", "ffmpegArguments",
                            "moreInfoUrl"})
        preset.attribute(key, S);
    preset.attribute("builtin", B, false)
        .attribute("active", B, true)
        .attribute("exportComponentManufacturer", I)
        .attribute("exportComponentSubtype", I)
        .attribute("settingsData", Data)
        .attribute("turboSettingsData", Data)
        .attribute("optimizeForWeb", B, false)
        .attribute("useSoftSubtitles", B, false)
        .attribute("cantUseSoftSubtitles", B, false)
        .attribute("cantUseHardcodedSubtitles", B, false)
        .attribute("keepExtension", B, false)
        .attribute("iconData", Data)
        // Children are not deleted with their group: the seeding re-attaches orphans.
        .toOne("parent", "Preset", "children", DeleteRule::Nullify)
        .toMany("children", "Preset", "parent", DeleteRule::Nullify)
        .toMany("mediaItem", "MediaItem", "preset", DeleteRule::Nullify);

    auto& dest = m.addEntity("Destination").factory(factoryOf<Destination>());
    for (const char* key : {"uuid", "identifier", "name", "desc", "initialDirectory", "host", "port", "username",
                            "rootUrl", "podcastUrl", "podcastTitle", "podcastDescription", "podcastAuthor",
                            "podcastCopyright", "podcastLanguage", "podcastImageUrl", "podcastCategory"})
        dest.attribute(key, S);
    dest.attribute("builtin", B, false)
        .attribute("bookmarkData", Data)
        .attribute("passwordData", Data)
        .attribute("publishPodcast", B, false)
        // The clear password lives on the object only; passwordData is what is stored.
        .transientAttribute("password", S)
        .toOne("connectionType", "ConnectionType", "destinations", DeleteRule::Nullify)
        .toOne("parent", "Destination", "children", DeleteRule::Nullify)
        .toMany("children", "Destination", "parent", DeleteRule::Nullify)
        .toMany("mediaItems", "MediaItem", "destination", DeleteRule::Nullify);

    m.addEntity("ConnectionType")
        .factory(factoryOf<ConnectionType>())
        .attribute("name", S)
        .toMany("destinations", "Destination", "connectionType", DeleteRule::Nullify);

    m.addEntity("ExportComponent")
        .factory(factoryOf<ExportComponent>())
        .attribute("name", S)
        .attribute("type", I)
        .attribute("subtype", I)
        .attribute("manufacturer", I)
        .attribute("extension", S)
        .attribute("component", Data);

    m.addEntity("Language")
        .factory(factoryOf<Language>())
        .attribute("macCode", I)
        .attribute("twoCharCode", S)
        .attribute("threeCharCode", S)
        .attribute("active", B, true);

    m.addEntity("Log")
        .factory(factoryOf<Log>())
        .attribute("message", S)
        .attribute("path", S)
        .attribute("time", D);

    m.addEntity("Encoding")
        .factory(factoryOf<Encoding>())
        .attribute("encoding", I)
        .attribute("name", S)
        .attribute("active", B, false);

    // A font row holds only its name.
    m.addEntity("Font").factory(factoryOf<Font>()).attribute("name", S);

    m.addEntity("YouTubeCategory")
        .factory(factoryOf<YouTubeCategory>())
        .attribute("term", S)
        .attribute("label", S);

    m.addEntity("SearchTemplate")
        .factory(factoryOf<SearchTemplate>())
        .attribute("title", S)
        .attribute("urlString", S)
        .attribute("for_movies", B, false)
        .attribute("for_tvshows", B, false)
        .attribute("enabled", B, true)
        .attribute("language", S);
}

// Pictures (an item's artwork and preview image) are kept as PNG, which keeps every pixel and needs no
// platform codec to read back.
void registerImageArchiving()
{
    // Registers QImage values under the record name "Image", with an encoder and a decoder.
    archive::registerRecord<QImage>(
        "Image",
        [](const QImage& image, archive::Encoder& e) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // A null image writes empty data. The decoder reads empty data back as a null image,
            // so the round trip keeps it null.
            if (!image.isNull())
                image.save(&buffer, "PNG");
            e.encodeData(png);
        },
        [](archive::Decoder& d) -> std::optional<QImage> {
            const QByteArray png = d.decodeData();
            // When reading the data has already failed, no picture is made.
            if (!d.ok())
                return std::nullopt;
            QImage image;
            // Bytes that are not empty but cannot be read as PNG mark the decode as failed, with a
            // message.
            if (!png.isEmpty() && !image.loadFromData(png, "PNG")) {
                d.fail(QStringLiteral("A stored picture cannot be read"));
                return std::nullopt;
            }
            return image;
        });
}

} // namespace

std::shared_ptr<const store::ManagedObjectModel> dataModel()
{
    // The function-local static is initialized only once, and C++ makes that initialization safe
    // across threads. Every caller shares the same model.
    static const std::shared_ptr<const store::ManagedObjectModel> model = [] {
        registerImageArchiving();
        // Installs the codec globally on the coordinator: tryArchive turns values into bytes when
        // storing, and unarchive turns bytes back into values when reading.
        store::PersistentStoreCoordinator::setTransformableCodec(
            [](const QVariant& v) { return archive::tryArchive(v); },
            [](const QByteArray& d) { return archive::unarchive(d); });
        // The model carries kDataModelVersion.
        auto m = std::make_shared<store::ManagedObjectModel>(kDataModelVersion);
        describe(*m);
        return m;
    }();
    return model;
}

} // namespace tavlora
