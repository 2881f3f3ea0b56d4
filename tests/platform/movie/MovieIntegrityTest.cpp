// Reading a written movie to its end: a whole file measures its length, and a file cut short (the way a
// full disk or a file-size limit leaves it) either measures short or is refused as damaged. Each
// container is cut where the damage shows differently: in the middle of its media, and where an MP4's
// header promises media the file no longer holds.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieIntegrity.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;

namespace {

class MovieIntegrityTest : public testing::Test {
protected:
    QTemporaryDir root;

    // Four seconds of noisy picture and a tone, so that every part of the file holds media.
    QString make(const QString& name, const QStringList& output)
    {
        const QString path = root.filePath(name);
        QStringList args{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=4"};
        args += output;
        args << path;
        EXPECT_TRUE(test::makeMedia(args));
        return path;
    }
    QString cutCopy(const QString& path, double share)
    {
        const QString cut = path + QStringLiteral(".cut.") + QFileInfo(path).suffix();
        QFile::remove(cut);
        EXPECT_TRUE(QFile::copy(path, cut));
        QFile f(cut);
        EXPECT_TRUE(f.resize(qint64(double(f.size()) * share)));
        return cut;
    }
};

} // namespace

TEST_F(MovieIntegrityTest, AWholeFileMeasuresItsLengthAndACutOneMeasuresShortOrIsRefused)
{
    const struct {
        const char* name;
        QStringList output;
        bool picture;
    } cases[] = {
        {"matroska.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, true},
        {"sound.mp3", {"-vn", "-c:a", "libmp3lame"}, false},
        {"header-first.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart"}, true},
        {"header-last.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, true},
        {"transport.ts", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = make(QString::fromLatin1(c.name), c.output);
        const Result<WrittenMovieLength> read = readWrittenMovieToEnd(whole);
        ASSERT_TRUE(read.ok()) << qPrintable(read.error().message);
        EXPECT_NEAR(read->seconds, 4.0, 0.1);
        EXPECT_NEAR(read->soundSeconds.value_or(-1), 4.0, 0.1);
        EXPECT_EQ(read->pictureSeconds.has_value(), c.picture);
        if (c.picture)
            EXPECT_NEAR(*read->pictureSeconds, 4.0, 0.1);

        for (double share : {0.66, 0.33}) {
            SCOPED_TRACE(share);
            const Result<WrittenMovieLength> cut = readWrittenMovieToEnd(cutCopy(whole, share));
            if (cut.ok())
                EXPECT_LT(cut->seconds, 3.5) << "a file cut short must not measure whole";
            else
                EXPECT_TRUE(cut.error().code == MovieErrorDamaged || cut.error().code == MovieErrorCannotOpen)
                    << qPrintable(cut.error().message);
        }
    }
}

TEST_F(MovieIntegrityTest, AnMp4WhoseHeaderPromisesMissingMediaIsDamaged)
{
    // The header at the front lists every sample; cutting the media leaves it pointing past the end.
    const QString whole = make(QStringLiteral("promise.mp4"), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                                                               "-movflags", "+faststart"});
    const Result<WrittenMovieLength> cut = readWrittenMovieToEnd(cutCopy(whole, 0.8));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().domain, kMovieErrorDomain);
    EXPECT_EQ(cut.error().code, MovieErrorDamaged);
    EXPECT_TRUE(cut.error().message.contains(QStringLiteral("promise.mp4.cut.mp4"))) << qPrintable(cut.error().message);
}

TEST_F(MovieIntegrityTest, FilesThatHoldNoMovieAreRefused)
{
    const QString garbage = root.filePath(QStringLiteral("garbage.mkv"));
    ASSERT_TRUE(test::writeFileBytes(garbage, QByteArray(4096, 'x')));
    const Result<WrittenMovieLength> g = readWrittenMovieToEnd(garbage);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().code, MovieErrorCannotOpen);

    EXPECT_FALSE(readWrittenMovieToEnd(root.filePath(QStringLiteral("missing.mkv"))).ok());

    // A file with its header but not one packet: what a writer leaves when the disk fills at once.
    const QString whole = make(QStringLiteral("empty.mkv"), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    const Result<WrittenMovieLength> headerOnly = readWrittenMovieToEnd(cutCopy(whole, 0.02));
    EXPECT_FALSE(headerOnly.ok() && headerOnly->seconds > 0.5);
}
