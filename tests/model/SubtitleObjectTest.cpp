// SubtitleObject: SRT and Spruce STL export (read back through the import's readers), the language
// collision rule, one enabled track per item, the timing nudge, encoding changes and stored cues.
#include "EditingFixture.h"
#include "SubtitleTestSupport.h"

#include "model/Language.h"
#include "services/subtitles/SpruceStlReader.h"
#include "services/subtitles/SrtReader.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/StringUtilities.h"

#include <unistd.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// What a reader gives, as the import turns it into cues.
QList<SubtitleItem> readBack(const subtitles::SubtitleReader& reader, const QString& text)
{
    // Parses the written text as the import would, requiring every line to be accepted. Each
    // parsed cue becomes a SubtitleItem, so results compare directly with the input cues.
    QList<SubtitleItem> out;
    const subtitles::ParseResult parsed = reader.parse(componentsSeparatedByLineSeparators(text));
    EXPECT_EQ(parsed.rejected, 0);
    for (const subtitles::ParsedCue& c : parsed.cues)
        out << *SubtitleItem::initWithLine(c.text, c.begin, c.end);
    return out;
}

TEST(SubtitleExport, SrtSeparatesEveryCueByAnEmptyLine)
{
    // One cue is written as its index, start and end as hours:minutes:seconds,milliseconds, the
    // text, then the empty line that separates cues.
    EXPECT_EQ(SubtitleObject::srtText({cue("Hi", 1500, 3250)}),
              QStringLiteral("1\n00:00:01,500 --> 00:00:03,250\nHi\n\n"));

    // Exact milliseconds; texts with or without their own line feed; an empty line inside a text would
    // end the cue for every reader, so it goes; a cue that ends before it begins is left out.
    SubtitleItem bare;
    bare.setLine(QStringLiteral("no line feed"));
    bare.begin_time = 2300;
    bare.end_time = 2301;
    // The backward cue takes no number, so the next written cue is 2. 3599999 ms prints
    // 00:59:59,999 and 3600000 ms rolls over to 01:00:00,000.
    EXPECT_EQ(SubtitleObject::srtText({bare, cue("back", 5000, 4000), cue("a\n\nb", 3599999, 3600000)}),
              QStringLiteral("1\n00:00:02,300 --> 00:00:02,301\nno line feed\n\n"
                             "2\n00:59:59,999 --> 01:00:00,000\na\nb\n\n"));
}

TEST(SubtitleExport, StlWritesHeaderAndFramesAt25PerSecond)
{
    // At 25 frames per second a frame is 40 ms. 1500 ms is 1 s plus 12 frames, and 3250 ms is 3 s
    // plus 6 frames with 10 ms dropped. 40 and 80 ms are frames 1 and 2.
    const QString text = SubtitleObject::stlText(
        {cue("Hi", 1500, 3250), cue("Hello, world, again", 40, 80), cue("<i>one</i>\ntwo", 0, 1000), cue("x", 9, 8)},
        QStringLiteral("English"));
    const QStringList lines = text.split(u'\n');
    // Seventeen header lines, one empty line, three cue lines, and the empty piece after the final
    // line feed.
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines[0], QStringLiteral("// English"));
    EXPECT_EQ(lines[1], QStringLiteral("$FontName = Arial"));
    EXPECT_EQ(lines[16], QStringLiteral("$TapeOffset = FALSE"));
    EXPECT_EQ(lines[17], QString());
    EXPECT_EQ(lines[18], QStringLiteral("00:00:01:12 , 00:00:03:06 , Hi"));
    EXPECT_EQ(lines[19], QStringLiteral("00:00:00:01 , 00:00:00:02 , Hello, world, again"));
    EXPECT_EQ(lines[20], QStringLiteral("00:00:00:00 , 00:00:01:00 , ^Ione^I|two"));
    EXPECT_EQ(lines[21], QString()) << "the backward cue is left out and the last line ends with a line feed";
}

