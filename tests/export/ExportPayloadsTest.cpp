// The payload decoders against the archives the model writes (the golden files of tests/model/golden),
// so the export helper reads exactly what the application queued; and their refusals of bad payloads.
#include "export/ExportPayloads.h"
#include "platform/archive/Archive.h"
#include "platform/movie/ExportSettings.h"

#include "ExportRecordTestSupport.h"
#include "SubtitleTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tavlora;
using test::cue;

// --- golden archives written by the model ---------------------------------------------------------

TEST(GoldenPayloadDecoding, ChaptersAndSubtitleTracks)
{
    // The golden chapter list, kept so the re-encoded list can be compared with it byte for byte
    // below.
    const QByteArray chapterBytes = test::readGolden("Chapters.bin");
    const Result<QList<ChapterEntry>> chapters = decodeChapters(chapterBytes);
    ASSERT_TRUE(chapters.ok()) << qPrintable(chapters.error().toString());
    // The model narrows the exact instant to a float; the helper must see the very same float.
    EXPECT_EQ(*chapters, (QList<ChapterEntry>{{"Opening", 0.0f}, {"Act One", float(54321.0 / 600.0)}}));
    // Byte-for-byte equality shows encodeChapters writes the same value types as the model, such
    // as a float start time rather than a double.
    EXPECT_EQ(encodeChapters(*chapters), chapterBytes); // same value types on the way back

    const QByteArray trackBytes = test::readGolden("SubtitleTracks.bin");
    const Result<QList<SubtitleTrackPayload>> tracks = decodeSubtitleTracks(trackBytes);
    ASSERT_TRUE(tracks.ok()) << qPrintable(tracks.error().toString());
    // The single track expected in the golden file: uuid, language, numeric code 0, offset 1.5,
    // and two cues built by test::cue.
    const SubtitleTrackPayload expected{"11111111-2222-3333-4444-555555555555", "en", 0, 1.5,
                                        {cue("Hello", 1000, 2500), cue("<i>World</i>", 3000, 4000)}};
    ASSERT_EQ(tracks->size(), 1);
    EXPECT_EQ(tracks->first(), expected);
    // A cue's line() is its text with a trailing newline, and markup such as <i> is kept as
    // written.
    EXPECT_EQ(tracks->first().subtitles[1].line(), "<i>World</i>\n");
    // Re-encoding the decoded tracks must give back the golden bytes, so no field changes its
    // value type.
    EXPECT_EQ(encodeSubtitleTracks(*tracks), trackBytes);
}

