// Chapters of a media item: time texts, the chapter file in both forms, ordering across time scales,
// the chapter-adding rules and file round trips.
#include "EditingFixture.h"

#include "platform/movie/Movie.h"

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Each row pairs a text with the milliseconds it must give, or nullopt when it is refused. The
// accepted form has two or three hour digits, two-digit minutes and seconds below 60, and exactly
// three fraction digits, with surrounding spaces trimmed. Worked: "123:00:00.001" is 123 ×
// 3,600,000 + 1 = 442,800,001.
TEST(ChapterTimeText, ReadsClockTimesToExactMilliseconds)
{
    const struct {
        const char* text;
        std::optional<qint64> ms;
    } cases[] = {
        {"00:05:00.250", 300250},       {"01:00:00.000", 3600000},      {"00:01:01.500", 61500},
        {"123:00:00.001", 442800001},   {" 00:00:02.000 ", 2000},       {"00:59:59.999", 3599999},
        // Cut short, or not the full form.
        {"00:00:01.5", std::nullopt},   {"00:00:01.50", std::nullopt},  {"00:00:07", std::nullopt},
        {"00:00:0", std::nullopt},      {"0:00:01.000", std::nullopt},  {"00:0:01.000", std::nullopt},
        {"00:00:01.0049", std::nullopt}, {"1000:00:00.000", std::nullopt},
        {"00:60:00.000", std::nullopt}, {"00:00:60.000", std::nullopt}, {"0a:00:00.000", std::nullopt},
        {"00:00", std::nullopt},        {"", std::nullopt},             {"00:00:00.", std::nullopt},
        {"00:00:00.x12", std::nullopt}, {"-1:00:00.000", std::nullopt}, {"1:2:3:4", std::nullopt},
    };
    // Streaming the text into the failure message names the row that failed.
    for (const auto& c : cases)
        EXPECT_EQ(ChapterObject::millisecondsFromTimeText(QString::fromLatin1(c.text)), c.ms) << c.text;
}

TEST(ChapterFile, WritesNumberedPairsWithExactTimes)
{
    // Chapters are numbered from 01 in the order given, each writing a time line and then a NAME
    // line; 61500 ms is written as 00:01:01.500.
    const QString text = ChapterObject::chapterFileText({{"Opening", 0}, {"Middle", 61500}, {"End", 3600000}});
    EXPECT_EQ(text, QStringLiteral("CHAPTER01=00:00:00.000\nCHAPTER01NAME=Opening\n"
                                   "CHAPTER02=00:01:01.500\nCHAPTER02NAME=Middle\n"
                                   "CHAPTER03=01:00:00.000\nCHAPTER03NAME=End\n"));

    // Three-digit numbers, and a title line break cannot split a line.
    QList<ChapterFileEntry> many(100, ChapterFileEntry{QStringLiteral("x"), 1});
    // The line break in this title must come out as a space, so its NAME line stays a single line.
    many.last().title = QStringLiteral("two\nlines");
    // One hundred entries give 200 lines, each ending in a newline, so splitting yields 201 parts
    // with an empty last one. Chapter 100 sits at indexes 2 × (100 − 1) = 198 and 199, and its
    // number widens to three digits.
    const QStringList lines = ChapterObject::chapterFileText(many).split(u'\n');
    EXPECT_EQ(lines.size(), 201);
    EXPECT_EQ(lines[198], QStringLiteral("CHAPTER100=00:00:00.001"));
    EXPECT_EQ(lines[199], QStringLiteral("CHAPTER100NAME=two lines"));
}

