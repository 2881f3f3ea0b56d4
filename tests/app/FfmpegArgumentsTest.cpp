// The ffmpeg export's argument list and its reading of ffmpeg's progress, as pure functions: tables of
// templates and sources against the list ffmpeg gets, and of status output against what the task shows.
#include "app/AppDelegate.h"
#include "app/FfmpegArguments.h"
#include "app/FfmpegProgress.h"
#include "platform/mp4/Mp4File.h"

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

const QString kExe = QStringLiteral("/usr/bin/ffmpeg");
const QString kIn = QStringLiteral("/movies/in.mov");
const QString kOut = QStringLiteral("/tmp/Tavlora/out.mp4");
const QString kBurn = QStringLiteral("/tmp/Tavlora/uuid.mov");

FfmpegSourceTrack track(qint64 index, const char* type, bool enabled, const char* language = "")
{
    return {index, QString::fromLatin1(type), enabled, QString::fromLatin1(language)};
}

FfmpegArgumentInput input(const QString& tmpl, int w, int h, QList<FfmpegSourceTrack> tracks)
{
    FfmpegArgumentInput in;
    in.argumentTemplate = FfmpegTemplate(tmpl);
    in.executablePath = kExe;
    in.infilePath = kIn;
    in.outputPath = kOut;
    in.naturalWidth = w;
    in.naturalHeight = h;
    in.tracks = std::move(tracks);
    return in;
}

const QList<FfmpegSourceTrack> kVideoAndSound = {track(0, "vide", true), track(1, "soun", true)};

} // namespace

TEST(FfmpegArguments, WorkedExampleGivesTheWholeList)
{
    // Tracks given out of order: they are read by index.
    FfmpegArgumentInput in = input("-i {INFILE} -vcodec libx264 -s 1280x720 -aspect 16:9 -acodec aac {OUTFILE}", 1920, 800,
                                   {track(2, "soun", true, "eng"), track(0, "vide", true, "eng"), track(1, "soun", false)});
    const FfmpegArguments a = ffmpegArgumentsForExport(in);
    EXPECT_EQ(a.arguments, QStringList({kExe, "-i", kIn, "-vcodec", "libx264", "-s", "1280x532", "-aspect", "1280:532",
                                        "-acodec", "aac", "-metadata:s:v:0", "language=eng", "-metadata:s:a:0",
                                        "language=eng", "-map", "0:v", "-map", "0:a:1", "-map_chapters", "-1", kOut}));
    EXPECT_EQ(a.audioOrdinal, 1);
}

TEST(FfmpegArguments, FrameSizeIsFittedToTheSourceAndMadeEven)
{
    struct Case {
        const char* tmpl;
        int w, h;
        const char* size;   // the value after -s
        const char* aspect; // the value after -aspect, when the template has one
    } cases[] = {
        {"-s 1920x800", 1280, 720, "1280x720", nullptr},       // never scaled up
        {"-s 640x360", 640, 480, "480x360", nullptr},          // bounded by the height: floorf(0.75 x 640)
        {"-s 1280x720", 1920, 800, "1280x532", nullptr},       // 533 made even
        {"-s 1281x720", 1920, 1080, "1280x720", nullptr},      // an odd width made even
        {"-aspect 16:9 -s 1280x720", 1920, 800, "1280x532", "1920:800"}, // aspect before -s: the natural size
        {"-s 1280x720 -aspect 4:3", 1920, 800, "1280x532", "1280:532"},
        {"-s hd720", 1920, 800, "hd720", nullptr},             // a named size is left to ffmpeg
        {"-s 1280x720", 0, 0, "1280x720", nullptr},            // no picture size known: nothing to divide by
    };
    for (const Case& c : cases) {
        const QString tmpl = QStringLiteral("-i {INFILE} %1 {OUTFILE}").arg(QLatin1String(c.tmpl));
        const QStringList a = ffmpegArgumentsForExport(input(tmpl, c.w, c.h, kVideoAndSound)).arguments;
        EXPECT_EQ(a.value(a.indexOf("-s") + 1), QLatin1String(c.size)) << c.tmpl << " on " << c.w << "x" << c.h;
        if (c.aspect) {
            EXPECT_EQ(a.value(a.indexOf("-aspect") + 1), QLatin1String(c.aspect)) << c.tmpl;
        }
    }
}

