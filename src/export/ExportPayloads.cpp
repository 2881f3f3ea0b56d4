/*
 * Encodes and decodes the chapter list, the subtitle track list and the plain payload dictionaries
 * through the archive codec. Each chapter and each track becomes one dictionary, and the
 * dictionaries are archived as a list. Their decoders unarchive the list, check that each element
 * is a dictionary and read it with a FieldReader. They return the error of the first element that
 * fails, named by its position. The payload dictionaries are archived and unarchived as they are,
 * with only their shape checked.
 */
#include "export/ExportPayloads.h"

#include "export/RecordFields.h"
#include "platform/archive/Archive.h"

namespace tavlora {

using recordfields::FieldReader;

namespace {

// The numbered name of one element in messages, counted from 1 as a person would.
QString nth(const char* what, qsizetype index)
{
    // Counts from 1: nth("subtitle track", 0) gives "subtitle track 1".
    return QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(index + 1);
}

} // namespace

// --- chapters -------------------------------------------------------------------------------------

QVariantMap chapterDictionary(const ChapterEntry& chapter)
{
    // The start goes as a 32-bit float: the movie writer's chapter track is built from that width.
    return QVariantMap{{kChapterStartTimeKey, QVariant::fromValue<float>(chapter.startTime)},
                       {kChapterNameKey, chapter.name}};
}

// An empty list still encodes, as an archive of an empty list.
QByteArray encodeChapters(const QList<ChapterEntry>& chapters)
{
    QVariantList list;
    list.reserve(chapters.size());
    for (const ChapterEntry& chapter : chapters)
        list.append(chapterDictionary(chapter));
    return archive::archivedData(list);
}

Result<QList<ChapterEntry>> decodeChapters(const QByteArray& data)
{
    const Result<QVariantList> list = recordfields::unarchiveList(data, QStringLiteral("chapter list"));
    if (!list)
        return list.error();
    QList<ChapterEntry> chapters;
    chapters.reserve(list->size());
    // Elements are checked in order. The first one that is not a dictionary, or that fails the
    // reader, ends decoding, and no partial list is returned.
    for (qsizetype i = 0; i < list->size(); ++i) {
        const QString what = nth("chapter", i);
        const Result<QVariantMap> map = recordfields::asDictionary(list->at(i), what);
        if (!map)
            return map.error();
        ChapterEntry chapter;
        FieldReader f(*map, what);
        // Both keys are required here, unlike a subtitle track's keys, which may all be absent.
        f.require(kChapterNameKey);
        f.require(kChapterStartTimeKey);
        f.text(kChapterNameKey, chapter.name);
        f.number(kChapterStartTimeKey, chapter.startTime);
        if (!f.ok())
            return f.error();
        chapters.append(std::move(chapter));
    }
    return chapters;
}

// --- subtitle tracks ------------------------------------------------------------------------------

QVariantMap subtitleTrackDictionary(const SubtitleTrackPayload& track)
{
    // Only set or non-empty fields are inserted, so a track with nothing set encodes as an empty
    // dictionary.
    QVariantMap d;
    if (!track.uuid.isEmpty())
        d.insert(kSubtitleUuidKey, track.uuid);
    if (!track.languageTwoCharCode.isEmpty())
        d.insert(kSubtitleLanguageTwoCharCodeKey, track.languageTwoCharCode);
    if (track.languageQTCode)
        d.insert(kSubtitleLanguageQTCodeKey, qint32(*track.languageQTCode));
    if (track.timeOffset)
        d.insert(kSubtitleTimeOffsetKey, *track.timeOffset);
    if (!track.subtitles.isEmpty()) {
        // Each cue as a SubtitleItem record, which the movie writer reads back one by one.
        QVariantList cues;
        cues.reserve(track.subtitles.size());
        for (const SubtitleItem& cue : track.subtitles)
            cues.append(QVariant::fromValue(cue));
        d.insert(kSubtitleSubtitlesArrayKey, cues);
    }
    return d;
}

QByteArray encodeSubtitleTracks(const QList<SubtitleTrackPayload>& tracks)
{
    QVariantList list;
    list.reserve(tracks.size());
    for (const SubtitleTrackPayload& track : tracks)
        list.append(subtitleTrackDictionary(track));
    return archive::archivedData(list);
}

Result<QList<SubtitleTrackPayload>> decodeSubtitleTracks(const QByteArray& data)
{
    const Result<QVariantList> list = recordfields::unarchiveList(data, QStringLiteral("subtitle track list"));
    if (!list)
        return list.error();
    QList<SubtitleTrackPayload> tracks;
    tracks.reserve(list->size());
    for (qsizetype i = 0; i < list->size(); ++i) {
        const QString what = nth("subtitle track", i);
        const Result<QVariantMap> map = recordfields::asDictionary(list->at(i), what);
        if (!map)
            return map.error();
        SubtitleTrackPayload track;
        QVariantList cues;
        FieldReader f(*map, what);
        f.text(kSubtitleUuidKey, track.uuid);
        f.text(kSubtitleLanguageTwoCharCodeKey, track.languageTwoCharCode);
        f.integer(kSubtitleLanguageQTCodeKey, track.languageQTCode);
        f.number(kSubtitleTimeOffsetKey, track.timeOffset);
        f.list(kSubtitleSubtitlesArrayKey, cues);
        // The f.ok() condition ends the loop at the first cue that is not a SubtitleItem. Its
        // message counts cues from 1 within the named track, as in "Cue 3 of subtitle track 2
        // should be a SubtitleItem…".
        for (qsizetype c = 0; f.ok() && c < cues.size(); ++c) {
            if (cues[c].metaType() != QMetaType::fromType<SubtitleItem>())
                f.fail(QStringLiteral("Cue %1 of %2 should be a SubtitleItem but is of type %3")
                           .arg(c + 1)
                           .arg(what, recordfields::describeType(cues[c])));
            else
                track.subtitles.append(cues[c].value<SubtitleItem>());
        }
        if (!f.ok())
            return f.error();
        tracks.append(std::move(track));
    }
    return tracks;
}

// --- dictionaries -----------------------------------------------------------------------------------

QByteArray encodePayloadDictionary(const QVariantMap& dictionary)
{
    // Values are not checked on either side; what the dictionaries hold is left to the code that
    // reads them.
    return archive::archivedData(dictionary);
}

Result<QVariantMap> decodePayloadDictionary(const QByteArray& data)
{
    return recordfields::unarchiveDictionary(data, QStringLiteral("payload dictionary"));
}

} // namespace tavlora