// Each row gives the text, the entries expected in time order and the count of skipped lines. In
// the pair form, NAME lines are matched to times by number value, whatever their order or leading
// zeros, and lines with an unknown key or an unreadable time are skipped. In the plain form, the
// title is what follows the time after a space or a hyphen.
TEST(ChapterFile, ReadsBothFormsAndSkipsWhatIsNotAChapter)
{
    using E = QList<ChapterFileEntry>;
    const struct {
        const char* name;
        const char* text;
        E entries;
        int skipped;
    } cases[] = {
        {"title keeps its equals signs", "CHAPTER01=00:00:10.000\nCHAPTER01NAME=a=b=c\n", E{{"a=b=c", 10000}}, 0},
        {"titles found by their number", "CHAPTER02NAME=second\nCHAPTER01=00:00:01.000\nCHAPTER02=00:00:02.000\n"
                                          "CHAPTER01NAME=first\n",
         E{{"first", 1000}, {"second", 2000}}, 0},
        {"a time without a title line", "CHAPTER01=00:00:01.000", E{{"", 1000}}, 0},
        {"leading zeros name the same chapter", "CHAPTER7=00:00:07.000\nCHAPTER007NAME=seven\n", E{{"seven", 7000}},
         0},
        {"pair form checks its keys", "CHAPTER01=00:00:01.000\nCHAPTER01NAME=ok\nTITLE=x\nCHAPTER02=bad\n",
         E{{"ok", 1000}}, 2},
        {"plain form", "00:05:00.250 Intro\n", E{{"Intro", 300250}}, 0},
        {"plain title with an equals sign", "00:01:00.000 a=b\n00:02:00.000-c\n", E{{"a=b", 60000}, {"c", 120000}},
         0},
        {"plain form with blank lines and CR LF", "\r\n00:00:01.000 A\r\n\r\n00:00:02.000 B\r\n",
         E{{"A", 1000}, {"B", 2000}}, 0},
        {"plain time without a title", "00:00:03.000\n", E{{"", 3000}}, 0},
        {"pair time cut short", "CHAPTER01=00:00:01.000\nCHAPTER01NAME=a\nCHAPTER02=00:00:0", E{{"a", 1000}}, 1},
        {"broken plain lines", "garbage\n00:00:0x.000 B\nshort\n", E{}, 3},
        {"empty text", "", E{}, 0},
    };
    for (const auto& c : cases) {
        // Starting at −1 means a call that never writes the count fails the check, even for rows
        // that expect 0.
        int skipped = -1;
        EXPECT_EQ(ChapterObject::entriesFromChapterFileText(QString::fromUtf8(c.text), &skipped), c.entries) << c.name;
        EXPECT_EQ(skipped, c.skipped) << c.name;
    }
}

// Both file forms are cut at every byte count and read back. Each result must be a prefix of the
// chapters with exact times. The second title puts multi-byte characters and an equals sign inside
// the range of cuts.
TEST(ChapterFile, CutShortFilesGiveTheirWholeChaptersOnly)
{
    const QList<ChapterFileEntry> full{{"One", 1000}, {"Två = 2", 61500}, {"Three", 3600000}};
    const QByteArray pairs = ChapterObject::chapterFileText(full).toUtf8();
    QByteArray plain;
    for (const ChapterFileEntry& e : full)
        plain += ChapterObject::chapterFileText({e}).split(u'\n').first().mid(10).toUtf8() + ' ' + e.title.toUtf8() + '\n';
    for (const QByteArray& file : {pairs, plain}) {
        // Letting cut reach size covers both the empty file and the whole file.
        for (qsizetype cut = 0; cut <= file.size(); ++cut) {
            const QList<ChapterFileEntry> got =
                ChapterObject::entriesFromChapterFileText(ChapterObject::decodeChapterFileBytes(file.left(cut)));
            ASSERT_LE(got.size(), full.size()) << cut;
            // Every chapter read has its full time; only the last title may be cut.
            for (qsizetype i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].milliseconds, full[i].milliseconds) << cut;
                // The last chapter read is left out of the title check, because the cut may end
                // inside its title.
                if (i + 1 < got.size()) {
                    EXPECT_EQ(got[i].title, full[i].title) << cut;
                }
            }
        }
    }
}

