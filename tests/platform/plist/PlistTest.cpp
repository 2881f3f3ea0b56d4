/*
 * Tests the plist reader and writer by sending values through the writer and back, parsing
 * hand-written documents, and checking errors and file writes. Malformed, hostile and unsupported
 * input must fail with an error in plist::kPlistErrorDomain. ParseError is for input that is not
 * well-formed XML or valid text, FormatError for well-formed XML that is not a plist,
 * UnsupportedValue for values with no plist form, and FileError for file access. The helpers doc
 * and roundTrip add the standard header, and send a value through tryWrite and read.
 */
#include "platform/plist/Plist.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPoint>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace tavlora;

namespace {

// Wraps body in the XML declaration and a plist root, so doc("") is a plist element with no child,
// which the malformed cases expect to be a FormatError.
QByteArray doc(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// On a write or read failure this records a nonfatal expectation and returns an invalid QVariant,
// so the caller's comparisons fail instead of dereferencing an error; the written XML is printed
// when reading fails.
QVariant roundTrip(const QVariant& v)
{
    Result<QByteArray> bytes = plist::tryWrite(v);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message.toStdString();
    if (!bytes)
        return {};
    Result<QVariant> back = plist::read(*bytes);
    EXPECT_TRUE(back.ok()) << back.error().message.toStdString() << "\n" << bytes->toStdString();
    return back ? *back : QVariant();
}

} // namespace

TEST(Plist, EveryTypeRoundTripsInsideADictionary)
{
    // Whole seconds in UTC, because the later check compares the date read back for exact equality
    // and for a UTC time spec.
    const QDateTime date(QDate(2026, 12, 12), QTime(19, 37, 39), Qt::UTC);
    QVariantMap nested{{"inner", QVariantList{1, "two", false}}};
    // Covers the edges of each type: empty and whitespace-only strings, control characters, both
    // qint64 extremes, a quint64 above qint64's range, the smallest subnormal double, empty data,
    // array and dict, and an empty key.
    const QVariantMap root{
        {"string", QStringLiteral("Grüße & <tags> \"quoted\" 'single'")},
        {"empty string", QString("")},
        {"space", QStringLiteral("  ")},
        {"lines", QStringLiteral("one\ntwo\r\nthree\ttab")},
        {"control", QStringLiteral("bell\x07 end")},
        {"int", 42},
        {"negative", qint64(-9000000000LL)},
        {"max64", std::numeric_limits<qint64>::max()},
        {"min64", std::numeric_limits<qint64>::min()},
        {"uint64 beyond int64", quint64(18446744073709551615ULL)},
        {"real", 0.1},
        {"real integral", 2.0},
        {"tiny", 5e-324},
        {"true", true},
        {"false", false},
        {"date", date},
        {"data", QByteArray("\x00\x01\xff binary", 10)},
        {"empty data", QByteArray()},
        {"empty array", QVariantList()},
        {"empty dict", QVariantMap()},
        {"nested", nested},
        {"", QStringLiteral("empty key")},
    };
    const QVariantMap back = roundTrip(root).toMap();
    // QVariantMap keeps its keys sorted, so comparing key lists checks that none was lost or
    // added.
    ASSERT_EQ(back.keys(), root.keys());
    for (auto it = root.cbegin(); it != root.cend(); ++it)
        EXPECT_EQ(back.value(it.key()), it.value()) << it.key().toStdString();

    // Integers come back as qint64 even when written as int; only the value beyond qint64's range
    // stays quint64. A real with no fraction, such as 2.0, must stay Double. The value checks
    // above pass across these types because QVariant compares numbers by value.
    EXPECT_EQ(back["int"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(back["uint64 beyond int64"].typeId(), QMetaType::ULongLong);
    EXPECT_EQ(back["real integral"].typeId(), QMetaType::Double);
    EXPECT_EQ(back["date"].toDateTime().timeSpec(), Qt::UTC);
    // An empty string read back must be empty but not null.
    EXPECT_FALSE(back["empty string"].toString().isNull());
}

TEST(Plist, SpecialRealsAndOtherWritableTypes)
{
    // 1.5f is exact in binary, so it reads back as exactly 1.5 in double. The URL has a space that
    // must come back percent-encoded. The date is one hour ahead of UTC.
    const QVariantList in{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 1.5f, QUrl("http://example.org/a b"),
                          QStringList{"x", "y"}, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 3600)};
    const QVariantList out = roundTrip(in).toList();
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(std::isinf(out[0].toDouble()) && out[0].toDouble() > 0);
    EXPECT_TRUE(std::isinf(out[1].toDouble()) && out[1].toDouble() < 0);
    EXPECT_TRUE(std::isnan(out[2].toDouble()));
    EXPECT_EQ(out[3].toDouble(), 1.5);
    // A QUrl is written as its encoded string, so the space becomes %20.
    EXPECT_EQ(out[4].toString(), "http://example.org/a%20b");
    EXPECT_EQ(out[5].toList(), (QVariantList{"x", "y"}));
    // A date with an offset is stored in UTC and means the same instant.
    EXPECT_EQ(out[6].toDateTime(), QDateTime(QDate(2020, 1, 2), QTime(2, 4, 5), Qt::UTC));
}

TEST(Plist, WriterSortsKeysAndProducesAPlistDocument)
{
    // The lenient write returns the bytes directly instead of a Result.
    const QByteArray xml = plist::write(QVariantMap{{"b", 1}, {"a", true}, {"c", "x"}});
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(xml.contains("<plist version=\"1.0\">"));
    const qsizetype a = xml.indexOf("<key>a</key>"), b = xml.indexOf("<key>b</key>"), c = xml.indexOf("<key>c</key>");
    // a > 0 also proves the key was found after the header; the order a, b, c is the sorted order
    // of the keys.
    EXPECT_TRUE(a > 0 && a < b && b < c) << xml.toStdString();
    // Either spelling of the empty element is accepted, so the test does not depend on the
    // writer's spacing.
    EXPECT_TRUE(xml.contains("<true />") || xml.contains("<true/>")) << xml.toStdString();
    // Equal maps built in different orders must give byte-identical output.
    EXPECT_EQ(plist::write(QVariantMap{{"a", 1}, {"b", 2}}), plist::write(QVariantMap{{"b", 2}, {"a", 1}}));
}

TEST(Plist, ReadsHandWrittenDocuments)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QVariant expected;
    };
    // The bare root case shows that the plist element is optional, and that integers may carry
    // surrounding whitespace and a leading plus sign. Both date cases read 2009-02-13T23:31:30 as
    // 1234567890 seconds since the epoch, because a date without a zone counts as UTC.
    const QList<Case> cases{
        {"apple doctype and comments",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><!-- c --><dict>\n"
         "  <key>k</key> <!-- between --> <string>v</string>\n</dict></plist>",
         QVariantMap{{"k", "v"}}},
        {"bare root without plist", "<array><integer> 7 </integer><integer>+3</integer></array>", QVariantList{7LL, 3LL}},
        {"empty elements", doc("<array><string/><data/><array/><dict/></array>"),
         QVariantList{QString(""), QByteArray(), QVariantList(), QVariantMap()}},
        {"cdata and entities", doc("<string><![CDATA[<b>]]> &amp; &#x41;&#66;</string>"), QString("<b> & AB")},
        {"base64 over lines", doc("<data>\n\tAAEC\n\tAw==\n</data>"), QByteArray("\x00\x01\x02\x03", 4)},
        {"date", doc("<date>2009-02-13T23:31:30Z</date>"), QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC)},
        {"date without zone is UTC", doc("<date>2009-02-13T23:31:30</date>"),
         QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC)},
        {"real forms", doc("<array><real>1e3</real><real>-0.5</real><real>7</real></array>"),
         QVariantList{1000.0, -0.5, 7.0}},
        {"duplicate key keeps the last", doc("<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"),
         QVariantMap{{"a", 2LL}}},
        {"references", doc("<string>&lt;&gt;&quot;&apos;&#233;&#x1F600;&#7;</string>"),
         QString::fromUtf8("<>\"'\xc3\xa9\xf0\x9f\x98\x80\x07")},
    };
    // ASSERT ends the test at the first case that fails, because *r would otherwise be read from
    // an error.
    for (const Case& c : cases) {
        Result<QVariant> r = plist::read(c.xml);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message.toStdString();
        EXPECT_EQ(*r, c.expected) << c.name;
    }
}

