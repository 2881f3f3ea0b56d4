// The ffmpeg template: split at single blanks, the output's extension and container, the placeholders
// filled in, and the allow-list an imported template must pass. Accepted templates are run by ffmpeg
// in an empty working folder to prove they write nothing but their output; every built-in preset
// passes the check.

#include "export/FfmpegTemplate.h"
#include "platform/plist/Plist.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace tavlora;

namespace {

QString errorOf(const QString& text, const QStringList& shipped = {})
{
    Error e;
    return FfmpegTemplate(text).validateImported(&e, shipped) ? QString() : e.message;
}

} // namespace

TEST(FfmpegTemplate, SplitsAtEverySingleBlankOnly)
{
    const struct {
        const char* text;
        QStringList tokens;
    } cases[] = {
        {"-i {INFILE} {OUTFILE}", {"-i", "{INFILE}", "{OUTFILE}"}},
        {"-i  {INFILE}", {"-i", "", "{INFILE}"}},       // two blanks: an empty argument between
        {" -y", {"", "-y"}},                              // a leading blank too
        {"-y ", {"-y", ""}},                              // and a trailing one
        {"-b:v\t1M -y", {"-b:v\t1M", "-y"}},              // a tab separates nothing
        {"-vf scale=2:2\n-y", {"-vf", "scale=2:2\n-y"}},  // nor does a line break
        {"\"{OUTFILE}.mkv\"", {"\"{OUTFILE}.mkv\""}},     // quotes group nothing: no shell here
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FfmpegTemplate(QString::fromUtf8(c.text)).tokens(), c.tokens) << c.text;
}

TEST(FfmpegTemplate, ExtensionComesFromTheOutfileArgumentElseTheContainer)
{
    const struct {
        const char* text;
        const char* format;    // containerFormat()
        const char* extension; // outputExtension()
        const char* chosen;    // fileExtension(): what an export's file is named with
    } cases[] = {
        {"-i {INFILE} -vcodec libx264 {OUTFILE}.mp4 -y", "", "mp4", "mp4"},
        {"-i {INFILE} {OUTFILE}.m4v", "", "m4v", "m4v"},
        {"-i {INFILE} -f mpegts {OUTFILE}.ts -y", "mpegts", "ts", "ts"}, // not "ts -"
        {"-i {INFILE} {OUTFILE}.webm", "", "webm", "webm"},
        {"-i {INFILE} {OUTFILE}.mpeg4", "", "mpeg", "mpeg"},             // at most 4 letters
        {"-i {INFILE} \"{OUTFILE}.mkv\"", "", "mkv", "mkv"},             // the quote is no part of it
        {"-i {INFILE} -f matroska {OUTFILE}", "matroska", "", "mkv"},    // no extension: the container's
        {"-i {INFILE} {OUTFILE} -y", "", "", "mp4"},
        {"-i {INFILE} -f mpegts {OUTFILE} -y", "mpegts", "", "ts"},
        {"-i {INFILE} -f ipod {OUTFILE}", "ipod", "", "m4v"},
        {"-i {INFILE} -f mp4 -f matroska {OUTFILE}", "matroska", "", "mkv"}, // the last "-f" wins
        {"-f mov -i {INFILE} -c copy {OUTFILE}.mkv", "", "mkv", "mkv"},     // the input's format is not the output's
        {"-i {INFILE} -f adts {OUTFILE}", "adts", "", "aac"},
        {"-i {INFILE} -f dvd {OUTFILE}", "dvd", "", "vob"},
        {"-i {INFILE} -f nut {OUTFILE}", "nut", "", "mp4"},                  // a format not in the table
        {"-i {INFILE} {OUTFILE} -f", "", "", "mp4"},                         // "-f" without a value
        {"-i {INFILE} {OUTFILE}.", "", "", "mp4"},
        {"-i {INFILE} out.avi", "", "avi", "avi"}, // no {OUTFILE}: the whole text's extension
        // The argument that is the output wins over a placeholder inside another value.
        {"-i {INFILE} -metadata comment={OUTFILE}.txt {OUTFILE}.mov", "", "mov", "mov"},
    };
    for (const auto& c : cases) {
        const FfmpegTemplate t(QString::fromUtf8(c.text));
        EXPECT_EQ(t.containerFormat(), QString::fromUtf8(c.format)) << c.text;
        EXPECT_EQ(t.outputExtension(), QString::fromUtf8(c.extension)) << c.text;
        EXPECT_EQ(t.fileExtension(), QString::fromUtf8(c.chosen)) << c.text;
    }
}

