// The views' value transformers, found by name as the bindings find them: the rounding of the texts at
// their boundaries, the status table, encodings and languages both ways, icons, and movie times kept as
// data.

#include "platform/archive/Archive.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/movie/MovieTime.h"
#include "platform/text/TextEncoding.h"
#include "ui/images/NamedImages.h"
#include "ui/transformers/ValueTransformers.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// Checks that the application's value transformers, looked up by name in a registry filled by
// registerApplicationTransformers, turn values into the texts, flags, icons and data the view
// bindings expect. Each test gets a fresh fixture whose SetUp saves the default locale, sets US
// English and then registers the transformers; TearDown puts the saved locale back, so tests that
// switch locales do not leak into later ones. Tests reach transformers through forward and
// reverse, which record a failure for an unregistered name and carry on with a default-constructed
// transformer. text turns an invalid result into "<nil>", so one TextCase table can list both text
// results and no result. The last test checks the registry itself: the exact set of names, which
// ones allow reversing, and how re-registering and unknown names behave.
struct TextCase {
    QVariant value;
    const char* expected; // UTF-8; "<nil>" for no result
};

// Returns seconds, widened to 64 bits before multiplying; minutes(1, 22) is 3600 + 1320 = 4920,
// and minutes(59, 59) is 215940, just under the 216000 of sixty hours.
qint64 minutes(int h, int m) { return qint64(h) * 3600 + qint64(m) * 60; }

// The type check comes first, so a text or invalid result fails instead of being converted.
// Comparing cache keys means the check holds only if namedImage hands back an icon with the same
// key each time it is asked for a name.
bool sameIcon(const QVariant& result, const char* imageName)
{
    return result.metaType() == QMetaType::fromType<QIcon>()
           && result.value<QIcon>().cacheKey() == namedImage(QString::fromLatin1(imageName)).cacheKey();
}

} // namespace

class ValueTransformers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the default is changed, so TearDown can restore whatever locale was current
        // when the test began.
        m_locale = QLocale();
        // English names such as "German" and "French" in the expectations depend on this default.
        // The transformers read it when they transform, as the German switch further down shows.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registerApplicationTransformers(m_registry);
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

    // A missing name is a nonfatal failure, so the remaining expectations of the test still run
    // and report against the fallback.
    const ValueTransformer& named(const char* name)
    {
        const ValueTransformer* t = m_registry.transformer(QString::fromLatin1(name));
        if (!t)
            ADD_FAILURE() << name << " is not registered";
        // Static, so the reference returned for a missing name stays valid after the call returns.
        static const ValueTransformer none;
        return t ? *t : none;
    }
    QVariant forward(const char* name, const QVariant& v) { return named(name).transformedValue(v); }
    QVariant reverse(const char* name, const QVariant& v) { return named(name).reverseTransformedValue(v); }

    // A text result, or "<nil>" for no result, so a table can hold both.
    QString text(const char* name, const QVariant& v)
    {
        const QVariant r = forward(name, v);
        // An invalid QVariant is no result. Any valid one, even a number, is compared as its
        // string form.
        return r.isValid() ? r.toString() : QStringLiteral("<nil>");
    }
    // Each mismatch is reported with the transformer's name and the input's text, so a failing row
    // of a table can be found.
    void expectTexts(const char* name, std::initializer_list<TextCase> cases)
    {
        for (const TextCase& c : cases)
            EXPECT_EQ(text(name, c.value), QString::fromUtf8(c.expected))
                << name << " of " << c.value.toString().toStdString();
    }

    // Filled again for every test by SetUp, because gtest builds a new fixture object per test.
    ValueTransformerRegistry m_registry;
    QLocale m_locale;
};