TEST(Plist, MalformedInputGivesAClearError)
{
    struct Case {
        const char* name;
        QByteArray xml;
        int code;
    };
    // Worked number for "truncated": the XML declaration alone is 38 bytes, so left(30) ends
    // inside it and never reaches plist. Twenty nines exceed even quint64's maximum, and
    // -9223372036854775809 is one below qint64's minimum. The entity, character reference and
    // UTF-8 cases must fail at the XML level, which gives a ParseError and not a FormatError.
    const QList<Case> cases{
        {"empty", "", plist::ParseError},
        {"whitespace", "  \n ", plist::ParseError},
        {"not xml", "hello world", plist::ParseError},
        {"unclosed", doc("<dict><key>a</key>"), plist::ParseError},
        {"truncated", doc("<string>abc").left(30), plist::ParseError},
        {"binary garbage", QByteArray("\x00\xff\xfe<\x01", 5), plist::ParseError},
        {"empty plist", doc(""), plist::FormatError},
        {"two roots in plist", doc("<true/><false/>"), plist::FormatError},
        {"unknown element", doc("<number>1</number>"), plist::FormatError},
        {"key without value", doc("<dict><key>a</key></dict>"), plist::FormatError},
        {"value without key", doc("<dict><string>a</string></dict>"), plist::FormatError},
        {"two keys in a row", doc("<dict><key>a</key><key>b</key><true/></dict>"), plist::FormatError},
        {"text in dict", doc("<dict>stray<key>a</key><true/></dict>"), plist::FormatError},
        {"text in array", doc("<array>stray</array>"), plist::FormatError},
        {"bad integer", doc("<integer>12abc</integer>"), plist::FormatError},
        {"integer overflow", doc("<integer>99999999999999999999</integer>"), plist::FormatError},
        {"negative beyond int64", doc("<integer>-9223372036854775809</integer>"), plist::FormatError},
        {"empty integer", doc("<integer/>"), plist::FormatError},
        {"bad real", doc("<real>one</real>"), plist::FormatError},
        {"bad date", doc("<date>yesterday</date>"), plist::FormatError},
        {"bad base64", doc("<data>!!!</data>"), plist::FormatError},
        {"element in string", doc("<string>a<b/>c</string>"), plist::FormatError},
        {"content in true", doc("<true>yes</true>"), plist::FormatError},
        // Text that would pass through as something other than what the document says.
        {"undeclared entity", doc("<string>&x;</string>"), plist::ParseError},
        {"undeclared entity in a key", doc("<dict><key>&name;</key><true/></dict>"), plist::ParseError},
        {"lone ampersand", doc("<string>a & b</string>"), plist::ParseError},
        {"reference to NUL", doc("<string>&#0;</string>"), plist::ParseError},
        {"reference to a surrogate", doc("<string>&#xD800;</string>"), plist::ParseError},
        {"reference beyond Unicode", doc("<string>&#x110000;</string>"), plist::ParseError},
        {"invalid UTF-8", doc("<string>caf\xe9</string>"), plist::ParseError},
        {"overlong UTF-8", doc("<string>\xc0\xaf</string>"), plist::ParseError},
        {"invalid UTF-8 in a key", doc("<dict><key>\xff</key><true/></dict>"), plist::ParseError},
    };
    // Each failure must carry the plist domain, the case's code and a message that is not empty.
    for (const Case& c : cases) {
        Result<QVariant> r = plist::read(c.xml);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().domain, plist::kPlistErrorDomain) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().message.toStdString();
        EXPECT_FALSE(r.error().message.isEmpty()) << c.name;
    }
}

