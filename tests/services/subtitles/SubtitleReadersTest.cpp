// The format readers over text: times in exact milliseconds, the faults each format used to have, and
// which reader a first line selects.

#include "services/subtitles/MicroDvdReader.h"
#include "services/subtitles/SpruceStlReader.h"
#include "services/subtitles/SrtReader.h"
#include "services/subtitles/SsaReader.h"
#include "services/subtitles/SubViewerReader.h"
#include "toolkit/StringUtilities.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavlora::subtitles;

namespace {

QStringList linesOf(const char* text)
{
    return QString::fromUtf8(text).split(u'\n');
}

struct Expected {
    const char* text;
    quint32 begin;
    quint32 end;
};

void expectCues(const ParseResult& r, std::initializer_list<Expected> expected, int rejected = 0)
{
    ASSERT_EQ(r.cues.size(), qsizetype(expected.size()));
    qsizetype i = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(r.cues[i].text, QString::fromUtf8(e.text)) << "cue " << i;
        EXPECT_EQ(r.cues[i].begin, e.begin) << "cue " << i;
        EXPECT_EQ(r.cues[i].end, e.end) << "cue " << i;
        ++i;
    }
    EXPECT_EQ(r.rejected, rejected);
}

} // namespace

// The expected values are whole milliseconds from hours, minutes, seconds and fraction. For
// example, 01:23:45,678 gives 3600000 + 1380000 + 45000 + 678 = 5025678. The 999-hour case gives
// 3599999999, which still fits in a quint32.
TEST(SrtReader, TimesAreExactMilliseconds)
{
    // Each of these loses a millisecond when computed in 32-bit floating point and truncated.
    struct Case {
        const char* timing;
        quint32 begin, end;
    } cases[] = {
        {"00:01:02,500 --> 00:01:04,000", 62500, 64000},
        {"00:00:04,100 --> 00:00:04,300", 4100, 4300},
        {"00:00:00,001 --> 00:00:00,009", 1, 9},
        {"01:23:45,678 --> 01:23:46,010", 5025678, 5026010},
        {"999:59:59,999 --> 999:59:59,999", 3599999999u, 3599999999u},
        {"  00:00:01,000-->00:00:02,000   X1:10 X2:20", 1000, 2000}, // blanks and position coordinates
        {"00:00:01.500 --> 00:00:02.250", 1500, 2250},               // full stop for the comma
        {"00:00:01 --> 00:00:02", 1000, 2000},
    };
    for (const Case& c : cases) {
        // Each timing line is wrapped in a minimal cue: a number, the timing, one text line and a
        // closing empty string, so only the timing can make it fail.
        const auto r = SrtReader().parse({"1", c.timing, "Hi", ""});
        // ASSERT stops this test before the cues[0] lookup when no cue was read.
        ASSERT_EQ(r.cues.size(), 1) << c.timing;
        EXPECT_EQ(r.cues[0].begin, c.begin) << c.timing;
        EXPECT_EQ(r.cues[0].end, c.end) << c.timing;
    }
}

// SRT blocks must split on empty lines and keep the lines between them joined with a single line
// break.
TEST(SrtReader, TextLines)
{
    // The closing empty line is no part of the text; three lines at the end of the file without one.
    expectCues(SrtReader().parse(linesOf("1\n00:00:01,000 --> 00:00:02,000\nHello\n\n"
                                         "2\n00:00:03,000 --> 00:00:04,000\nOne\nTwo\nThree")),
               {{"Hello", 1000, 2000}, {"One\nTwo\nThree", 3000, 4000}});
    // Cues are sorted by begin; a cue without text is no cue; extra blank lines between cues are skipped.
    expectCues(SrtReader().parse(linesOf("2\n00:00:05,000 --> 00:00:06,000\nLater\n\n\n\n"
                                         "1\n00:00:01,000 --> 00:00:02,000\nSooner\n\n"
                                         "3\n00:00:07,000 --> 00:00:08,000\n\n")),
               {{"Sooner", 1000, 2000}, {"Later", 5000, 6000}});
}

