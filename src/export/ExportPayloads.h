#pragma once
// The archived payloads an ExportTask row holds and an ExportJob carries: the exporter settings (plain and
// for the hardware encoder), the metadata tags, the chapters and the subtitle tracks. The application
// writes them when it queues an item and the export helper reads them back, so each payload has exactly
// one encoder and one decoder here; the key names and value types below are what both programs agree on.
//
// Value types on the wire: a chapter's "startTime" is a 32-bit float; a subtitle track's
// "languageQTCode" a 32-bit integer, its "timeOffset" a double and its "subtitlesArray" a list of
// SubtitleItem records. The decoders' errors are those of ExportError.h.

#include "export/ExportError.h"
#include "platform/core/Error.h"
#include "toolkit/SubtitleItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavlora {

// ExporterSettings / TurboExporterSettings (besides the movie writer's attribute keys).
inline const QString kMediaItemObjectURIKey = QStringLiteral("mediaItemObjectURI");
inline const QString kExportTaskObjectURIKey = QStringLiteral("exportTaskObjectURI");
inline const QString kExtensionKey = QStringLiteral("extension");
// SubtitleTrackDict.
inline const QString kSubtitleUuidKey = QStringLiteral("uuid");
inline const QString kSubtitleLanguageTwoCharCodeKey = QStringLiteral("languageTwoCharCode");
inline const QString kSubtitleLanguageQTCodeKey = QStringLiteral("languageQTCode");
inline const QString kSubtitleTimeOffsetKey = QStringLiteral("timeOffset");
inline const QString kSubtitleSubtitlesArrayKey = QStringLiteral("subtitlesArray");
// ChapterDict.
inline const QString kChapterStartTimeKey = QStringLiteral("startTime");
inline const QString kChapterNameKey = QStringLiteral("name");
// MetadataTagsDict: the MP4 tag names plus four numbers.
inline const QString kTagName = QStringLiteral("Name");
inline const QString kTagArtist = QStringLiteral("Artist");
inline const QString kTagAlbum = QStringLiteral("Album");
inline const QString kTagGenre = QStringLiteral("Genre");
inline const QString kTagReleaseDate = QStringLiteral("Release Date");
inline const QString kTagTVShow = QStringLiteral("TV Show");
inline const QString kTagTVSeason = QStringLiteral("TV Season");
inline const QString kTagTVEpisodeNumber = QStringLiteral("TV Episode #");
inline const QString kTagTVEpisodeID = QStringLiteral("TV Episode ID");
inline const QString kTagDescription = QStringLiteral("Description");
inline const QString kTagLongDescription = QStringLiteral("Long Description");
inline const QString kTagCast = QStringLiteral("Cast");
inline const QString kTagDirector = QStringLiteral("Director");
inline const QString kTagProducers = QStringLiteral("Producers");
inline const QString kTagCopyright = QStringLiteral("Copyright");
inline const QString kTagRating = QStringLiteral("Rating");
inline const QString kTagHDVideo = QStringLiteral("hd video");
inline const QString kTagPodcast = QStringLiteral("podcast");
inline const QString kTagMediaKind = QStringLiteral("mediaKind");
inline const QString kTagContentRating = QStringLiteral("contentRating");

// --- chapters -------------------------------------------------------------------------------------

struct ChapterEntry {
    QString name;
    float startTime = 0; // seconds
    bool operator==(const ChapterEntry&) const = default;
};

// The ChapterDict of one chapter; both keys are always present.
QVariantMap chapterDictionary(const ChapterEntry& chapter);
// The archived list of ChapterDicts, in the order given.
QByteArray encodeChapters(const QList<ChapterEntry>& chapters);
// Refuses anything but a list of dictionaries that each hold a string "name" and a numeric "startTime".
Result<QList<ChapterEntry>> decodeChapters(const QByteArray& data);

// --- subtitle tracks ------------------------------------------------------------------------------

struct SubtitleTrackPayload {
    QString uuid;                       // absent from the dictionary when empty
    QString languageTwoCharCode;        // absent when empty
    std::optional<int> languageQTCode;  // absent when unset
    std::optional<double> timeOffset;   // seconds; absent when unset
    QList<SubtitleItem> subtitles;      // absent when empty
    bool operator==(const SubtitleTrackPayload&) const = default;
};

// The SubtitleTrackDict of one track, the form the movie writer takes.
QVariantMap subtitleTrackDictionary(const SubtitleTrackPayload& track);
// The archived list of SubtitleTrackDicts, in the order given.
QByteArray encodeSubtitleTracks(const QList<SubtitleTrackPayload>& tracks);
// Refuses anything but a list of dictionaries whose present keys have the types above; a cue that is
// not a SubtitleItem is refused too.
Result<QList<SubtitleTrackPayload>> decodeSubtitleTracks(const QByteArray& data);

// --- dictionaries -----------------------------------------------------------------------------------

// ExporterSettings, TurboExporterSettings and MetadataTagsDict: a dictionary archived as it is. Their
// values are whatever the movie writer and the tag writer take, so only the shape is checked.
QByteArray encodePayloadDictionary(const QVariantMap& dictionary);
Result<QVariantMap> decodePayloadDictionary(const QByteArray& data);

} // namespace tavlora
