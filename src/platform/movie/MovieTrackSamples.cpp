// Reading the stored samples of one track: the text tracks of a source become the item's subtitles.
#include "platform/movie/FFmpegUtil.h"
#include "platform/movie/Movie.h"

#include <algorithm>

namespace tavlora {

// Opens the file anew for each call and reads it through to the end, keeping only this track's
// packets. Times and durations stay in the stream's own time-base units, and the samples come back
// sorted by time.
Result<std::vector<TrackSample>> Movie::trackSamples(int trackID, qint64 maxBytes) const
{
    const MovieTrack* track = trackWithID(trackID);
    // A track with no stream in the file (streamIndex below 0) has nothing stored to read here.
    if (!track || track->streamIndex < 0)
        return Error(kMovieErrorDomain, MovieErrorNoSuchTrack,
                     QStringLiteral("The movie has no track %1 of its own file.").arg(trackID));
    auto opened = ff::openInput(m_path);
    if (!opened)
        return opened.error();
    AVFormatContext* in = opened->get();
    const int stream = track->streamIndex;
    // The stream index was taken from an earlier open, so a file now holding fewer streams is not
    // the same file.
    if (stream >= int(in->nb_streams))
        return Error(kMovieErrorDomain, MovieErrorBadTrack,
                     QStringLiteral("The file %1 changed since it was opened.").arg(m_path));
    // The demuxer then skips the other tracks' samples instead of reading them: a text track of a long
    // movie costs little more than its own bytes.
    ff::discardAllStreamsBut(in, stream);

    std::vector<TrackSample> samples;
    qint64 total = 0;
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return Error(kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("Out of memory."));
    for (;;) {
        const int rc = av_read_frame(in, packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return Error(kMovieErrorDomain, MovieErrorBadTrack,
                         QStringLiteral("Track %1 of %2 could not be read: %3")
                             .arg(trackID)
                             .arg(m_path, ff::errorText(rc)));
        if (packet->stream_index == stream) {
            // The limit counts every packet of the track, including those later dropped for having
            // no time. With maxBytes 1000, samples of 600 and 500 bytes fail on the second one,
            // before it is copied.
            total += packet->size;
            if (total > maxBytes) {
                av_packet_unref(packet.get());
                return Error(kMovieErrorDomain, MovieErrorUnsupported,
                             QStringLiteral("Track %1 of %2 is larger than %3 bytes.").arg(trackID).arg(m_path).arg(maxBytes));
            }
            TrackSample sample;
            // Falls back to the decode time when there is no presentation time; a packet with
            // neither is not kept.
            sample.time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            sample.duration = std::max<qint64>(0, packet->duration);
            sample.data = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
            if (sample.time != AV_NOPTS_VALUE)
                samples.push_back(std::move(sample));
        }
        // Each packet is released before the next read reuses it, whichever stream it belonged to.
        av_packet_unref(packet.get());
    }
    // A stable sort keeps samples of equal time in file order, so that ties come out in a fixed
    // order.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const TrackSample& a, const TrackSample& b) { return a.time < b.time; });
    return samples;
}

} // namespace tavlora