TEST(FfmpegArguments, SoundChoiceLanguagesAndMaps)
{
    // No enabled sound: "-an" first after the program, and no sound map.
    QStringList a = ffmpegArgumentsForExport(input("-i {INFILE} -vcodec libx264 {OUTFILE}", 640, 360,
                                                   {track(0, "vide", true), track(1, "soun", false)}))
                        .arguments;
    EXPECT_EQ(a.value(1), "-an");
    EXPECT_FALSE(a.join(' ').contains("0:a:"));

    // Every way of naming the video codec maps the picture and the chosen sound, so the sound is kept.
    for (const char* option : {"-vcodec", "-c:v", "-codec:v"}) {
        a = ffmpegArgumentsForExport(input(QStringLiteral("-i {INFILE} %1 libx264 {OUTFILE}").arg(QLatin1String(option)), 640,
                                           360, {track(0, "vide", true), track(1, "soun", false), track(2, "soun", true)}))
                .arguments;
        EXPECT_TRUE(a.join(' ').contains("-map 0:v -map 0:a:1 ")) << option << ": " << qPrintable(a.join(' '));
    }

    // Without a codec option ffmpeg's own choice of streams stands; an unknown language tags nothing.
    a = ffmpegArgumentsForExport(input("-i {INFILE} -f mp4 {OUTFILE}", 640, 360, kVideoAndSound)).arguments;
    EXPECT_FALSE(a.contains("-map"));
    EXPECT_FALSE(a.join(' ').contains("language="));
    EXPECT_EQ(a.mid(a.size() - 3), QStringList({"-map_chapters", "-1", kOut}));
}

TEST(FfmpegArguments, BurnedInSubtitlesComeAsASecondInputWithAnOverlay)
{
    for (const char* codec : {"-vcodec", "-c:v"}) {
        FfmpegArgumentInput in = input(QStringLiteral("-i {INFILE} %1 libx264 {OUTFILE}").arg(QLatin1String(codec)), 1280, 720,
                                       {track(0, "vide", true, "eng"), track(1, "soun", true, "fra")});
        in.burnInMoviePath = kBurn;
        const FfmpegArguments a = ffmpegArgumentsForExport(in);
        EXPECT_TRUE(a.burnIn);
        EXPECT_EQ(a.arguments,
                  QStringList({kExe, "-i", kIn, "-i", kBurn, codec, "libx264", "-metadata:s:v:0", "language=eng",
                               "-metadata:s:a:0", "language=fra", "-map", "0:a:0", "-filter_complex",
                               "[0]scale=1280:720[video],[1]scale=1280:-1[subtitle],[video][subtitle]overlay=0:main_h-overlay_h[output]",
                               "-map", "[output]", "-map_chapters", "-1", kOut}))
            << codec;
    }
}

TEST(FfmpegArguments, PathsOutputPositionAndFrameRate)
{
    // Each "{OUTFILE}" gets the path; options go in front of the last one.
    QStringList a = ffmpegArgumentsForExport(input("-i {INFILE} -f tee {OUTFILE} -f mp4 {OUTFILE}.mp4", 640, 360, kVideoAndSound))
                        .arguments;
    EXPECT_EQ(a.count(kOut), 2);
    EXPECT_EQ(a.indexOf("-map_chapters"), a.lastIndexOf(kOut) - 2);

    // Two blanks give an empty argument, as ffmpeg would be told.
    a = ffmpegArgumentsForExport(input("-i {INFILE}  {OUTFILE}", 640, 360, kVideoAndSound)).arguments;
    EXPECT_EQ(a.value(3), QString());

    // An AVI at 23.976 fps is written at 24; at 25 it is not touched.
    for (const auto& [fps, expectRate] : {std::pair{23.976, true}, std::pair{25.0, false}}) {
        FfmpegArgumentInput in = input("-i {INFILE} -vcodec mpeg4 {OUTFILE}", 640, 360, kVideoAndSound);
        in.infilePath = QStringLiteral("/movies/film.AVI");
        in.sourceFps = fps;
        a = ffmpegArgumentsForExport(in).arguments;
        EXPECT_EQ(a.join(' ').contains("-r 24 "), expectRate) << fps;
    }
}

TEST(FfmpegArguments, Mp4OutputsGetHeaderRoomInsteadOfAFastStartPass)
{
    struct Case {
        const char* tmpl;
        const char* output;
        bool room;
        const char* movflags; // what is left of -movflags; nullptr: no -movflags at all
    } cases[] = {
        {"-i {INFILE} -vcodec libx264 -movflags +faststart -f mp4 {OUTFILE}", "/t/o.mp4", true, nullptr},
        {"-i {INFILE} -movflags +faststart+disable_chpl -f ipod {OUTFILE}", "/t/o.m4v", true, "+disable_chpl"},
        {"-i {INFILE} -vcodec libx264 {OUTFILE}.m4v", "/t/o.m4v", true, nullptr},
        {"-i {INFILE} -vcodec libx264 -f matroska {OUTFILE}", "/t/o.mkv", false, nullptr},
        {"-i {INFILE} -vn -acodec libmp3lame -f mp3 {OUTFILE}", "/t/o.mp3", false, nullptr},
        {"-i {INFILE} -movflags +faststart -f webm {OUTFILE}", "/t/o.webm", false, "+faststart"},
    };
    for (const Case& c : cases) {
        FfmpegArgumentInput in = input(QLatin1String(c.tmpl), 640, 360, kVideoAndSound);
        in.outputPath = QLatin1String(c.output);
        in.headerRoom = 123456;
        const QStringList a = ffmpegArgumentsForExport(in).arguments;
        EXPECT_EQ(a.contains("-moov_size"), c.room) << c.tmpl;
        if (c.room) {
            EXPECT_EQ(a.value(a.indexOf("-moov_size") + 1), "123456");
        }
        const qsizetype flags = a.indexOf("-movflags");
        EXPECT_EQ(flags < 0 ? QString() : a.value(flags + 1), c.movflags ? QLatin1String(c.movflags) : QString()) << c.tmpl;
        EXPECT_EQ(a.last(), QLatin1String(c.output)) << c.tmpl;
    }
    // The room covers a long movie's sample tables (ffmpeg spends about 15 bytes a sample with B-frames)
    // and what the post-processing adds.
    EXPECT_GT(ffmpegHeaderRoom(3600, 25, 48, 0), 2 * (64 * 1024 + 15 * 3600 * 73));
    EXPECT_GT(ffmpegHeaderRoom(10, 25, 48, 5000), ffmpegHeaderRoom(10, 25, 48, 0));
}

