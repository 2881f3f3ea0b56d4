// Reading a movie's sound in order from a time on, converted to the format a sound output asks for,
// judged against ffmpeg's own decode of the same file.

#include "platform/movie/MovieSoundReader.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Every chunk from where the reader stands to the end, checking that each starts where the last ended.
QByteArray readToEnd(MovieSoundReader& r, MovieTime* firstTime = nullptr)
{
    QByteArray all;
    const int bpf = r.format().bytesPerFrame();
    double expected = -1;
    while (true) {
        auto chunk = r.nextChunk();
        if (!chunk) {
            EXPECT_EQ(chunk.error().code, MovieErrorEndOfMovie) << chunk.error().toString().toStdString();
            break;
        }
        EXPECT_EQ(chunk->data.size(), chunk->frameCount * bpf);
        EXPECT_GT(chunk->frameCount, 0);
        if (expected < 0 && firstTime)
            *firstTime = chunk->time;
        if (expected >= 0) // in the time scale's units, one unit of rounding either way
            EXPECT_NEAR(chunk->time.seconds(), expected, 2.0 / chunk->time.scale);
        else
            expected = chunk->time.seconds();
        expected += double(chunk->frameCount) / r.format().sampleRate;
        all += chunk->data;
    }
    return all;
}

// Sign changes of one channel of interleaved 16-bit samples: twice the tone's frequency a second.
int zeroCrossings(const QByteArray& pcm, int channels, int channel)
{
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype frames = pcm.size() / (2 * channels);
    int n = 0;
    for (qsizetype i = 1; i < frames; ++i)
        n += (s[(i - 1) * channels + channel] < 0) != (s[i * channels + channel] < 0);
    return n;
}

// The largest magnitude of the samples, full scale 1.
double peak(const QByteArray& pcm, bool isFloat)
{
    double p = 0;
    if (isFloat) {
        const auto* f = reinterpret_cast<const float*>(pcm.constData());
        for (qsizetype i = 0; i < pcm.size() / 4; ++i)
            p = std::max(p, double(std::abs(f[i])));
    } else {
        const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            p = std::max(p, std::abs(double(s[i])) / 32768.0);
    }
    return p;
}

} // namespace

TEST(MovieSoundReader, DecodesAsMuchAsFfmpegInTheFormatAsked)
{
    QTemporaryDir dir;
    // 1.5 s: a 440 Hz tone at 44.1 kHz, AAC, beside a picture track.
    const QString movie = dir.filePath("tone.mov");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5", "-f", "lavfi",
                           "-i", "color=c=black:size=64x48:rate=25:duration=1.5", "-c:a", "aac", "-c:v", "mpeg4", movie}));
    auto m = Movie::movieWithFile(movie);
    ASSERT_TRUE(m);

    struct Case {
        int rate, channels;
        MovieSoundReader::SampleFormat sampleFormat;
    };
    const Case cases[] = {
        {48000, 2, MovieSoundReader::SampleFormat::Int16},
        {22050, 1, MovieSoundReader::SampleFormat::Int16},
        {44100, 2, MovieSoundReader::SampleFormat::Float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const bool isFloat = c.sampleFormat == MovieSoundReader::SampleFormat::Float;
        const ToolResult ours = runTool("ffmpeg", {"-v", "error", "-i", movie, "-vn", "-ar", QString::number(c.rate),
                                                   "-ac", QString::number(c.channels), "-f", isFloat ? "f32le" : "s16le", "-"});
        ASSERT_TRUE(ours.ok()) << ours.err.constData();
        auto opened = MovieSoundReader::open(*m, {c.rate, c.channels, c.sampleFormat});
        ASSERT_TRUE(opened) << opened.error().toString().toStdString();
        MovieTime first;
        const QByteArray pcm = readToEnd(**opened, &first);
        EXPECT_NEAR(first.seconds(), 0.0, 1e-9);
        const int bpf = (*opened)->format().bytesPerFrame();
        // Within one coded frame of sound (1024 samples at 44.1 kHz) of ffmpeg's count.
        EXPECT_NEAR(double(pcm.size() / bpf), double(ours.out.size() / bpf), 1024.0 * c.rate / 44100);
        // The same loudness as ffmpeg's (a mono tone spread over two channels is quieter in each), and
        // the tone's own pitch in every channel.
        EXPECT_NEAR(peak(pcm, isFloat), peak(ours.out, isFloat), 0.01);
        if (!isFloat) {
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_NEAR(zeroCrossings(pcm, c.channels, ch) / 1.5, 880, 10) << "channel " << ch;
        }
    }
}