TEST(GoldenPayloadDecoding, SettingsAndTags)
{
    // Exporter settings decode as a plain dictionary; the checks below pin the key names and the
    // value type of each value.
    const Result<QVariantMap> settings = decodePayloadDictionary(test::readGolden("ExporterSettings.bin"));
    ASSERT_TRUE(settings.ok()) << qPrintable(settings.error().toString());
    // Object URIs come back as QUrl values, not as strings.
    EXPECT_EQ(settings->value(kMediaItemObjectURIKey), QUrl("x-tavlora://golden/mediaItemObjectURI"));
    EXPECT_EQ(settings->value(kExportTaskObjectURIKey), QUrl("x-tavlora://golden/exportTaskObjectURI"));
    EXPECT_EQ(settings->value(kExtensionKey), "m4v");
    EXPECT_EQ(settings->value(kMovieExportAttribute), true);
    // Four-character codes travel as signed 32-bit numbers: 'appl', 'M4V '.
    EXPECT_EQ(settings->value(kMovieExportManufacturerAttribute), QVariant::fromValue<qint32>(0x6170706C));
    EXPECT_EQ(settings->value(kMovieExportTypeAttribute), QVariant::fromValue<qint32>(0x4D345620));
    // The settings blob stays a QByteArray.
    EXPECT_EQ(settings->value(kMovieExportSettingsAttribute), QByteArray("settings-bytes"));

    const Result<QVariantMap> turbo = decodePayloadDictionary(test::readGolden("TurboExporterSettings.bin"));
    ASSERT_TRUE(turbo.ok()) << qPrintable(turbo.error().toString());
    EXPECT_EQ(turbo->value(kExtensionKey), "mp4");
    EXPECT_EQ(turbo->value(kMovieExportTypeAttribute), QVariant::fromValue<qint32>(0x54757262)); // 'Turb'
    EXPECT_FALSE(turbo->contains(kMovieExportSettingsAttribute)); // no hardware encoder when written

    const QByteArray tagBytes = test::readGolden("MetadataTags.bin");
    const Result<QVariantMap> tags = decodePayloadDictionary(tagBytes);
    ASSERT_TRUE(tags.ok()) << qPrintable(tags.error().toString());
    EXPECT_EQ(tags->value(kTagName), "Pilot");
    EXPECT_EQ(tags->value(kTagTVShow), "The Show");
    // Season, episode number and episode ID are strings, not numbers, while media kind and rating
    // below are 32-bit integers.
    EXPECT_EQ(tags->value(kTagTVSeason), "2");
    EXPECT_EQ(tags->value(kTagTVEpisodeNumber), "5");
    EXPECT_EQ(tags->value(kTagTVEpisodeID), "205");
    EXPECT_EQ(tags->value(kTagMediaKind), QVariant::fromValue<qint32>(10)); // a TV show
    EXPECT_EQ(tags->value(kTagContentRating), QVariant::fromValue<qint32>(2));
    // Re-encoding the decoded tags gives the golden bytes, so every tag keeps its exact value
    // type.
    EXPECT_EQ(encodePayloadDictionary(*tags), tagBytes);
}

TEST(GoldenPayloadDecoding, ChangedBytesGiveAnAnswerNotACrash)
{
    // One decoder for each golden file, in the same order as files below, each reduced to whether
    // it accepted the data.
    const std::function<bool(const QByteArray&)> decoders[] = {
        [](const QByteArray& d) { return decodeChapters(d).ok(); },
        [](const QByteArray& d) { return decodeSubtitleTracks(d).ok(); },
        [](const QByteArray& d) { return decodePayloadDictionary(d).ok(); },
    };
    const QByteArray files[] = {test::readGolden("Chapters.bin"), test::readGolden("SubtitleTracks.bin"),
                                test::readGolden("MetadataTags.bin")};
    // k covers the three entries that both arrays hold.
    for (qsizetype k = 0; k < 3; ++k) {
        for (qsizetype i = 0; i < files[k].size(); ++i) {
            // 0x04 also turns value tags into other kinds (a list into a string, an int32 into a double).
            for (quint8 x : {quint8(0x01), quint8(0x04), quint8(0x80)}) {
                QByteArray changed = files[k];
                // One byte is XORed with the mask. Each changed copy is decoded only to show that
                // the decoder returns instead of crashing.
                changed[i] = char(quint8(changed[i]) ^ x);
                decoders[k](changed); // either answer will do
            }
            // Every strict prefix of the golden file must be refused; i starts at 0, so empty
            // input is covered too.
            EXPECT_FALSE(decoders[k](files[k].left(i))) << "file " << k << " cut at " << i;
        }
    }
}

// --- typed forms ----------------------------------------------------------------------------------

TEST(SubtitleTrackPayloads, UnsetFieldsAreAbsentAndComeBackUnset)
{
    const SubtitleTrackPayload bare;
    // A default track has no field set, so its dictionary is empty rather than full of default
    // values.
    EXPECT_TRUE(subtitleTrackDictionary(bare).isEmpty());

    // Zero offset and QuickTime code 0 (English) are values, not "unset".
    const SubtitleTrackPayload zeros{"u", "", 0, 0.0, {}};
    const QVariantMap d = subtitleTrackDictionary(zeros);
    // Exactly these keys remain: the empty language and the empty cue list are left out, while
    // uuid, code 0 and offset 0.0 stay. QVariantMap keeps its keys sorted, which fixes this order.
    EXPECT_EQ(d.keys(), (QStringList{kSubtitleLanguageQTCodeKey, kSubtitleTimeOffsetKey, kSubtitleUuidKey}));

    // Both tracks go in one list; the bare one must come back with its fields still unset, not
    // filled with zeros.
    const Result<QList<SubtitleTrackPayload>> back = decodeSubtitleTracks(encodeSubtitleTracks({bare, zeros}));
    ASSERT_TRUE(back.ok()) << qPrintable(back.error().toString());
    EXPECT_EQ(*back, (QList<SubtitleTrackPayload>{bare, zeros}));
}

