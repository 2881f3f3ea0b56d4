// The preview player driven by a clock stepped by hand: where it stands after playing and after seeks and
// steps, which picture it shows then, how it keeps the movie's own time and rate in step and follows them,
// and the subtitles it draws over the picture (timed text and overlay bands) at their times, before and
// after a nudge or a replacement; with a sound device of the test's, how the time follows the sound and
// goes back to the clock when the sound runs out or cannot be read.

#include "platform/movie/ImageTrackMovie.h"
#include "toolkit/movie/MovieExtras.h"
#include "toolkit/movie/MovieSubtitleTrack.h"
#include "ui/preview/MoviePlayer.h"
#include "ui/preview/PreviewSubtitles.h"

#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class ManualClock : public PlayerClock {
public:
    explicit ManualClock(qint64* now) : m_now(now) {}
    qint64 nowMicroseconds() const override { return *m_now; }

private:
    qint64* m_now;
};

// A player on a clock the test moves, without sound.
struct Rig {
    qint64 now = 1000000;
    MoviePlayer player{std::make_unique<ManualClock>(&now), MoviePlayer::Sound::Off};
    void advance(double seconds) { now += qint64(std::llround(seconds * 1e6)); }
};

// A sound device that plays only when the test says so: mono 16-bit at 10 kHz, a fifth of a second of room.
struct FakeDevice {
    QByteArray held;
    qint64 played = 0; // microseconds since the last start
    int starts = 0;
    static constexpr int kRate = 10000;
    static constexpr qint64 kRoom = kRate / 5 * 2;
};

class FakeSoundOutput : public PlayerSoundOutput {
public:
    explicit FakeSoundOutput(FakeDevice* d) : m_d(d) {}
    MovieSoundReader::Format format() const override { return {FakeDevice::kRate, 1}; }
    void start() override
    {
        m_d->held.clear();
        m_d->played = 0;
        ++m_d->starts;
    }
    void stop() override { m_d->held.clear(); }
    void setVolume(float) override {}
    qint64 playedMicroseconds() const override { return m_d->played; }
    qint64 bytesFree() const override { return FakeDevice::kRoom - m_d->held.size(); }
    void write(const QByteArray& samples) override { m_d->held += samples; }
    bool isDrained() const override { return m_d->held.isEmpty(); }

private:
    FakeDevice* m_d;
};

// A player on a clock the test moves, with the fake device: both move together, the device only as far
// as it has sound.
struct SoundRig {
    qint64 now = 1000000;
    FakeDevice device;
    MoviePlayer player{std::make_unique<ManualClock>(&now),
                       SoundOutputFactory([this] { return std::make_unique<FakeSoundOutput>(&device); })};
    void play(double seconds)
    {
        now += qint64(std::llround(seconds * 1e6));
        const qint64 frames = std::min<qint64>(std::llround(seconds * FakeDevice::kRate), device.held.size() / 2);
        device.held.remove(0, frames * 2);
        device.played += frames * 1000000 / FakeDevice::kRate;
    }
    // Ticks until the device has sound to play, or the clock has taken over.
    bool waitForSoundOrClock()
    {
        return test::waitUntil([&] {
            player.tick();
            return !device.held.isEmpty() || !player.soundKeepsTime();
        });
    }
};

class MoviePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        // 2 s at 10 pictures a second; picture N has red N x 10, so every picture tells its number.
        test::makeMedia({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=10:duration=2,geq=r='N*10':g=128:b=0",
                         "-c:v", "mpeg4", "-q:v", "1", "-g", "5", path("numbered.mov")});
        test::makeMedia({"-f", "lavfi", "-i", "color=c=0x808080:size=320x240:rate=25:duration=3", "-c:v", "mpeg4",
                         "-q:v", "2", path("grey.mov")});
        // 2 s of picture, half a second of sound.
        test::makeMedia({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=10000:duration=0.5", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                         path("shortsound.mov")});
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const QString& name) { return dir->filePath(name); }
    static QTemporaryDir* dir;
};
QTemporaryDir* MoviePlayerTest::dir = nullptr;

std::shared_ptr<Movie> open(const QString& path)
{
    Error error;
    auto movie = Movie::movieWithFile(path, &error);
    EXPECT_TRUE(movie) << error.toString().toStdString();
    return movie;
}

// The number of the picture shown, read from its red; -1 while there is none.
int pictureNumber(const MoviePlayer& player)
{
    const QImage picture = player.currentPicture();
    if (picture.isNull())
        return -1;
    return int(std::lround(qRed(picture.pixel(picture.width() / 2, picture.height() / 2)) / 10.0));
}

