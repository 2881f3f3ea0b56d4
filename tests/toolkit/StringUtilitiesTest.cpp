/*
 * Tests the string helpers through tables: subtitle dialect conversion and markup stripping, line
 * splitting and trimming, and tab-separated parsing. It also covers emptiness tests,
 * bounds-checked access, generated identifiers, MIME types, colours, two-line wrapping, safe file
 * names and extension swaps. Each row is checked with EXPECT_EQ and tagged with its input, so
 * every failing row is reported. The wrapping test first measures width by counting characters,
 * which makes the expected split exact. It then uses the default font measurement, where only the
 * shape of the result is checked.
 */
#include "toolkit/StringUtilities.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace tavlora;

// These rows contrast similar helpers. stripBrackets and stripHTML put a space where a whole group
// was: "a{b{c}d}e" becomes "a e", with nested braces removed as one group. Stray closing marks are
// dropped without a space, and an unclosed "{" removes the rest of the text. flattenHTML removes
// tags and brace codes without adding spaces and leaves a lone "<" alone.
TEST(StringUtilities, SubtitleDialects)
{
    struct Case {
        const char* what;
        // A plain function pointer, so only single-argument helpers with this exact signature fit
        // the table.
        QString (*fn)(const QString&);
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"semicolon", stringByReplacingSemiColon, QStringLiteral("one;two"), QStringLiteral("one\ntwo")},
        {"\\N", stringByReplacingUppercaseNewline, QStringLiteral("one\\Ntwo\\n"), QStringLiteral("one\ntwo\\n")},
        {"crlf", stringByReplacingDuplicateNewlines, QStringLiteral("a\r\nb\rc\n"), QStringLiteral("a\nb\rc\n")},
        {"flatten bold", flattenHTML, QStringLiteral("<b>word</b>"), QStringLiteral("word")},
        {"flatten attrs", flattenHTML, QStringLiteral("<font color=\"#fff\">hi</font> there"), QStringLiteral("hi there")},
        {"flatten lone <", flattenHTML, QStringLiteral("a < b"), QStringLiteral("a < b")},
        {"flatten braces", flattenHTML, QStringLiteral("<i>{\\an8}two words</i>"), QStringLiteral("two words")},
        {"flatten repeat", flattenHTML, QStringLiteral("<i>a</i> <i>b</i>"), QStringLiteral("a b")},
        {"brackets ssa", stripBrackets, QStringLiteral("{\\pos(10,10)}Word"), QStringLiteral(" Word")},
        {"brackets nested", stripBrackets, QStringLiteral("a{b{c}d}e"), QStringLiteral("a e")},
        {"brackets stray }", stripBrackets, QStringLiteral("a} b {x}c"), QStringLiteral("a b  c")},
        {"brackets unclosed", stripBrackets, QStringLiteral("a {b"), QStringLiteral("a ")},
        {"html", stripHTML, QStringLiteral("<i>x</i>"), QStringLiteral(" x ")},
        {"html stray >", stripHTML, QStringLiteral("1 > 0 ok"), QStringLiteral("1  0 ok")},
        {"stl styling", stripSTLStyling, QStringLiteral("^Ihi^I ^Bthere^B^U"), QStringLiteral("hi there")},
        {"stl export", stringForSTLExport, QStringLiteral("<i>word</i>\nsecond"), QStringLiteral("^Iword^I|second")},
        {"stl trailing", stringForSTLExport, QStringLiteral("<b>x</b>\n"), QStringLiteral("^Bx^B")},
        {"stl underline", stringForSTLExport, QStringLiteral("<u>x</u>\n\n"), QStringLiteral("<u>x</u>|")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.in), c.out) << c.what;
}