TEST(ChapterFile, DecodesByteOrderMarksUtf8AndWindowsLatin1)
{
    // The same text must come out of four byte forms: UTF-16 with a byte order mark, UTF-8 with
    // its mark, bare UTF-8 and, last, single-byte text that is not valid UTF-8.
    const QString text = QStringLiteral("00:00:01.000 Café – “ok”");
    QByteArray utf16 = QByteArray("\xFF\xFE", 2);
    // Each UTF-16 unit is appended low byte first, to match the little-endian mark FF FE before
    // it; every character here fits in one unit.
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    EXPECT_EQ(ChapterObject::decodeChapterFileBytes(utf16), text);
    EXPECT_EQ(ChapterObject::decodeChapterFileBytes("\xEF\xBB\xBF" + text.toUtf8()), text);
    EXPECT_EQ(ChapterObject::decodeChapterFileBytes(text.toUtf8()), text);
    EXPECT_EQ(ChapterObject::decodeChapterFileBytes("00:00:01.000 Caf\xE9 \x96 \x93ok\x94"), text);
}

class ChapterTest : public EditingTest {
protected:
    // Inserts the chapter on the fixture's item through insertChapter and returns it, so callers
    // can reparent or inspect it.
    ChapterObject* chapter(const QString& title, MovieTime start)
    {
        return item->insertChapter(title, start);
    }
    QStringList titlesInOrder(const QList<ChapterObject*>& chapters)
    {
        QStringList out;
        for (const ChapterObject* c : chapters)
            out << c->title();
        return out;
    }
};

// The starts are 10 s (6000/600), 5 s (450000/90000) and 1 s (1000/1000), inserted out of order.
// Ordering by raw value would put the 5 s chapter last, so the order must come from the instant; a
// chapter without a start comes first.
TEST_F(ChapterTest, SortsByInstantWhateverTheTimeScale)
{
    chapter("ten seconds", {6000, 600});
    chapter("five seconds", {450000, 90000});
    chapter("one second", {1000, 1000});
    // This chapter is made directly in the context instead of through insertChapter, so it has no
    // start time, which reads as 0 seconds.
    ChapterObject* none = context()->insertNewObject<ChapterObject>(QLatin1String(ChapterObject::kEntityName));
    none->setTitle(QStringLiteral("no start"));
    none->setMediaItem(item);

    EXPECT_EQ(titlesInOrder(ChapterObject::sortedByStartTime(item->chapters())),
              (QStringList{"no start", "one second", "five seconds", "ten seconds"}));
    EXPECT_FALSE(none->hasStartTime());
    EXPECT_EQ(none->startTimeInSeconds(), 0.0);
    // The store's own sort key orders the same way.
    auto fetched = context()->executeFetchRequest(
        store::FetchRequest(QLatin1String(ChapterObject::kEntityName), {}, StoreStack::sortDescriptorsStartTime()));
    ASSERT_TRUE(fetched.ok());
    QStringList fetchedTitles;
    for (store::ManagedObject* o : fetched.value())
        fetchedTitles << o->stringValue(QStringLiteral("title"));
    EXPECT_EQ(fetchedTitles, (QStringList{"no start", "one second", "five seconds", "ten seconds"}));
}

TEST_F(ChapterTest, AddChapterNumbersAfterTheHighestUntitledOne)
{
    // Before any preview time is provided, addChapter returns null and the item stays without
    // chapters.
    EXPECT_EQ(item->addChapter(), nullptr) << "no preview movie, no chapter";
    EXPECT_TRUE(item->chapters().isEmpty());

    EditingEnvironment env;
    // The preview time 1234/600 becomes the new chapter's start unchanged, scale included.
    env.previewCurrentTime = [] { return std::optional<MovieTime>(MovieTime{1234, 600}); };
    setEditingEnvironment(env);
    ChapterObject* first = item->addChapter();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), QStringLiteral("Untitled Chapter 1"));
    EXPECT_EQ(first->startTime(), (MovieTime{1234, 600}));
    EXPECT_EQ(first->mediaItem(), item);

    // Only titles of the form "Untitled Chapter <number>" count. The highest of 1, 9 and 2 is 9,
    // so the next chapter is 10; "x" and "Intro 50" are ignored.
    chapter("Untitled Chapter 9", {1, 600});
    chapter("Untitled Chapter 2", {2, 600});
    chapter("Untitled Chapter x", {3, 600});
    chapter("Intro 50", {4, 600});
    EXPECT_EQ(item->addChapter()->title(), QStringLiteral("Untitled Chapter 10"));
}

