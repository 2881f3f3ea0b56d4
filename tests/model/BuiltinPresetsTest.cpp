// The built-in presets shipped in resources/Presets: every file is a valid built-in preset, and every
// ffmpeg preset's command line runs with the system's ffmpeg on a one-second clip and writes what it says.

#include "TestSupport.h"

#include "export/FfmpegTemplate.h"
#include "model/ExchangeFormat.h"
#include "platform/movie/ExportSettings.h"
#include "platform/plist/Plist.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

QString presetsDir()
{
    return resourcesDir() + "/Presets";
}

// Files are read in name order; one that cannot be read is reported as a failure and left out, so
// the later checks see only readable presets.
QList<QPair<QString, QVariantMap>> builtinPresets()
{
    QList<QPair<QString, QVariantMap>> out;
    for (const QString& f : QDir(presetsDir()).entryList(QDir::Files, QDir::Name)) {
        Result<QVariantMap> d = exchange::readExchangeFile(presetsDir() + "/" + f);
        EXPECT_TRUE(d.ok()) << qPrintable(f) << ": " << qPrintable(d.error().toString());
        if (d.ok())
            out.append({f, d.value()});
    }
    return out;
}

TEST(BuiltinPresetsTest, EveryFileIsAValidBuiltInPreset)
{
    const auto presets = builtinPresets();
    // Reading the folder should yield at least ten presets.
    ASSERT_GE(presets.size(), 10);
    QSet<QString> identifiers;
    bool hasDefault = false, hasFlattened = false, hasAudioOnly = false, hasFfmpeg = false;
    for (const auto& [file, d] : presets) {
        SCOPED_TRACE(file.toStdString());
        Error e;
        EXPECT_TRUE(exchange::validatePresetDictionary(d, true, &e)) << qPrintable(e.toString());
        const QString id = d.value("identifier").toString();
        EXPECT_EQ(file, id + ".xml"); // the seeding keeps a row only while its file is there
        // Identifiers must be unique across all files.
        EXPECT_FALSE(identifiers.contains(id));
        identifiers << id;
        EXPECT_FALSE(d.value("name").toString().isEmpty());
        EXPECT_FALSE(d.value("desc").toString().isEmpty());
        // The set must include apple_720p, flattened, at least one audio-only preset and at least
        // one ffmpeg preset.
        hasDefault |= id == "apple_720p";
        hasFlattened |= id == "flattened";
        const bool ffmpeg = d.contains("ffmpegArguments");
        // A preset has ffmpegArguments exactly when its identifier ends with _ffmpeg.
        EXPECT_EQ(ffmpeg, id.endsWith("_ffmpeg"));
        if (ffmpeg) {
            hasFfmpeg = true;
            const QString args = d.value("ffmpegArguments").toString();
            EXPECT_TRUE(args.contains("{INFILE}") && args.contains("{OUTFILE}"));
            // {OUTFILE} must be the last token, because the run test inserts its options just
            // before the last argument.
            EXPECT_TRUE(FfmpegTemplate(args).tokens().endsWith("{OUTFILE}"));
            // A shared copy of a built-in preset can be imported again.
            EXPECT_TRUE(exchange::validateImportedFfmpegArguments(args, &e)) << qPrintable(e.toString());
            // ffmpeg presets carry no component or settings data, and continue skips the component
            // checks for them.
            EXPECT_FALSE(d.contains("exportComponentSubtype") || d.contains("settingsData"));
            continue;
        }
        // The subtype and manufacturer must each be a four-character code.
        EXPECT_EQ(d.value("exportComponentSubtype").toString().size(), 4);
        EXPECT_EQ(d.value("exportComponentManufacturer").toString().size(), 4);
        Result<QVariantMap> settings = ExportSettings::fromData(d.value("settingsData").toByteArray());
        ASSERT_TRUE(settings.ok()) << qPrintable(settings.error().toString());
        EXPECT_TRUE(ExportSettings::validate(settings.value(), &e)) << qPrintable(e.toString());
        EXPECT_FALSE(settings.value().value(ExportSettings::kContainer).toString().isEmpty());
        // kVideoEnabled defaults to true when absent, so only an explicit false counts as
        // audio-only.
        hasAudioOnly |= !settings.value().value(ExportSettings::kVideoEnabled, true).toBool();
    }
    EXPECT_TRUE(hasDefault && hasFlattened && hasAudioOnly && hasFfmpeg);
}

