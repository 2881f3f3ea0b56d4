#include "platform/movie/MovieSoundReader.h"

#include "platform/movie/FFmpegUtil.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

Error soundError(int code, const QString& message)
{
    return Error(kMovieErrorDomain, code, message);
}

} // namespace

struct MovieSoundReader::State {
    ff::InputPtr in;
    ff::CodecPtr dec;
    ff::SwrPtr swr;
    ff::PacketPtr pkt{av_packet_alloc()};
    ff::FramePtr frame{av_frame_alloc()};
    Format format;
    int stream = -1;
    AVRational tb{1, 1};
    qint64 startPts = 0;
    qint32 scale = 600;
    // The resampler's input as it was set up; a change (rare, but streams may switch) sets it up anew.
    AVChannelLayout inLayout{};
    int inRate = 0;
    int inFormat = -1;
    // Positions count output samples from the movie's start.
    qint64 outPos = 0;
    qint64 dropUntil = 0;   // samples before this position are not handed out (before a seek's target)
    bool placeFromNextFrame = true; // the next decoded frame's time fixes outPos (after opening or a seek)
    // When the first sound after a seek starts later than the time asked for, silence is handed out
    // first, from silenceAt on, while the decoded frame waits in `frame`.
    qint64 silenceAt = 0;
    qint64 silence = 0;
    bool frameHeld = false;
    bool drained = false;   // the file has no more packets; the decoder is being flushed
    bool decoderDone = false;
    bool flushed = false;   // the resampler's last samples are out too

    ~State() { av_channel_layout_uninit(&inLayout); }

    AVSampleFormat outSampleFormat() const
    {
        return format.sampleFormat == SampleFormat::Float ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    }

    // Decodes the next frame into `frame`; false at the end of the stream.
    bool decodeNext()
    {
        if (decoderDone)
            return false;
        if (ff::decodeNextFrame(in.get(), dec.get(), pkt.get(), stream, drained, frame.get()))
            return true;
        decoderDone = true; // the end, or a broken stream ends here
        return false;
    }

    bool prepareResampler(const AVFrame* f, Error* error)
    {
        // Compared as the frames carry it: a layout with an unspecified order is only made concrete for the
        // converter, or every frame would look new and the converter's buffered samples be lost.
        if (swr && f->sample_rate == inRate && f->format == inFormat && !av_channel_layout_compare(&f->ch_layout, &inLayout))
            return true;
        AVChannelLayout outL{};
        av_channel_layout_default(&outL, format.channels);
        swr = ff::makeResampler(f->ch_layout, AVSampleFormat(f->format), f->sample_rate, outL, outSampleFormat(),
                                format.sampleRate);
        av_channel_layout_uninit(&outL);
        if (!swr)
            return setError(error, soundError(MovieErrorUnsupported, QStringLiteral("The sound cannot be converted.")));
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_copy(&inLayout, &f->ch_layout);
        inRate = f->sample_rate;
        inFormat = f->format;
        return true;
    }

    // Converts `in` samples (null: the resampler's remaining ones) into a chunk; its frameCount is 0
    // when nothing came out or everything lay before the target of a seek.
    Result<Chunk> convert(const AVFrame* f)
    {
        const int inCount = f ? f->nb_samples : 0;
        const int room = swr_get_out_samples(swr.get(), inCount);
        if (room <= 0)
            return Chunk{};
        const int bpf = format.bytesPerFrame();
        QByteArray data(qsizetype(room) * bpf, Qt::Uninitialized);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(data.data())};
        const int got = swr_convert(swr.get(), out, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                    inCount);
        if (got < 0)
            return soundError(MovieErrorUnsupported, QStringLiteral("The sound cannot be converted."));
        qint64 first = outPos;
        outPos += got;
        qint64 skip = std::clamp<qint64>(dropUntil - first, 0, got);
        data.truncate(qsizetype(got) * bpf);
        if (skip > 0) {
            data.remove(0, qsizetype(skip) * bpf);
            first += skip;
        }
        Chunk chunk;
        chunk.frameCount = got - skip;
        chunk.data = std::move(data);
        chunk.time = timeOf(first);
        return chunk;
    }

    MovieTime timeOf(qint64 position) const { return MovieTime{av_rescale(position, scale, format.sampleRate), scale}; }

    // The next piece of the silence before the first sound, at most a quarter of a second of it.
    Chunk takeSilence()
    {
        const qint64 n = std::min<qint64>(silence, std::max(1, format.sampleRate / 4));
        Chunk chunk;
        chunk.data = QByteArray(qsizetype(n) * format.bytesPerFrame(), '\0'); // zero is silence in both formats
        chunk.frameCount = n;
        chunk.time = timeOf(silenceAt);
        silenceAt += n;
        silence -= n;
        return chunk;
    }
};

MovieSoundReader::MovieSoundReader(std::unique_ptr<State> s) : d(std::move(s)) {}
MovieSoundReader::~MovieSoundReader() = default;

