// The encoding guess against uchardet alone on labelled subtitle texts in many languages and encodings,
// then its parts: bytes that tell their encoding themselves, the confidence, the Central European choice
// and Unicode without a byte-order mark. What the import reports for them is tested with the import.

#include "EncodingFixtures.h"

#include "services/subtitles/EncodingDetector.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace tavlora;
using namespace tavlora::subtitles;

namespace {

const test::EncodingFixture& fixture(const char* name)
{
    return test::encodingFixture(QLatin1String(name));
}

} // namespace

TEST(EncodingGuess, RightAtLeastAsOftenAsUchardetAlone)
{
    const test::EncodingGuessScore score = test::scoreEncodingGuesses(test::encodingFixtures());
    std::cout << "encoding guess: ours right " << score.oursRight << ", uchardet alone right " << score.uchardetRight
              << " of " << score.rows.size() << "\n"
              << score.missTable().toStdString();
    EXPECT_GE(score.oursRight, score.uchardetRight);

    // The faults this guess was mended for, each a family of fixtures that must all come out right.
    const char* const mustBeRight[] = {
        "polish WINDOWS-1250", "czech WINDOWS-1250", "croatian WINDOWS-1250", "hungarian WINDOWS-1250",
        "romanian ISO-8859-16", "vietnamese VISCII medium", "UTF-16LE ", "UTF-16BE ", "UTF-32LE ", "UTF-32BE ",
        "+BOM", "UTF-8 ", "english ASCII", "ukrainian KOI8-U", "turkish-typographic", "lithuanian-typographic",
    };
    for (const test::EncodingGuessScore::Row& row : score.rows) {
        const std::string why = row.fixture.toStdString() + ": ours " + row.ours.toStdString();
        // Nothing that uchardet alone reads right may we read wrong.
        EXPECT_TRUE(row.oursRight || !row.uchardetRight) << why;
        for (const char* family : mustBeRight) {
            if (row.fixture.contains(QLatin1String(family))) {
                EXPECT_TRUE(row.oursRight) << why;
            }
        }
    }
}

