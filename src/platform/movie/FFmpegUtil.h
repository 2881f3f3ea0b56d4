#pragma once
// Small RAII wrappers and helpers around FFmpeg's C structures, shared by the movie layer's sources.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/core/Error.h"

#include <QString>
#include <algorithm>
#include <memory>

namespace tavlora::ff {

struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// A converter of sound from one layout, sample format and rate to another, ready to use; null when
// FFmpeg refuses it. Sound whose channels name no speaker layout (an unspecified order) is taken as the
// usual layout of its channel count.
inline SwrPtr makeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
                            const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate)
{
    AVChannelLayout in{};
    if (inLayout.nb_channels > 0 && inLayout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&in, &inLayout);
    else
        av_channel_layout_default(&in, std::max(1, inLayout.nb_channels));
    AVChannelLayout out{};
    av_channel_layout_copy(&out, &outLayout);
    SwrContext* raw = nullptr;
    const int rc = swr_alloc_set_opts2(&raw, &out, outFormat, outRate, &in, inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    SwrPtr swr(raw);
    if (rc < 0 || !swr || swr_init(swr.get()) < 0)
        return nullptr;
    return swr;
}

inline QString errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Opens a file for reading and reads its stream information. The first call also quiets FFmpeg's own
// logging down to errors: our callers get errors as values.
Result<InputPtr> openInput(const QString& path);

// Where the movie's time zero lies, in a stream's time base: the start of the whole file (its earliest
// stream), or the stream's own first timestamp when the file gives none. Every reader of a movie counts
// times from there, not from each stream's own start, so that streams which start apart in the file
// (sound after the picture, as transport streams and Matroska often have) stay apart on the timeline.
inline qint64 movieStartPts(const AVFormatContext* in, const AVStream* stream)
{
    if (in->start_time != AV_NOPTS_VALUE)
        return av_rescale_q(in->start_time, AV_TIME_BASE_Q, stream->time_base);
    return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

// Has the reader drop the packets of every stream but `stream`, which a reader of one track never looks at.
inline void discardAllStreamsBut(AVFormatContext* in, int stream)
{
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// Opens a decoder for the packets of `stream`, which come in the stream's time base. `threads` is the
// decoder's thread count (0: as many as FFmpeg likes). `track` names the stream in the errors (all
// MovieErrorUnsupported): "No decoder for <track>." when no decoder knows the codec, "<Track> cannot be
// decoded." when the stream's parameters do not fit it, FFmpeg's own words when it refuses to open.
Result<CodecPtr> openDecoder(const AVStream* stream, int threads, const QString& track);

// Decodes the next frame of `stream` into `out`, feeding the decoder that stream's packets of `in` as it
// asks for them; false at the end of the stream, and where a broken stream stops. `drained` tells that
// the file has no packets left (the decoder was then told so); it starts false and goes back to false
// after a seek.
inline bool decodeNextFrame(AVFormatContext* in, AVCodecContext* dec, AVPacket* pkt, int stream, bool& drained,
                            AVFrame* out)
{
    while (true) {
        const int rc = avcodec_receive_frame(dec, out);
        if (rc == 0)
            return true;
        if (rc != AVERROR(EAGAIN) || drained)
            return false;
        while (true) {
            if (av_read_frame(in, pkt) < 0) {
                drained = true;
                avcodec_send_packet(dec, nullptr);
                break;
            }
            const bool ours = pkt->stream_index == stream;
            if (ours)
                avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
            if (ours)
                break;
        }
    }
}

} // namespace tavlora::ff