bool waitForPicture(const MoviePlayer& player)
{
    return test::waitUntil([&] { return player.pictureIsCurrent(); });
}

// Pixels of the bottom `rows` rows of the composed picture that are not the movie's grey.
int markedPixels(const MoviePlayer& player, int rows)
{
    const QImage picture = player.composedPicture();
    int n = 0;
    for (int y = picture.height() - rows; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            n += std::abs(c.red() - 128) > 24 || std::abs(c.green() - 128) > 24 || std::abs(c.blue() - 128) > 24;
        }
    return n;
}

// Pixels of the bottom rows that are red.
int redPixels(const MoviePlayer& player, int rows)
{
    const QImage picture = player.composedPicture();
    int n = 0;
    for (int y = picture.height() - rows; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return n;
}

} // namespace

TEST_F(MoviePlayerTest, PlayingMovesOnByTheClockAndEndsAtTheEnd)
{
    Rig rig;
    MoviePlayer& player = rig.player;
    auto movie = open(path("numbered.mov"));
    ASSERT_TRUE(movie);
    player.setMovie(movie);
    EXPECT_NEAR(player.frameDurationSeconds(), 0.1, 1e-9);
    ASSERT_TRUE(waitForPicture(player));
    EXPECT_EQ(pictureNumber(player), 0);

    QSignalSpy rates(&player, &MoviePlayback::rateChanged);
    QSignalSpy ends(&player, &MoviePlayback::didEnd);
    player.play();
    EXPECT_EQ(player.rate(), 1.0);
    EXPECT_EQ(movie->rate(), 1.0);
    int played = 0;
    for (int frames : {1, 3, 5, 2}) {
        played += frames;
        SCOPED_TRACE(played);
        rig.advance(frames * 0.1);
        EXPECT_NEAR(player.currentTime().seconds(), played * 0.1, 1e-9);
        player.tick();
        EXPECT_NEAR(movie->currentTime().seconds(), played * 0.1, 1e-9);
        ASSERT_TRUE(waitForPicture(player));
        EXPECT_EQ(pictureNumber(player), played);
    }

    player.pause();
    EXPECT_EQ(movie->rate(), 0.0);
    rig.advance(0.5); // paused: the clock goes on, the movie does not
    player.tick();
    EXPECT_NEAR(player.currentTime().seconds(), played * 0.1, 1e-9);

    // Playing on past the end stops at the end, once.
    player.play();
    rig.advance(5);
    player.tick();
    player.tick();
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(player.rate(), 0.0);
    EXPECT_EQ(movie->rate(), 0.0);
    EXPECT_TRUE(player.currentTime().sameInstant(movie->duration()));
    EXPECT_TRUE(movie->currentTime().sameInstant(movie->duration()));
    ASSERT_TRUE(waitForPicture(player));
    EXPECT_EQ(pictureNumber(player), 19);
    const QList<double> seen = [&] {
        QList<double> r;
        for (const auto& args : rates)
            r << args.at(0).toDouble();
        return r;
    }();
    EXPECT_EQ(seen, (QList<double>{1, 0, 1, 0}));

    // Play at the end starts again from the beginning.
    player.play();
    EXPECT_NEAR(player.currentTime().seconds(), 0.0, 1e-9);
    player.pause();
}

TEST_F(MoviePlayerTest, SeeksAndStepsWhilePausedShowTheExactPicture)
{
    Rig rig;
    MoviePlayer& player = rig.player;
    auto movie = open(path("numbered.mov"));
    ASSERT_TRUE(movie);
    player.setMovie(movie);

    struct Step {
        const char* what;
        std::function<void()> act;
        double time;
        int picture;
    };
    auto seekTo = [&](double s) { return [&player, s] { player.setCurrentTime(MovieTime::fromSeconds(s, 600)); }; };
    const Step steps[] = {
        {"seek", seekTo(0.55), 0.55, 5},
        {"forward", [&] { player.stepForward(); }, 0.6, 6},
        {"forward again", [&] { player.stepForward(); }, 0.7, 7},
        {"back", [&] { player.stepBackward(); }, 0.6, 6},
        {"seek between pictures", seekTo(1.23), 1.23, 12},
        {"back to the picture's start", [&] { player.stepBackward(); }, 1.2, 12},
        {"seek back over a key picture", seekTo(0.31), 0.31, 3},
        {"end", [&] { player.gotoEnd(); }, 2.0, 19},
        {"forward at the end", [&] { player.stepForward(); }, 2.0, 19},
        {"back from the end", [&] { player.stepBackward(); }, 1.9, 19},
        {"beginning", [&] { player.gotoBeginning(); }, 0.0, 0},
        {"back at the beginning", [&] { player.stepBackward(); }, 0.0, 0},
        {"seek before the start", seekTo(-3), 0.0, 0},
        {"seek past the end", seekTo(9), 2.0, 19},
    };
    QSignalSpy moved(&player, &MoviePlayback::currentTimeChanged);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        moved.clear();
        s.act();
        EXPECT_GE(moved.count(), 1);
        EXPECT_NEAR(player.currentTime().seconds(), s.time, 1e-3);
        EXPECT_TRUE(movie->currentTime().sameInstant(player.currentTime()));
        EXPECT_EQ(player.rate(), 0.0);
        ASSERT_TRUE(waitForPicture(player));
        EXPECT_EQ(pictureNumber(player), s.picture);
    }

    // Stepping while playing pauses first.
    player.play();
    rig.advance(0.25);
    player.stepForward();
    EXPECT_EQ(player.rate(), 0.0);
    EXPECT_NEAR(player.currentTime().seconds(), 0.3, 1e-3);
}

