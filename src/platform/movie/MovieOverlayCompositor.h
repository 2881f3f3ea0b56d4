#pragma once
// Overlays (the rendered band of burned-in subtitles, a picture track of another file) as the writers
// use them: read in file order alongside the movie, never all at once. Exports draw them into the
// pictures they encode; flattening copies their packets into a picture track of its own.

#include "platform/movie/FFmpegUtil.h"
#include "platform/movie/Movie.h"

#include <memory>
#include <vector>

namespace tavlora::movieout {

// The packets of an overlay's picture stream in file order, one read ahead.
class OverlayReader {
public:
    static Result<std::unique_ptr<OverlayReader>> open(const OverlayTrack& overlay);

    const AVStream* stream() const { return m_in->streams[m_stream]; }
    // The next packet, still in the reader; null at the end of the stream or after a read error.
    const AVPacket* peek();
    // Moves the next packet into pkt; false when there is none.
    bool take(AVPacket* pkt);
    // Null unless reading failed before the end of the file.
    const Error& error() const { return m_error; }

    // A packet's time in the stream's time base: its presentation time, else its decoding time.
    static qint64 packetTime(const AVPacket* pkt) { return pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts; }

private:
    OverlayReader() = default;
    ff::InputPtr m_in;
    int m_stream = -1;
    ff::PacketPtr m_next;
    bool m_hasNext = false;
    bool m_atEnd = false;
    Error m_error;
};

// Draws a movie's enabled overlays into pictures of one size and pixel format, in time: over the
// picture at time t goes each overlay's last picture whose time is at or before t - start (the overlay's
// start on the movie's timeline), nothing before the overlay starts and nothing once it has ended. An overlay's pictures are in the movie's
// natural coordinates; they are scaled to the encoded picture as the movie's picture is, and turned with
// it when the picture is stored on its side.
class OverlayCompositor {
public:
    // Null (and no error) when the movie has no enabled overlay. Pictures must be planar 8-bit YUV
    // without alpha; `rotation` is the picture track's clockwise turn to upright (0, 90, 180, 270).
    static Result<std::unique_ptr<OverlayCompositor>> open(const Movie& movie, int width, int height,
                                                           AVPixelFormat format, int rotation);
    ~OverlayCompositor();

    // Draws over `picture` what the overlays show at `pts` (in `timeBase`, from the movie's start).
    bool composite(AVFrame* picture, qint64 pts, AVRational timeBase, Error* error);

    struct Layer;

private:
    OverlayCompositor() = default;
    // Takes the pictures whose time has come; the last of them becomes the one shown.
    bool advance(Layer& layer, qint64 pts, AVRational timeBase, Error* error);
    bool decode(Layer& layer, Error* error);
    // Converts the decoded picture into what is blended: scaled, turned, in the pictures' YUV.
    bool prepare(Layer& layer, Error* error);

    std::vector<std::unique_ptr<Layer>> m_layers;
    int m_width = 0, m_height = 0;   // the pictures as stored
    int m_chromaShiftW = 0, m_chromaShiftH = 0;
    int m_rotation = 0;
    bool m_fullRange = false;        // JPEG-style YUV (0..255) rather than video range
};

} // namespace tavlora::movieout
