/*
 * Checks the ISO 639 language table and the lookups that find rows in it. The first row stands for
 * an unknown language, a blank row ends the table, and every row in between carries a two-letter
 * code, a three-letter code and an English name. Each lookup runs on fixed inputs and is compared
 * by the index of the row it returns. Unknown inputs give row 0, except QuickTime code -1. The
 * last test reads Debian's iso-codes JSON files from the system and checks every code in the table
 * against them, so it fails when that data is not installed.
 */
#include "toolkit/LanguageTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace tavlora;

namespace {

// Turns a returned row into its table index, so each lookup case can be compared as a plain
// number.
int rowOf(const Iso639Language& row)
{
    return indexOfLanguage(row);
}

// Reads one named list from an iso-codes JSON file. A file that cannot be opened, or a missing
// key, yields an empty array, which the caller's assertion turns into a failure.
QJsonArray isoCodes(const char* file, const char* key)
{
    QFile f(QStringLiteral("/usr/share/iso-codes/json/") + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QString::fromLatin1(key)).toArray();
}

} // namespace

TEST(LanguageTable, ShapeOfTheTable)
{
    // Row 0 is the fallback row: it has no two-letter code, "und" as its three-letter code and
    // 32767 as its QuickTime code, and a later lookup of 32767 resolves back to this row.
    EXPECT_STREQ(iso639Languages[0].englishName, "Unknown");
    EXPECT_STREQ(iso639Languages[0].iso6391, "");
    EXPECT_STREQ(iso639Languages[0].iso6392, "und");
    EXPECT_EQ(iso639Languages[0].qtLang, 32767);
    // The table has one more row than kIso639LanguageCount: a blank row with QuickTime code -1
    // that marks its end, which every loop here stops before.
    const Iso639Language& end = iso639Languages[kIso639LanguageCount];
    EXPECT_STREQ(end.englishName, "");
    EXPECT_EQ(end.qtLang, -1);
    EXPECT_STREQ(iso639Languages[185].englishName, "Zulu");

    // In rows 1 up to the count, each row needs both codes and an English name, and may have a
    // three-letter bibliographic code. Exactly 14 rows carry a native name.
    int natives = 0;
    for (int i = 1; i < kIso639LanguageCount; ++i) {
        const Iso639Language& row = iso639Languages[i];
        EXPECT_EQ(strlen(row.iso6391), 2u) << row.englishName;
        EXPECT_EQ(strlen(row.iso6392), 3u) << row.englishName;
        EXPECT_TRUE(strlen(row.iso6392B) == 0 || strlen(row.iso6392B) == 3) << row.englishName;
        EXPECT_STRNE(row.englishName, "") << i;
        natives += row.nativeName[0] != '\0';
    }
    EXPECT_EQ(natives, 14);
    EXPECT_STREQ(languageForEnglishName("Swedish").nativeName, "Svenska");
}

TEST(LanguageTable, Lookups)
{
    struct Case {
        int row;
        int expected;
    };
    // Letter case is ignored for codes but not for English names. A code of the wrong length, a
    // non-ASCII code, an empty input or a null input gives row 0. The plain and the bibliographic
    // three-letter codes find the same row ("deu" and "ger"). QuickTime codes 194 and 100000 fall
    // outside the table and give row 0.
    const Case cases[] = {
        {rowOf(languageForIso6391Code(u"EN")), 40},
        {rowOf(languageForIso6391Code(u"en")), 40},
        {rowOf(languageForIso6391Code(u"eng")), 40},
        {rowOf(languageForIso6391Code("en")), 40},
        {rowOf(languageForIso6391Code(u"xx")), 0},
        {rowOf(languageForIso6391Code(u"e")), 0},
        {rowOf(languageForIso6391Code(u"")), 0},
        {rowOf(languageForIso6391Code(u"é")), 0},
        {rowOf(languageForIso6391Code(nullptr)), 0},
        {rowOf(languageForIso6392Code(u"ger")), 51},
        {rowOf(languageForIso6392Code(u"deu")), 51},
        {rowOf(languageForIso6392Code(u"DEU")), 51},
        {rowOf(languageForIso6392Code(u"deutsch")), 51}, // only the first three characters count
        {rowOf(languageForIso6392Code(u"und")), 0},
        {rowOf(languageForIso6392Code(u"msa")), 106},
        {rowOf(languageForIso6392Code(u"may")), 106},
        {rowOf(languageForIso6392Code(u"")), 0},
        {rowOf(languageForIso6392Code(u"de")), 0},
        {rowOf(languageForIso6392Code("fre")), 47},
        {rowOf(languageForQuickTimeCode(9)), 118}, // Norwegian Bokmål before Norwegian
        {rowOf(languageForQuickTimeCode(0)), 40},
        {rowOf(languageForQuickTimeCode(1)), 47},
        {rowOf(languageForQuickTimeCode(2)), 51},
        {rowOf(languageForQuickTimeCode(32767)), 0},
        {rowOf(languageForQuickTimeCode(-1)), 1}, // Afar, the first row without a code
        {rowOf(languageForQuickTimeCode(149)), 78},
        {rowOf(languageForQuickTimeCode(194)), 0},
        {rowOf(languageForQuickTimeCode(100000)), 0},
        {rowOf(languageForEnglishName(u"English")), 40},
        {rowOf(languageForEnglishName(u"english")), 0},
        {rowOf(languageForEnglishName(QStringLiteral(u"Norwegian Bokmål"))), 118},
        {rowOf(languageForEnglishName("Volapük")), 177},
        {rowOf(languageForEnglishName(u"")), 0},
        {rowOf(languageForEnglishName(static_cast<const char*>(nullptr))), 0},
    };
    // The counter labels each failure with the case's position in the list, since the row numbers
    // alone would not show which lookup went wrong.
    int i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(c.row, c.expected) << "case " << i++;
}