TEST(EncodingGuess, BytesThatTellTheirEncodingAreCertain)
{
    const QString ascii = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    const QString srt = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nCafé, naïve, Ωμέγα\n");
    const auto bytes = [&](const char* charset, const QByteArray& mark = {}) {
        return mark + test::iconvEncode(srt, charset).value();
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        const char* charset;
        text::StringEncoding encoding;
    } cases[] = {
        {"ascii", ascii.toLatin1(), ascii, "ASCII", text::kASCII},
        {"utf-8", bytes("UTF-8"), srt, "UTF-8", text::kUTF8},
        {"utf-8 with mark", bytes("UTF-8", "\xEF\xBB\xBF"), srt, "UTF-8", text::kUTF8},
        {"utf-16le with mark", bytes("UTF-16LE", QByteArray("\xFF\xFE", 2)), srt, "UTF-16", text::kUnicode},
        {"utf-16be with mark", bytes("UTF-16BE", QByteArray("\xFE\xFF", 2)), srt, "UTF-16", text::kUnicode},
        {"utf-32le with mark", bytes("UTF-32LE", QByteArray("\xFF\xFE\x00\x00", 4)), srt, "UTF-32", text::kUTF32},
        {"utf-32be with mark", bytes("UTF-32BE", QByteArray("\x00\x00\xFE\xFF", 4)), srt, "UTF-32", text::kUTF32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuessedText guessed = EncodingDetector::decodeGuessing(c.bytes);
        EXPECT_EQ(guessed.guess.charsetName, QLatin1String(c.charset));
        EXPECT_EQ(guessed.guess.confidence, 1.0);
        EXPECT_TRUE(guessed.sure());
        EXPECT_EQ(guessed.encoding.value_or(0), c.encoding);
        EXPECT_TRUE(test::sameText(guessed.text, c.text)) << guessed.text.toStdString();
    }

    // Seven bits with escapes are not plain ASCII: ISO-2022-JP is uchardet's to name.
    const QString japanese = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n昨夜はどこにいたの？\n");
    const QByteArray iso2022 = test::iconvEncode(japanese, "ISO-2022-JP").value();
    const GuessedText guessed = EncodingDetector::decodeGuessing(iso2022);
    EXPECT_EQ(guessed.guess.charsetName, QStringLiteral("ISO-2022-JP"));
    EXPECT_EQ(guessed.text, japanese);
}

TEST(EncodingGuess, ConfidenceComparesCharsetsNotSpellings)
{
    // ICU calls Western text without bytes 0x80 to 0x9F ISO-8859-1 and Japanese "Shift_JIS"; uchardet and
    // the aliases spell them otherwise, which must not make the confidence 0.
    struct Case {
        const char* fixture;
        QStringList names; // all the same confidence, above 0
    } cases[] = {
        {"german WINDOWS-1252 medium",
         {"ISO-8859-1", "iso-8859-1", "latin1", "WINDOWS-1252", "windows-1252", "cp1252"}},
        {"japanese SHIFT_JIS medium", {"Shift_JIS", "SHIFT_JIS", "sjis", "MS_Kanji"}},
        {"russian KOI8-R medium", {"KOI8-R", "koi8-r", "csKOI8R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray& bytes = fixture(c.fixture).bytes;
        const double first = EncodingDetector::icuConfidence(bytes, c.names.first());
        EXPECT_GT(first, 0.0);
        for (const QString& name : c.names)
            EXPECT_EQ(EncodingDetector::icuConfidence(bytes, name), first) << name.toStdString();
    }
    // A charset that reads the bytes otherwise gets only what ICU says of it by name, if anything.
    const QByteArray& polish = fixture("polish WINDOWS-1250 medium").bytes;
    EXPECT_GT(EncodingDetector::icuConfidence(polish, QStringLiteral("windows-1250")),
              EncodingDetector::icuConfidence(polish, QStringLiteral("windows-1252")));
    EXPECT_EQ(EncodingDetector::icuConfidence(polish, QStringLiteral("IBM866")), 0.0);
    EXPECT_EQ(EncodingDetector::icuConfidence(polish, QStringLiteral("no-such-charset")), 0.0);
    EXPECT_EQ(EncodingDetector::icuConfidence(polish, QString()), 0.0);
}

TEST(EncodingGuess, CentralEuropeanAnswerIsTrustedWhenIcuBacksIt)
{
    // Czech whose byte scores say Western European: ICU backs uchardet, so the text stays Czech.
    const test::EncodingFixture& czech = fixture("czech WINDOWS-1250 short");
    ASSERT_EQ(EncodingDetector::uchardetCharset(czech.bytes), QStringLiteral("WINDOWS-1250"));
    ASSERT_LE(EncodingDetector::windows1250Score(czech.bytes), 0);
    const GuessedText central = EncodingDetector::decodeGuessing(czech.bytes);
    EXPECT_EQ(central.encoding.value_or(0), text::kWindowsCP1250);
    EXPECT_TRUE(test::sameText(central.text, czech.text));
    EXPECT_FALSE(central.confident); // never certain: too close to Western European text

    // French that uchardet calls windows-1250 and ICU finds far more Western: the scores decide, and the
    // "à" stays an "à" (windows-1250 would make it "ŕ").
    const QString french = QStringLiteral("4\r\n00:00:12,300 --> 00:00:15,200\r\nD'accord. Je suis allé la\r\n"
                                          "voir. Tu es contente ?\r\n\r\n5\r\n00:00:16,000 --> 00:00:18,900\r\n"
                                          "Nous partons à l'aube. N'emporte\r\nque ce que tu peux porter.\r\n\r\n");
    const QByteArray westernBytes = test::iconvEncode(french, "WINDOWS-1252").value();
    ASSERT_EQ(EncodingDetector::uchardetCharset(westernBytes), QStringLiteral("WINDOWS-1250"));
    ASSERT_LE(EncodingDetector::windows1250Score(westernBytes), 0);
    const GuessedText western = EncodingDetector::decodeGuessing(westernBytes);
    EXPECT_EQ(western.encoding.value_or(0), text::kWindowsCP1252);
    EXPECT_EQ(western.text, french);
}

TEST(EncodingGuess, UnicodeWithoutByteOrderMarkByItsNulBytes)
{
    const auto cut = [](const QByteArray& b, qsizetype n) { return b.left(b.size() - n); };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expected; // "" for none
    } cases[] = {
        {"english utf-16le", fixture("english UTF-16LE short").bytes, "UTF-16LE"},
        {"chinese utf-16le", fixture("chinese-simplified UTF-16LE short").bytes, "UTF-16LE"},
        {"korean utf-16be", fixture("korean UTF-16BE short").bytes, "UTF-16BE"},
        {"russian utf-32le", fixture("russian UTF-32LE short").bytes, "UTF-32LE"},
        {"japanese utf-32be", fixture("japanese UTF-32BE short").bytes, "UTF-32BE"},
        // Not Unicode: no NUL bytes, or NUL bytes that make no text.
        {"windows-1251", fixture("russian WINDOWS-1251 short").bytes, ""},
        {"shift_jis", fixture("japanese SHIFT_JIS short").bytes, ""},
        {"binary", QByteArray("\x00\x01\xFF\xFE\x80\x81\x00\x9F", 8), ""},
        {"nul characters", QByteArray("1\0\0\0\n\0A\0", 8), ""},
        {"too short", QByteArray("1\0", 2), ""},
        // Cut short in the middle of a unit: not decodable as it stands.
        {"utf-16le cut", cut(fixture("english UTF-16LE short").bytes, 1), ""},
        {"utf-32be cut", cut(fixture("english UTF-32BE short").bytes, 2), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodingDetector::unicodeWithoutByteOrderMark(c.bytes), QLatin1String(c.expected)) << c.name;
}