struct Stream {
    QString type, codec;
};

QList<Stream> streamsOf(const QString& path)
{
    QList<Stream> out;
    const QJsonArray streams = probe(path).value("streams").toArray();
    for (const QJsonValue& s : streams)
        out.append({s["codec_type"].toString(), s["codec_name"].toString()});
    return out;
}

TEST(BuiltinPresetsTest, EveryFfmpegPresetRunsOnAOneSecondClip)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mov");
    ASSERT_TRUE(makeClip(clip, 1.0));
    // The export runs ffmpeg with its data folder pointing at the shipped option presets.
    qputenv("FFMPEG_DATADIR", QFile::encodeName(resourcesDir() + "/Presets_ffmpeg"));

    // Maps encoder names in the arguments to the codec names ffprobe reports; an encoder not in
    // the table maps to an empty string and fails the comparison.
    const QHash<QString, QString> codecNames = {{"libx264", "h264"}, {"libx265", "hevc"}, {"libvpx-vp9", "vp9"},
                                                {"libopus", "opus"}, {"aac", "aac"}, {"libmp3lame", "mp3"}};
    int ran = 0;
    for (const auto& [file, d] : builtinPresets()) {
        if (!d.contains("ffmpegArguments"))
            continue;
        SCOPED_TRACE(file.toStdString());
        const QString out = dir.filePath(d.value("identifier").toString() + ".out");
        QStringList args = FfmpegTemplate(d.value("ffmpegArguments").toString()).expand(clip, out);
        // As the export does: no chapters copied, the options go in front of the output.
        args.insert(args.size() - 1, "-map_chapters");
        args.insert(args.size() - 1, "-1");
        // ffmpeg runs without stdin, shows only errors, and has a timeout of 300000 ms (five
        // minutes).
        const ToolResult r = runTool("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + args, 300000);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        ++ran;

        const QList<Stream> streams = streamsOf(out);
        ASSERT_FALSE(streams.isEmpty());
        const qsizetype v = args.indexOf("-vcodec"), a = args.indexOf("-acodec");
        bool video = false, audio = false;
        for (const Stream& s : streams) {
            if (s.type == "video") {
                video = true;
                EXPECT_EQ(s.codec, codecNames.value(args.value(v + 1)));
            } else if (s.type == "audio") {
                audio = true;
                EXPECT_EQ(s.codec, codecNames.value(args.value(a + 1)));
            }
        }
        // A video stream is expected only when -vcodec is given and -vn is absent.
        EXPECT_EQ(video, v >= 0 && !args.contains("-vn"));
        EXPECT_EQ(audio, a >= 0);
    }
    qunsetenv("FFMPEG_DATADIR");
    // At least four ffmpeg presets must have run.
    EXPECT_GE(ran, 4);
}

TEST(BuiltinPresetsTest, OptionPresetsOfTheDataFolderAreUsedByAPreset)
{
    // Every "-vpre NAME" names a file of the data folder for its codec.
    for (const auto& [file, d] : builtinPresets()) {
        const QStringList args = FfmpegTemplate(d.value("ffmpegArguments").toString()).tokens();
        // Walks every -vpre, each search starting after the previous match.
        for (qsizetype i = args.indexOf("-vpre"); i >= 0; i = args.indexOf("-vpre", i + 1)) {
            const QString codec = args.value(args.indexOf("-vcodec") + 1);
            // The file is named codec-NAME.ffpreset; for example, -vcodec libx264 with -vpre fast
            // needs libx264-fast.ffpreset.
            EXPECT_TRUE(QFile::exists(resourcesDir() + "/Presets_ffmpeg/" + codec + "-" + args.value(i + 1) + ".ffpreset"))
                << qPrintable(file);
        }
    }
}

} // namespace