TEST(FfmpegArguments, LoggedCommandLineCanBeRunAgain)
{
    EXPECT_EQ(shellQuotedCommandLine({"/usr/bin/ffmpeg", "-i", "/m/My Film's.mov", "-vf", "scale=1:2", ""}),
              "/usr/bin/ffmpeg -i '/m/My Film'\\''s.mov' -vf scale=1:2 ''");
}

TEST(FfmpegProgressParsing, StatusLinesBecomeProgress)
{
    FfmpegProgressParser parser;
    // The stream header's "q=" comes before any "fps=" and is no status line.
    EXPECT_FALSE(parser.feed("  Stream #0:0: Video: h264, yuv420p, 640x360, q=2-31, 25 fps\n").has_value());
    std::optional<FfmpegStatus> s =
        parser.feed("frame=  250 fps= 25 q=28.0 size=    1024kB time=00:00:10.00 bitrate= 838.9kbits/s speed=1x    \r");
    ASSERT_TRUE(s.has_value());
    FfmpegProgress p = ffmpegProgress(*s, 40, 5);
    EXPECT_DOUBLE_EQ(p.fraction, 0.25);
    EXPECT_EQ(p.fps, 25);
    EXPECT_EQ(p.remainingSeconds, std::optional<double>(15));
    EXPECT_TRUE(AppDelegate::progressStatusText(p.fraction, p.fps, p.remainingSeconds).startsWith("Completed: 25%, Speed: 25 fps, Remaining: "));

    // A line cut between two chunks is read once it is whole.
    EXPECT_FALSE(parser.feed("frame= 500 fps=50 q=28.0 size= 2048kB ti").has_value());
    s = parser.feed("me=00:01:00.50 bitrate=1.0kbits/s\r");
    ASSERT_TRUE(s.has_value());
    EXPECT_DOUBLE_EQ(s->timeSeconds.value_or(-1), 60.5);
    EXPECT_EQ(ffmpegProgress(*s, 40, 5).fraction, 1.0) << "a time past the end is the end";
}

TEST(FfmpegProgressParsing, OddFieldsNeverMakeWrongNumbers)
{
    struct Case {
        const char* line;
        double duration;
        double fraction;
        int fps;
        bool remaining;
    } cases[] = {
        {"frame=    0 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x", 40, 0, 0, false},
        {"size=N/A time=N/A bitrate=N/A speed=N/A", 40, 0, 0, false},
        {"frame=    1 fps=N/A q=0.0 size=0kB time=-00:00:00.04 bitrate=N/A", 40, 0, 0, false},
        {"frame=   10 fps= 12 q=-1.0 Lsize=  5kB time=00:00:20.00 bitrate= 2.0kbits/s", 0, 0, 12, false}, // duration unknown
        {"size=  12kB time=00:00:20.00 bitrate= 4.9kbits/s", 40, 0.5, 0, true},                           // sound only
        {"frame=1 fps=abc q=1 time=1:2:3:4 bitrate=1", 40, 0, 0, false},
    };
    for (const Case& c : cases) {
        const std::optional<FfmpegStatus> s = FfmpegProgressParser::parseStatusLine(QLatin1String(c.line));
        ASSERT_TRUE(s.has_value()) << c.line;
        const FfmpegProgress p = ffmpegProgress(*s, c.duration, 10);
        EXPECT_EQ(p.fraction, c.fraction) << c.line;
        EXPECT_EQ(p.fps, c.fps) << c.line;
        EXPECT_EQ(p.remainingSeconds.has_value(), c.remaining) << c.line;
        if (p.remainingSeconds) {
            EXPECT_GE(*p.remainingSeconds, 0) << c.line;
        }
    }
    EXPECT_TRUE(AppDelegate::progressStatusText(0, 0, std::nullopt).endsWith("Remaining: unknown."));

    // Garbage without line ends is dropped once it is too long to be a status line.
    FfmpegProgressParser parser;
    EXPECT_FALSE(parser.feed(QString(70000, QLatin1Char('x'))).has_value());
    EXPECT_TRUE(parser.feed("\rframe=1 fps=1 q=1 time=00:00:01.00 bitrate=1\r").has_value());
}
