// Overlay pictures are read one at a time, converted once when they become the one shown (scaled,
// turned, into the encoded pictures' YUV with alpha), and blended into every picture while they show.
// A subtitle band is transparent most of the time: such pictures are never blended, and of the others
// only the rows that show anything are.

#include "platform/movie/MovieOverlayCompositor.h"

#include "platform/movie/MovieOutput.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tavlora::movieout {

Result<std::unique_ptr<OverlayReader>> OverlayReader::open(const OverlayTrack& overlay)
{
    auto opened = ff::openInput(overlay.path);
    if (!opened)
        return opened.error();
    std::unique_ptr<OverlayReader> reader(new OverlayReader);
    reader->m_in = std::move(opened.value());
    AVFormatContext* in = reader->m_in.get();
    if (overlay.streamIndex < 0 || overlay.streamIndex >= int(in->nb_streams)
        || in->streams[overlay.streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return Error(kMovieErrorDomain, MovieErrorBadTrack,
                     QStringLiteral("The overlay \"%1\" no longer has its picture track.")
                         .arg(QFileInfo(overlay.path).fileName()));
    reader->m_stream = overlay.streamIndex;
    ff::discardAllStreamsBut(in, reader->m_stream);
    reader->m_next.reset(av_packet_alloc());
    if (!reader->m_next)
        return writeError(QStringLiteral("Out of memory."));
    return reader;
}

const AVPacket* OverlayReader::peek()
{
    while (!m_hasNext && !m_atEnd) {
        const int rc = av_read_frame(m_in.get(), m_next.get());
        if (rc < 0) {
            m_atEnd = true;
            if (rc != AVERROR_EOF)
                m_error = Error(kMovieErrorDomain, MovieErrorWriteFailed,
                                QStringLiteral("Cannot read the overlay: %1").arg(ff::errorText(rc)));
        } else if (m_next->stream_index == m_stream && packetTime(m_next.get()) != AV_NOPTS_VALUE) {
            m_hasNext = true;
        } else {
            av_packet_unref(m_next.get());
        }
    }
    return m_hasNext ? m_next.get() : nullptr;
}

bool OverlayReader::take(AVPacket* pkt)
{
    if (!peek())
        return false;
    av_packet_unref(pkt);
    av_packet_move_ref(pkt, m_next.get());
    m_hasNext = false;
    return true;
}

namespace {

// Values and alphas over a rectangle of one plane of the picture; `value` holds one plane (Y) or two
// (U then V) that share the alpha.
struct PlanePatch {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint8_t> value[2];
    std::vector<uint8_t> alpha;
    std::vector<uint8_t> rowShows; // the row has a pixel with alpha above zero

    void reset(int x, int y, int width, int height, int planes)
    {
        x0 = x;
        y0 = y;
        w = width;
        h = height;
        for (int i = 0; i < 2; ++i)
            value[i].assign(i < planes ? size_t(w) * h : 0, 0);
        alpha.assign(size_t(w) * h, 0);
        rowShows.assign(size_t(h), 0);
    }
    bool markRows()
    {
        bool any = false;
        for (int r = 0; r < h; ++r) {
            const uint8_t* a = alpha.data() + size_t(r) * w;
            rowShows[r] = std::any_of(a, a + w, [](uint8_t v) { return v != 0; });
            any = any || rowShows[r];
        }
        return any;
    }
};

// Straight alpha: the overlay's value weighted by its alpha over the picture's.
void blend(uint8_t* plane, int linesize, const PlanePatch& p, int which)
{
    for (int r = 0; r < p.h; ++r) {
        if (!p.rowShows[r])
            continue;
        uint8_t* d = plane + ptrdiff_t(p.y0 + r) * linesize + p.x0;
        const uint8_t* v = p.value[which].data() + size_t(r) * p.w;
        const uint8_t* a = p.alpha.data() + size_t(r) * p.w;
        for (int x = 0; x < p.w; ++x) {
            const int alpha = a[x];
            if (alpha)
                d[x] = uint8_t((v[x] * alpha + d[x] * (255 - alpha) + 127) / 255);
        }
    }
}

// Whether a decoded picture with 8-bit alpha shows nothing at all; false when the format cannot tell
// cheaply (the converted picture is checked then).
bool fullyTransparent(const AVFrame* f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_ALPHA) || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM))
        || d->nb_components < 2)
        return false;
    const AVComponentDescriptor& a = d->comp[d->nb_components - 1];
    if (a.depth != 8 || a.shift != 0)
        return false;
    for (int y = 0; y < f->height; ++y) {
        const uint8_t* p = f->data[a.plane] + ptrdiff_t(y) * f->linesize[a.plane] + a.offset;
        for (int x = 0; x < f->width; ++x, p += a.step)
            if (*p)
                return false;
    }
    return true;
}

} // namespace

