// Whether an export's result counts as whole: the length a template asks for, read from its arguments,
// and the check of a written file against it (too short, run away, sound alone held to the sound).
#include "export/ExportedFileCheck.h"
#include "export/FfmpegTemplateLength.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;

// Each case pairs a text with the seconds it must parse to, or with nullopt where parsing must
// fail.
TEST(FfmpegTemplateLength, DurationsReadAsFfmpegReadsThem)
{
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"10", 10.0},         {"1.5", 1.5},         {".5", 0.5},           {"250ms", 0.25},
        {"1500000us", 1.5},   {"12s", 12.0},        {"01:02", 62.0},       {"01:00:05.5", 3605.5},
        {"-3", -3.0},         {"00:61", std::nullopt}, {"1:2:3:4", std::nullopt}, {"ten", std::nullopt},
        {"", std::nullopt},   {"5m", std::nullopt},
    };
    // Plain and fractional seconds, the ms, us and s suffixes, and the mm:ss and hh:mm:ss forms
    // parse; a negative number is accepted. A seconds field of 61, four fields, a word, empty text
    // and an m suffix are refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> parsed = parseFfmpegDuration(QString::fromLatin1(c.text));
        // Presence is compared first, so a failed parse is never dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value());
        if (parsed) {
            EXPECT_DOUBLE_EQ(*parsed, *c.seconds);
        }
    }
}

// Worked case: "-i {INFILE} -ss 30 -t 20" on a 40 s source starts at 30, so only 10 s remain, and
// -t 20 cannot lengthen that. A seek past the end gives 0, and -t wins over -to when both are
// given.
TEST(FfmpegTemplateLength, TheLengthAskedForIsTheSourcesLessWhatTheTemplateCuts)
{
    const struct {
        const char* arguments;
        double source;
        std::optional<double> expected;
    } cases[] = {
        {"-i {INFILE} -c:v libx264 {OUTFILE}.mp4", 40, 40.0},
        {"-ss 5 -i {INFILE} -c:v libx264 {OUTFILE}.mp4", 40, 35.0},
        {"-i {INFILE} -t 10 {OUTFILE}.mp4", 40, 10.0},
        {"-i {INFILE} -t 100 {OUTFILE}.mp4", 40, 40.0},
        {"-ss 00:00:05 -i {INFILE} -t 00:00:10 {OUTFILE}.mp4", 40, 10.0},
        {"-i {INFILE} -ss 30 -t 20 {OUTFILE}.mp4", 40, 10.0},
        {"-i {INFILE} -ss 5 -to 15 {OUTFILE}.mp4", 40, 10.0},
        {"-i {INFILE} -to 15 -t 5 {OUTFILE}.mp4", 40, 5.0}, // "-t" goes before "-to"
        {"-ss 50 -i {INFILE} {OUTFILE}.mp4", 40, 0.0},
        {"-i {INFILE} -vf scale=320:-2,fps=30 {OUTFILE}.mp4", 40, 40.0},
        // unknown: the source's length, or what the template does to it
        {"-i {INFILE} {OUTFILE}.mp4", 0, std::nullopt},
        {"-i {INFILE} -af apad {OUTFILE}.mkv", 40, std::nullopt},
        {"-i {INFILE} -vf tpad=stop=-1 {OUTFILE}.mkv", 40, std::nullopt},
        {"-i {INFILE} -filter:v setpts=2*PTS {OUTFILE}.mp4", 40, std::nullopt},
        {"-i {INFILE} -filter_complex [0:a]atempo=2[a] -map [a] {OUTFILE}.m4a", 40, std::nullopt},
        {"-i {INFILE} -vframes 100 {OUTFILE}.mp4", 40, std::nullopt},
        {"-i {INFILE} -frames:v 100 {OUTFILE}.mp4", 40, std::nullopt},
        {"-stream_loop -1 -i {INFILE} {OUTFILE}.mp4", 40, std::nullopt},
        {"-i {INFILE} -fs 1000000 {OUTFILE}.mp4", 40, std::nullopt},
        {"-i {INFILE} -t soon {OUTFILE}.mp4", 40, std::nullopt},
    };
    // Anything that can pad, loop, retime, count frames or cap by size, an unreadable -t, or a
    // source length of 0 makes the length unknown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::optional<double> e = ffmpegExpectedOutputSeconds(FfmpegTemplate(QString::fromLatin1(c.arguments)), c.source);
        ASSERT_EQ(e.has_value(), c.expected.has_value());
        if (e) {
            EXPECT_DOUBLE_EQ(*e, *c.expected);
        }
    }
}

TEST(FfmpegTemplateLength, FiltersThatChangeThePictureRateAreKnown)
{
    // Scaling with "-r 25" and a pixel format change do not count as changing the packet rate; the
    // fps, framerate, minterpolate and aresample filters do.
    EXPECT_FALSE(ffmpegTemplateChangesPacketRate(FfmpegTemplate("-i {INFILE} -vf scale=640:-2 -r 25 {OUTFILE}.mp4")));
    EXPECT_FALSE(ffmpegTemplateChangesPacketRate(FfmpegTemplate("-i {INFILE} -vf format=yuv420p {OUTFILE}.mp4")));
    for (const char* t : {"-i {INFILE} -vf fps=50 {OUTFILE}.mp4", "-i {INFILE} -vf scale=640:-2,framerate=60 {OUTFILE}.mp4",
                          "-i {INFILE} -filter_complex [0:v]minterpolate[v] -map [v] {OUTFILE}.mp4",
                          "-i {INFILE} -af aresample=96000 {OUTFILE}.mp4"}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(ffmpegTemplateChangesPacketRate(FfmpegTemplate(QString::fromLatin1(t))));
    }
}