TEST(SubtitleExport, ExportedFilesReadBackToTheSameCues)
{
    // Times on whole STL frames (40 ms) so both formats can carry them exactly.
    const QList<SubtitleItem> cues{cue("Hello, world", 1000, 2480), cue("- Two lines\n- and, commas", 2480, 4000),
                                   cue("Éé ünïcode ★", 3600040, 3601000)};
    EXPECT_EQ(readBack(subtitles::SrtReader(), SubtitleObject::srtText(cues)), cues);
    EXPECT_EQ(readBack(subtitles::SpruceStlReader(), SubtitleObject::stlText(cues, QStringLiteral("English"))), cues);

    // SRT keeps any millisecond; STL truncates to the frame at or before it.
    const QList<SubtitleItem> odd{cue("odd", 1001, 2999)};
    EXPECT_EQ(readBack(subtitles::SrtReader(), SubtitleObject::srtText(odd)), odd);
    // Traced: 1001 ms is 25.025 frames, truncated to 25, which is 1000 ms. 2999 ms is 74.975
    // frames, truncated to 74, which is 2960 ms. An empty language is enough for this check.
    EXPECT_EQ(readBack(subtitles::SpruceStlReader(), SubtitleObject::stlText(odd, {})),
              QList<SubtitleItem>{cue("odd", 1000, 2960)});
}

class SubtitleTest : public EditingTest {
protected:
    // Inserts a track on the given item, or on the fixture's item. The language goes through the
    // setter so the collision rule runs.
    SubtitleObject* track(const QString& language, MediaItem* owner = nullptr)
    {
        auto* s = context()->insertNewObject<SubtitleObject>(QLatin1String(SubtitleObject::kEntityName));
        s->setMediaItem(owner ? owner : item);
        s->setLanguageTwoCharCode(language);
        return s;
    }
};

TEST_F(SubtitleTest, TakenLanguagesFallBackToQuickTimeLanguagesInOrder)
{
    EXPECT_EQ(track("sv")->languageTwoCharCode(), QStringLiteral("sv"));
    // Same item, same requested language: the second sv track falls back to en and the third to
    // fr.
    EXPECT_EQ(track("sv")->languageTwoCharCode(), QStringLiteral("en"));
    EXPECT_EQ(track("sv")->languageTwoCharCode(), QStringLiteral("fr"));
    SubtitleObject* german = track("de");
    EXPECT_EQ(german->languageTwoCharCode(), QStringLiteral("de"));
    german->setLanguageTwoCharCode(QStringLiteral("de"));
    EXPECT_EQ(german->languageTwoCharCode(), QStringLiteral("de")) << "a track does not collide with itself";
    german->setValueForKey(QStringLiteral("en"), QStringLiteral("languageTwoCharCode"));
    EXPECT_EQ(german->languageTwoCharCode(), QStringLiteral("de")) << "en and fr are taken, German is free again";

    auto* other = context()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
    EXPECT_EQ(track("sv", other)->languageTwoCharCode(), QStringLiteral("sv")) << "other items do not count";
}

TEST_F(SubtitleTest, CollisionRuleEndsWhenEveryLanguageIsTaken)
{
    // One track with an empty code, plus one for every table language that has a QuickTime code
    // and a two-letter code, leaves no language free.
    track(QString());
    for (int i = 0; i < kIso639LanguageCount; ++i)
        if (iso639Languages[i].qtLang >= 0 && iso639Languages[i].iso6391[0])
            track(QString::fromLatin1(iso639Languages[i].iso6391));
    SubtitleObject* last = track("sv"); // must come back
    EXPECT_NE(last, nullptr);
}

TEST_F(SubtitleTest, OneEnabledTrackPerItem)
{
    SubtitleObject* a = track("en");
    SubtitleObject* b = track("de");
    SubtitleObject* c = track("fr");
    auto* other = context()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
    SubtitleObject* elsewhere = track("en", other);
    // The other item's track is enabled first and must stay enabled throughout.
    elsewhere->setEnabled(true);

    auto enabled = [&] {
        return QList<bool>{a->isEnabled(), b->isEnabled(), c->isEnabled(), elsewhere->isEnabled()};
    };
    a->setEnabled(true);
    // Enabling b turns a off. The key-value setter on c applies the same rule, and disabling c
    // enables nothing else.
    b->setEnabled(true);
    EXPECT_EQ(enabled(), (QList<bool>{false, true, false, true}));
    c->setValueForKey(true, QStringLiteral("enabled"));
    EXPECT_EQ(enabled(), (QList<bool>{false, false, true, true}));
    c->setEnabled(false);
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, true}));
}