struct OverlayCompositor::Layer {
    std::unique_ptr<OverlayReader> reader;
    ff::CodecPtr decoder;
    bool intraOnly = false;   // pictures passed over need no decoding
    ff::PacketPtr packet;     // the picture shown now, as read
    bool undecoded = false;   // `packet` has not been decoded yet
    ff::FramePtr decoded;     // the newest decoded picture
    ff::FramePtr received;
    ff::SwsPtr sws;
    ff::FramePtr band;        // the picture scaled to the band, upright, YUV 4:4:4 with alpha
    MovieTime start;          // where the overlay's time zero is on the movie's timeline
    MovieTime end;            // the overlay's length; nothing is drawn from then on
    int bandW = 0, bandH = 0; // the band on the upright encoded picture
    int top = 0;
    bool shows = false;       // the current picture has something to draw
    PlanePatch luma, chroma;
};

OverlayCompositor::~OverlayCompositor() = default;

Result<std::unique_ptr<OverlayCompositor>> OverlayCompositor::open(const Movie& movie, int width, int height,
                                                                    AVPixelFormat format, int rotation)
{
    std::vector<const OverlayTrack*> shown;
    for (const MovieTrack& t : movie.tracks())
        if (const OverlayTrack* o = movie.overlayTrack(t.trackID); o && t.enabled)
            shown.push_back(o);
    if (shown.empty())
        return std::unique_ptr<OverlayCompositor>();

    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    bool planarYuv8 = desc && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->nb_components == 3
        && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_BITSTREAM
                            | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT));
    for (int i = 0; planarYuv8 && i < 3; ++i)
        planarYuv8 = desc->comp[i].plane == i && desc->comp[i].depth == 8 && desc->comp[i].step == 1
            && desc->comp[i].shift == 0 && desc->comp[i].offset == 0;
    if (!planarYuv8)
        return Error(kMovieErrorDomain, MovieErrorUnsupported,
                     QStringLiteral("The overlay cannot be drawn into pictures of the format \"%1\": it needs planar "
                                    "8-bit YUV.")
                         .arg(QString::fromLatin1(desc ? desc->name : "unknown")));
    const QSizeF natural = movie.naturalSize();
    if (natural.isEmpty() || width <= 0 || height <= 0)
        return Error(kMovieErrorDomain, MovieErrorNoPicture, QStringLiteral("There is no picture to draw the overlay on."));

    std::unique_ptr<OverlayCompositor> c(new OverlayCompositor);
    c->m_width = width;
    c->m_height = height;
    c->m_chromaShiftW = desc->log2_chroma_w;
    c->m_chromaShiftH = desc->log2_chroma_h;
    c->m_rotation = rotation;
    // FFmpeg's scaler, which makes the movie's pictures, takes the "yuvj" formats as full range.
    c->m_fullRange = QByteArray(desc->name).startsWith("yuvj");
    const bool sideways = rotation == 90 || rotation == 270;
    const double scaleX = (sideways ? height : width) / natural.width();
    const double scaleY = (sideways ? width : height) / natural.height();

    for (const OverlayTrack* o : shown) {
        auto layer = std::make_unique<Layer>();
        layer->start = o->start;
        layer->end = o->duration;
        layer->bandW = int(std::lround(o->size.width() * scaleX));
        layer->bandH = int(std::lround(o->size.height() * scaleY));
        layer->top = int(std::lround(o->matrixTy / 65536.0 * scaleY));
        if (layer->bandW <= 0 || layer->bandH <= 0)
            continue;
        auto reader = OverlayReader::open(*o);
        if (!reader)
            return reader.error();
        layer->reader = std::move(reader.value());
        const AVStream* st = layer->reader->stream();
        // One thread: a picture comes out for every packet that goes in. Whatever the failure, the error
        // names the overlay's file.
        auto decoder = ff::openDecoder(st, 1, QStringLiteral("the overlay"));
        if (!decoder)
            return Error(kMovieErrorDomain, MovieErrorUnsupported,
                         QStringLiteral("The pictures of the overlay \"%1\" cannot be decoded.")
                             .arg(QFileInfo(o->path).fileName()));
        layer->decoder = std::move(decoder.value());
        const AVCodecDescriptor* cd = avcodec_descriptor_get(st->codecpar->codec_id);
        layer->intraOnly = cd && (cd->props & AV_CODEC_PROP_INTRA_ONLY);
        layer->packet.reset(av_packet_alloc());
        layer->decoded.reset(av_frame_alloc());
        layer->received.reset(av_frame_alloc());
        layer->band.reset(av_frame_alloc());
        if (!layer->packet || !layer->decoded || !layer->received || !layer->band)
            return writeError(QStringLiteral("Out of memory."));
        layer->band->format = AV_PIX_FMT_YUVA444P;
        layer->band->width = layer->bandW;
        layer->band->height = layer->bandH;
        if (av_frame_get_buffer(layer->band.get(), 0) < 0)
            return writeError(QStringLiteral("Out of memory."));
        c->m_layers.push_back(std::move(layer));
    }
    return c;
}