// At 600 per second, 25 minutes is 900000 and steps of 360000 give 360000 and 720000. A time equal
// to the duration is left out, so 20 minutes gives only the 10-minute mark. Zero or negative
// minutes give no times, and each time keeps the duration's scale.
TEST(ChapterInterval, FirstChapterAtOneIntervalAndNoneAtTheEnd)
{
    const struct {
        int minutes;
        MovieTime duration;
        QList<qint64> values;
    } cases[] = {
        {10, {25 * 60 * 600, 600}, {10 * 60 * 600, 20 * 60 * 600}},
        {10, {9 * 60 * 600, 600}, {}},
        {10, {20 * 60 * 600, 600}, {10 * 60 * 600}},
        {0, {20 * 60 * 600, 600}, {}},
        {-5, {20 * 60 * 600, 600}, {}},
        // One hour in a fine scale does not fit in 32 bits.
        {60, {qint64(90) * 60 * 1000000, 1000000}, {qint64(3600) * 1000000}},
    };
    for (const auto& c : cases) {
        QList<qint64> values;
        for (const MovieTime& t : MediaItem::chapterTimesEvery(c.minutes, c.duration)) {
            EXPECT_EQ(t.scale, c.duration.scale);
            values << t.value;
        }
        EXPECT_EQ(values, c.values) << c.minutes << " minutes in " << c.duration.value;
    }
}

TEST_F(ChapterTest, AddChapterEveryUsesTheMovieOrWarnsWhenItIsTooShort)
{
    // With no movie set, the call adds nothing and returns 0.
    EXPECT_EQ(item->addChapterEvery(1), 0) << "no movie";

    const QString moviePath = path("long.mkv");
    // The movie is 65 one-frame-per-second frames, so an interval of two minutes has no room for a
    // chapter, while one minute fits once, at 60000 ms.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "color=c=black:s=16x16:r=1:d=65", "-c:v", "ffv1", moviePath}));
    Error error;
    std::shared_ptr<Movie> movie = Movie::movieWithFile(moviePath, &error);
    ASSERT_TRUE(movie) << qPrintable(error.toString());
    item->setMovie(movie);

    QStringList alerts;
    EditingEnvironment env;
    env.showAlert = [&](const QString& title, const QString& message) { alerts << title + "|" + message; };
    setEditingEnvironment(env);

    // Too short a movie returns 0, adds no chapter and shows one alert with this title and
    // message.
    EXPECT_EQ(item->addChapterEvery(2), 0);
    EXPECT_EQ(alerts, QStringList{"Can't add chapters|The movie is to short to add chapters every 2 minutes."});
    EXPECT_TRUE(item->chapters().isEmpty());

    // The second call succeeds without a further alert, so the alert count stays at one.
    EXPECT_EQ(item->addChapterEvery(1), 1);
    ASSERT_EQ(item->chapters().size(), 1);
    EXPECT_EQ(item->chapters().first()->title(), QStringLiteral("Chapter 1"));
    EXPECT_EQ(item->chapters().first()->startTimeInMilliseconds(), 60000);
    EXPECT_EQ(alerts.size(), 1);
}