namespace {

// Each test gets its own temporary folder, and its clips are made there by test::makeMedia from
// lavfi test sources.
class ExportedFileCheckTest : public testing::Test {
protected:
    QTemporaryDir root;
    QString clip(const QString& name, double seconds, bool picture, bool sound)
    {
        QStringList args;
        if (picture)
            args << "-f" << "lavfi" << "-i" << QStringLiteral("testsrc2=size=160x120:rate=25:duration=%1").arg(seconds);
        if (sound)
            args << "-f" << "lavfi" << "-i" << QStringLiteral("sine=sample_rate=44100:duration=%1").arg(seconds);
        // Picture and sound come from separate lavfi inputs of the same length, written to one
        // output file.
        args << "-c:v" << "libx264" << "-preset" << "ultrafast" << root.filePath(name);
        // The path is returned even when making the clip failed, so the test carries on and fails
        // again on the check.
        EXPECT_TRUE(test::makeMedia(args));
        return root.filePath(name);
    }
};

} // namespace

TEST_F(ExportedFileCheckTest, AResultIsWholeOnlyAtTheLengthAskedFor)
{
    const QString four = clip(QStringLiteral("four.mkv"), 4, true, true);
    // The three values are the overall, picture and sound lengths asked for, as the sound-only and
    // picture-only cases below show.
    EXPECT_EQ(checkExportedFileIsWhole(four, {4.0, 4.0, 4.0}), std::nullopt);
    // 4.3 s asked of a 4 s file still passes, so the check allows some margin; the exact margin is
    // not pinned here.
    EXPECT_EQ(checkExportedFileIsWhole(four, {4.3, std::nullopt, std::nullopt}), std::nullopt) << "within rounding";
    // With no lengths given, the file's length is not compared at all.
    EXPECT_EQ(checkExportedFileIsWhole(four, {}), std::nullopt) << "an unknown length is not checked";

    // 12 s asked for and 4 s present: too short, and the message gives both lengths with one
    // decimal.
    const std::optional<Error> short_ = checkExportedFileIsWhole(four, {12.0, std::nullopt, std::nullopt});
    ASSERT_TRUE(short_.has_value());
    EXPECT_EQ(short_->domain, kExportResultErrorDomain);
    EXPECT_EQ(short_->code, kExportResultTooShort);
    EXPECT_EQ(short_->message, QStringLiteral("The exported file is incomplete: it is 4.0 seconds long, but 12.0 seconds "
                                              "were asked for."));

    const QString long_ = clip(QStringLiteral("long.mkv"), 12, true, false);
    // A 12 s file when 1 s was asked for is refused as too long.
    const std::optional<Error> ranAway = checkExportedFileIsWhole(long_, {1.0, std::nullopt, std::nullopt});
    ASSERT_TRUE(ranAway.has_value());
    EXPECT_EQ(ranAway->code, kExportResultTooLong);
}

TEST_F(ExportedFileCheckTest, SoundAloneIsHeldToTheSourcesSoundAndPictureAloneToItsPicture)
{
    // A film whose sound ends at 3 s of 5: the podcast episode made from it is whole at 3 s.
    const QString sound = clip(QStringLiteral("sound.m4a"), 3, false, true);
    // The sound-only 3 s file passes because it is held to the sound length of 3, not the overall
    // 5.
    EXPECT_EQ(checkExportedFileIsWhole(sound, {5.0, 5.0, 3.0}), std::nullopt);
    // Without a sound length it is held to the overall 5 s and fails.
    EXPECT_NE(checkExportedFileIsWhole(sound, {5.0, 5.0, std::nullopt}), std::nullopt);
    const QString picture = clip(QStringLiteral("picture.mkv"), 3, true, false);
    EXPECT_EQ(checkExportedFileIsWhole(picture, {5.0, 3.0, 5.0}), std::nullopt);
}

TEST_F(ExportedFileCheckTest, AFileCutShortOrUnreadableIsNeverWhole)
{
    const QString four = clip(QStringLiteral("cut.mkv"), 4, true, true);
    QFile f(four);
    // Cutting the file to a third of its size can leave a shorter readable file or an unreadable
    // one, so either code is accepted.
    ASSERT_TRUE(f.resize(f.size() / 3));
    const std::optional<Error> cut = checkExportedFileIsWhole(four, {4.0, 4.0, 4.0});
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->code == kExportResultTooShort || cut->code == kExportResultDamaged) << qPrintable(cut->message);

    // A missing file fails as damaged even with no lengths to check, so the file is opened whether
    // or not lengths are compared.
    const std::optional<Error> missing = checkExportedFileIsWhole(root.filePath(QStringLiteral("none.mkv")), {});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, kExportResultDamaged);
}