TEST(FfmpegTemplate, ExpandFillsWholeArgumentsAndKeepsPathsInOne)
{
    const QString in = QStringLiteral("/movies/My Trip $(rm -rf ~).mov");
    const QString out = QStringLiteral("/tmp/t/My Trip.m4v");
    EXPECT_EQ(FfmpegTemplate("-i {INFILE} -c copy {OUTFILE}.m4v -y").expand(in, out),
              (QStringList{"-i", in, "-c", "copy", out, "-y"}));
    // Empty arguments stay (ffmpeg sees them); a placeholder inside another argument is not filled, and
    // whatever follows "{OUTFILE}" in its argument is dropped.
    EXPECT_EQ(FfmpegTemplate("-i {INFILE}  -metadata title={INFILE} {OUTFILE}\"").expand(in, out),
              (QStringList{"-i", in, "", "-metadata", "title={INFILE}", out}));
}

// Templates that may run as they are. Each is also run by ffmpeg below.
struct Accepted {
    const char* text;
    bool ffmpegSucceeds = true; // false: ffmpeg refuses it (an empty output name) without writing
};
const Accepted kAccepted[] = {
    {"-i {INFILE} -vf scale=80:-2 -b:a 96k -aspect 16:9 -y {OUTFILE}.m4v"},
    {"-i {INFILE} -c:v libx264 -preset ultrafast -crf 30 -c:a aac -b:a 64k -movflags +faststart -f mp4 {OUTFILE}"},
    {"-i {INFILE} -vcodec libx264 -vpre ipod -pix_fmt yuv420p -acodec aac -ac 2 -ar 44100 {OUTFILE}.m4v"},
    {"-i {INFILE} -c:v libvpx-vp9 -vpre web -b:v 0 -crf 50 -c:a libopus -f webm {OUTFILE}"},
    {"-i {INFILE} -vcodec libx265 -x265-params log-level=error:keyint=25 -tag:v hvc1 -an -f mp4 {OUTFILE}"},
    {"-i {INFILE} -c:v libx264 -x264-params keyint=25:ref=2:cabac=0 -x264opts bframes=1 -an {OUTFILE}.mp4"},
    // Filter graphs: labels, chains with "," and ";", quoted arguments, overlay between labelled streams.
    {"-i {INFILE} -filter_complex [0:v]split[a][b];[b]scale=40:30[s];[a][s]overlay=10:10,format=yuv420p[v] "
     "-map [v] -map 0:a? -c:v libx264 -preset ultrafast -c:a aac {OUTFILE}.mkv"},
    {"-i {INFILE} -vf scale='min(320,iw)':-2,setsar=1 -an -c:v libx264 -preset ultrafast {OUTFILE}.mp4"},
    {"-i {INFILE} -map 0:v:0 -vf yadif,hqdn3d,unsharp,eq=contrast=1.1,fade=t=in:st=0:d=0.2,setpts=PTS-STARTPTS "
     "-pix_fmt yuv420p -r 25 -g 12 -bf 0 -c:v libx264 -preset ultrafast -f matroska {OUTFILE}"},
    {"-i {INFILE} -vn -af aresample=44100,volume=0.5,afade=t=in:d=0.1,pan=stereo|c0=c0|c1=c0 "
     "-c:a libmp3lame -q:a 4 -f mp3 {OUTFILE}.mp3"},
    {"-i {INFILE} -map 0 -c:v mpeg4 -q:v 5 -c:a aac -metadata title=Amélie -metadata:s:a:0 language=eng "
     "-disposition:a:0 default -f mov {OUTFILE}.mov"},
    // Options before "-i" that only seek, and a trailing "-y".
    {"-ss 0.1 -t 0.3 -i {INFILE} -c:v libx264 -preset ultrafast -an {OUTFILE}.mp4 -y"},
    // Padding with a bound, and flags that are no pass of two-pass encoding.
    {"-i {INFILE} -vn -af apad=whole_dur=1,apad=pad_len=100,apad=4096:-1:-1:0.1 -c:a aac {OUTFILE}.m4a"},
    {"-i {INFILE} -an -vf tpad=stop=3:stop_mode=clone,tpad=0:2,tpad=stop=-1:stop_duration=0.2 -flags:v +global_header+bitexact-ildct "
     "-c:v mpeg4 {OUTFILE}.MKV"},
    // Without "-f" the extension picks the muxer.
    {"-i {INFILE} -c:v mpeg4 -c:a mp2 {OUTFILE}.m2ts"},
    // Two blanks between options: an empty argument where an output name would stand.
    {"-i {INFILE} -an  -c:v mpeg4 {OUTFILE}.avi", false},
    {"-i {INFILE} -an -c:v mpeg4 {OUTFILE}.avi ", false},
};