TEST_F(MoviePlayerTest, FollowsTheMoviesTimeAndRateSetByOthers)
{
    Rig rig;
    MoviePlayer& player = rig.player;
    auto movie = open(path("numbered.mov"));
    ASSERT_TRUE(movie);
    movie->setCurrentTime(MovieTime::fromSeconds(0.8, 600));
    player.setMovie(movie);
    EXPECT_NEAR(player.currentTime().seconds(), 0.8, 1e-9); // starts where the movie stands
    ASSERT_TRUE(waitForPicture(player));
    EXPECT_EQ(pictureNumber(player), 8);

    movie->setCurrentTime(MovieTime::fromSeconds(1.5, 600));
    player.tick();
    EXPECT_NEAR(player.currentTime().seconds(), 1.5, 1e-9);
    ASSERT_TRUE(waitForPicture(player));
    EXPECT_EQ(pictureNumber(player), 15);

    movie->setRate(1);
    player.tick();
    EXPECT_EQ(player.rate(), 1.0);
    rig.advance(0.2);
    player.tick();
    EXPECT_NEAR(movie->currentTime().seconds(), 1.7, 1e-9);
    movie->setRate(0);
    player.tick();
    EXPECT_EQ(player.rate(), 0.0);
    EXPECT_NEAR(player.currentTime().seconds(), 1.7, 1e-9);
}

TEST_F(MoviePlayerTest, WithoutAMovieOrBeforeItLoadsNothingMoves)
{
    Rig rig;
    MoviePlayer& player = rig.player;
    auto nothing = [&](const char* what) {
        SCOPED_TRACE(what);
        player.play();
        player.stepForward();
        player.gotoEnd();
        player.setCurrentTime(MovieTime{5, 0});
        EXPECT_EQ(player.rate(), 0.0);
        EXPECT_EQ(player.currentTime().value, 0);
        EXPECT_EQ(player.duration().value, 0);
        EXPECT_FALSE(player.maxLoadedTime());
        EXPECT_FALSE(player.isIdling());
    };
    nothing("no movie");
    EXPECT_TRUE(player.currentPicture().isNull());
    EXPECT_TRUE(player.subtitleLayer().empty());

    // A movie still loading: nothing plays yet; autoplay starts it once it has loaded.
    Error error;
    auto loading = Movie::movieWithFileAsync(path("numbered.mov"), &error);
    ASSERT_TRUE(loading) << error.toString().toStdString();
    player.setMovie(loading);
    player.setAutoplay(true);
    if (loading->loadState() == MovieLoadState::Loading)
        nothing("loading");
    ASSERT_TRUE(test::waitUntil([&] { return player.rate() == 1.0; }));
    EXPECT_TRUE(player.isIdling());
    EXPECT_TRUE(player.maxLoadedTime() && player.maxLoadedTime()->sameInstant(loading->duration()));

    // Sound alone: a black picture, pictures of 1/25 s.
    QTemporaryDir dir;
    ASSERT_TRUE(test::makeClip(dir.filePath("sound.m4a"), 1, false, true));
    player.setMovie(open(dir.filePath("sound.m4a")));
    player.setPictureSize(QSize(32, 18));
    EXPECT_NEAR(player.frameDurationSeconds(), 0.04, 1e-9);
    player.stepForward();
    EXPECT_NEAR(player.currentTime().seconds(), 0.04, 1e-3);
    const QImage black = player.currentPicture();
    EXPECT_EQ(black.size(), QSize(32, 18));
    EXPECT_EQ(black.pixel(5, 5), qRgb(0, 0, 0));
    player.setMovie(nullptr);
    EXPECT_TRUE(player.currentPicture().isNull());
}