bool OverlayCompositor::composite(AVFrame* picture, qint64 pts, AVRational timeBase, Error* error)
{
    for (auto& layer : m_layers) {
        // The overlay's own time: it may start later than the movie, or with its first part cut.
        const MovieTime& start = layer->start;
        const qint64 at = start.scale > 0 ? pts - av_rescale_q(start.value, AVRational{1, start.scale}, timeBase) : pts;
        if (at < 0)
            continue;
        const MovieTime& end = layer->end;
        if (end.scale > 0 && av_compare_ts(at, timeBase, end.value, AVRational{1, end.scale}) >= 0)
            continue;
        if (!advance(*layer, at, timeBase, error))
            return false;
        if (!layer->shows)
            continue;
        blend(picture->data[0], picture->linesize[0], layer->luma, 0);
        blend(picture->data[1], picture->linesize[1], layer->chroma, 0);
        blend(picture->data[2], picture->linesize[2], layer->chroma, 1);
    }
    return true;
}

bool OverlayCompositor::advance(Layer& l, qint64 pts, AVRational timeBase, Error* error)
{
    while (const AVPacket* next = l.reader->peek()) {
        if (av_compare_ts(OverlayReader::packetTime(next), l.reader->stream()->time_base, pts, timeBase) > 0)
            break;
        // A picture passed over is decoded only when the pictures after it build on it.
        if (l.undecoded && !l.intraOnly && !decode(l, error))
            return false;
        l.reader->take(l.packet.get());
        l.undecoded = true;
    }
    if (!l.reader->error().isNull())
        return setError(error, l.reader->error());
    if (!l.undecoded)
        return true;
    return decode(l, error) && prepare(l, error);
}