TEST_F(ValueTransformers, TimeRemainingRoundsToSecondsMinutesAndQuarterHours)
{
    // Under a minute, whole seconds are shown, truncated (59.99 gives 59). Under an hour, whole
    // minutes are shown. From one hour on, quarters are shown: 1:23 is the first minute shown as
    // 1½, 1:38 as 1¾ and 1:53 as 2. From 216000 seconds up to 3579138 there is no result. From
    // 3579139 on, and for zero, negative, NaN and huge values, the text is "---".
    expectTexts("SecondsToTimeRemainingStringTransformer",
                {
                    {0.5, "0 sec"},
                    {59, "59 sec"},
                    {59.99, "59 sec"},
                    {61, "1 min"},
                    {3599, "59 min"},
                    {3600, "1¹⁄₄ hrs"},
                    {minutes(1, 22), "1¹⁄₄ hrs"},
                    {minutes(1, 23), "1¹⁄₂ hrs"},
                    {minutes(1, 25), "1¹⁄₂ hrs"},
                    {minutes(1, 37), "1¹⁄₂ hrs"},
                    {minutes(1, 38), "1³⁄₄ hrs"},
                    {minutes(1, 52), "1³⁄₄ hrs"},
                    {minutes(1, 53), "2 hrs"},
                    {minutes(1, 55), "2 hrs"},
                    {minutes(59, 59), "60 hrs"},
                    {216000, "<nil>"}, // 60 hours and more: nothing worth showing
                    {3579138, "<nil>"},
                    {3579139, "---"},
                    {0, "---"},
                    {-1, "---"},
                    {std::nan(""), "---"},
                    {1e300, "---"},
                    {QStringLiteral("61 seconds"), "1 min"}, // a text counts for its leading number
                    {QVariant(), "<nil>"},
                });
}

TEST_F(ValueTransformers, DurationDetailTruncatesToWholeSeconds)
{
    // Seconds are shown as hh:mm:ss. 3661.9 is one hour, one minute and 1.9 seconds, shown as
    // 01:01:01. A text with no leading number counts as zero rather than as an error.
    expectTexts("DurationDetailTransformer",
                {
                    {3661.9, "01:01:01"},
                    {0, "00:00:00"},
                    {59.999, "00:00:59"}, // truncated, never rounded up into the next minute
                    {36000, "10:00:00"},
                    {360000, "100:00:00"}, // hours are not wrapped
                    {3600000, "1000:00:00"}, // a catalogue's total may pass the bound of one movie's clock text
                    {QStringLiteral("user@example.com"), "00:00:00"},
                    {-5, "---"},
                    {std::nan(""), "---"},
                    {1e300, "---"},
                    {QVariant(), "<nil>"},
                });
}

