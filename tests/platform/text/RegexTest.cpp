/*
 * Tests the Regex wrapper by example. It covers splitting text at matches, finding the leftmost
 * match with its groups and positions, pattern options, partial versus whole matches, replacement
 * with group references, collecting matches and how an invalid pattern behaves. Positions count
 * UTF-16 units of QString, and a search that finds nothing gives a null string.
 */
#include "platform/text/Regex.h"

#include <gtest/gtest.h>

using tavlora::Regex;

TEST(Regex, SplitsAtMatches)
{
    struct Case {
        const char* pattern;
        QString text;
        QStringList pieces;
    };
    // Adjacent delimiters leave an empty piece and a trailing one leaves a trailing empty piece.
    // No match gives the whole text, and a null text gives one empty piece.
    const Case cases[] = {
        {",\\s+", QStringLiteral("Ann, Bob,Cy,  Dee"), {"Ann", "Bob,Cy", "Dee"}},
        {"\\|", QStringLiteral("PG|100||x"), {"PG", "100", "", "x"}},
        {"\\|", QStringLiteral("a|"), {"a", ""}},
        {"\\|", QStringLiteral("none"), {"none"}},
        {"\\|", QString(), {""}},
        {"x*", QStringLiteral("ab"), {"ab"}}, // empty matches do not split
    };
    // The pattern is streamed on failure so the failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(Regex(QString::fromLatin1(c.pattern)).split(c.text), c.pieces) << c.pattern;
}

TEST(Regex, FindsLeftmostMatchWithCaptures)
{
    // In "Some.Show.S02E05.720p" the leftmost match starts at 10, just after the ten characters of
    // "Some.Show.".
    const Regex episode(QStringLiteral("[sS]{0,1}[0-9]{1,2}[eExX][0-9]{1,2}"));
    const auto m = episode.match(QStringLiteral("Some.Show.S02E05.720p"));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.start(), 10);
    EXPECT_EQ(m.captured(), QStringLiteral("S02E05"));
    // Anchored at the end, the pattern takes the trailing episode digits of "S02E05", giving "05".
    EXPECT_EQ(Regex(QStringLiteral("[0-9]{1,2}$")).stringByMatching(m.captured()), QStringLiteral("05"));

    // The non-capturing (?:...) wrapper adds no group, so the pattern has three groups with the
    // third optional.
    const Regex groups(QStringLiteral("(\\d+):(\\d+)(?:\\.(\\d+))?"));
    EXPECT_EQ(groups.captureCount(), 3);
    const auto g = groups.match(QStringLiteral("at 12:34 now"));
    ASSERT_TRUE(g);
    // lastGroup is 3 while start(3) below is -1, so lastGroup does not name the last group that
    // took part.
    EXPECT_EQ(g.lastGroup(), 3);
    EXPECT_EQ(g.captured(1), QStringLiteral("12"));
    EXPECT_EQ(g.captured(2), QStringLiteral("34"));
    EXPECT_EQ(g.start(3), -1); // the optional group took no part
    EXPECT_TRUE(g.captured(3).isEmpty());
    // Asking for group 9, which the pattern lacks, returns a null string.
    EXPECT_TRUE(g.captured(9).isNull());

    // A match that may be empty: the caller sees the empty match at 0.
    const Regex stl(QStringLiteral("[0-9]*:[0-9]*:[0-9]*:[0-9]*"));
    EXPECT_EQ(stl.stringByMatching(QStringLiteral("00:00:01:12 , 00:00:02:00 , Hi")), QStringLiteral("00:00:01:12"));
    // "no cue" has no colons, so the three literal colons cannot match and the result is null.
    EXPECT_TRUE(stl.stringByMatching(QStringLiteral("no cue")).isNull());

    // Searching from a position, and positions in UTF-16 units past a character outside the BMP.
    EXPECT_EQ(Regex(QStringLiteral("a")).match(QStringLiteral("a-a"), 1).start(), 2);
    // The emoji takes two UTF-16 units, so the "b" after it starts at 2.
    EXPECT_EQ(Regex(QStringLiteral("b")).match(QStringLiteral(u"\U0001F600b")).start(), 2);
    // A start offset past the end of the text gives no match instead of an error.
    EXPECT_FALSE(Regex(QStringLiteral("a")).match(QStringLiteral("a"), 5).hasMatch());
}