TEST_F(SubtitleTest, NudgeMovesTheOffsetByTenthsOnlyWithAPreviewTrack)
{
    SubtitleObject* s = track("en");
    s->nudgeSubtitlesForwardInTime();
    EXPECT_EQ(s->timeOffset(), 0.0) << "no preview";

    QList<int> shifted;
    bool hasTrack = true;
    EditingEnvironment env;
    // Reports whether a preview track exists and records each direction it is asked to shift by.
    env.nudgePreviewSubtitleTrack = [&](int direction) {
        if (hasTrack)
            shifted << direction;
        return hasTrack;
    };
    setEditingEnvironment(env);
    s->nudgeSubtitlesForwardInTime();
    s->nudgeSubtitlesForwardInTime();
    EXPECT_EQ(s->timeOffset(), 0.2);
    for (int i = 0; i < 5; ++i)
        s->nudgeSubtitlesBackwardsInTime();
    // 0.2 minus five tenths gives exactly -0.3, because the offset is kept to one decimal, so
    // repeated tenths do not pile up binary error.
    EXPECT_EQ(s->timeOffset(), -0.3) << "one decimal, no drift";
    s->setTimeOffset(-0.1);
    // A direction of 7 is passed on as 7 but moves the offset by only one tenth, from -0.1 to 0.0.
    // The signbit check shows the result is +0.0, not -0.0.
    s->nudgeSubtitlesInTime(7);
    EXPECT_EQ(s->timeOffset(), 0.0);
    EXPECT_FALSE(std::signbit(s->timeOffset()));
    EXPECT_EQ(shifted, (QList<int>{1, 1, -1, -1, -1, -1, -1, 7}));

    hasTrack = false;
    // When the callback reports no track, the offset does not move.
    s->nudgeSubtitlesForwardInTime();
    EXPECT_EQ(s->timeOffset(), 0.0);
}

TEST_F(SubtitleTest, NewEncodingRereadsTheFileAndEmbeddedTracksKeepTheirs)
{
    QList<std::pair<QStringList, std::optional<qint64>>> imports;
    EditingEnvironment env;
    env.importSubtitleFiles = [&](MediaItem* who, const QStringList& paths, std::optional<qint64> encoding) {
        EXPECT_EQ(who, item);
        imports.append({paths, encoding});
    };
    setEditingEnvironment(env);

    SubtitleObject* file = track("en");
    file->setPath(path("Film.srt"));
    // storeEncoding records 4 as the current encoding. Changing it to 12 by key keeps 4 as the old
    // one and asks the environment to import the file again with 12.
    file->storeEncoding(4);
    file->setValueForKey(12, QStringLiteral("encoding"));
    EXPECT_EQ(file->encoding(), 12);
    EXPECT_EQ(file->oldEncoding(), 4);
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].first, QStringList{path("Film.srt")});
    EXPECT_EQ(imports[0].second, std::optional<qint64>(12));

    SubtitleObject* embedded = track("de");
    embedded->setPath(SubtitleObject::embeddedPath());
    embedded->setEmbedded(true);
    embedded->storeEncoding(4);
    // For an embedded track the change to 30 is undone back to 4, and no import is requested.
    embedded->setEncoding(30);
    EXPECT_EQ(embedded->encoding(), 4) << "no file to read again";
    EXPECT_EQ(imports.size(), 1);
}