// Every code in the table must be a code of Debian's iso-codes data, except for the few codes that ISO 639
// has withdrawn but older files still carry. The withdrawn list is checked too, so it cannot go stale.
TEST(LanguageTable, CodesAgreeWithIsoCodesData)
{
    // Codes from both lists go into one set per kind, so a table code passes if either list holds
    // it.
    const QJsonArray part2 = isoCodes("iso_639-2.json", "639-2");
    const QJsonArray part3 = isoCodes("iso_639-3.json", "639-3");
    ASSERT_FALSE(part2.isEmpty()) << "iso-codes is not installed";
    ASSERT_FALSE(part3.isEmpty());

    QSet<QString> two, three, bib;
    QHash<QString, QString> twoToThree;
    for (const QJsonArray& list : {part2, part3}) {
        for (const QJsonValue& v : list) {
            const QJsonObject o = v.toObject();
            const QString a2 = o.value(u"alpha_2").toString();
            const QString a3 = o.value(u"alpha_3").toString();
            if (!a2.isEmpty()) {
                two.insert(a2);
                twoToThree.insert(a2, a3);
            }
            three.insert(a3);
            if (o.contains(u"bibliographic"))
                bib.insert(o.value(u"bibliographic").toString());
        }
    }
    const QSet<QString> withdrawn = {QStringLiteral("mo"), QStringLiteral("mol"), QStringLiteral("scc"),
                                     QStringLiteral("scr")};
    for (const QString& code : withdrawn)
        EXPECT_FALSE(two.contains(code) || three.contains(code) || bib.contains(code)) << qPrintable(code);

    for (int i = 1; i < kIso639LanguageCount; ++i) {
        const Iso639Language& row = iso639Languages[i];
        const QString c1 = QString::fromLatin1(row.iso6391);
        const QString c2 = QString::fromLatin1(row.iso6392);
        const QString cb = QString::fromLatin1(row.iso6392B);
        // A row whose two-letter code is withdrawn is skipped whole, so none of its codes are
        // checked.
        if (withdrawn.contains(c1))
            continue;
        EXPECT_TRUE(two.contains(c1)) << row.englishName;
        EXPECT_TRUE(three.contains(c2)) << row.englishName;
        EXPECT_EQ(twoToThree.value(c1), c2) << row.englishName; // the two codes name the same language
        // A bibliographic code is optional, and an empty or withdrawn one is not looked up.
        if (!cb.isEmpty() && !withdrawn.contains(cb)) {
            EXPECT_TRUE(bib.contains(cb)) << row.englishName << " " << row.iso6392B;
        }
    }
    // Where the data has a bibliographic code, the table has it too (Malay is "may").
    for (const QJsonValue& v : part2) {
        const QJsonObject o = v.toObject();
        // Only entries with both a bibliographic code and a two-letter code are compared. An entry
        // whose two-letter code finds row 0 is not in the table and is passed over.
        if (!o.contains(u"bibliographic") || !o.contains(u"alpha_2"))
            continue;
        const Iso639Language& row = languageForIso6391Code(o.value(u"alpha_2").toString());
        if (rowOf(row) == 0)
            continue;
        EXPECT_EQ(QString::fromLatin1(row.iso6392B), o.value(u"bibliographic").toString()) << row.englishName;
    }
}