TEST(Regex, OptionsAndWholeMatches)
{
    // isMatchedBy searches anywhere, so "10" matches through its "1". matchesEntirely needs the
    // whole text, so "10" fails and "Yes" passes.
    const Regex yes(QStringLiteral("YES|Yes|yes|1"));
    EXPECT_TRUE(yes.isMatchedBy(QStringLiteral("yes")));
    EXPECT_TRUE(yes.isMatchedBy(QStringLiteral("10")));
    // Matching is case-sensitive by default, and "yEs" is none of the spellings listed.
    EXPECT_FALSE(yes.isMatchedBy(QStringLiteral("yEs")));
    EXPECT_FALSE(yes.matchesEntirely(QStringLiteral("10")));
    EXPECT_TRUE(yes.matchesEntirely(QStringLiteral("Yes")));

    EXPECT_TRUE(Regex(QStringLiteral("\\bxvid"), Regex::CaseInsensitive).isMatchedBy(QStringLiteral("Title.XviD")));
    // Without MultiLine, ^ anchors only at the start of the text. With it, ^ also matches after
    // each newline.
    EXPECT_FALSE(Regex(QStringLiteral("^b")).isMatchedBy(QStringLiteral("a\nb")));
    EXPECT_TRUE(Regex(QStringLiteral("^b"), Regex::MultiLine).isMatchedBy(QStringLiteral("a\nb")));
    EXPECT_FALSE(Regex(QStringLiteral("a.b")).isMatchedBy(QStringLiteral("a\nb")));
    EXPECT_TRUE(Regex(QStringLiteral("a.b"), Regex::DotAll).isMatchedBy(QStringLiteral("a\nb")));
    // Case-insensitive matching reaches beyond ASCII, so "ÉTÉ" matches "été".
    EXPECT_TRUE(Regex(QStringLiteral("ÉTÉ"), Regex::CaseInsensitive).isMatchedBy(QStringLiteral(u"un été")));
}

TEST(Regex, ReplaceAndComponents)
{
    // $1 and $2 name capture groups, and every match is replaced, so "a@b" becomes "b.a" and "c@d"
    // becomes "d.c".
    EXPECT_EQ(Regex(QStringLiteral("(\\w+)@(\\w+)")).replaceAll(QStringLiteral("a@b c@d"), QStringLiteral("$2.$1")),
              QStringLiteral("b.a d.c"));
    EXPECT_EQ(Regex(QStringLiteral("\\s+")).replaceAll(QStringLiteral(" a  b "), QStringLiteral("_")),
              QStringLiteral("_a_b_"));
    EXPECT_EQ(Regex(QStringLiteral("z")).replaceAll(QStringLiteral("abc"), QStringLiteral("y")), QStringLiteral("abc"));
    // A backslash before $ yields a literal dollar sign instead of a group reference.
    EXPECT_EQ(Regex(QStringLiteral("x")).replaceAll(QStringLiteral("x"), QStringLiteral("\\$")), QStringLiteral("$"));

    EXPECT_EQ(Regex(QStringLiteral("[0-9]+")).components(QStringLiteral("a1b22c333")),
              QStringList({"1", "22", "333"}));
    // With a group number, components returns that group from each match in order.
    EXPECT_EQ(Regex(QStringLiteral("(\\w)=(\\d)")).components(QStringLiteral("a=1 b=2"), 2), QStringList({"1", "2"}));
    // "x?" matches empty at 0, 1 and 2 in "ab". The three matches show the scan steps past each
    // empty match and stops at the end.
    EXPECT_EQ(Regex(QStringLiteral("x?")).matchAll(QStringLiteral("ab")).size(), 3); // empty matches still end
    // escape quotes every metacharacter, so the escaped pattern matches the original text
    // literally and entirely.
    EXPECT_EQ(Regex(QString::fromLatin1(qPrintable(Regex::escape(u"a.b|c(d)*")))).matchesEntirely(QStringLiteral("a.b|c(d)*")), true);
}

TEST(Regex, InvalidPatternIsReportedAndHarmless)
{
    const Regex bad(QStringLiteral("(unclosed"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.error().isEmpty());
    // On an invalid pattern, each operation acts as if nothing matched.
    EXPECT_FALSE(bad.isMatchedBy(QStringLiteral("(unclosed")));
    EXPECT_EQ(bad.replaceAll(QStringLiteral("keep"), QStringLiteral("x")), QStringLiteral("keep"));
    EXPECT_EQ(bad.split(QStringLiteral("a,b")), QStringList({"a,b"}));
    EXPECT_TRUE(bad.components(QStringLiteral("abc")).isEmpty());

    const Regex copy = bad; // copies of invalid and valid patterns behave like the original
    EXPECT_FALSE(copy.isValid());
    const Regex good(QStringLiteral("b+"));
    Regex other(QStringLiteral("x"));
    // After assignment both other and good find "bb", so assigning does not leave the source
    // unusable.
    other = good;
    EXPECT_EQ(other.stringByMatching(QStringLiteral("abbc")), QStringLiteral("bb"));
    EXPECT_EQ(good.stringByMatching(QStringLiteral("abbc")), QStringLiteral("bb"));
}
