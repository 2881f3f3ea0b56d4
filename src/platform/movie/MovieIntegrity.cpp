/*
 * Reads every packet of a freshly written file, both to prove that the file is whole and to
 * measure it. A packet flagged as corrupt or lying past the file's size ends the read with a
 * damage error, as does a read error. Otherwise each timed packet widens a span for its stream.
 * Afterwards the spans are measured from the earliest start of any stream, giving the overall,
 * picture and sound lengths.
 */
#include "platform/movie/MovieIntegrity.h"

#include "platform/movie/FFmpegUtil.h"
#include "platform/movie/Movie.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tavlora {

namespace {

Error damaged(const QString& path, const QString& why)
{
    return Error(kMovieErrorDomain, MovieErrorDamaged,
                 QStringLiteral("The file \"%1\" is damaged: %2").arg(QFileInfo(path).fileName(), why));
}

// Infinite opposite ends let the first packet's min/max set both ends. seen marks a stream that
// had at least one timed packet.
struct StreamSpan {
    double start = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    bool seen = false;
};

} // namespace

Result<WrittenMovieLength> readWrittenMovieToEnd(const QString& path)
{
    Result<ff::InputPtr> opened = ff::openInput(path);
    if (!opened.ok())
        return opened.error();
    AVFormatContext* in = opened.value().get();
    const qint64 fileSize = QFileInfo(path).size();

    std::vector<StreamSpan> spans(in->nb_streams);
    ff::PacketPtr pkt(av_packet_alloc());
    WrittenMovieLength length;
    while (true) {
        const int rc = av_read_frame(in, pkt.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return damaged(path, QStringLiteral("reading stops at a broken packet (%1).").arg(ff::errorText(rc)));
        const unsigned index = unsigned(pkt->stream_index);
        const bool corrupt = pkt->flags & AV_PKT_FLAG_CORRUPT;
        // pos is negative when unknown, so only packets with a known position are checked against
        // the size.
        const bool beyondEnd = pkt->pos >= 0 && pkt->pos + pkt->size > fileSize;
        // Packets with neither pts nor dts still count in packets but add no time.
        const qint64 pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const qint64 duration = pkt->duration;
        // The fields are copied out first so the unref can free the packet for the next read.
        av_packet_unref(pkt.get());
        if (corrupt)
            return damaged(path, QStringLiteral("a packet is incomplete."));
        if (beyondEnd)
            return damaged(path, QStringLiteral("its packets run past the end of the file."));
        ++length.packets;
        if (index >= spans.size() || pts == AV_NOPTS_VALUE)
            continue;
        const AVRational tb = in->streams[index]->time_base;
        const double start = double(pts) * av_q2d(tb);
        // Example: pts 1000, duration 512 and tb 1/1000 span 1.0 to 1.512 s; a negative duration
        // counts as 0.
        const double end = double(pts + std::max<qint64>(duration, 0)) * av_q2d(tb);
        StreamSpan& s = spans[index];
        s.start = std::min(s.start, start);
        s.end = std::max(s.end, end);
        s.seen = true;
    }
    // A reader that met an I/O error reports the end of the file; the error stays on the byte stream.
    if (in->pb && in->pb->error < 0)
        return damaged(path, QStringLiteral("it cannot be read to its end (%1).").arg(ff::errorText(in->pb->error)));
    if (length.packets == 0)
        return damaged(path, QStringLiteral("it holds nothing to play."));

    // A file whose first packet starts at 2 s and whose last ends at 12 s measures 10 s.
    double origin = std::numeric_limits<double>::infinity();
    for (const StreamSpan& s : spans)
        if (s.seen)
            origin = std::min(origin, s.start);
    if (!std::isfinite(origin))
        origin = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const StreamSpan& s = spans[i];
        if (!s.seen)
            continue;
        const double end = s.end - origin;
        length.seconds = std::max(length.seconds, end);
        const AVStream* st = in->streams[i];
        // Cover-art streams count as neither picture nor sound; other kinds of stream add only to
        // seconds.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            length.pictureSeconds = std::max(length.pictureSeconds.value_or(0.0), end);
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            length.soundSeconds = std::max(length.soundSeconds.value_or(0.0), end);
    }
    return length;
}

} // namespace tavlora
