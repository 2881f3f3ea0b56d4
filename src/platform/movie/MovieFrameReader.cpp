/*
 * Decodes one picture stream of a movie file and hands its pictures out in order, each converted
 * to 32-bit RGB at one fixed size, turned upright and timed in the movie's own scale. open checks
 * the stream, opens a decoder and keeps everything in a State that the reader owns. seek moves the
 * demuxer back, flushes the decoder and decodes forward, leaving one or two decoded pictures
 * queued. nextFrame hands those out first and decodes more only once the queue is empty.
 */
#include "platform/movie/MovieFrameReader.h"

#include "platform/movie/FFmpegUtil.h"

#include <QTransform>

#include <deque>

namespace tavlora {

// Lives as long as the reader; seek fills and resets queued and drained, and nextFrame consumes
// them.
struct MovieFrameReader::State {
    ff::InputPtr in;
    ff::CodecPtr dec;
    ff::SwsPtr sws;
    ff::PacketPtr pkt{av_packet_alloc()};
    std::deque<ff::FramePtr> queued; // decoded, not yet handed out
    bool drained = false;
    int stream = -1;
    QSize size;
    int rotation = 0; // clockwise turn that shows the stored picture upright
    bool alpha = false;
    qint32 scale = 600;
    qint64 startPts = 0;
    AVRational tb{1, 1};

    // Decodes the next picture into `out`; false at the end.
    bool decodeNext(AVFrame* out) { return ff::decodeNextFrame(in.get(), dec.get(), pkt.get(), stream, drained, out); }

    // A picture without a timestamp takes startPts, so convert gives it time 0.
    qint64 ptsOf(const AVFrame* f) const
    {
        return f->best_effort_timestamp == AV_NOPTS_VALUE ? startPts : f->best_effort_timestamp;
    }

    Result<Frame> convert(const AVFrame* f)
    {
        // The stored picture is scaled to the size it has before it is turned upright.
        const bool sideways = rotation == 90 || rotation == 270;
        // Example: a 640x360 target with rotation 90 is scaled to 360x640, and the turn below
        // gives 640x360.
        const QSize stored = sideways ? size.transposed() : size;
        // The scaler's 32-bit output is the same either way; only whether its alpha counts differs.
        QImage image(stored, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // sws_getCachedContext returns the old context when the source and target match and
        // otherwise frees it and makes a new one, so release/reset keeps one scaler across
        // pictures.
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, AVPixelFormat(f->format), stored.width(),
                                       stored.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws)
            return Error(kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("The picture cannot be converted."));
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
        if (rotation != 0)
            image = image.transformed(QTransform().rotate(rotation));
        // Times are taken from the stream start and rescaled: with tb 1/90000 and scale 600, a pts
        // 45000 past the start gives 300. Pictures before the start are clamped to 0.
        const qint64 t = av_rescale_q(ptsOf(f) - startPts, tb, AVRational{1, scale});
        return Frame{image, MovieTime{std::max<qint64>(0, t), scale}};
    }
};

MovieFrameReader::MovieFrameReader(std::unique_ptr<State> s) : d(std::move(s)) {}
MovieFrameReader::~MovieFrameReader() = default;

// Takes the first eligible video track and replaces it only with a later enabled track while the
// kept one is disabled, so a disabled track is used only when no eligible track is enabled.
Result<MovieFrameReader::Source> MovieFrameReader::pictureSource(const Movie& movie)
{
    const MovieTrack* track = nullptr;
    for (const auto& t : movie.tracks()) {
        if (t.mediaType == kMediaTypeVideo && t.streamIndex >= 0 && !t.isChapterTrack
            && (!track || (t.enabled && !track->enabled)))
            track = &t;
    }
    if (!track)
        return Error(kMovieErrorDomain, MovieErrorNoPicture, QStringLiteral("The movie has no picture."));
    return Source{movie.fileName(), track->streamIndex, track->rotation, movie.timeScale() > 0 ? movie.timeScale() : 600};
}

Result<std::unique_ptr<MovieFrameReader>> MovieFrameReader::open(const Movie& movie, QSize size)
{
    auto source = pictureSource(movie);
    if (!source)
        return source.error();
    return open(*source, size);
}

Result<std::unique_ptr<MovieFrameReader>> MovieFrameReader::open(const Source& source, QSize size, Options options)
{
    if (size.width() <= 0 || size.height() <= 0)
        return Error(kMovieErrorDomain, MovieErrorNoPicture, QStringLiteral("A picture needs a size."));
    auto opened = ff::openInput(source.path);
    if (!opened)
        return opened.error();
    auto s = std::make_unique<State>();
    s->in = std::move(opened.value());
    s->stream = source.streamIndex;
    s->size = size;
    s->rotation = source.rotation;
    s->alpha = options.keepTransparency;
    s->scale = source.timeScale > 0 ? source.timeScale : 600;
    // The Source only carries an index, so it is checked against the opened file.
    if (s->stream < 0 || s->stream >= int(s->in->nb_streams)
        || s->in->streams[s->stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return Error(kMovieErrorDomain, MovieErrorNoPicture, QStringLiteral("The picture track is gone."));
    AVStream* st = s->in->streams[s->stream];
    ff::discardAllStreamsBut(s->in.get(), s->stream);
    s->tb = st->time_base;
    s->startPts = ff::movieStartPts(s->in.get(), st);
    auto dec = ff::openDecoder(st, 1, QStringLiteral("the picture track"));
    if (!dec)
        return dec.error();
    s->dec = std::move(dec.value());
    return std::unique_ptr<MovieFrameReader>(new MovieFrameReader(std::move(s)));
}

bool MovieFrameReader::seek(MovieTime time, Error* error)
{
    State& s = *d;
    const double seconds = std::max(0.0, time.seconds());
    // Example: 2.5 s with tb 1/90000 and startPts 0 gives 225000; negative times clamp to the
    // start.
    const qint64 target = s.startPts + av_rescale_q(qint64(seconds * 1e6), AV_TIME_BASE_Q, s.tb);
    // BACKWARD lands at or before the target, and the flush drops pictures from the old position.
    av_seek_frame(s.in.get(), s.stream, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(s.dec.get());
    s.drained = false;
    s.queued.clear();
    // Decode up to the first picture after the time; the one before it is the picture at the time.
    ff::FramePtr previous;
    // Example: pictures at 0, 100 and 200 with a target of 150 queue 100 and then 200. A first
    // picture already past the target is queued alone, and at the end of the stream the last
    // picture decoded is queued.
    while (true) {
        ff::FramePtr f(av_frame_alloc());
        if (!s.decodeNext(f.get()))
            break;
        if (s.ptsOf(f.get()) > target) {
            if (previous)
                s.queued.push_back(std::move(previous));
            s.queued.push_back(std::move(f));
            return true;
        }
        previous = std::move(f);
    }
    if (!previous)
        return setError(error, {kMovieErrorDomain, MovieErrorNoPicture, QStringLiteral("No picture could be decoded.")});
    s.queued.push_back(std::move(previous));
    return true;
}

Result<MovieFrameReader::Frame> MovieFrameReader::nextFrame()
{
    State& s = *d;
    if (!s.queued.empty()) {
        ff::FramePtr f = std::move(s.queued.front());
        s.queued.pop_front();
        return s.convert(f.get());
    }
    ff::FramePtr f(av_frame_alloc());
    if (!s.decodeNext(f.get()))
        return Error(kMovieErrorDomain, MovieErrorEndOfMovie, QStringLiteral("There are no more pictures."));
    return s.convert(f.get());
}

} // namespace tavlora