// Export orders chapters by instant across scales and rounds to the nearest millisecond: 36900/600
// is 61.5 s, and 1001/30000 s is 33.37 ms, written as .033.
TEST_F(ChapterTest, ExportedFileReadsBackToTheSameChapters)
{
    chapter("End", {3600 * 600, 600});
    chapter("Middle = core", {36900, 600}); // 61.5 s
    chapter("Opening", {0, 90000});
    chapter("Late frame", {1001, 30000}); // 33.3667 ms: nearest millisecond

    ASSERT_TRUE(item->exportChapterFileWithPath(path("Film.chapters.txt")));
    EXPECT_EQ(readFile("Film.chapters.txt"), QByteArray("CHAPTER01=00:00:00.000\nCHAPTER01NAME=Opening\n"
                                                        "CHAPTER02=00:00:00.033\nCHAPTER02NAME=Late frame\n"
                                                        "CHAPTER03=00:01:01.500\nCHAPTER03NAME=Middle = core\n"
                                                        "CHAPTER04=01:00:00.000\nCHAPTER04NAME=End\n"));

    auto* other = context()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
    // The chapter already on the other item stays: import returns the 4 chapters it read and adds
    // them, for 5 in all.
    chapter("kept", {5, 1})->setMediaItem(other);
    EXPECT_EQ(other->importChapterFileWithPath(path("Film.chapters.txt")), 4);
    const QList<ChapterObject*> back = ChapterObject::sortedByStartTime(other->chapters());
    ASSERT_EQ(back.size(), 5) << "imported chapters are added to the existing ones";
    const QList<std::pair<QString, qint64>> expected{
        {"Opening", 0}, {"Late frame", 33}, {"kept", 5000}, {"Middle = core", 61500}, {"End", 3600000}};
    for (int i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i]->title(), expected[i].first);
        EXPECT_EQ(back[i]->startTimeInMilliseconds(), expected[i].second);
        // Imported chapters come back in scale 1000; "kept" was made with scale 1, so it is left
        // out of that check.
        if (back[i]->title() != QLatin1String("kept")) {
            EXPECT_EQ(back[i]->startTime().scale, 1000);
        }
    }
}

// A missing file, a folder and undecodable bytes each import 0 chapters and leave the one existing
// chapter in place. A failed export returns false, fills the error and shows one alert titled
// "Error".
TEST_F(ChapterTest, UnreadableFilesAndFailedWritesLoseNothing)
{
    chapter("One", {1000, 1000});
    Error error;
    EXPECT_EQ(item->importChapterFileWithPath(path("missing.txt"), &error), 0);
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(item->importChapterFileWithPath(m_dir.path()), 0) << "a folder is not a chapter file";
    // The explicit length of 12 keeps the embedded zero bytes, which a plain C string would end
    // at.
    ASSERT_TRUE(writeFile("binary.txt", QByteArray("\x00\x01\xff\xfe garbage", 12)));
    EXPECT_EQ(item->importChapterFileWithPath(path("binary.txt")), 0);
    EXPECT_EQ(item->chapters().size(), 1);

    QStringList alerts;
    EditingEnvironment env;
    env.showAlert = [&](const QString& title, const QString&) { alerts << title; };
    setEditingEnvironment(env);
    error = {};
    EXPECT_FALSE(item->exportChapterFileWithPath(path("no/such/folder/x.chapters.txt"), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(alerts, QStringList{"Error"});
}

// The save panel is offered the fixture folder and "Film.chapters.txt", and the open panel allows
// only the txt type. Both panels return the same path, so importing reads back the one exported
// chapter, making two.
TEST_F(ChapterTest, PanelsProposeTheMovieFolderAndName)
{
    chapter("One", {1000, 1000});
    QString askedFolder, askedName;
    EditingEnvironment env;
    env.chooseSaveFile = [&](const QString& folder, const QString& name) {
        askedFolder = folder;
        askedName = name;
        return path("chosen.txt");
    };
    env.chooseOpenFiles = [&](const QString&, const QStringList& types) {
        EXPECT_EQ(types, QStringList{"txt"});
        return QStringList{path("chosen.txt")};
    };
    setEditingEnvironment(env);
    item->exportChapters();
    EXPECT_EQ(askedFolder, m_dir.path());
    EXPECT_EQ(askedName, QStringLiteral("Film.chapters.txt"));
    item->importChapters();
    EXPECT_EQ(item->chapters().size(), 2);
}

} // namespace