bool OverlayCompositor::decode(Layer& l, Error* error)
{
    l.undecoded = false;
    if (avcodec_send_packet(l.decoder.get(), l.packet.get()) < 0)
        return setError(error, writeError(QStringLiteral("A picture of the overlay cannot be decoded.")));
    while (true) {
        const int rc = avcodec_receive_frame(l.decoder.get(), l.received.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return setError(error, writeError(QStringLiteral("A picture of the overlay cannot be decoded.")));
        av_frame_unref(l.decoded.get());
        av_frame_move_ref(l.decoded.get(), l.received.get());
    }
}

bool OverlayCompositor::prepare(Layer& l, Error* error)
{
    l.shows = false;
    const AVFrame* f = l.decoded.get();
    if (!f->data[0] || fullyTransparent(f))
        return true;

    l.sws.reset(sws_getCachedContext(l.sws.release(), f->width, f->height, AVPixelFormat(f->format), l.bandW, l.bandH,
                                     AV_PIX_FMT_YUVA444P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!l.sws)
        return setError(error, writeError(QStringLiteral("The overlay cannot be converted.")));
    // The YUV range of the encoded pictures; the coefficients are the scaler's default, as for them.
    int *inverse = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(l.sws.get(), &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) >= 0)
        sws_setColorspaceDetails(l.sws.get(), inverse, srcRange, table, m_fullRange ? 1 : 0, brightness, contrast, saturation);
    if (av_frame_make_writable(l.band.get()) < 0)
        return setError(error, writeError(QStringLiteral("Out of memory.")));
    sws_scale(l.sws.get(), f->data, f->linesize, 0, f->height, l.band->data, l.band->linesize);

    // The band on the upright picture, cut to it.
    const bool sideways = m_rotation == 90 || m_rotation == 270;
    const int uprightW = sideways ? m_height : m_width;
    const int uprightH = sideways ? m_width : m_height;
    const int x0 = 0, x1 = std::min(l.bandW, uprightW);
    const int y0 = std::max(l.top, 0), y1 = std::min(l.top + l.bandH, uprightH);
    if (x1 <= x0 || y1 <= y0)
        return true;
    // From the upright picture to the picture as stored, which the player turns by m_rotation.
    auto stored = [this](int X, int Y) -> std::pair<int, int> {
        switch (m_rotation) {
        case 90: return {Y, m_height - 1 - X};
        case 180: return {m_width - 1 - X, m_height - 1 - Y};
        case 270: return {m_width - 1 - Y, X};
        default: return {X, Y};
        }
    };
    const auto [ax, ay] = stored(x0, y0);
    const auto [bx, by] = stored(x1 - 1, y1 - 1);
    const int sx0 = std::min(ax, bx), sy0 = std::min(ay, by);
    const int sw = std::abs(bx - ax) + 1, sh = std::abs(by - ay) + 1;

    l.luma.reset(sx0, sy0, sw, sh, 1);
    std::vector<uint8_t> u(size_t(sw) * sh), v(size_t(sw) * sh);
    const AVFrame* b = l.band.get();
    for (int Y = y0; Y < y1; ++Y) {
        const int row = Y - l.top;
        for (int X = x0; X < x1; ++X) {
            const auto [x, y] = stored(X, Y);
            const size_t at = size_t(y - sy0) * sw + (x - sx0);
            l.luma.value[0][at] = b->data[0][ptrdiff_t(row) * b->linesize[0] + X];
            u[at] = b->data[1][ptrdiff_t(row) * b->linesize[1] + X];
            v[at] = b->data[2][ptrdiff_t(row) * b->linesize[2] + X];
            l.luma.alpha[at] = b->data[3][ptrdiff_t(row) * b->linesize[3] + X];
        }
    }
    if (!l.luma.markRows())
        return true;

    // Chroma samples over the patch: each covers a block of luma pixels, some of which may lie outside
    // the band (alpha 0 there). Colour is averaged by alpha so that the band's edge keeps its colour.
    const int shW = m_chromaShiftW, shH = m_chromaShiftH;
    const int cx0 = sx0 >> shW, cx1 = (sx0 + sw - 1) >> shW;
    const int cy0 = sy0 >> shH, cy1 = (sy0 + sh - 1) >> shH;
    l.chroma.reset(cx0, cy0, cx1 - cx0 + 1, cy1 - cy0 + 1, 2);
    for (int cy = cy0; cy <= cy1; ++cy) {
        const int ly0 = cy << shH, ly1 = std::min((cy + 1) << shH, m_height);
        for (int cx = cx0; cx <= cx1; ++cx) {
            const int lx0 = cx << shW, lx1 = std::min((cx + 1) << shW, m_width);
            int count = 0, sumA = 0, sumU = 0, sumV = 0;
            for (int y = ly0; y < ly1; ++y) {
                for (int x = lx0; x < lx1; ++x) {
                    ++count;
                    if (x < sx0 || x >= sx0 + sw || y < sy0 || y >= sy0 + sh)
                        continue;
                    const size_t at = size_t(y - sy0) * sw + (x - sx0);
                    const int a = l.luma.alpha[at];
                    sumA += a;
                    sumU += a * u[at];
                    sumV += a * v[at];
                }
            }
            if (sumA == 0 || count == 0)
                continue;
            const size_t at = size_t(cy - cy0) * l.chroma.w + (cx - cx0);
            l.chroma.alpha[at] = uint8_t((sumA + count / 2) / count);
            l.chroma.value[0][at] = uint8_t((sumU + sumA / 2) / sumA);
            l.chroma.value[1][at] = uint8_t((sumV + sumA / 2) / sumA);
        }
    }
    l.chroma.markRows();
    l.shows = true;
    return true;
}

} // namespace tavlora::movieout