TEST_F(SubtitleTest, ExportedFilesKeepTimesPastNinetyNineHours)
{
    // Hours take as many digits as they need, up to the last time a cue can hold (about 1193 hours);
    // the written files read back to the same cues. Times are on whole STL frames.
    struct Case {
        quint32 begin, end;
        const char* srtTiming;
        const char* stlTiming;
    } cases[] = {
        {360000000u, 360002000u, "100:00:00,000 --> 100:00:02,000", "100:00:00:00 , 100:00:02:00"},
        {3600000000u, 3600000040u, "1000:00:00,000 --> 1000:00:00,040", "1000:00:00:00 , 1000:00:00:01"},
        {4294967000u, 4294967280u, "1193:02:47,000 --> 1193:02:47,280", "1193:02:47:00 , 1193:02:47:07"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's SRT timing.
        SCOPED_TRACE(c.srtTiming);
        const QList<SubtitleItem> cues{cue("Far, far away", c.begin, c.end)};
        SubtitleObject* s = track("de");
        s->setSubtitlesArray(cues);
        Error error;
        ASSERT_TRUE(s->doExportToSRT(path("far.srt"), &error)) << error.localizedDescription().toStdString();
        ASSERT_TRUE(s->doExportToSTL(path("far.stl"), &error)) << error.localizedDescription().toStdString();
        const QString srt = QString::fromUtf8(readFile("far.srt"));
        const QString stl = QString::fromUtf8(readFile("far.stl"));
        EXPECT_TRUE(srt.contains(QLatin1String(c.srtTiming))) << srt.toStdString();
        EXPECT_TRUE(stl.contains(QLatin1String(c.stlTiming))) << stl.toStdString();
        EXPECT_EQ(readBack(subtitles::SrtReader(), srt), cues);
        EXPECT_EQ(readBack(subtitles::SpruceStlReader(), stl), cues);
    }
}

TEST_F(SubtitleTest, ExportWritesTheFileBesideTheSourceAndWarnsOnFailure)
{
    SubtitleObject* s = track("de");
    s->setSubtitlesArray({cue("Hallo, Welt", 1000, 2000)});
    s->setPath(SubtitleObject::embeddedPath());
    // For an embedded track the base name is Film with the language code and extension added, and
    // the folder is the fixture's. For a file track only the last extension is replaced, so
    // Show.part1 keeps its inner dot and the file's own folder is used.
    EXPECT_EQ(s->proposedExportFileName(QStringLiteral("srt")), QStringLiteral("Film.de.srt"));
    EXPECT_EQ(s->exportFolder(), m_dir.path());
    s->setPath(QStringLiteral("/elsewhere/Show.part1.srt"));
    EXPECT_EQ(s->proposedExportFileName(QStringLiteral("stl")), QStringLiteral("Show.part1.de.stl"));
    EXPECT_EQ(s->exportFolder(), QStringLiteral("/elsewhere"));

    QString chosen = path("out.stl");
    QStringList alerts;
    EditingEnvironment env;
    // The save panel is replaced by a fixed choice and alerts are collected, so exports run
    // without a user.
    env.chooseSaveFile = [&](const QString&, const QString&) { return chosen; };
    env.showAlert = [&](const QString& title, const QString& message) { alerts << title << message; };
    setEditingEnvironment(env);
    s->exportToSTL();
    EXPECT_TRUE(readFile("out.stl").endsWith("\n00:00:01:00 , 00:00:02:00 , Hallo, Welt\n"));
    EXPECT_TRUE(readFile("out.stl").startsWith("// "));
    EXPECT_TRUE(alerts.isEmpty());

    // A failed write leaves the old file as it was.
    ASSERT_TRUE(writeFile("old.srt", "old"));
    // The folder loses write permission, so the file inside cannot be replaced.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    chosen = path("old.srt");
    s->exportToSRT();
    // Write permission is restored at once so the fixture can clean up even if the checks fail.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // root ignores file permissions, so the failed-write checks hold only for other users. One
    // alert adds two entries, a title and a message.
    if (::geteuid() != 0) {
        EXPECT_EQ(readFile("old.srt"), QByteArray("old"));
        ASSERT_EQ(alerts.size(), 2);
        EXPECT_EQ(alerts[0], QStringLiteral("Error"));
    }
    Error error;
    // A folder that does not exist makes the write fail and fills the error.
    EXPECT_FALSE(s->doExportToSRT(path("missing/folder/x.srt"), &error));
    EXPECT_FALSE(error.isNull());
}

TEST_F(SubtitleTest, LanguageCodeAndCuesSurviveTheStore)
{
    auto* german = context()->insertNewObject<Language>(QLatin1String(Language::kEntityName));
    german->setTwoCharCode(QStringLiteral("de"));
    german->setMacCode(2);
    SubtitleObject* s = track("de");
    // The QuickTime code comes from the Language row with the same two-letter code. xx has no row,
    // so the result is an invalid QVariant.
    EXPECT_EQ(s->languageQTCode(), QVariant(qint64(2)));
    EXPECT_FALSE(track("xx")->languageQTCode().isValid());

    const QList<SubtitleItem> cues{cue("one", 0, 1000), cue("two\nlines", 1000, 2500)};
    s->setSubtitlesArray(cues);
    const QString uuid = s->uuid();
    EXPECT_FALSE(uuid.isEmpty());
    Error error;
    ASSERT_TRUE(m_stack->save(&error)) << qPrintable(error.toString());

    // The shared pointer is cleared before the assignment destroys the old stack. A new stack then
    // reads the same support folder, so the fetch below sees only what was saved.
    StoreStack::setShared(nullptr);
    m_stack = std::make_unique<StoreStack>(m_dir.filePath(QStringLiteral("support")));
    StoreStack::setShared(m_stack.get());
    const QList<SubtitleObject*> back = SubtitleObject::fetchAllObjectsUsingPredicate(
        store::Predicate::withFormat(QStringLiteral("uuid == %@"), {uuid}), context());
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0]->subtitlesArray(), cues);
    // cuesFromVariant reads back a QVariant holding the cue list unchanged.
    EXPECT_EQ(SubtitleObject::cuesFromVariant(QVariant::fromValue(cues)), cues);
}

} // namespace