TEST(StringUtilities, LinesAndTSV)
{
    using L = QStringList;
    // "\r\n" counts as one break, and a lone "\r", U+2028 and U+2029 also split. A trailing break
    // adds no empty last item, so "a\n" gives ["a"] and "\n" gives [""]. A null string yields one
    // empty item, not an empty list.
    const std::pair<QString, L> lines[] = {
        {QStringLiteral("a\r\nb"), L{"a", "b"}},
        {QString(), L{""}},
        {QStringLiteral("a\n"), L{"a"}},
        {QStringLiteral("a\n\nb"), L{"a", "", "b"}},
        {QStringLiteral("a\rb\nc"), L{"a", "b", "c"}},
        {QStringLiteral(u"a\u2028b\u2029c"), L{"a", "b", "c"}},
        {QStringLiteral("\n"), L{""}},
        {QStringLiteral("\r\n\r\n"), L{"", ""}},
    };
    for (const auto& [text, expected] : lines)
        EXPECT_EQ(componentsSeparatedByLineSeparators(text), expected) << qPrintable(text);

    // The blank lines at the end go with their line ends; those inside stay, and so does a lone line.
    const std::pair<QString, QString> trimmed[] = {
        {QStringLiteral("a\r\n \r\n\t\n"), QStringLiteral("a")},
        {QStringLiteral(u"a\n\nb\u2028"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a \r"), QStringLiteral("a ")},
        {QStringLiteral("\n"), QString()},
        {QStringLiteral("  "), QStringLiteral("  ")},
    };
    // Only whitespace-only lines after the last real line go. Trailing spaces on that line stay
    // ("a \r" gives "a "), and a lone whitespace line with no break is returned unchanged.
    for (const auto& [text, expected] : trimmed)
        EXPECT_EQ(withoutTrailingBlankLines(text), expected) << qPrintable(text);

    // The first line that is neither blank nor a "#" comment is the header. Columns past the
    // header's count are dropped (C's "more"), and the row made only of a tab yields no record at
    // all.
    const auto records = arrayFromTSV(QStringLiteral("# comment\n\nname\tvalue\tunused\nA\t1\n#skip\tme\n"
                                                     "B\t\nC\t3\textra\tmore\n\t\n"));
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0], (QVariantMap{{"name", "A"}, {"value", "1"}}));
    EXPECT_EQ(records[1], (QVariantMap{{"name", "B"}})); // an empty value leaves its key out
    EXPECT_EQ(records[2], (QVariantMap{{"name", "C"}, {"value", "3"}, {"unused", "extra"}}));
    // A header with no data rows gives an empty list.
    EXPECT_TRUE(arrayFromTSV(QStringLiteral("only\theader")).isEmpty());
}

