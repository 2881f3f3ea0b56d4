// The export component registry and the settings dictionary that presets keep for it.

#include "platform/movie/MovieExportComponent.h"
#include "platform/movie/ExportSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>
#include <set>

using namespace tavlora;

// Checks every registered component: component type, both flags, an extension, unique
// subtype-and-manufacturer pairs and identifiers, a container FFmpeg knows, default codecs the
// container accepts, and default settings that validate.
TEST(ExportComponents, EveryComponentCanWriteItsKindOfFile)
{
    std::set<std::pair<OSType, OSType>> seen;
    std::set<quint32> ids;
    for (const MovieExportComponent& c : ExportComponents::all()) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(c.type, osType("spit"));
        EXPECT_TRUE(c.flags & kCanMovieExportFiles);
        EXPECT_TRUE(c.flags & kComponentIsThreadSafe);
        EXPECT_FALSE(c.extension.isEmpty());
        // std::set::insert reports false in .second for a pair already seen, so a duplicate fails
        // here.
        EXPECT_TRUE(seen.insert({c.subtype, c.manufacturer}).second) << "subtype and manufacturer are unique";
        EXPECT_TRUE(ids.insert(c.identifier).second);
        // The container exists, and it takes the component's codecs, for which there are encoders.
        const AVOutputFormat* fmt = av_guess_format(c.container().toUtf8().constData(), nullptr, nullptr);
        // ASSERT stops the component at an unknown container, because fmt is used just below.
        ASSERT_NE(fmt, nullptr) << c.container().toStdString();
        for (const QString& key : {ExportSettings::kVideoCodec, ExportSettings::kAudioCodec}) {
            const QString name = c.defaultSettings.value(key).toString();
            // A component with no codec under this key is skipped for that stream kind.
            if (name.isEmpty())
                continue;
            const AVCodec* enc = avcodec_find_encoder_by_name(name.toUtf8().constData());
            ASSERT_NE(enc, nullptr) << name.toStdString();
            // avformat_query_codec returns 1 only when the muxer can store that codec id at normal
            // compliance.
            EXPECT_EQ(avformat_query_codec(fmt, enc->id, FF_COMPLIANCE_NORMAL), 1) << name.toStdString();
        }
        Error err;
        EXPECT_TRUE(ExportSettings::validate(c.defaultSettings, &err)) << err.message.toStdString();
    }
    // The four components under manufacturer "appl" must be found by componentWith.
    for (OSType sub : {osType("MooV"), osType("mpg4"), osType("M4V "), osType("3gpp")})
        EXPECT_NE(ExportComponents::componentWith(sub, osType("appl")), nullptr) << osTypeToString(sub).toStdString();
}

TEST(ExportComponents, FindMatchesFlagsUnderTheMask)
{
    // A component matches when its flags, masked, equal the given value; every component has
    // kCanMovieExportFiles (see above), so all are returned.
    const auto files = ExportComponents::find(kMovieExportType, 0, 0, kCanMovieExportFiles, kCanMovieExportFiles);
    EXPECT_EQ(files.size(), ExportComponents::all().size());
    // Zero matches any subtype; the third argument selects manufacturer "soun", which must give
    // exactly two components.
    const auto sound = ExportComponents::find(kMovieExportType, 0, osType("soun"), 0, 0);
    EXPECT_EQ(sound.size(), 2u);
    // A mask of kMovieExportNeedsPicture with value 0 keeps only components without that flag, and
    // none of those may write pictures.
    const auto pictureless = ExportComponents::find(kMovieExportType, 0, 0, 0, kMovieExportNeedsPicture);
    for (const auto& c : pictureless)
        EXPECT_FALSE(c.writesPictures()) << c.name.toStdString();
    // An unknown component type yields an empty list, and an unknown subtype-and-manufacturer pair
    // yields null.
    EXPECT_TRUE(ExportComponents::find(osType("eat "), 0, 0, 0, 0).empty());
    EXPECT_EQ(ExportComponents::componentWith(osType("Turb"), osType("ElGt")), nullptr);
}

TEST(ExportSettingsData, RoundTripAndBadInput)
{
    // "someFutureKey" is not a known setting; it has to survive the round trip unchanged.
    const QVariantMap s{{ExportSettings::kVideoCodec, "libx264"}, {ExportSettings::kWidth, 640},
                        {ExportSettings::kFrameRate, 29.97}, {ExportSettings::kTwoPass, true},
                        {"someFutureKey", "kept"}};
    auto back = ExportSettings::fromData(ExportSettings::toData(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->value(ExportSettings::kVideoCodec).toString(), "libx264");
    EXPECT_EQ(back->value(ExportSettings::kWidth).toInt(), 640);
    EXPECT_DOUBLE_EQ(back->value(ExportSettings::kFrameRate).toDouble(), 29.97);
    EXPECT_TRUE(back->value(ExportSettings::kTwoPass).toBool());
    EXPECT_EQ(back->value("someFutureKey").toString(), "kept");

    // Empty bytes are not an error; they read as an empty map.
    EXPECT_TRUE(ExportSettings::fromData({}).ok());
    EXPECT_TRUE(ExportSettings::fromData({})->isEmpty());
    // Each of these fails: text that is not JSON, a JSON array, an object without the
    // "tavloraExportSettings" marker, a marker value of 99, and a readable version-1 object whose
    // width of -5 fails validation.
    for (const QByteArray& junk : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"width":640})"),
                                   QByteArray(R"({"tavloraExportSettings":99})"),
                                   QByteArray(R"({"tavloraExportSettings":1,"width":-5})")})
        EXPECT_FALSE(ExportSettings::fromData(junk).ok()) << junk.constData();
}