const MovieSoundReader::Format& MovieSoundReader::format() const
{
    return d->format;
}

Result<MovieSoundReader::Source> MovieSoundReader::soundSource(const Movie& movie)
{
    for (const MovieTrack& t : movie.tracks()) {
        if (t.mediaType == kMediaTypeSound && t.enabled && t.streamIndex >= 0)
            return Source{movie.fileName(), t.streamIndex, movie.timeScale() > 0 ? movie.timeScale() : 600};
    }
    return soundError(MovieErrorNoSuchTrack, QStringLiteral("The movie has no sound."));
}

Result<std::unique_ptr<MovieSoundReader>> MovieSoundReader::open(const Movie& movie, const Format& format)
{
    auto source = soundSource(movie);
    if (!source)
        return source.error();
    return open(*source, format);
}

Result<std::unique_ptr<MovieSoundReader>> MovieSoundReader::open(const Source& source, const Format& format)
{
    if (!format.isValid())
        return soundError(MovieErrorUnsupported, QStringLiteral("The sound cannot be converted to %1 channels at %2 Hz.")
                                                     .arg(format.channels)
                                                     .arg(format.sampleRate));
    auto opened = ff::openInput(source.path);
    if (!opened)
        return opened.error();
    auto s = std::make_unique<State>();
    s->in = std::move(opened.value());
    s->format = format;
    s->stream = source.streamIndex;
    s->scale = source.timeScale > 0 ? source.timeScale : 600;
    if (s->stream < 0 || s->stream >= int(s->in->nb_streams)
        || s->in->streams[s->stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return soundError(MovieErrorNoSuchTrack, QStringLiteral("The sound track is gone."));
    AVStream* st = s->in->streams[s->stream];
    ff::discardAllStreamsBut(s->in.get(), s->stream);
    s->tb = st->time_base;
    s->startPts = ff::movieStartPts(s->in.get(), st);
    auto dec = ff::openDecoder(st, 1, QStringLiteral("the sound track"));
    if (!dec)
        return dec.error();
    s->dec = std::move(dec.value());
    if (!s->pkt || !s->frame)
        return soundError(MovieErrorUnsupported, QStringLiteral("Out of memory."));
    return std::unique_ptr<MovieSoundReader>(new MovieSoundReader(std::move(s)));
}

bool MovieSoundReader::seek(MovieTime time, Error* error)
{
    State& s = *d;
    const double seconds = std::max(0.0, time.seconds());
    const qint64 target = s.startPts + av_rescale_q(qint64(seconds * 1e6), AV_TIME_BASE_Q, s.tb);
    if (av_seek_frame(s.in.get(), s.stream, target, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame(s.in.get(), s.stream, s.startPts, AVSEEK_FLAG_BACKWARD) < 0)
        return setError(error, soundError(MovieErrorUnsupported, QStringLiteral("The sound cannot be read from there.")));
    avcodec_flush_buffers(s.dec.get());
    s.swr.reset(); // drops what it still holds from before
    s.drained = s.decoderDone = s.flushed = false;
    s.placeFromNextFrame = true;
    s.frameHeld = false;
    s.silence = 0;
    av_frame_unref(s.frame.get());
    s.dropUntil = qint64(std::llround(seconds * s.format.sampleRate));
    return true;
}

Result<MovieSoundReader::Chunk> MovieSoundReader::nextChunk()
{
    State& s = *d;
    while (true) {
        if (s.frameHeld || s.decodeNext()) {
            AVFrame* f = s.frame.get();
            // Until the time asked for is reached every frame is placed by its own time, so that a
            // hole in the stream there shows as silence rather than as sound moved earlier.
            if (!s.frameHeld && (s.placeFromNextFrame || s.outPos < s.dropUntil)) {
                const qint64 pts = f->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE)
                    s.outPos = av_rescale_q(pts - s.startPts, s.tb, AVRational{1, s.format.sampleRate});
                else if (s.placeFromNextFrame)
                    s.outPos = s.dropUntil;
                s.placeFromNextFrame = false;
                s.silenceAt = s.dropUntil;
                s.silence = std::max<qint64>(0, s.outPos - s.dropUntil);
            }
            if (s.silence > 0) {
                s.frameHeld = true;
                return s.takeSilence();
            }
            s.frameHeld = false;
            Error error;
            if (!s.prepareResampler(f, &error)) {
                av_frame_unref(f);
                return error;
            }
            auto chunk = s.convert(f);
            av_frame_unref(f);
            if (!chunk || chunk->frameCount > 0)
                return chunk;
            continue;
        }
        if (s.swr && !s.flushed) {
            s.flushed = true;
            auto chunk = s.convert(nullptr);
            if (!chunk || chunk->frameCount > 0)
                return chunk;
        }
        return soundError(MovieErrorEndOfMovie, QStringLiteral("There is no more sound."));
    }
}

} // namespace tavlora