TEST(StringUtilities, EmptinessIndexesAndNames)
{
    // stringIsEmpty treats an invalid variant, a null pointer and a whitespace-only string as
    // empty. The number 0 counts as not empty.
    EXPECT_TRUE(stringIsEmpty(QVariant()));
    EXPECT_TRUE(stringIsEmpty(QVariant::fromValue(nullptr)));
    EXPECT_TRUE(stringIsEmpty(QVariant(QStringLiteral(" \n\t "))));
    EXPECT_TRUE(stringIsEmpty(QString()));
    EXPECT_FALSE(stringIsEmpty(QVariant(QStringLiteral(" x "))));
    EXPECT_FALSE(stringIsEmpty(QVariant(0)));
    EXPECT_EQ(trimWhiteSpace(QStringLiteral(" \r\n x y \t")), QStringLiteral("x y"));

    // Past the end and negative indexes both give an empty string instead of failing; index 3 on
    // "abc" is exactly the end.
    EXPECT_EQ(substringFromIndexOrEmpty(QStringLiteral("abc"), 1), QStringLiteral("bc"));
    EXPECT_EQ(substringFromIndexOrEmpty(QStringLiteral("abc"), 3), QStringLiteral(""));
    EXPECT_EQ(substringFromIndexOrEmpty(QStringLiteral("abc"), 4), QStringLiteral(""));
    EXPECT_EQ(substringFromIndexOrEmpty(QStringLiteral("abc"), -1), QStringLiteral(""));

    const QVariantList list{1, 2};
    // Any index outside 0..size-1 gives an invalid QVariant, including -1 and the largest
    // qsizetype.
    EXPECT_EQ(objectAtIndexOrNil(list, 1), QVariant(2));
    EXPECT_FALSE(objectAtIndexOrNil(list, 2).isValid());
    EXPECT_FALSE(objectAtIndexOrNil(list, -1).isValid());
    EXPECT_FALSE(objectAtIndexOrNil(list, std::numeric_limits<qsizetype>::max()).isValid());

    // Each generated id must be 36 characters and already upper case, and 20 draws must all
    // differ.
    QSet<QString> ids;
    for (int i = 0; i < 20; ++i) {
        const QString id = uniqueString();
        EXPECT_EQ(id.size(), 36);
        EXPECT_EQ(id, id.toUpper());
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 20);

    // Only lowercase extensions on the last path component are recognised. "MOVIE.MP4", a name
    // without a dot and a dot inside a directory name all fall back to video/quicktime.
    const std::pair<const char*, const char*> mimes[] = {
        {"/a/movie.mov", "video/quicktime"}, {"movie.mp4", "video/mp4"},   {"x.m4v", "video/x-m4v"},
        {"doc.pdf", "application/pdf"},      {"song.mp3", "audio/mpeg"},   {"song.m4a", "audio/x-m4a"},
        {"MOVIE.MP4", "video/quicktime"},    {"noext", "video/quicktime"}, {"dir.mp4/file", "video/quicktime"},
    };
    for (const auto& [path, type] : mimes)
        EXPECT_EQ(mimeTypeStringFromExtension(QString::fromLatin1(path)), QString::fromLatin1(type)) << path;
}

TEST(StringUtilities, RarelyUsedHelpers)
{
    const auto isDigit = [](QChar c) { return c.isDigit(); };
    // Each matching character is replaced one for one, so "22" becomes "##".
    EXPECT_EQ(stringWithSubstituteForCharactersFromSet(QStringLiteral("a1b22"), QStringLiteral("#"), isDigit),
              QStringLiteral("a#b##"));
    // A substitute that holds a character of the set must not loop.
    EXPECT_EQ(stringWithSubstituteForCharactersFromSet(QStringLiteral("a1"), QStringLiteral("2"), isDigit),
              QStringLiteral("a2"));
    EXPECT_EQ(ellipsizeAfterNWords(QStringLiteral("one two three"), 2), QStringLiteral("one two"));
    EXPECT_EQ(ellipsizeAfterNWords(QStringLiteral("one two"), 5), QStringLiteral("one two"));
    // A negative word count gives a null QString, while a count above the word total returns the
    // text unchanged.
    EXPECT_EQ(ellipsizeAfterNWords(QStringLiteral("one two"), -1), QString());
    // Only the scheme letters are removed and "://" stays; a string with no scheme comes back
    // unchanged.
    EXPECT_EQ(stringByDeletingScheme(QStringLiteral("http://example.org/x")), QStringLiteral("://example.org/x"));
    EXPECT_EQ(stringByDeletingScheme(QStringLiteral("/just/a/path")), QStringLiteral("/just/a/path"));

    // colorFromHexRGB reads the hex digits with or without a leading "#", and an empty string
    // gives black. hexColor writes upper-case digits after "#", so the two round-trip.
    const QColor c = colorFromHexRGB(QStringLiteral("FF8000"));
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.green(), 128);
    EXPECT_EQ(c.blue(), 0);
    EXPECT_EQ(colorFromHexRGB(QString()), QColor(Qt::black));
    EXPECT_EQ(hexColor(QColor(255, 128, 1)), QStringLiteral("#FF8001"));
    EXPECT_EQ(hexColor(colorFromHexRGB(QStringLiteral("#0A0B0C"))), QStringLiteral("#0A0B0C"));
}