TEST(Plist, HostileDocumentsAreRefusedOrHarmless)
{
    // An internal entity would expand to a billion characters if entities were processed.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><plist version=\"1.0\"><string>&c;</string></plist>";
    // The reader may refuse the document; if it accepts it, the reference must stay as the literal
    // text and never be expanded.
    Result<QVariant> r = plist::read(laughs);
    if (r.ok()) {
        EXPECT_EQ(r->toString(), "&c;");
    }
    // An external entity must not be fetched or read.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<plist version=\"1.0\"><string>&x;</string></plist>";
    r = plist::read(external);
    if (r.ok()) {
        EXPECT_EQ(r->toString(), "&x;");
    }
    // Deep nesting ends in an error, not a stack overflow.
    QByteArray deep = "<plist version=\"1.0\">";
    // The 100000 arrays are never closed, so the document fails in any case; the check is that it
    // fails without overflowing the stack.
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";
    r = plist::read(deep + "</plist>");
    EXPECT_FALSE(r.ok());
    // Balanced nesting 5000 deep is well-formed XML, so the FormatError here shows that the plist
    // reader limits depth to fewer than 5000 levels.
    QByteArray balanced = "<plist version=\"1.0\">" + QByteArray("<array>").repeated(5000) +
                          QByteArray("</array>").repeated(5000) + "</plist>";
    r = plist::read(balanced);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, plist::FormatError);
}