TEST(PayloadDecoding, RefusesBadPayloads)
{
    using test::Decode;
    const Decode chapters = [](const QByteArray& d) { return decodeChapters(d).error(); };
    const Decode tracks = [](const QByteArray& d) { return decodeSubtitleTracks(d).error(); };
    const Decode dictionary = [](const QByteArray& d) { return decodePayloadDictionary(d).error(); };
    // Builds a one-entry chapter list, leaving out the name or the start when given an invalid
    // QVariant.
    auto chapter = [](const QVariant& name, const QVariant& start) {
        QVariantMap m;
        if (name.isValid())
            m.insert(kChapterNameKey, name);
        if (start.isValid())
            m.insert(kChapterStartTimeKey, start);
        return archive::archivedData(QVariantList{m});
    };
    // A one-track list whose track holds only the given key.
    auto track = [](const QString& key, const QVariant& value) {
        return archive::archivedData(QVariantList{QVariantMap{{key, value}}});
    };
    // A valid chapter list to cut short by three bytes.
    const QByteArray goodChapters = encodeChapters({{"One", 1.0f}});

    // For entries of a list the message counts from 1, as in "chapter 1" and "Cue 2", and
    // otherwise names the field that is wrong.
    test::expectRefusals({
        {"chapters: not an archive", chapters, "chapters", kExportJobUnreadable, "chapter list"},
        {"chapters: truncated", chapters, goodChapters.chopped(3), kExportJobUnreadable, "truncated"},
        {"chapters: a dictionary", chapters, archive::archivedData(QVariantMap{}), kExportJobMalformed, "list"},
        {"chapters: an entry not a dictionary", chapters, archive::archivedData(QVariantList{1.0f}),
         kExportJobMalformed, "chapter 1"},
        {"chapters: start as text", chapters, chapter("One", "1.0"), kExportJobMalformed, "startTime"},
        {"chapters: start not finite", chapters, chapter("One", std::numeric_limits<float>::quiet_NaN()),
         kExportJobMalformed, "startTime"},
        {"chapters: no start", chapters, chapter("One", {}), kExportJobMalformed, "startTime"},
        {"chapters: no name", chapters, chapter({}, 1.0f), kExportJobMalformed, "name"},
        {"tracks: QuickTime code as text", tracks, track(kSubtitleLanguageQTCodeKey, "0"), kExportJobMalformed,
         "languageQTCode"},
        {"tracks: QuickTime code too large", tracks, track(kSubtitleLanguageQTCodeKey, qint64(1) << 40),
         kExportJobMalformed, "languageQTCode"},
        {"tracks: offset as text", tracks, track(kSubtitleTimeOffsetKey, "1.5"), kExportJobMalformed, "timeOffset"},
        {"tracks: cues a dictionary", tracks, track(kSubtitleSubtitlesArrayKey, QVariantMap{}), kExportJobMalformed,
         "subtitlesArray"},
        {"tracks: a cue as text", tracks,
         track(kSubtitleSubtitlesArrayKey, QVariantList{QVariant::fromValue(cue("a", 0, 1)), "b"}),
         kExportJobMalformed, "Cue 2"},
        {"dictionary: a list", dictionary, archive::archivedData(QVariantList{}), kExportJobMalformed, "dictionary"},
        {"dictionary: empty data", dictionary, QByteArray(), kExportJobUnreadable, "payload"},
    });
}