// Every reader must strip the trailing break or separator from a cue's text, whichever line ending
// the file uses.
TEST(SubtitleReaders, CueTextsEndWithoutTheBlankLinesOrSeparatorsThatCloseThem)
{
    // A closing line break stored with the text made every row of the lines sheet two lines high and
    // ended every timed-text sample with an empty line. The files are split into lines as the import does.
    const SrtReader srt;
    const SubViewerReader subViewer;
    const SsaReader ssa;
    const MicroDvdReader microDvd;
    const SpruceStlReader stl;
    struct Case {
        // The reader is held by reference to one of the const locals above. This lets the single
        // table hold the five reader types side by side and call parse through the SubtitleReader
        // interface.
        const SubtitleReader& reader;
        const char* name;
        const char* text;
        // These are the expected cues in order. The rejected count is not listed, so expectCues
        // checks it against its default of zero.
        std::initializer_list<Expected> cues;
    } cases[] = {
        {srt, "srt, LF", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
         {{"Hello", 1000, 2000}, {"Bye", 3000, 4000}}},
        {srt, "srt, CR LF",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n\r\n",
         {{"Hello", 1000, 2000}, {"Bye", 3000, 4000}}},
        {srt, "srt, a cue closed by several blank lines",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n \r\n\t\r\n\r\n"
         "2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n",
         {{"Hello", 1000, 2000}, {"Bye", 3000, 4000}}},
        {srt, "srt, the last cue without a final line end", "1\n00:00:01,000 --> 00:00:02,000\nBye",
         {{"Bye", 1000, 2000}}},
        {srt, "srt, two lines, CR LF", "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\nTwo\r\n\r\n",
         {{"One\nTwo", 1000, 2000}}},
        {subViewer, "subviewer, CR LF and a break",
         "[INFORMATION]\r\n00:00:01.00,00:00:02.00\r\nOne[br]Two\r\n\r\n00:00:03.00,00:00:04.00\r\nBye\r\n\r\n",
         {{"One\nTwo", 1000, 2000}, {"Bye", 3000, 4000}}},
        {subViewer, "subviewer, a closing break", "[INFORMATION]\n00:00:01.00,00:00:02.00\nHi[br]\n",
         {{"Hi", 1000, 2000}}},
        {ssa, "ass, a closing break", "[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\\NTwo\\N\n",
         {{"One\nTwo", 1000, 2000}}},
        {microDvd, "microdvd, closing separators and an empty line inside", "{25}{50}One||Two|\n{75}{100}|",
         {{"One\n\nTwo", 1000, 2000}}},
        {stl, "stl, a closing separator", "00:00:01:00 , 00:00:02:00 , One | Two |", {{"One\nTwo", 1000, 2000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the other tests, this one splits with the library splitter rather than linesOf.
        // That lets CR LF files reach the readers the way real files do.
        expectCues(c.reader.parse(tavlora::componentsSeparatedByLineSeparators(QString::fromUtf8(c.text))), c.cues);
    }
}

// Each case expects one good cue or none, plus a rejected count. That count matches the number of
// non-blank lines the reader could not place in a cue; the lone "2" in the second case counts
// once.
TEST(SrtReader, BrokenEntriesAreSkippedAndCounted)
{
    struct Case {
        const char* name;
        const char* text;
        std::initializer_list<Expected> cues;
        int rejected;
    } cases[] = {
        {"end before begin", "1\n00:00:05,000 --> 00:00:01,000\nBackwards\n\n2\n00:00:06,000 --> 00:00:07,000\nOk\n",
         {{"Ok", 6000, 7000}}, 1},
        {"number without timing line at end", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2", {{"A", 1000, 2000}}, 1},
        {"timing line without arrow", "1\n00:00:01,000 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{"B", 3000, 4000}}, 3},
        {"time without minutes", "1\n00:01,000 --> 00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{"B", 3000, 4000}}, 3},
        {"negative time", "1\n-01:00:00,000 --> 00:00:02,000\nA\n", {}, 1},
        {"cut inside the timing line", "1\n00:00:09,000 --> 00:0", {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rejected count is compared too, so a bad entry that is silently dropped is caught as
        // well as one that leaks through.
        expectCues(SrtReader().parse(linesOf(c.text)), c.cues, c.rejected);
    }
}

// SubViewer fractions are hundredths of a second. For example, 00:01:02.05 gives 62000 + 50 =
// 62050 and 10:00:00.99 gives 36000000 + 990. The header and style lines before the first timing
// line must not produce cues.
TEST(SubViewerReader, TimingLinesIncludingThoseBeginningWithZero)
{
    const char* file = "[INFORMATION]\n[TITLE]Test\n[AUTHOR]\n[END INFORMATION]\n[SUBTITLE]\n[COLF]&HFFFFFF,[SIZE]18\n"
                       "00:00:01.00,00:00:03.50\nFirst line[br]second line\n\n"
                       "00:01:02.05,00:01:04.00\nThird\n\n"
                       "10:00:00.99,10:00:01.00\nLate\n";
    expectCues(SubViewerReader().parse(linesOf(file)),
               {{"First line\nsecond line", 1000, 3500}, {"Third", 62050, 64000}, {"Late", 36000990, 36001000}});
}

// isTimingLine is a static check on one line, tested apart from parse. It requires two complete
// times separated by a comma and allows single digits and surrounding blanks.
TEST(SubViewerReader, TimingLineShape)
{
    struct Case {
        const char* line;
        bool timing;
    } cases[] = {
        {"00:00:01.00,00:00:02.00", true}, {"0:0:1.5,0:0:2", true},   {" 00:00:01.00 , 00:00:02.00 ", true},
        {"Hello, world", false},           {"00:00:01.00", false},    {"00:00:01.00,", false},
        {"00:00:01.00,00:00", false},      {"0a:00:01.00,00:00:02.00", false}, {"", false},
        {"-00:00:01.00,00:00:02.00", true}, // a timing line, whose negative time makes its cue broken
    };
    // fromLatin1 is enough here because every case is plain ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(SubViewerReader::isTimingLine(QString::fromLatin1(c.line)), c.timing) << c.line;
}

// The script mixes kinds of lines. Comment events are skipped without being counted. The short
// Dialogue line and the backwards one are the two rejections. The Dialogue line with empty text
// gives no cue and no rejection. Override tags stay in the text, \N becomes a line break and
// trailing blanks are cut.
TEST(SsaReader, DialogueEvents)
{
    const char* script = "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                         "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,Hello, world\n"
                         "Comment: 0,0:00:02.00,0:00:04.00,Default,,0,0,0,,Translator note\n"
                         "Dialogue: 0,0:00:05.00,0:00:06.10,Default,,0,0,0,,{\\i1}Two\\Nlines{\\i0}  \n"
                         "Dialogue: 0,0:00:07.00,0:00:08.00,Default\n"
                         "Dialogue: 0,0:00:09.00,0:00:08.00,Default,,0,0,0,,Backwards\n"
                         "Dialogue: 0,0:00:10.00,0:00:11.00,Default,,0,0,0,,\n"
                         "\n[Fonts]\nfontname: x.ttf\n";
    // The Dialogue text "Hello, world" keeps its comma because Text is the last Format column, so
    // it takes the rest of the line.
    expectCues(SsaReader().parse(linesOf(script)),
               {{"Hello, world", 1500, 3000}, {"{\\i1}Two\nlines{\\i0}", 5000, 6100}}, 2);
}

TEST(SsaReader, ScriptWithoutDialogueGivesNoCues)
{
    // A Comment line does not count as a cue or as a broken entry.
    const auto r = SsaReader().parse(linesOf("[Script Info]\n[Events]\nComment: 0,0:00:01.00,0:00:02.00,,,0,0,0,,x"));
    EXPECT_TRUE(r.cues.isEmpty());
    EXPECT_EQ(r.rejected, 0);
}

// A {n}{n} line whose text is a number sets the frame rate and is not a cue. For example, at
// 23.976 frames per second, frame 24 is 24 / 23.976 ≈ 1.001 s, so 1001 ms. Without such a line the
// setting is used. Equal frames with word text, or unequal frames with a number, stay ordinary
// cues.
TEST(MicroDvdReader, FrameRate)
{
    struct Case {
        const char* name;
        const char* text;
        double settingRate;
        std::initializer_list<Expected> cues;
    } cases[] = {
        {"rate line", "{1}{1}23.976\n{24}{48}Hi|there", 25.0, {{"Hi\nthere", 1001, 2002}}},
        {"rate line at 25", "{0}{0}25\n{25}{50}Hi", 30.0, {{"Hi", 1000, 2000}}},
        {"no rate line uses 25", "{25}{50}Hi\n{75}{100}Bye", 25.0, {{"Hi", 1000, 2000}, {"Bye", 3000, 4000}}},
        {"no rate line uses the setting", "{30}{60}Hi", 30.0, {{"Hi", 1000, 2000}}},
        {"first cue with a number for text", "{100}{200}42\n{250}{300}x", 25.0, {{"42", 4000, 8000}, {"x", 10000, 12000}}},
        {"first cue with words", "{1}{1}Hello", 25.0, {{"Hello", 40, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame rate set here applies only when the file has no rate line. The "rate line at
        // 25" case shows a rate line overriding a setting of 30.
        ReaderOptions options;
        options.microDvdFrameRate = c.settingRate;
        expectCues(MicroDvdReader().parse(linesOf(c.text), options), c.cues);
    }
}

// With the default 25 frames per second, frames 10 and 20 give 400 and 800 ms. Six lines are
// rejected: the missing end, the non-numeric frame, the plain text, the negative frame, the
// backwards cue and the frame too large for the range. The empty line is not counted.
TEST(MicroDvdReader, MalformedLines)
{
    const char* text = "{10}{20}ok\n{30}\n{40}{x}bad\nplain text\n{-5}{20}neg\n{60}{50}backwards\n\n{99999999999}{99999999999}huge";
    expectCues(MicroDvdReader().parse(linesOf(text)), {{"ok", 400, 800}}, 6);
}

TEST(SpruceStlReader, FramesAtTwentyFivePerSecondAndCommasInText)
{
    const char* file = "// English\n$FontName = Arial\n$FontSize = 36\n\n"
                       "00:00:01:12 , 00:00:03:06 , Hi\n"
                       "00:00:04:00 , 00:00:05:24 , ^IOne^I | two, three\n"
                       "00:01:00:01,00:01:01:00,^BBold^B\n"
                       "00:00:09:00 , 00:00:08:00 , backwards\n"
                       "00:00:10:00 , broken\n";
    // The comment line, the $ setting lines and the blank line give no rejections. The two
    // rejections are the backwards cue and the line with only one time.
    expectCues(SpruceStlReader().parse(linesOf(file)),
               {{"Hi", 1480, 3240}, {"One\ntwo, three", 4000, 5960}, {"Bold", 60040, 61000}}, 2);
}

// hasTimecode checks only the shape of the line: "x:::" passes. Two two-part times, or three-part
// times without the fourth part, do not pass.
TEST(SpruceStlReader, TimecodePattern)
{
    EXPECT_TRUE(SpruceStlReader::hasTimecode(u"00:00:01:12 , 00:00:03:06 , Hi"));
    EXPECT_TRUE(SpruceStlReader::hasTimecode(u"x:::"));
    EXPECT_FALSE(SpruceStlReader::hasTimecode(u"$FontName = Arial"));
    EXPECT_FALSE(SpruceStlReader::hasTimecode(u"10:20 text: more"));
    EXPECT_FALSE(SpruceStlReader::hasTimecode(u"00:00:01 , 00:00:03"));
}

// readerFor combines the first line with the path's extension. The extension is compared without
// regard to case, as ".STL" shows. A null pointer means no reader claims the file, and some first
// lines are accepted only with certain extensions.
TEST(SubtitleReaders, FirstLineAndExtensionChooseTheReader)
{
    struct Case {
        const char* firstLine;
        const char* path;
        // A null here means readerFor must return a null pointer for this line and path.
        const char* format; // nullptr: not recognised
    } cases[] = {
        {"1", "/m/a.srt", "SubRip"},
        {" 12 ", "/m/a.txt", "SubRip"},
        {"1 2", "/m/a.srt", nullptr},
        {"[INFORMATION]", "/m/a.sub", "SubViewer"},
        {"{1}{1}25", "/m/a.sub", "MicroDVD"},
        {"{1}{1}25", "/m/a.stl", "MicroDVD"},
        {"{QTtext}{font:Geneva}", "/m/a.txt", nullptr},
        {"[Script Info]", "/m/a.srt", "SSA/ASS"},
        {"!: This is a Sub Station Alpha v1 script.", "/m/a.ssa", "SSA/ASS"},
        {"// Spruce", "/m/a.STL", "Spruce STL"},
        {"1", "/m/a.stl", "Spruce STL"},
        {"// Spruce", "/m/a.srt", nullptr},
        {"", "/m/a.srt", nullptr},
        {"00:00:01,000 --> 00:00:02,000", "/m/a.srt", "SubRip"}, // SRT without cue numbers
        {"00:00:01,000 --> 00:00:02,000", "/m/a.txt", "SubRip"},
        {"00:00:01,000 --> 00:00:02,000", "/m/a.stl", "Spruce STL"},
        {"Hello --> there", "/m/a.srt", nullptr},
        {"[INFORMATION] 00:00:01,000 --> 00:00:02,000", "/m/a.srt", "SubViewer"},
    };
    for (const Case& c : cases) {
        // A non-null result must name the expected format; when none is expected, the pointer
        // itself must be null.
        const SubtitleReader* reader = readerFor(QString::fromUtf8(c.firstLine), QString::fromUtf8(c.path));
        if (c.format)
            EXPECT_TRUE(reader && reader->formatName() == QLatin1String(c.format)) << c.firstLine << " " << c.path;
        else
            EXPECT_EQ(reader, nullptr) << c.firstLine << " " << c.path;
    }
}

// Each case is a shape seen in real files. The reader must keep the good cues around it and reject
// the bad one exactly once, especially times where a minus sign appears in any part.
TEST(SubtitleReaders, MendsForFilesFromOtherTools)
{
    // Files written by other tools that used to lose, merge or invent cues, or read negative times as positive.
    const SrtReader srt;
    const SubViewerReader subViewer;
    const SsaReader ssa;
    const MicroDvdReader microDvd;
    const SpruceStlReader stl;
    struct Case {
        const SubtitleReader& reader;
        const char* name;
        const char* text;
        std::initializer_list<Expected> cues;
        int rejected;
    } cases[] = {
        {srt, "srt separator line of spaces",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n   \n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{"A", 1000, 2000}, {"B", 3000, 4000}}, 0},
        {srt, "srt separator line of a tab",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\t\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{"A", 1000, 2000}, {"B", 3000, 4000}}, 0},
        {srt, "srt without a blank line before the next cue",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB",
         {{"A", 1000, 2000}, {"B", 3000, 4000}}, 0},
        {srt, "srt number alone inside a text",
         "1\n00:00:01,000 --> 00:00:02,000\nRoom\n101\nis free\n\n", {{"Room\n101\nis free", 1000, 2000}}, 0},
        {srt, "srt leading blank lines", "\n \t\n1\n00:00:01,000 --> 00:00:02,000\nA\n", {{"A", 1000, 2000}}, 0},
        {srt, "srt without cue numbers",
         "00:00:01,000 --> 00:00:02,000\nA\n\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{"A", 1000, 2000}, {"B", 3000, 4000}}, 0},
        {srt, "srt without cue numbers or blank lines",
         "00:00:01,000 --> 00:00:02,000\nA\n00:00:03,000 --> 00:00:04,000\nB",
         {{"A", 1000, 2000}, {"B", 3000, 4000}}, 0},
        {srt, "srt negative zero hours",
         "1\n-00:00:01,000 --> 00:00:02,000\nNeg\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n", {{"B", 3000, 4000}}, 1},
        {srt, "srt negative minutes",
         "1\n00:-01:02,000 --> 00:00:02,000\nNeg\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n", {{"B", 3000, 4000}}, 1},
        {srt, "srt negative minutes under positive hours",
         "1\n01:-01:02,000 --> 01:00:00,000\nNeg\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n", {{"B", 3000, 4000}}, 1},
        {srt, "srt negative milliseconds", "1\n00:00:01,000 --> 00:00:02,-500\nNeg\n", {}, 1},
        {subViewer, "subviewer negative time",
         "[INFORMATION]\n[END INFORMATION]\n-00:00:01.00,00:00:02.00\nNeg\n\n00:00:03.00,00:00:04.00\nB\n",
         {{"B", 3000, 4000}}, 1},
        {subViewer, "subviewer separator line of a space",
         "[INFORMATION]\n00:00:01.00,00:00:02.00\nA\n \n00:00:03.00,00:00:04.00\nB\n",
         {{"A", 1000, 2000}, {"B", 3000, 4000}}, 0},
        {subViewer, "subviewer without a blank line before the next cue",
         "[INFORMATION]\n00:00:01.00,00:00:02.00\nA\n00:00:03.00,00:00:04.00\nB\n",
         {{"A", 1000, 2000}, {"B", 3000, 4000}}, 0},
        {ssa, "ass events format with fewer columns, after a styles format",
         "[Script Info]\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: Default,Arial,20\n\n[Events]\n"
         "Format: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,Hello, world\n",
         {{"Hello, world", 1000, 2000}}, 0},
        {ssa, "ass events format in another order",
         "[Script Info]\n[Events]\nFormat: Layer, Style, Start, End, Name, MarginL, MarginR, MarginV, Effect, Text\n"
         "Dialogue: 0,Default,0:00:01.00,0:00:02.00,,0,0,0,,Hi, there\n"
         "Dialogue: 0,Default,0:00:03.00\n",
         {{"Hi, there", 1000, 2000}}, 1},
        {ssa, "ass negative time",
         "[Script Info]\nDialogue: 0,-0:00:01.00,0:00:02.00,Default,,0,0,0,,Neg\n"
         "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,B\n",
         {{"B", 3000, 4000}}, 1},
        {microDvd, "microdvd frame rate with a decimal comma", "{1}{1}23,976\n{24}{48}Hi", {{"Hi", 1001, 2002}}, 0},
        {microDvd, "microdvd blank line before the frame rate", "\n{1}{1}23.976\n{24}{48}Hi", {{"Hi", 1001, 2002}}, 0},
        {microDvd, "microdvd negative zero frame", "{-0}{25}Neg\n{25}{50}Hi", {{"Hi", 1000, 2000}}, 1},
        {stl, "stl negative time", "-00:00:01:00 , 00:00:02:00 , Neg\n00:00:03:00 , 00:00:04:00 , B",
         {{"B", 3000, 4000}}, 1},
        {stl, "stl negative frames", "00:00:01:-05 , 00:00:02:00 , Neg\n00:00:03:00 , 00:00:04:00 , B",
         {{"B", 3000, 4000}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // linesOf splits only on LF, so these cases test structure rather than line endings.
        expectCues(c.reader.parse(linesOf(c.text)), c.cues, c.rejected);
    }
}

// openingLine skips lines that are empty or only blanks and tabs. It returns a null QString when
// nothing is left, including for an empty list.
TEST(SubtitleReaders, TheFirstLineThatIsNotBlankDecides)
{
    EXPECT_EQ(openingLine({"", " \t", "1", "00:00:01,000 --> 00:00:02,000"}), QStringLiteral("1"));
    EXPECT_EQ(openingLine({"", "  "}), QString());
    EXPECT_EQ(openingLine({}), QString());
}

// Every pair of first line and extension, including an empty extension, is put to every reader. At
// most one reader may answer yes, so readerFor never depends on the order of allReaders.
TEST(SubtitleReaders, AnswersNeverOverlap)
{
    const char* firstLines[] = {"1", " 12 ", "00:00:01,000 --> 00:00:02,000", "[INFORMATION]", "[Script Info]",
                                "!: x", "{1}{1}25", "{QTtext}", "// Spruce", "00:00:01:00 , 00:00:02:00 , Hi", ""};
    const char* extensions[] = {"srt", "sub", "txt", "stl", "ass", "ssa", ""};
    for (const char* line : firstLines) {
        for (const char* extension : extensions) {
            int answers = 0;
            for (const auto& reader : allReaders())
                answers += reader->recognizes(QString::fromUtf8(line), QString::fromLatin1(extension)) ? 1 : 0;
            EXPECT_LE(answers, 1) << line << " ." << extension;
        }
    }
}

// Every reader gets every mangled fixture, not just fixtures in its own format. This tests
// robustness against text of any shape.
TEST(SubtitleReaders, MangledInputGivesSoundCuesOrNone)
{
    // Fixtures with their structural characters inserted, dropped and swapped at random (fixed seed):
    // every reader must come back with sorted cues that do not end before they begin, whatever it is fed.
    const QStringList fixtures{
        QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nA\nB\n\n2\n00:00:03,000 --> 00:00:04,000\nC\n"),
        QStringLiteral("[INFORMATION]\n[END INFORMATION]\n00:00:01.00,00:00:02.00\nA[br]b\n\n00:00:03.00,00:00:04.00\nC\n"),
        QStringLiteral("[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A, b\\Nc\n"
                       "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,B\n"),
        QStringLiteral("{1}{1}23.976\n{24}{48}A|b\n{72}{96}B\n"),
        QStringLiteral("$FontName = Arial\n00:00:01:00 , 00:00:02:00 , ^IA^I | b, c\n00:00:03:00 , 00:00:04:00 , B\n"),
    };
    // The alphabet holds the characters the formats use for structure, so edits tend to break
    // timing and separator syntax rather than text. The \N entry gives a backslash and an N as
    // separate characters.
    const QString alphabet = QStringLiteral("0123456789:,.-> {}|[]^\n\r\\N");
    // The fixed seed makes each run apply the same edits, so a failure can be reproduced from the
    // printed text.
    std::mt19937 random(20261212);
    int cues = 0;
    for (const QString& fixture : fixtures) {
        for (int round = 0; round < 400; ++round) {
            QString text = fixture;
            // From one to six edits per round, each an insertion, deletion or replacement.
            const int edits = 1 + int(random() % 6);
            for (int e = 0; e < edits; ++e) {
                // Taking the modulus of size + 1 lets an insertion land at the very end. A
                // deletion there removes nothing, and a replacement is guarded by the bounds check
                // below.
                const qsizetype at = qsizetype(random() % quint32(text.size() + 1));
                const QChar c = alphabet[qsizetype(random() % quint32(alphabet.size()))];
                switch (random() % 3) {
                case 0: text.insert(at, c); break;
                case 1: text.remove(at, 1); break;
                default: if (at < text.size()) text[at] = c; break;
                }
            }
            // Splitting only on LF leaves any inserted CR inside the lines, which the readers must
            // also cope with.
            const QStringList lines = text.split(u'\n');
            for (const auto& reader : allReaders()) {
                const ParseResult r = reader->parse(lines);
                for (qsizetype i = 0; i < r.cues.size(); ++i) {
                    // Printing the mangled text makes a failing case easy to reproduce outside the
                    // loop.
                    ASSERT_LE(r.cues[i].begin, r.cues[i].end) << text.toStdString();
                    ASSERT_FALSE(r.cues[i].text.isEmpty());
                    if (i > 0) {
                        // The order check uses only begin times, the same sort key the SRT tests
                        // rely on.
                        ASSERT_LE(r.cues[i - 1].begin, r.cues[i].begin);
                    }
                }
                // The cue counter stops the test from passing trivially: without it, readers that
                // return nothing would satisfy every assertion above.
                cues += int(r.cues.size());
            }
        }
    }
    EXPECT_GT(cues, 0); // the mangling leaves most cues readable
}