TEST(Plist, ValuesWithoutAPlistForm)
{
    // A null QVariant and a QPoint both lack a plist form, while "ok" has one.
    const QVariantMap withNull{{"ok", 1}, {"null", QVariant()}, {"point", QVariant::fromValue(QPoint(1, 2))}};
    Result<QByteArray> strict = plist::tryWrite(withNull);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().code, plist::UnsupportedValue);
    // The lenient writer leaves them out and keeps the rest.
    EXPECT_EQ(plist::read(plist::write(withNull)).value(), (QVariantMap{{"ok", 1LL}}));
    EXPECT_FALSE(plist::tryWrite(QVariant()).ok());
    // A root with no plist form gives empty bytes from the lenient writer.
    EXPECT_TRUE(plist::write(QVariant()).isEmpty());
    // An invalid QDateTime is refused like a null value.
    EXPECT_FALSE(plist::tryWrite(QDateTime()).ok());
}

TEST(Plist, FilesAreWrittenAtomicallyWithTheirPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.plist");
    Error err;
    ASSERT_TRUE(plist::writeFile(path, QVariantMap{{"a", 1}}, &err)) << err.message.toStdString();
    // The second write replaces the existing file and asks for owner read and write only.
    ASSERT_TRUE(plist::writeFile(path, QVariantMap{{"a", 2}}, &err, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(plist::readFile(path).value(), (QVariantMap{{"a", 2LL}}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Masking keeps the permission bits, which must equal the 0600 asked for.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // QDir::Hidden also lists names that begin with a dot, so a leftover temporary file of either
    // kind would show here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.plist"}); // no temp left

    // A value without a plist form fails the write and leaves the old file as it was.
    EXPECT_FALSE(plist::writeFile(path, QVariantMap{{"p", QVariant::fromValue(QPoint())}}, &err));
    // The failed write must leave the old content and no extra file in the folder.
    EXPECT_EQ(err.code, plist::UnsupportedValue);
    EXPECT_EQ(plist::readFile(path).value(), (QVariantMap{{"a", 2LL}}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    err = {};
    // Missing parent folders are not created; the write fails with FileError.
    EXPECT_FALSE(plist::writeFile(dir.filePath("missing/folder/x.plist"), QVariantMap{}, &err));
    EXPECT_EQ(err.code, plist::FileError);

    Result<QVariant> missing = plist::readFile(dir.filePath("nothing.plist"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, plist::FileError);
    // The error message must name the file that could not be read.
    EXPECT_TRUE(missing.error().message.contains("nothing.plist"));
}