TEST_F(MoviePlayerTest, TimedTextIsDrawnDuringItsCueOnly)
{
    Rig rig;
    MoviePlayer& player = rig.player;
    auto movie = open(path("grey.mov"));
    ASSERT_TRUE(movie);
    const auto cue = SubtitleItem::initWithLine(QStringLiteral("Hello there"), 1000, 2000);
    ASSERT_TRUE(cue);
    player.setMovie(movie);
    player.setPictureSize(QSize(320, 240));
    // Laid in after the player has the movie, as the media item does: the player notices.
    Error error;
    ASSERT_GT(addTrackFromArrayOfSubtitleDictionaries(*movie, QList<SubtitleItem>{*cue}, 36, 0, 0, &error), 0)
        << error.toString().toStdString();
    player.tick();

    struct At {
        double seconds;
        bool shown;
    };
    for (const At& at : {At{0.5, false}, At{0.99, false}, At{1.0, true}, At{1.5, true}, At{1.99, true},
                         At{2.0, false}, At{2.5, false}}) {
        SCOPED_TRACE(at.seconds);
        player.setCurrentTime(MovieTime::fromSeconds(at.seconds, 1000));
        ASSERT_TRUE(waitForPicture(player));
        EXPECT_EQ(player.subtitleLayer().size(), at.shown ? 1u : 0u);
        const int marked = markedPixels(player, 60);
        if (at.shown)
            EXPECT_GT(marked, 200);
        else
            EXPECT_EQ(marked, 0);
        EXPECT_EQ(markedPixels(player, 240) - marked, 0) << "drawn above the bottom band";
    }

    // Taken out again: nothing more is drawn.
    removeSubtitleTracks(*movie);
    player.tick();
    player.setCurrentTime(MovieTime::fromSeconds(1.5, 1000));
    EXPECT_TRUE(player.subtitleLayer().empty());
}

TEST_F(MoviePlayerTest, ATrackReplacedByOneOfTheSameTimingShowsItsOwnText)
{
    Rig rig;
    MoviePlayer& player = rig.player;
    auto movie = open(path("grey.mov"));
    ASSERT_TRUE(movie);
    player.setMovie(movie);
    player.setPictureSize(QSize(320, 240));
    auto layIn = [&](const char* text) {
        const auto cue = SubtitleItem::initWithLine(QString::fromUtf8(text), 1000, 2000);
        return addTrackFromArrayOfSubtitleDictionaries(*movie, QList<SubtitleItem>{*cue}, 36, 0, 0);
    };
    const int first = layIn("Hello");
    ASSERT_GT(first, 0);
    player.setCurrentTime(MovieTime::fromSeconds(1.5, 1000));
    player.tick();
    ASSERT_TRUE(waitForPicture(player));
    ASSERT_EQ(player.subtitleLayer().size(), 1u);
    const QImage hello = player.subtitleLayer().front().image;

    // Out and in again in one go, as the media item does: the same track ID, the same times.
    removeSubtitleTracks(*movie);
    ASSERT_EQ(layIn("Bonjour"), first);
    player.tick();
    ASSERT_EQ(player.subtitleLayer().size(), 1u);
    EXPECT_NE(player.subtitleLayer().front().image, hello);
    EXPECT_TRUE(player.pictureIsCurrent()) << "new text needs no new pictures";
}