TEST_F(ValueTransformers, StatusCodesHaveTextsAndSomeAreIndeterminate)
{
    // Each code is checked against both status transformers at once, so the text table and the
    // indeterminate table cannot drift apart.
    struct Case {
        int code;
        const char* text;
        bool indeterminate;
    } cases[] = {
        {0, "Waiting", false},    {1, "<nil>", false},     {2, "Render Subs", false}, {3, "Preparing", true},
        {4, "Flattening", false}, {5, "Exporting", false}, {6, "Saving", true},       {7, "Connecting", true},
        {8, "Uploading", false},  {9, "Complete", false},  {-1, "Error", false},      {10, "<nil>", false},
        {-2, "<nil>", false},     {42, "<nil>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text("StatusCodeToStringTransformer", c.code), QString::fromLatin1(c.text)) << c.code;
        const QVariant busy = forward("StatusCodeToIndeterminateTransformer", c.code);
        // The flag must be a real bool even for unknown codes such as 42, where it is false, not
        // an invalid or numeric variant.
        EXPECT_EQ(busy.metaType(), QMetaType::fromType<bool>()) << c.code;
        EXPECT_EQ(busy.toBool(), c.indeterminate) << c.code;
    }
    // Codes stored in other number types mean the same.
    EXPECT_EQ(text("StatusCodeToStringTransformer", qint64(8)), "Uploading");
    EXPECT_EQ(text("StatusCodeToStringTransformer", 6.0), "Saving");
    // Nil gives no text at all, unlike unknown codes, which come back as "<nil>" only through the
    // text helper.
    EXPECT_FALSE(forward("StatusCodeToStringTransformer", QVariant()).isValid());
}

TEST_F(ValueTransformers, DestinationAndPresetWords)
{
    // Only the exact text "File" means saving. The match is case-sensitive, so "file" and a nil
    // type both read as uploading.
    expectTexts("ConnectionTypeToSaveOrUploadTransformer", {{QStringLiteral("File"), "Save to"},
                                                            {QStringLiteral("FTP"), "Upload to"},
                                                            {QStringLiteral("file"), "Upload to"},
                                                            {QVariant(), "Upload to"}});
    // "flattened" reads as saving, and other identifiers such as "ipod" read as exporting. Nil
    // gives no result.
    expectTexts(
        "PresetIdentifierToStringTransformer",
        {{QStringLiteral("flattened"), "Save as"}, {QStringLiteral("ipod"), "Export for"}, {QVariant(), "<nil>"}});
}

TEST_F(ValueTransformers, PathsIndexesAndTimes)
{
    // A trailing slash is ignored when taking the last component, the root stays "/", and a bare
    // name comes back as it is.
    expectTexts("LastPathComponentTransformer", {{QStringLiteral("/Movies/Some Movie.mov"), "Some Movie.mov"},
                                                 {QStringLiteral("/Movies/Exports/"), "Exports"},
                                                 {QStringLiteral("/"), "/"},
                                                 {QStringLiteral("plain.srt"), "plain.srt"},
                                                 {QVariant(), "<nil>"}});
    // A zero-based index becomes a one-based number. A text index is parsed first, so "4" gives 5.
    EXPECT_EQ(forward("IndexToNumTransformer", 0).toLongLong(), 1);
    EXPECT_EQ(forward("IndexToNumTransformer", QStringLiteral("4")).toLongLong(), 5);
    EXPECT_FALSE(forward("IndexToNumTransformer", QVariant()).isValid());

    // Milliseconds are shown as hh:mm:ss.mmm: 3723004 is 1 h, 2 min, 3 s and 4 ms. Negative times
    // clamp to zero instead of showing a sign.
    expectTexts("SubtitleTimeToDurationStringTransformer",
                {{qint64(3723004), "01:02:03.004"},
                 // Past 2^24 milliseconds single precision would lose the last digit.
                 {qint64(16000001), "04:26:40.001"},
                 {qint64(-1), "00:00:00.000"},
                 {QVariant(), "<nil>"}});
    // A MovieTime is value over scale, in seconds. 5400 × 600 / 600 is 5400 s, which is 1:30:00.
    // 2999 / 1000 is 2.999 s, truncated to 00:00:02.
    expectTexts("QTTimeValueToDurationStringTransformer",
                {{QVariant::fromValue(MovieTime{5400 * 600, 600}), "01:30:00"},
                 {QVariant::fromValue(MovieTime{2999, 1000}), "00:00:02"},
                 {QVariant::fromValue(MovieTime::zero()), "---"}, // no scale, no length
                 {QVariant(), "<nil>"}});
}

TEST_F(ValueTransformers, EncodingNamesAndGuessBothWays)
{
    // The guess entry's text starts with a space. The reverse transform accepts it with or without
    // that space.
    const QString guess = QStringLiteral(" Guess");
    // A listed encoding maps to the same localized name that the text module itself gives it.
    EXPECT_EQ(forward("EncodingNumberToNameTransformer", qint64(text::kUTF8)).toString(),
              text::localizedNameOfStringEncoding(text::kUTF8));
    // Negative, zero, out-of-range, wider-than-32-bit and nil values all show the guess entry.
    // kNEXTSTEP is also among them, although it is a named constant.
    for (const QVariant& unlisted : {QVariant(qint64(-1)), QVariant(0), QVariant(qint64(text::kNEXTSTEP)),
                                     QVariant(qint64(999999)), QVariant(qint64(1) << 40), QVariant()})
        EXPECT_EQ(forward("EncodingNumberToNameTransformer", unlisted).toString(), guess)
            << unlisted.toString().toStdString();
    // A number with the top bit set that went through a signed 32-bit field.
    EXPECT_EQ(forward("EncodingNumberToNameTransformer", qint32(text::kKOI8R)).toString(),
              text::localizedNameOfStringEncoding(text::kKOI8R));

    // Every form of the guess text, and nil, reverse to -1, the number that stands for guessing
    // here.
    EXPECT_EQ(reverse("EncodingNumberToNameTransformer", guess).toLongLong(), -1);
    EXPECT_EQ(reverse("EncodingNumberToNameTransformer", QStringLiteral("Guess")).toLongLong(), -1);
    EXPECT_EQ(reverse("EncodingNumberToNameTransformer", QVariant()).toLongLong(), -1);
    // Every listed encoding comes back as itself, which also shows that no two share a name.
    for (text::StringEncoding e : text::availableStringEncodings()) {
        // The forward result is fed straight back, so names produced in the current locale are the
        // ones that must reverse.
        const QVariant name = forward("EncodingNumberToNameTransformer", qint64(e));
        EXPECT_EQ(reverse("EncodingNumberToNameTransformer", name).toLongLong(), qint64(e))
            << name.toString().toStdString();
    }
}

TEST_F(ValueTransformers, LanguageCodesAndNamesBothWays)
{
    // Each code's name must reverse to that same code. The ASSERT stops the round trip before
    // reversing an invalid name.
    for (const char* code : {"de", "fr", "ja", "en"}) {
        const QVariant name = forward("ISO639_1ToNameTransformer", QString::fromLatin1(code));
        ASSERT_TRUE(name.isValid()) << code;
        EXPECT_EQ(reverse("ISO639_1ToNameTransformer", name).toString(), QString::fromLatin1(code))
            << name.toString().toStdString();
    }
    EXPECT_EQ(forward("ISO639_1ToNameTransformer", QStringLiteral("de")).toString(), "German");
    // An unknown code gives no name rather than echoing the code.
    EXPECT_FALSE(forward("ISO639_1ToNameTransformer", QStringLiteral("zz")).isValid());
    EXPECT_FALSE(forward("ISO639_1ToNameTransformer", QVariant()).isValid());
    // An unknown name reverses to "en", not to an invalid value. The match is exact, so a
    // lower-case "german" also falls back.
    EXPECT_EQ(reverse("ISO639_1ToNameTransformer", QStringLiteral("Klingonese")).toString(), "en");
    EXPECT_EQ(reverse("ISO639_1ToNameTransformer", QStringLiteral("german")).toString(), "en"); // exact match only

    // Names follow the user's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(forward("ISO639_1ToNameTransformer", QStringLiteral("de")).toString(), "Deutsch");
    // Reversing matches names in the current locale, so the German name for French gives "fr".
    EXPECT_EQ(reverse("ISO639_1ToNameTransformer", QStringLiteral("Französisch")).toString(), "fr");
}

TEST_F(ValueTransformers, MovieTimeSurvivesDataAndUnreadableDataIsTheZeroTime)
{
    const char* name = "QTTimeValueToNSDataTransformer";
    // Checks that every reverse result is a MovieTime, even for unreadable input, before returning
    // the time for comparison.
    auto back = [&](const QVariant& data) {
        const QVariant v = reverse(name, data);
        EXPECT_EQ(v.metaType(), QMetaType::fromType<MovieTime>());
        return v.value<MovieTime>();
    };
    // The values include a negative value and a value that needs more than 32 bits, so both the
    // sign and the width must survive the data.
    for (const MovieTime& t :
         {MovieTime{123456, 600}, MovieTime{-5, 30}, MovieTime{(qint64(1) << 40) + 7, 90000}, MovieTime::zero()}) {
        const QVariant data = forward(name, QVariant::fromValue(t));
        ASSERT_EQ(data.metaType(), QMetaType::fromType<QByteArray>());
        EXPECT_EQ(back(data), t) << t.value << "/" << t.scale;
    }
    // Nil is kept as the zero time.
    EXPECT_EQ(back(forward(name, QVariant())), MovieTime::zero());

    // A valid archive, cut short below to make a truncated input.
    const QByteArray good = forward(name, QVariant::fromValue(MovieTime{600, 600})).toByteArray();
    // The right field layout, but stored under a key other than "QTTime".
    const QVariantMap wrongKey{
        {QStringLiteral("Time"), QVariantMap{{QStringLiteral("value"), 1}, {QStringLiteral("scale"), 1}}}};
    // The right key, but with value and scale stored as texts instead of numbers.
    const QVariantMap textFields{
        {QStringLiteral("QTTime"),
         QVariantMap{{QStringLiteral("value"), QStringLiteral("1")}, {QStringLiteral("scale"), QStringLiteral("1")}}}};
    // A negative scale is treated as unreadable even though both fields are numbers.
    const QVariantMap negativeScale{
        {QStringLiteral("QTTime"), QVariantMap{{QStringLiteral("value"), 1}, {QStringLiteral("scale"), -600}}}};
    // The inputs are garbage bytes, empty bytes, the good archive missing its last three bytes,
    // the three hand-built archives, a string that is not data, and nil. Each must read back as
    // the zero time.
    for (const QVariant& unreadable :
         {QVariant(QByteArray("garbage")), QVariant(QByteArray()), QVariant(good.left(good.size() - 3)),
          QVariant(archive::archivedData(wrongKey)), QVariant(archive::archivedData(textFields)),
          QVariant(archive::archivedData(negativeScale)), QVariant(QStringLiteral("not data")), QVariant()})
        EXPECT_EQ(back(unreadable), MovieTime::zero());
}

TEST_F(ValueTransformers, PathIconsForFilesWebAddressesAndMissingPaths)
{
    // A real directory is used, so the existing-path branch has something on disk to take an icon
    // from.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QVariant existing = forward("PathToIconTransformer", dir.path());
    ASSERT_EQ(existing.metaType(), QMetaType::fromType<QIcon>());
    EXPECT_FALSE(existing.value<QIcon>().isNull());
    // The icon must not be null and must not be the generic document icon used for paths that do
    // not exist.
    EXPECT_FALSE(sameIcon(existing, "document"));

    // Both http and https addresses get the internet icon. An ftp address is treated like a
    // missing path and gets the document icon.
    EXPECT_TRUE(sameIcon(forward("PathToIconTransformer", QStringLiteral("http://example.com/movie.mp4")),
                         "internet_location"));
    EXPECT_TRUE(
        sameIcon(forward("PathToIconTransformer", QStringLiteral("https://example.com/")), "internet_location"));
    EXPECT_TRUE(sameIcon(forward("PathToIconTransformer", dir.filePath("missing.mov")), "document"));
    EXPECT_TRUE(sameIcon(forward("PathToIconTransformer", QStringLiteral("ftp://example.com/")), "document"));
    // Nil gives no icon at all, not the document icon.
    EXPECT_FALSE(forward("PathToIconTransformer", QVariant()).isValid());
}

TEST_F(ValueTransformers, EncoderFlagsPickTheirImages)
{
    // true, 1, "YES" and "1" all count as set. Both transformers pick the connected image for
    // them.
    for (const QVariant& yes :
         {QVariant(true), QVariant(1), QVariant(QStringLiteral("YES")), QVariant(QStringLiteral("1"))}) {
        EXPECT_TRUE(sameIcon(forward("Turbo264StatusToImageTransformer", yes), "turbo264_connected"))
            << yes.toString().toStdString();
        EXPECT_TRUE(sameIcon(forward("EncoderKindToImageTransformer", yes), "turbo264_connected"))
            << yes.toString().toStdString();
    }
    for (const QVariant& no :
         {QVariant(false), QVariant(0), QVariant(QStringLiteral("NO")), QVariant(QStringLiteral("0"))}) {
        // For unset values the two transformers part ways: the status gets the disconnected image,
        // while the encoder kind gets the qt_32 image.
        EXPECT_TRUE(sameIcon(forward("Turbo264StatusToImageTransformer", no), "turbo264_disconnected"))
            << no.toString().toStdString();
        EXPECT_TRUE(sameIcon(forward("EncoderKindToImageTransformer", no), "qt_32")) << no.toString().toStdString();
    }
    // Nil counts as disconnected for the status, but gives no image for the encoder kind.
    EXPECT_TRUE(sameIcon(forward("Turbo264StatusToImageTransformer", QVariant()), "turbo264_disconnected"));
    EXPECT_FALSE(forward("EncoderKindToImageTransformer", QVariant()).isValid());
}

TEST_F(ValueTransformers, PictureDataBecomesAnIcon)
{
    // A red 40×20 picture is encoded to PNG bytes, so the transformer can be fed both the bytes
    // and the QImage itself.
    QImage red(40, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "PNG"));

    for (const QVariant& picture : {QVariant(png), QVariant(red)}) {
        const QVariant icon = forward("ImageDataToIcon16Transformer", picture);
        ASSERT_EQ(icon.metaType(), QMetaType::fromType<QIcon>());
        // The icon is asked for at 16×16. A red centre pixel shows the picture was scaled into the
        // icon rather than replaced.
        const QImage small = icon.value<QIcon>().pixmap(16, 16).toImage();
        ASSERT_FALSE(small.isNull());
        EXPECT_EQ(small.pixelColor(small.width() / 2, small.height() / 2), QColor(Qt::red));
    }
    // Bytes that decode to no picture, and nil, give no icon.
    EXPECT_FALSE(forward("ImageDataToIcon16Transformer", QByteArray("not a picture")).isValid());
    EXPECT_FALSE(forward("ImageDataToIcon16Transformer", QVariant()).isValid());
}