TEST(FfmpegTemplate, AcceptsPlainEncodingTemplates)
{
    for (const Accepted& c : kAccepted)
        EXPECT_EQ(errorOf(QString::fromUtf8(c.text)), QString()) << c.text;
}

TEST(FfmpegTemplate, RefusesWhatReadsOrWritesOtherFilesAndNamesIt)
{
    const struct {
        const char* text;
        const char* named; // the option, argument or filter the message must name
    } cases[] = {
        // extra relative outputs
        {"-i {INFILE} -c copy stolen.mkv {OUTFILE}", "stolen.mkv"},
        {"-i {INFILE} -f image2 frame%03d.png {OUTFILE}", "image2"},
        {"-i {INFILE} -hls_segment_filename seg%d.ts {OUTFILE}", "-hls_segment_filename"},
        {"-i {INFILE} -vf scale=2:2 - {OUTFILE}", "\"-\""},
        {"-i {INFILE} {OUTFILE} {OUTFILE}", "second output"},
        {"-i {INFILE} -f segment {OUTFILE}", "segment"},
        {"-i {INFILE} -f tee {OUTFILE}", "tee"},
        // filters that read files, and graphs that cannot be read for sure
        {"-i {INFILE} -vf movie='/etc/passwd' {OUTFILE}", "movie"},
        {"-i {INFILE} -vf movie=/etc/passwd {OUTFILE}", "movie"},
        {"-i {INFILE} -filter_complex movie=x.mov[m];[0:v][m]overlay {OUTFILE}", "movie"},
        {"-i {INFILE} -lavfi amovie=x.wav {OUTFILE}", "amovie"},
        {"-i {INFILE} -vf scale=2:2,drawtext=textfile=secret.txt {OUTFILE}", "drawtext"},
        {"-i {INFILE} -vf subtitles=f=subs.srt {OUTFILE}", "subtitles"},
        {"-i {INFILE} -vf ass=x.ass {OUTFILE}", "ass"},
        {"-i {INFILE} -vf sendcmd=f=cmds.txt,scale=2:2 {OUTFILE}", "sendcmd"},
        {"-i {INFILE} -vf lut3d=grade.cube {OUTFILE}", "lut3d"},
        {"-i {INFILE} -filter:v scale=2:2,curves=psfile=x.acv {OUTFILE}", "curves"},
        {"-i {INFILE} -vf sws_flags=bicubic;scale=2:2 {OUTFILE}", "sws_flags"},
        {"-i {INFILE} -vf scale=1:1\\,movie=x {OUTFILE}", "-vf"},     // an escape
        {"-i {INFILE} -vf 'movie'=x {OUTFILE}", "-vf"},               // a quoted name
        {"-i {INFILE} -vf scale='1:1,movie=x {OUTFILE}", "-vf"},      // an open quote
        {"-i {INFILE} -vf [in]overlay {OUTFILE}", "overlay"},        // the second picture from elsewhere
        {"-i {INFILE} -vf scale=2:2, {OUTFILE}", "-vf"},
        // option presets other than the shipped ones
        {"-i {INFILE} -vcodec libx264 -vpre ../../../etc/x {OUTFILE}", "-vpre"},
        {"-i {INFILE} -vcodec libx264 -vpre /tmp/evil {OUTFILE}", "-vpre"},
        {"-i {INFILE} -vcodec libx264 -vpre web {OUTFILE}", "-vpre"},   // web is the VP9 codec's
        {"-i {INFILE} -vpre android -vcodec libx264 {OUTFILE}", "-vpre"}, // the codec comes too late
        {"-i {INFILE} -c libx264 -vpre ipod {OUTFILE}", "-vpre"},      // ffmpeg looks up "-c:v" only
        {"-i {INFILE} -apre x {OUTFILE}", "-apre"},
        {"-i {INFILE} -fpre libx264-ipod.ffpreset {OUTFILE}", "-fpre"},
        // commands, placeholders elsewhere, other inputs
        {"-i {INFILE} -metadata title=$(touch pwned) {OUTFILE}", "-metadata"},
        {"-i {INFILE} -metadata title=`id` {OUTFILE}", "-metadata"},
        {"-i {INFILE} {OUTFILE} -metadata comment={INFILE}", "-metadata"},
        {"-i {INFILE} -vcodec {OUTFILE}", "-vcodec"},
        {"{INFILE} {OUTFILE}", "{INFILE}"},
        {"-i {INFILE} -i {INFILE} {OUTFILE}", "second time"},
        {"-i /etc/passwd {OUTFILE}", "-i"},
        {"-i {INFILE} -i concat:a.mov|b.mov {OUTFILE}", "-i"},
        {"-i {INFILE} {OUTFILE}/../x.mp4", "{OUTFILE}/../x.mp4"},
        {"-i {INFILE} {OUTFILE}.mpeg4", "{OUTFILE}.mpeg4"},
        {"-i {INFILE} \"{OUTFILE}.mkv\"", "\"{OUTFILE}.mkv\""},
        {"{OUTFILE} -i {INFILE}", "{OUTFILE}"},
        // paths and addresses in values
        {"-i {INFILE} -f mpegts http://example.org/upload {OUTFILE}", "http://example.org/upload"},
        {"-i {INFILE} -c copy pipe:1 {OUTFILE}", "pipe:1"},
        {"-i {INFILE} -metadata comment=file:secret {OUTFILE}", "-metadata"},
        {"-i {INFILE} -metadata comment=/etc/passwd {OUTFILE}", "-metadata"},
        {"-i {INFILE} -metadata comment=~/x {OUTFILE}", "-metadata"},
        {"-i {INFILE} -metadata comment=a/../b {OUTFILE}", "-metadata"},
        {"-i {INFILE} -map 0:data:x {OUTFILE}", "-map"},
        // options that read or write files of their own
        {"-i {INFILE} -passlogfile x {OUTFILE}", "-passlogfile"},
        {"-i {INFILE} -pass 1 {OUTFILE}", "-pass"}, // a log in the working folder
        {"-i {INFILE} -vstats_file v.log {OUTFILE}", "-vstats_file"},
        {"-i {INFILE} -report {OUTFILE}", "-report"},
        {"-i {INFILE} -filter_script:v f.txt {OUTFILE}", "-filter_script:v"},
        {"-i {INFILE} -filter_complex_script f.txt {OUTFILE}", "-filter_complex_script"},
        {"-i {INFILE} -sdp_file x.sdp {OUTFILE}", "-sdp_file"},
        {"-i {INFILE} -attach cover.jpg {OUTFILE}", "-attach"},
        {"-dump_attachment:t out.bin -i {INFILE} {OUTFILE}", "-dump_attachment:t"},
        {"-i {INFILE} -progress progress.txt {OUTFILE}", "-progress"},
        {"-i {INFILE} -stats_file x {OUTFILE}", "-stats_file"},
        {"-i {INFILE} -c:v libx264 -x264-params keyint=25:stats=x.log {OUTFILE}", "stats"},
        {"-i {INFILE} -c:v libx265 -x265-params csv=x.csv {OUTFILE}", "csv"},
        {"-i {INFILE} -segment_list list.m3u8 {OUTFILE}", "-segment_list"},
        // outputs that never end: padding without a bound, loops
        {"-i {INFILE} -af apad {OUTFILE}", "apad"},
        {"-i {INFILE} -af volume=0.5,apad=packet_size=1024 {OUTFILE}", "apad"},
        {"-i {INFILE} -af apad=pad_len=-1 {OUTFILE}", "apad"},
        {"-i {INFILE} -af apad=pad_dur=-1:whole_dur=-2 {OUTFILE}", "apad"},
        {"-i {INFILE} -af apad=pad_len=1e3 {OUTFILE}", "apad"},          // an expression, not a plain number
        {"-i {INFILE} -filter:a apad=4096:-1 {OUTFILE}", "apad"},         // by position: pad_len
        {"-i {INFILE} -filter_complex [0:a]apad@pad[a] -map [a] {OUTFILE}", "apad"},
        {"-i {INFILE} -vf tpad=stop=-1 {OUTFILE}", "tpad"},
        {"-i {INFILE} -vf tpad=0:-1 {OUTFILE}", "tpad"},                  // by position: stop
        {"-i {INFILE} -vf tpad=stop='-1' {OUTFILE}", "tpad"},              // quotes come off first
        {"-i {INFILE} -vf tpad=stop=-1:stop_mode=clone:stop_duration=0 {OUTFILE}", "tpad"},
        {"-i {INFILE} -vf tpad=stop=5:stop=-1 {OUTFILE}", "tpad"},        // the last one counts
        {"-i {INFILE} -vf loop=-1:size=1 {OUTFILE}", "loop"},
        {"-i {INFILE} -af aloop=loop=-1:size=1000 {OUTFILE}", "aloop"},
        // outputs whose muxer writes other files (a playlist and its segments), or is none of the list's
        {"-i {INFILE} {OUTFILE}.m3u8", "m3u8"},
        {"-i {INFILE} {OUTFILE}.mpd", "mpd"},
        {"-i {INFILE} -f mp4 {OUTFILE}.M3U8", "M3U8"},
        {"-i {INFILE} {OUTFILE}.png", "png"},
        {"-i {INFILE} {OUTFILE}.ogv", "ogv"},
        // two-pass encoding: its log stays in the working folder for the next export
        {"-i {INFILE} -flags:v +pass1 {OUTFILE}", "-flags:v"},
        {"-i {INFILE} -flags +pass2 {OUTFILE}", "-flags"},
        {"-i {INFILE} -flags:v:0 +cgop+pass1 {OUTFILE}", "-flags:v:0"},
        {"-i {INFILE} -flags pass2-cgop {OUTFILE}", "-flags"},
        {"-i {INFILE} -flags +PASS1 {OUTFILE}", "-flags"},
        {"-i {INFILE} -flags 512 {OUTFILE}", "-flags"},                    // the bit of pass 1
        {"-i {INFILE} -flags +cgop+0x400 {OUTFILE}", "-flags"},
        {"-i {INFILE} -c:v libx264 -x264-params keyint=25:pass=1 {OUTFILE}", "pass"},
        {"-i {INFILE} -c:v libx264 -x264opts pass=2 {OUTFILE}", "pass"},
        {"-i {INFILE} -c:v libx265 -x265-params pass=1 {OUTFILE}", "pass"},
        // options in the wrong place or shape, unknown options, missing files
        {"-f concat -i {INFILE} {OUTFILE}", "-f"}, // before "-i": a demuxer that opens the files it lists
        {"-f mp4 -i {INFILE} {OUTFILE}", "-f"},    // before "-i" even with a format allowed for the output
        {"-i {INFILE} -f:v mp4 {OUTFILE}", "-f:v"},
        {"-i {INFILE} -unknown_thing 1 {OUTFILE}", "-unknown_thing"},
        {"-i {INFILE} -b:v\t1M {OUTFILE}", "-b:v"},
        {"-i {INFILE} -vcodec  libx264 {OUTFILE}", "-vcodec"}, // "libx264" would become an output
        {"-i {INFILE} {OUTFILE} -y -vcodec", "-vcodec"},
        {"-i {INFILE}", "{OUTFILE}"},
        {"{OUTFILE}.mp4", "-i {INFILE}"},
        {"", "-i {INFILE}"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        Error e;
        EXPECT_FALSE(FfmpegTemplate(text).validateImported(&e)) << c.text;
        EXPECT_EQ(e.domain, kFfmpegTemplateErrorDomain) << c.text;
        EXPECT_EQ(e.code, kFfmpegTemplateRefused) << c.text;
        EXPECT_TRUE(e.message.contains(QString::fromUtf8(c.named))) << c.text << " gave: " << e.message.toStdString();
    }
}

// Without "-f", ffmpeg chooses the muxer by the output's extension: every extension the check lets
// through must choose a container that "-f" may name, in any case.
TEST(FfmpegTemplate, OutputExtensionsChooseOnlyContainersOfTheList)
{
    const QStringList extensions = FfmpegTemplate::importedOutputExtensions();
    EXPECT_GE(extensions.size(), 24);
    for (const QString& extension : extensions) {
        SCOPED_TRACE(extension.toStdString());
        const AVOutputFormat* guessed = av_guess_format(nullptr, ("out." + extension).toUtf8().constData(), nullptr);
        ASSERT_NE(guessed, nullptr);
        EXPECT_EQ(errorOf("-i {INFILE} -f " + QString::fromLatin1(guessed->name) + " {OUTFILE}"), QString())
            << guessed->name;
        EXPECT_EQ(errorOf("-i {INFILE} {OUTFILE}." + extension.toUpper()), QString());
    }
    for (const char* other : {"m3u8", "mpd", "ism", "nut", "png", "jpg", "srt", "txt", "ffm", "sdp"})
        EXPECT_FALSE(extensions.contains(QString::fromLatin1(other))) << other;
}

TEST(FfmpegTemplate, OptionPresetsAreTheShippedOnesForTheirCodec)
{
    EXPECT_EQ(FfmpegTemplate::shippedPresetNames(),
              (QStringList{"libvpx-vp9-web.ffpreset", "libx264-android.ffpreset", "libx264-ipod.ffpreset"}));
    const QString android = QStringLiteral("-i {INFILE} -vcodec libx264 -vpre android {OUTFILE}");
    EXPECT_EQ(errorOf(android), QString());
    EXPECT_EQ(errorOf(android, {"libx264-android.ffpreset"}), QString());
    EXPECT_NE(errorOf(android, {"libx264-ipod.ffpreset"}), QString());
    // A full preset name is found by ffmpeg before the codec's one, with or without a codec.
    EXPECT_EQ(errorOf("-i {INFILE} -vpre libx264-ipod {OUTFILE}"), QString());
}

TEST(FfmpegTemplate, EveryBuiltInPresetPasses)
{
    const QDir presets(test::resourcesDir() + "/Presets");
    int checked = 0;
    for (const QString& file : presets.entryList({"*.xml"}, QDir::Files, QDir::Name)) {
        const Result<QVariant> plist = plist::readFile(presets.filePath(file));
        ASSERT_TRUE(plist.ok()) << file.toStdString() << ": " << plist.error().toString().toStdString();
        const QString text = plist.value().toMap().value("ffmpegArguments").toString();
        if (text.isEmpty())
            continue;
        EXPECT_EQ(errorOf(text), QString()) << file.toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

// ffmpeg itself runs every accepted template on a short clip, with the export's environment (only
// FFMPEG_DATADIR) and an empty working folder: the output is the only file it leaves, and the movie is
// untouched.
TEST(FfmpegTemplate, AcceptedTemplatesWriteOnlyTheirOutput)
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty());
    QTemporaryDir source;
    const QString clip = source.filePath("clip.mov");
    ASSERT_TRUE(test::makeClip(clip, 0.5, true, true, "160x120"));
    const QByteArray clipBytes = test::fileBytes(clip);

    QProcessEnvironment environment;
    environment.insert("FFMPEG_DATADIR", test::resourcesDir() + "/Presets_ffmpeg");
    for (const Accepted& c : kAccepted) {
        SCOPED_TRACE(c.text);
        const FfmpegTemplate t(QString::fromUtf8(c.text));
        QTemporaryDir work;
        const QString outName = "out." + t.fileExtension();
        QProcess process;
        process.setWorkingDirectory(work.path());
        process.setProcessEnvironment(environment);
        process.start(ffmpeg, QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} +
                                  t.expand(clip, work.filePath(outName)));
        ASSERT_TRUE(process.waitForFinished(300000));
        const QStringList left = QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (c.ffmpegSucceeds) {
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            EXPECT_EQ(left, QStringList{outName});
        } else {
            EXPECT_NE(process.exitCode(), 0);
            EXPECT_TRUE(left.isEmpty() || left == QStringList{outName}) << left.join(' ').toStdString();
        }
        EXPECT_EQ(QDir(source.path()).entryList(QDir::Files), QStringList{"clip.mov"});
        EXPECT_EQ(test::fileBytes(clip), clipBytes);
    }
}
