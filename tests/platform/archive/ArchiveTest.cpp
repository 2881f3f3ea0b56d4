/*
 * Tests for an archive codec that turns QVariant trees into bytes and back. They fix the byte
 * layout of each supported kind, compare a whole tree with a checked-in golden file, and
 * round-trip edge values. They also feed truncated, bit-flipped and hand-built hostile input to
 * unarchive, expecting coded errors rather than crashes. Records go through the Marker type, which
 * each test that meets one registers first, so no test depends on another having run before it.
 * Setting TAVLORA_UPDATE_GOLDEN rewrites the golden file from the current encoder before it is
 * compared.
 */
#include "platform/archive/Archive.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QSize>
#include <QStringList>
#include <gtest/gtest.h>

#include <limits>

using namespace tavlora;

namespace {

// A minimal record with one number and one string; the defaulted equality lets decoded records be
// compared field by field with EXPECT_EQ.
struct Marker {
    qint32 x = 0;
    QString label;
    bool operator==(const Marker&) const = default;
};

// Registers Marker under the class name "TestMarker"; the decoder must read fields in the order
// the encoder wrote them, x then label.
void registerMarker()
{
    // The last argument is the record's version; the "newer class version" hostile case expects
    // UnsupportedVersion for an archive claiming a later one.
    archive::registerRecord<Marker>(
        "TestMarker",
        [](const Marker& m, archive::Encoder& e) {
            e.encodeInt32(m.x);
            e.encodeString(m.label);
        },
        [](archive::Decoder& d) -> std::optional<Marker> {
            // The decoder lambda checks nothing and always returns a Marker, so the Malformed
            // results expected for short or mistyped record bodies below must come from the
            // Decoder itself.
            Marker m;
            m.x = d.decodeInt32();
            m.label = d.decodeString();
            return m;
        },
        1);
}

QString goldenPath(const QString& name)
{
    // Resolved in the source tree rather than the build tree, so an update run rewrites the
    // checked-in file.
    return test::sourceDir() + "/tests/platform/archive/golden/" + name;
}

// The golden tree: one of every kind the codec carries, in a dictionary as real payloads are.
QVariant goldenTree()
{
    // Registered here too because the tree holds a Marker record, whichever test builds the tree
    // first.
    registerMarker();
    return QVariantMap{
        {"null", QVariant()},
        {"false", false},
        {"true", true},
        {"int32", qint32(-2)},
        {"uint32", quint32(4000000000u)},
        {"int64", qint64(-5000000000LL)},
        {"uint64", quint64(18000000000000000000ULL)},
        {"double", 10.5},
        {"float", 2.5f},
        {"string", QStringLiteral("Grüße\n")},
        {"data", QByteArray("\x00\xff", 2)},
        {"date", QDateTime::fromMSecsSinceEpoch(1234567890123LL, Qt::UTC)},
        {"url", QUrl("x-coredata://STORE/MediaItem/p1")},
        {"list", QVariantList{1, QStringLiteral("two")}},
        {"strings", QStringList{"a", ""}},
        {"record", QVariant::fromValue(Marker{7, "seven"})},
        {"nested", QVariantMap{{"empty", QVariantMap()}}},
    };
}

QByteArray readGolden(const QString& name)
{
    // A failed open is only reported; readAll then yields an empty array, so the caller's
    // comparisons fail with a message instead of the test stopping here.
    QFile f(goldenPath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << goldenPath(name).toStdString();
    return f.readAll();
}

} // namespace

TEST(Archive, LayoutOfSingleValues)
{
    registerMarker();
    struct Case {
        const char* name;
        QVariant value;
        const char* hex; // after the 6-byte header
    };
    // Each case pairs one value with the exact hex expected after the header, so any change to how
    // a kind is written fails here by name. An invalid QDateTime is still written as a date rather
    // than refused.
    const QList<Case> cases{
        {"null", QVariant(), "00"},
        {"false", false, "01"},
        {"true", true, "02"},
        {"int32", qint32(-2), "03fffffffe"},
        {"uint32", quint32(1), "0400000001"},
        {"int64", qint64(-1), "05ffffffffffffffff"},
        {"uint64", quint64(258), "060000000000000102"},
        {"double", 1.0, "073ff0000000000000"},
        {"float", 1.0f, "103f800000"},
        {"string", QStringLiteral("é"), "0800000002c3a9"},
        {"data", QByteArray("\x01", 1), "090000000101"},
        {"date", QDateTime::fromMSecsSinceEpoch(1, Qt::UTC), "0a0000000000000001"},
        {"invalid date", QDateTime(), "0a8000000000000000"},
        {"url", QUrl("a:b"), "0b00000003613a62"},
        {"list", QVariantList{true}, "0c0000000102"},
        {"map", QVariantMap{{"b", false}, {"a", true}}, "0d00000002000000016102000000016201"},
        {"string list", QStringList{"z"}, "0e00000001000000017a"},
        {"record", QVariant::fromValue(Marker{1, "m"}), "0f0000000a546573744d61726b6572000000010000000b03000000010800000001" "6d"},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = archive::archivedData(c.value);
        // The header check uses ASSERT so a wrong header stops the loop instead of failing every
        // case again on the body.
        ASSERT_EQ(bytes.left(6), QByteArray("TVLA\x00\x01", 6)) << c.name;
        EXPECT_EQ(bytes.mid(6).toHex(), QByteArray(c.hex)) << c.name;
    }
}

TEST(Archive, GoldenFileIsStable)
{
    const QByteArray bytes = archive::archivedData(goldenTree());
    // The file is written before the comparison, so an update run passes and leaves the new bytes
    // to be checked in.
    if (qEnvironmentVariableIsSet("TAVLORA_UPDATE_GOLDEN")) {
        QFile f(goldenPath("values.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    EXPECT_EQ(bytes, readGolden("values.bin")) << "the archive byte layout changed";

    // The golden file, not the fresh bytes, is decoded, so archives written by the earlier layout
    // must still read back.
    Result<QVariant> decoded = archive::unarchive(readGolden("values.bin"));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    const QVariantMap expected = goldenTree().toMap();
    const QVariantMap got = decoded->toMap();
    ASSERT_EQ(got.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Types are compared separately because QVariant equality can hold across numeric types,
        // so an int32 read back as int64 would otherwise pass.
        EXPECT_EQ(got.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(got["record"].value<Marker>(), (Marker{7, "seven"}));
}

TEST(Archive, RoundTripsEdgeValues)
{
    // Limits of each integer width, infinity, negative zero, null and empty strings, empty
    // containers, a date before the epoch, and an empty map key nested inside a list.
    const QVariantList values{
        std::numeric_limits<qint64>::min(), std::numeric_limits<quint64>::max(), std::numeric_limits<qint32>::min(),
        std::numeric_limits<double>::infinity(), -0.0, QString(), QString(""), QByteArray(), QUrl(),
        QVariantList(), QVariantMap(), QStringList(), QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC),
        QVariantMap{{"", QVariantList{QVariantMap{{"deep", QVariant()}}}}},
    };
    Result<QVariant> back = archive::unarchive(archive::archivedData(values));
    ASSERT_TRUE(back.ok()) << back.error().message.toStdString();
    EXPECT_EQ(back->toList(), values);
}

TEST(Archive, UnsupportedValuesAreReportedNotDropped)
{
    // One unsupported value anywhere in a map fails the whole map, and the error names the
    // offending type.
    Result<QByteArray> r = archive::tryArchive(QVariantMap{{"ok", 1}, {"bad", QVariant::fromValue(QSize(1, 2))}});
    // Typed lists must be handed over as QVariantList; they are refused rather than guessed at.
    EXPECT_FALSE(archive::tryArchive(QVariant::fromValue(QList<int>{1})).ok());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, archive::UnsupportedValue);
    EXPECT_TRUE(r.error().message.contains("QSize"));
    // The non-Result form returns empty bytes for the same failure, and empty input is not an
    // archive.
    EXPECT_TRUE(archive::archivedData(QVariant::fromValue(QSize())).isEmpty());
    EXPECT_FALSE(archive::unarchive(QByteArray()).ok());
}

TEST(Archive, EveryTruncationOfTheGoldenFileFailsCleanly)
{
    registerMarker();
    const QByteArray golden = readGolden("values.bin");
    // Guards against an empty read, which would make the loop below test nothing.
    ASSERT_GT(golden.size(), 100);
    // Every prefix, from zero bytes through the header alone to one byte short, must fail, so no
    // cut point happens to leave a valid archive.
    for (qsizetype n = 0; n < golden.size(); ++n) {
        Result<QVariant> r = archive::unarchive(golden.left(n));
        ASSERT_FALSE(r.ok()) << "truncated at " << n;
        EXPECT_EQ(r.error().domain, archive::kArchiveErrorDomain);
    }
}

TEST(Archive, ChangedBytesNeverCrash)
{
    registerMarker();
    const QByteArray golden = readGolden("values.bin");
    for (qsizetype i = 0; i < golden.size(); ++i) {
        // Each byte is flipped three ways (lowest bit, top bit, all bits), giving three decodes
        // per byte of the file.
        for (quint8 x : {quint8(0x01), quint8(0x80), quint8(0xff)}) {
            QByteArray changed = golden;
            changed[i] = char(quint8(changed[i]) ^ x);
            Result<QVariant> r = archive::unarchive(changed); // either outcome is fine; no crash, no leak
            if (!r.ok()) {
                EXPECT_FALSE(r.error().message.isEmpty());
            }
        }
    }
}

TEST(Archive, HostileInputsGiveErrors)
{
    registerMarker();
    // Built with an explicit length because the header holds a zero byte, at which a plain C
    // string would end.
    const QByteArray h("TVLA\x00\x01", 6);
    struct Case {
        const char* name;
        QByteArray data;
        int code;
    };
    const QList<Case> cases{
        {"empty", "", archive::NotAnArchive},
        {"wrong magic", QByteArray("XVLA\x00\x01\x00", 7), archive::NotAnArchive},
        {"header only", h, archive::Malformed},
        {"newer format", QByteArray("TVLA\x00\x02\x00", 7), archive::UnsupportedVersion},
        {"unknown tag", h + "\x7f", archive::Malformed},
        {"trailing byte", h + QByteArray("\x00\x00", 2), archive::Malformed},
        {"list claims 4 billion items", h + QByteArray::fromHex("0cffffffff00"), archive::Malformed},
        {"map claims 4 billion entries", h + QByteArray::fromHex("0dffffffff"), archive::Malformed},
        {"string list claims too much", h + QByteArray::fromHex("0e7fffffff"), archive::Malformed},
        {"string longer than data", h + QByteArray::fromHex("08ffffffff41"), archive::Malformed},
        {"data longer than data", h + QByteArray::fromHex("09000000100102"), archive::Malformed},
        {"invalid utf-8", h + QByteArray::fromHex("0800000002c328"), archive::Malformed},
        {"invalid url", h + QByteArray::fromHex("0b000000053a2f2f2020"), archive::Malformed},
        {"map key cut", h + QByteArray::fromHex("0d0000000100000005616200"), archive::Malformed},
        {"unknown class", h + QByteArray::fromHex("0f000000034e6f7400000000000000010000"), archive::UnknownClass},
        {"newer class version",
         h + QByteArray::fromHex("0f0000000a546573744d61726b657200000002000000020000"), archive::UnsupportedVersion},
        {"record body too short for its fields",
         h + QByteArray::fromHex("0f0000000a546573744d61726b6572000000010000000503000000010800"), archive::Malformed},
        {"record fields of the wrong kind",
         h + QByteArray::fromHex("0f0000000a546573744d61726b6572000000010000000a040000000108000000"), archive::Malformed},
        {"record size beyond data",
         h + QByteArray::fromHex("0f0000000a546573744d61726b65720000000100ffffff03"), archive::Malformed},
    };
    // ASSERT stops at the first hostile input that is accepted, since its error fields would be
    // meaningless.
    for (const Case& c : cases) {
        Result<QVariant> r = archive::unarchive(c.data);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().message.toStdString();
    }

    // Nesting far beyond any real payload ends in an error rather than a stack overflow.
    QByteArray deep = h;
    // Each repeat nests the value one level deeper, 100000 levels in all, and the single byte
    // after them ends the innermost one.
    for (int i = 0; i < 100000; ++i)
        deep += QByteArray::fromHex("0c00000001");
    deep += '\0';
    Result<QVariant> r = archive::unarchive(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, archive::Malformed);

    // A thousand nested lists around a null; the writer refuses this depth too.
    QVariant tower;
    for (int i = 0; i < 1000; ++i)
        tower = QVariantList{tower};
    EXPECT_FALSE(archive::tryArchive(tower).ok());
}