TEST(StringUtilities, SmartWrappedLines)
{
    // Width is the character count, so the expected splits can be worked out by hand. For example,
    // "one two" is 7 wide and "three four" is 10, so the first line stays the narrower one.
    const auto chars = [](const QString& s) { return qreal(s.size()); };
    EXPECT_EQ(smartWrappedLines(QStringLiteral("one two three four"), chars), QStringList({"one two", "three four"}));
    EXPECT_EQ(smartWrappedLines(QStringLiteral("a bb ccccccccc"), chars), QStringList({"a bb", "ccccccccc"}));
    // A long first word that is wider than the rest moves down with it.
    EXPECT_EQ(smartWrappedLines(QStringLiteral("aaaaaaaa b c"), chars), QStringList({"", "aaaaaaaa b c"}));
    // The result always has two items. A single word goes to the second line, and empty input
    // gives two empty strings.
    EXPECT_EQ(smartWrappedLines(QStringLiteral("single"), chars), QStringList({"", "single"}));
    EXPECT_EQ(smartWrappedLines(QString(), chars), QStringList({"", ""}));
    // With the real font the first line is never wider than the second.
    const QStringList real = smartWrappedLines(QStringLiteral("The quick brown fox jumps over the lazy dog"));
    // With the real font the exact split depends on glyph widths, so only the count, the rejoined
    // text and non-empty halves are checked.
    ASSERT_EQ(real.size(), 2);
    EXPECT_EQ(real.join(u' '), QStringLiteral("The quick brown fox jumps over the lazy dog"));
    EXPECT_FALSE(real[0].isEmpty());
    EXPECT_FALSE(real[1].isEmpty());
}

// The callers' own tables (exchange files, exported movies) cover separators, ".." and control characters;
// these are the cases only the shared rule handles.
TEST(StringUtilities, SafeFileNameKeepsWholeCharactersAndHidesNoExtension)
{
    // A right-to-left override would show "evil\u202Egpj.exe" as "evilexe.jpg".
    EXPECT_EQ(safeFileName(QString::fromUtf8("evil\u202Egpj.exe")), QStringLiteral("evil_gpj.exe"));
    // Joiners are part of emoji sequences and stay.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469");
    // The zero-width joiner between the two emoji is kept, so the family sequence comes back
    // identical.
    EXPECT_EQ(safeFileName(family), family);
    // A name made only of dots is not passed through; with "x" as the second argument it becomes
    // "_.".
    EXPECT_EQ(safeFileName(QStringLiteral("..."), QStringLiteral("x")), QStringLiteral("_."));

    // The cut never splits a character: 60 four-byte characters are cut to 50 whole ones.
    const QString clef = QString::fromUtf8("\U0001D11E");
    // 60 clefs are 240 UTF-8 bytes, and 50 of them are 200. The round trip through UTF-8 below
    // shows that no half surrogate pair was left at the cut.
    const QString name = safeFileName(clef.repeated(60));
    EXPECT_EQ(name, clef.repeated(50));
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
}

// Only the last suffix of the final path component is replaced, as in "clip.tar.gz" to
// "clip.tar.m4v". Dots in directory names are ignored, a leading dot of a hidden file is not taken
// as an extension, and an empty extension removes the old one without leaving a dot.
TEST(StringUtilities, ExtensionsChangeOnlyInTheFileName)
{
    const struct {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/out/clip", "mp4", "/out/clip.mp4"},
        {"/out/clip.mov", "mp4", "/out/clip.mp4"},
        {"/out/clip.tar.gz", "m4v", "/out/clip.tar.m4v"},
        {"/a.folder/clip", "mp4", "/a.folder/clip.mp4"},
        {"/out/.hidden", "mp4", "/out/.hidden.mp4"},
        {"/out/clip.mov", "", "/out/clip"},
        {"clip", "avi", "clip.avi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathWithExtension(QLatin1String(c.path), QLatin1String(c.extension)), QLatin1String(c.expected))
            << c.path;
}