TEST(MovieSoundReader, SeekLandsOnTheSampleAsked)
{
    QTemporaryDir dir;
    // Uncompressed and already in the format asked for, so every sample can be compared: two tones that
    // tell the channels apart.
    const QString movie = dir.filePath("pcm.mov");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=2",
                           "-c:a", "pcm_s16le", movie}));
    auto m = Movie::movieWithFile(movie);
    ASSERT_TRUE(m);
    auto opened = MovieSoundReader::open(*m, {48000, 2, MovieSoundReader::SampleFormat::Int16});
    ASSERT_TRUE(opened) << opened.error().toString().toStdString();
    MovieSoundReader& r = **opened;
    const QByteArray whole = readToEnd(r);
    ASSERT_EQ(whole.size(), 2 * 48000 * 4);

    for (double to : {0.0, 0.5, 1.2345, 1.999}) {
        SCOPED_TRACE(to);
        ASSERT_TRUE(r.seek(MovieTime::fromSeconds(to, 48000)));
        MovieTime first;
        const QByteArray rest = readToEnd(r, &first);
        EXPECT_NEAR(first.seconds(), to, 1.0 / first.scale); // the movie's time scale rounds it
        const qsizetype at = qsizetype(std::llround(to * 48000)) * 4;
        ASSERT_EQ(rest.size(), whole.size() - at);
        EXPECT_EQ(std::memcmp(rest.constData(), whole.constData() + at, size_t(rest.size())), 0);
    }
    // Past the end there is nothing more; the start is still there afterwards.
    ASSERT_TRUE(r.seek(MovieTime::fromSeconds(5, 600)));
    EXPECT_EQ(r.nextChunk().error().code, MovieErrorEndOfMovie);
    ASSERT_TRUE(r.seek(MovieTime::zero()));
    EXPECT_EQ(readToEnd(r), whole);
}

TEST(MovieSoundReader, RefusesMoviesWithoutSoundAndFormatsWithoutSamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(makeClip(dir.filePath("picture.mov"), 0.5, true, false));
    ASSERT_TRUE(makeClip(dir.filePath("sound.m4a"), 0.5, false, true));
    auto picture = Movie::movieWithFile(dir.filePath("picture.mov"));
    auto sound = Movie::movieWithFile(dir.filePath("sound.m4a"));
    ASSERT_TRUE(picture && sound);
    EXPECT_EQ(MovieSoundReader::open(*picture, {}).error().code, MovieErrorNoSuchTrack);
    EXPECT_EQ(MovieSoundReader::open(*sound, {0, 2}).error().code, MovieErrorUnsupported);
    EXPECT_EQ(MovieSoundReader::open(*sound, {44100, 0}).error().code, MovieErrorUnsupported);
    // A switched-off sound track is not played.
    ASSERT_TRUE(sound->setTrackEnabled(sound->tracks().front().trackID, false));
    EXPECT_EQ(MovieSoundReader::open(*sound, {}).error().code, MovieErrorNoSuchTrack);
}