// Reading without checking keeps a bad value beside the good ones; bytes that are no settings still fail.
TEST(ExportSettingsData, ParseReadsWithoutChecking)
{
    // A negative width makes fromData refuse these bytes, yet parse returns exactly the map that
    // was written.
    const QVariantMap s{{ExportSettings::kWidth, -5}, {ExportSettings::kVideoCodec, "libx264"}};
    const QByteArray data = ExportSettings::toData(s);
    ASSERT_FALSE(ExportSettings::fromData(data).ok());
    auto parsed = ExportSettings::parse(data);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, s);

    // Like fromData, parse treats empty bytes as valid, but it still refuses bytes that are not
    // settings.
    EXPECT_TRUE(ExportSettings::parse({}).ok());
    for (const QByteArray& junk : {QByteArray("not json"), QByteArray(R"({"width":640})"),
                                   QByteArray(R"({"tavloraExportSettings":99})")})
        EXPECT_FALSE(ExportSettings::parse(junk).ok()) << junk.constData();
}

// The exporter writes the containers of its components and the few others their settings may choose;
// settings from elsewhere may name any muxer FFmpeg has, and those are refused by name.
TEST(ExportSettingsData, OnlyContainersTheExporterWritesPass)
{
    // The container of every component must count as an export container.
    for (const MovieExportComponent& c : ExportComponents::all())
        EXPECT_TRUE(ExportSettings::isExportContainer(c.container())) << c.name.toStdString();
    // Each listed picture and sound container has to be a muxer FFmpeg knows, and each must pass
    // validate on its own.
    for (const QString& muxer : ExportSettings::pictureContainers() + ExportSettings::soundContainers()) {
        EXPECT_NE(av_guess_format(muxer.toUtf8().constData(), nullptr, nullptr), nullptr) << muxer.toStdString();
        Error err;
        EXPECT_TRUE(ExportSettings::validate({{ExportSettings::kContainer, muxer}}, &err)) << err.message.toStdString();
    }
    Error err;
    // An empty container string is accepted, which leaves the component's own container in use.
    EXPECT_TRUE(ExportSettings::validate({{ExportSettings::kContainer, QString()}}, &err)) << "the component's own";
    // These are muxers FFmpeg provides, or case and space variants of "mov", that the exporter
    // does not write; the error quotes the name as given, and fromData refuses them too.
    for (const char* muxer : {"null", "hls", "dash", "ffmetadata", "segment", "tee", "image2", "MOV", "mov "}) {
        SCOPED_TRACE(muxer);
        const QVariantMap s{{ExportSettings::kContainer, QString::fromLatin1(muxer)}};
        EXPECT_FALSE(ExportSettings::validate(s, &err));
        EXPECT_TRUE(err.message.contains(QStringLiteral("\"%1\"").arg(QLatin1String(muxer)))) << err.message.toStdString();
        EXPECT_FALSE(ExportSettings::fromData(ExportSettings::toData(s)).ok());
    }
}

TEST(ExportSettingsData, ValidationNamesTheBadKey)
{
    struct Case {
        QString key;
        QVariant value;
        bool ok;
    };
    // A width must be an integer, so 12.5 and "640" fail; a quality of 101 is out of range; 0
    // channels passes; TwoPass needs a bool, so 1 fails; the video codec needs a string.
    const Case cases[] = {
        {ExportSettings::kWidth, 1280, true},         {ExportSettings::kWidth, 12.5, false},
        {ExportSettings::kWidth, "640", false},       {ExportSettings::kFrameRate, 23.976, true},
        {ExportSettings::kVideoQuality, 101, false},  {ExportSettings::kChannels, 2, true},
        {ExportSettings::kChannels, 0, true},         {ExportSettings::kTwoPass, 1, false},
        {ExportSettings::kVideoCodec, 5, false},      {ExportSettings::kSampleRate, 48000, true},
    };
    for (const Case& c : cases) {
        Error err;
        EXPECT_EQ(ExportSettings::validate({{c.key, c.value}}, &err), c.ok) << c.key.toStdString();
        // The message is checked only for refused values, and it has to name the key.
        if (!c.ok) {
            EXPECT_TRUE(err.message.contains(c.key));
        }
    }
}