TEST_F(MoviePlayerTest, OverlayBandIsDrawnInItsTimeAndFollowsTheNudge)
{
    // A red band 40 high at the bottom, from 1 s to 2 s.
    const QString overlayPath = path("band.mov");
    ImageTrackMovie overlay(1000);
    QImage band(320, 40, QImage::Format_ARGB32);
    band.fill(Qt::red);
    overlay.addImage(QImage(), 1000);
    overlay.addImage(band, 1000);
    overlay.addImage(QImage(), 1000);
    overlay.name = kSubtitleTrackName;
    overlay.layer = -1;
    overlay.matrixTy = 200 << 16;
    Error error;
    ASSERT_TRUE(overlay.writeToFile(overlayPath, &error)) << error.toString().toStdString();

    Rig rig;
    MoviePlayer& player = rig.player;
    auto movie = open(path("grey.mov"));
    ASSERT_TRUE(movie);
    player.setMovie(movie);
    player.setPictureSize(QSize(160, 120)); // the band is scaled with the picture: 20 rows
    const int id = movie->addOverlayTrack(overlayPath, &error);
    ASSERT_GT(id, 0) << error.toString().toStdString();
    movie->setTrackName(id, kSubtitleTrackName);
    player.tick();

    auto bandAt = [&](double seconds) {
        player.setCurrentTime(MovieTime::fromSeconds(seconds, 1000));
        EXPECT_TRUE(waitForPicture(player));
        const int red = redPixels(player, 20);
        EXPECT_EQ(redPixels(player, 120), red) << "red above the band at " << seconds;
        if (red == 160 * 20)
            return true;
        EXPECT_EQ(red, 0) << "a part of the band at " << seconds;
        return false;
    };
    EXPECT_FALSE(bandAt(0.5));
    EXPECT_TRUE(bandAt(1.5));
    EXPECT_FALSE(bandAt(2.05));

    ASSERT_TRUE(nudgePreviewSubtitleTrack(*movie, 1));
    player.tick();
    EXPECT_FALSE(bandAt(1.05));
    EXPECT_TRUE(bandAt(2.05));

    ASSERT_TRUE(nudgePreviewSubtitleTrack(*movie, -1));
    ASSERT_TRUE(nudgePreviewSubtitleTrack(*movie, -1));
    player.tick();
    EXPECT_TRUE(bandAt(0.95));
    EXPECT_FALSE(bandAt(1.95));
}

TEST_F(MoviePlayerTest, TheSoundKeepsTheTimeUntilItRunsOutAndSeeksStartItAfresh)
{
    SoundRig rig;
    MoviePlayer& player = rig.player;
    FakeDevice& device = rig.device;
    auto movie = open(path("shortsound.mov"));
    ASSERT_TRUE(movie);
    player.setMovie(movie);
    ASSERT_TRUE(player.playsSound());
    player.play();
    EXPECT_EQ(device.starts, 1);
    ASSERT_TRUE(rig.waitForSoundOrClock());
    ASSERT_TRUE(player.soundKeepsTime());

    // A seek while playing starts the device afresh (the sound held for before goes) and counts from
    // there, by the sound when there is sound there, else by the clock.
    auto seekAndPlay = [&](double to, bool bySound, double play) {
        SCOPED_TRACE(to);
        const int starts = device.starts;
        player.setCurrentTime(MovieTime::fromSeconds(to, 600));
        EXPECT_EQ(device.starts, starts + 1);
        EXPECT_TRUE(device.held.isEmpty());
        ASSERT_TRUE(rig.waitForSoundOrClock());
        EXPECT_EQ(player.soundKeepsTime(), bySound);
        rig.play(play);
        player.tick();
        EXPECT_NEAR(player.currentTime().seconds(), to + play, 1e-3);
    };
    seekAndPlay(0.3, true, 0.1);

    // The sound runs out at 0.5 s; the clock goes on from there.
    for (int i = 0; i < 50 && player.soundKeepsTime(); ++i) {
        ASSERT_TRUE(rig.waitForSoundOrClock());
        rig.play(0.05);
        player.tick();
    }
    ASSERT_FALSE(player.soundKeepsTime());
    EXPECT_NEAR(player.currentTime().seconds(), 0.5, 1e-3);
    rig.play(0.2);
    player.tick();
    EXPECT_NEAR(player.currentTime().seconds(), 0.7, 1e-3);

    seekAndPlay(1.0, false, 0.3); // past the sound's end
    seekAndPlay(0.1, true, 0.1);  // back into the sound
    player.pause();
}

TEST_F(MoviePlayerTest, SoundThatCannotBeReadLeavesTheTimeToTheClock)
{
    // The file goes after the movie was read, so the sound cannot be opened when playing starts.
    QTemporaryDir tmp;
    ASSERT_TRUE(test::makeClip(tmp.filePath("sound.m4a"), 1, false, true));
    auto movie = open(tmp.filePath("sound.m4a"));
    ASSERT_TRUE(movie);
    ASSERT_TRUE(QFile::remove(tmp.filePath("sound.m4a")));

    SoundRig rig;
    MoviePlayer& player = rig.player;
    player.setMovie(movie);
    ASSERT_TRUE(player.playsSound());
    player.play();
    ASSERT_TRUE(rig.waitForSoundOrClock());
    EXPECT_FALSE(player.soundKeepsTime());
    rig.play(0.4);
    player.tick();
    EXPECT_NEAR(player.currentTime().seconds(), 0.4, 1e-3);
}