TEST(MovieSoundReader, SeekIntoAHoleStartsWithSilenceAtTheTimeAsked)
{
    QTemporaryDir dir;
    // A tone with its sound from about 0.5 s to 1.2 s left out; Matroska keeps the later sound's times,
    // so the file has a hole there.
    const QString file = dir.filePath("hole.mka");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=2", "-af",
                           "aselect='not(between(t,0.5,1.2))'", "-c:a", "pcm_s16le", file}));
    const ToolResult probe = runTool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "packet=pts_time",
                                                 "-of", "csv=p=0", file});
    ASSERT_TRUE(probe.ok()) << probe.err.constData();
    double soundAgain = 0; // where the sound comes back
    double last = 0;
    for (const QByteArray& line : probe.out.split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok && t - last > 0.3)
            soundAgain = t;
        if (ok)
            last = t;
    }
    ASSERT_GT(soundAgain, 1.0);

    auto opened = MovieSoundReader::open(MovieSoundReader::Source{file, 0, 48000}, {48000, 1});
    ASSERT_TRUE(opened) << opened.error().toString().toStdString();
    MovieSoundReader& r = **opened;
    ASSERT_TRUE(r.seek(MovieTime::fromSeconds(0.8, 48000)));
    MovieTime first;
    const QByteArray rest = readToEnd(r, &first);
    EXPECT_EQ(first.value, 38400);
    // Silence up to where the sound comes back, the tone from there on.
    const qsizetype gap = qsizetype(std::llround((soundAgain - 0.8) * 48000));
    ASSERT_GT(rest.size() / 2, gap + 480);
    EXPECT_EQ(peak(rest.left(gap * 2), false), 0.0);
    EXPECT_NEAR(peak(rest.mid(gap * 2, 480 * 2), false), 0.5, 0.02);
}

TEST(MovieSoundReader, SoundWhoseChannelsHaveNoNamedLayoutIsConvertedWithoutLoss)
{
    // A plain PCM WAV of three channels names no speaker layout: its frames come with an unspecified
    // channel order, which the converter must take as it is, frame after frame.
    QTemporaryDir dir;
    const QString path = dir.filePath("three.wav");
    const int rate = 44100, channels = 3, frames = rate * 3 / 2;
    QByteArray samples;
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(12000 * std::sin(2 * M_PI * 440 * i / double(rate))));
        for (int c = 0; c < channels; ++c)
            samples.append(reinterpret_cast<const char*>(&v), 2);
    }
    QByteArray wav;
    auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    u32(quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // plain PCM
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    wav.append("data");
    u32(quint32(samples.size()));
    wav.append(samples);
    ASSERT_TRUE(writeFileBytes(path, wav));

    auto m = Movie::movieWithFile(path);
    ASSERT_TRUE(m);
    auto opened = MovieSoundReader::open(*m, {48000, 2, MovieSoundReader::SampleFormat::Int16});
    ASSERT_TRUE(opened) << opened.error().toString().toStdString();
    const QByteArray pcm = readToEnd(**opened);
    const int bpf = (*opened)->format().bytesPerFrame();
    EXPECT_NEAR(double(pcm.size() / bpf), 1.5 * 48000, 48000 * 0.01) << "every sample, resampled once";
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(zeroCrossings(pcm, 2, ch) / 1.5, 880, 10) << "channel " << ch;
}

TEST(MovieSoundReader, SoundThatStartsAfterThePictureKeepsItsPlace)
{
    // Matroska keeps each stream's own start: here the sound begins half a second after the picture.
    QTemporaryDir dir;
    const QString file = dir.filePath("late.mkv");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=25:duration=2", "-itsoffset", "0.5",
                           "-f", "lavfi", "-i", "aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=1.5", "-c:v", "mpeg4", "-c:a",
                           "pcm_s16le", file}));
    const QJsonObject info = probe(file);
    double starts[2] = {};
    for (const QJsonValue& v : info["streams"].toArray())
        starts[v.toObject()["codec_type"].toString() == "audio"] = v.toObject()["start_time"].toString().toDouble();
    ASSERT_NEAR(starts[1] - starts[0], 0.5, 0.001);

    auto m = Movie::movieWithFile(file);
    ASSERT_TRUE(m);
    auto opened = MovieSoundReader::open(*m, {48000, 1, MovieSoundReader::SampleFormat::Int16});
    ASSERT_TRUE(opened) << opened.error().toString().toStdString();
    MovieSoundReader& r = **opened;
    ASSERT_TRUE(r.seek(MovieTime::zero()));
    MovieTime first;
    const QByteArray pcm = readToEnd(r, &first);
    EXPECT_NEAR(first.seconds(), 0.0, 1e-9);
    // Half a second of silence, then the tone for the rest.
    const qsizetype lead = 24000;
    ASSERT_NEAR(double(pcm.size() / 2), 2.0 * 48000, 48);
    EXPECT_EQ(peak(pcm.left((lead - 48) * 2), false), 0.0);
    EXPECT_NEAR(peak(pcm.mid((lead + 48) * 2, 480 * 2), false), 0.5, 0.02);
}