TEST_F(ValueTransformers, PresetPassesThroughUnchanged)
{
    int object = 0;
    // A pointer wrapped in a variant must come back as the same variant, and a text comes back
    // unchanged.
    const QVariant pointer = QVariant::fromValue(static_cast<void*>(&object));
    EXPECT_EQ(forward("PresetUriToPresetTransformer", pointer), pointer);
    EXPECT_EQ(forward("PresetUriToPresetTransformer", QStringLiteral("x-store://p1")).toString(), "x-store://p1");
}

TEST_F(ValueTransformers, RegistryHoldsEveryNameTheBindingsUse)
{
    // Fifteen transformers work forwards only.
    const QSet<QString> oneWay{
        "LastPathComponentTransformer",
        "IndexToNumTransformer",
        "PresetUriToPresetTransformer",
        "PathToIconTransformer",
        "SecondsToTimeRemainingStringTransformer",
        "StatusCodeToStringTransformer",
        "StatusCodeToIndeterminateTransformer",
        "ConnectionTypeToSaveOrUploadTransformer",
        "PresetIdentifierToStringTransformer",
        "Turbo264StatusToImageTransformer",
        "EncoderKindToImageTransformer",
        "QTTimeValueToDurationStringTransformer",
        "ImageDataToIcon16Transformer",
        "SubtitleTimeToDurationStringTransformer",
        "DurationDetailTransformer",
    };
    // Six transformers also allow reversing. Together with the fifteen one-way ones they make up
    // every registered name.
    const QSet<QString> twoWay{
        "EncodingNumberToNameTransformer", "ISO639_1ToNameTransformer",     "QTTimeValueToNSDataTransformer",
        "CountryCodeToNameTransformer",    "LanguageCodeToNameTransformer", "RatingToNameTransformer",
    };
    const QStringList names = m_registry.names();
    // The count is checked as well as the set, so a duplicate name in the list would also be
    // caught.
    EXPECT_EQ(names.size(), 21);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), oneWay + twoWay);
    // Reversing must be allowed exactly for the names in the two-way set.
    for (const QString& name : names)
        EXPECT_EQ(m_registry.transformer(name)->allowsReverseTransformation(), twoWay.contains(name))
            << name.toStdString();

    // Registering again replaces, and an unknown name leaves the value as it is.
    registerApplicationTransformers(m_registry);
    // The count is still 21 after registering a second time, so each name replaces its earlier
    // entry instead of being added again.
    EXPECT_EQ(m_registry.names().size(), 21);
    EXPECT_EQ(m_registry.transformer("NoSuchTransformer"), nullptr);
    // An unknown name leaves the input as it is. A known name applies the forward transform: 7
    // becomes 8.
    EXPECT_EQ(m_registry.transform("NoSuchTransformer", 7), QVariant(7));
    EXPECT_EQ(m_registry.transform("IndexToNumTransformer", 7).toLongLong(), 8);
}

TEST_F(ValueTransformers, MetadataHubTransformersReachTheSharedHub)
{
    test::IsolatedHome home;
    // The standard defaults are reset after the home is set up, so they are built again while that
    // home is in place.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(forward("CountryCodeToNameTransformer", QStringLiteral("DE")).toString(), "Germany");
    EXPECT_EQ(reverse("CountryCodeToNameTransformer", QStringLiteral("Germany")).toString(), "DE");
    // An unknown country name reverses to "US", while an unknown language name reverses to the
    // lower-case "us".
    EXPECT_EQ(reverse("CountryCodeToNameTransformer", QStringLiteral("Atlantis")).toString(), "US");
    EXPECT_EQ(forward("LanguageCodeToNameTransformer", QStringLiteral("fr")).toString(), "French");
    EXPECT_EQ(reverse("LanguageCodeToNameTransformer", QStringLiteral("Atlantean")).toString(), "us");
    // A rating text is split at "|" and its second field is shown: "mpaa|PG-13|300" gives "PG-13".
    EXPECT_EQ(forward("RatingToNameTransformer", QStringLiteral("mpaa|PG-13|300")).toString(), "PG-13");
}
