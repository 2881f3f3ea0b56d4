/*
 * Holds the subtitle picture track in memory and writes it out as a QuickTime movie. addImage
 * scales each image to the first image's size, converts it to RGBA8888 and encodes it to PNG right
 * away. It reuses an earlier result when an image with the same QImage cache key comes back, and
 * it keeps fully transparent images as blank samples with picture number 0. deleteSegment and
 * insertEmptySegment change only the list of samples and their durations. writeToFile encodes one
 * shared blank PNG when some sample needs it, writes every sample as a key packet at its running
 * time to a temporary output, and hands that output, the target path, the layer and matrixTy to
 * finishOutput.
 */
#include "platform/movie/ImageTrackMovie.h"

#include "platform/movie/MovieOutput.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace tavlora {

using namespace movieout;

namespace {

// One picture as PNG with its transparency, by libavcodec's encoder: the bytes the movie file stores.
Result<QByteArray> encodePng(const QImage& rgba)
{
    // Null when this FFmpeg build has no PNG encoder.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        return writeError(QStringLiteral("The PNG encoder is not available."));
    // The encoder, frame and packet are freed by their deleters on every return below, including
    // the error returns.
    ff::CodecPtr enc(avcodec_alloc_context3(codec));
    ff::FramePtr frame(av_frame_alloc());
    ff::PacketPtr pkt(av_packet_alloc());
    if (!enc || !frame || !pkt)
        return writeError(QStringLiteral("Out of memory."));
    enc->width = rgba.width();
    enc->height = rgba.height();
    enc->pix_fmt = AV_PIX_FMT_RGBA;
    // The time base is set because FFmpeg's video encoders will not open without one. Each picture
    // is encoded on its own, so no timestamps are used here.
    enc->time_base = AVRational{1, 25};
    if (int rc = avcodec_open2(enc.get(), codec, nullptr); rc < 0)
        return writeError(QStringLiteral("The PNG encoder cannot start: %1").arg(ff::errorText(rc)));
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = rgba.width();
    frame->height = rgba.height();
    // With alignment 0, FFmpeg picks the row alignment itself, so linesize can be larger than
    // width * 4.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return writeError(QStringLiteral("Out of memory."));
    // Copies row by row because the QImage rows and the frame rows may each carry padding. Copying
    // the whole buffer at once would shift every row after the first.
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(frame->data[0] + y * frame->linesize[0], rgba.constScanLine(y), size_t(rgba.width()) * 4);
    // The picture's packet is taken right after its frame is sent. A failure in either call fails
    // the whole picture.
    if (avcodec_send_frame(enc.get(), frame.get()) < 0 || avcodec_receive_packet(enc.get(), pkt.get()) < 0)
        return writeError(QStringLiteral("A picture could not be encoded."));
    // The bytes are copied out here, before the packet is freed on return.
    return QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size);
}

// RGBA8888 pixels: whether none of them shows.
bool fullyTransparent(const QImage& rgba)
{
    // Checks the alpha byte (offset 3) of each pixel and stops at the first one that is not zero.
    // An image with no pixels counts as transparent.
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* p = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            if (p[4 * x + 3] != 0)
                return false;
    }
    return true;
}

} // namespace

void ImageTrackMovie::addImage(const QImage& image, qint64 duration)
{
    // Time that takes no room adds no sample at all.
    if (duration <= 0)
        return;
    // A null image adds blank time. It neither fixes the picture size nor enters the cache.
    if (image.isNull()) {
        m_samples.push_back({0, {}, duration});
        return;
    }
    // The first image that is not null fixes m_size for all later images and for the written
    // track.
    if (m_size.isEmpty())
        m_size = image.size();
    // The cache also remembers images found transparent and images that failed to encode (picture
    // 0), so none of them is scanned or encoded a second time.
    const auto known = m_byCacheKey.constFind(image.cacheKey());
    if (known != m_byCacheKey.constEnd()) {
        m_samples.push_back({known->picture, known->png, duration});
        return;
    }
    // Scaled before the conversion: Qt scales the renderer's premultiplied pixels without dark fringes.
    QImage rgba = image.size() == m_size ? image : image.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    rgba = rgba.convertToFormat(QImage::Format_RGBA8888);
    Sample sample;
    // A transparent image keeps picture 0 and an empty png, and it is later written with the
    // shared blank picture.
    if (!fullyTransparent(rgba)) {
        auto png = encodePng(rgba);
        if (png) {
            // Numbers start at 1 and grow only when an encoding succeeds, so 0 always means blank.
            sample.picture = ++m_pictures;
            sample.png = std::move(png.value());
        } else if (m_encodeError.isNull()) {
            m_encodeError = png.error(); // the time stays blank; writeToFile reports it
        }
    }
    // The sample is cached before its duration is set. The cached copy's duration is never read,
    // because a cache hit takes its duration from the call.
    m_byCacheKey.insert(image.cacheKey(), sample);
    sample.duration = duration;
    m_samples.push_back(std::move(sample));
}

qint64 ImageTrackMovie::duration() const
{
    // Sum of all sample durations, in time scale units.
    qint64 t = 0;
    for (const auto& s : m_samples)
        t += s.duration;
    return t;
}

void ImageTrackMovie::deleteSegment(qint64 start, qint64 length)
{
    if (length <= 0 || start < 0)
        return;
    // end is exclusive.
    const qint64 end = start + length;
    std::vector<Sample> kept;
    qint64 t = 0;
    for (const auto& s : m_samples) {
        const qint64 a = t, b = t + s.duration;
        t = b;
        // The parts of [a, b) outside [start, end).
        const qint64 before = std::max<qint64>(0, std::min(b, start) - a);
        const qint64 after = std::max<qint64>(0, b - std::max(a, end));
        // A sample that the cut passes through keeps both parts as one sample of the same picture,
        // so the time on each side of the cut is joined.
        if (before + after > 0)
            kept.push_back({s.picture, s.png, before + after});
    }
    m_samples = std::move(kept);
}

void ImageTrackMovie::insertEmptySegment(qint64 start, qint64 length)
{
    if (length <= 0 || start < 0)
        return;
    // t is the start time of sample i.
    qint64 t = 0;
    for (size_t i = 0; i < m_samples.size(); ++i) {
        // When start falls on a sample boundary, or at 0, the blank time goes in before sample i.
        if (start <= t) {
            m_samples.insert(m_samples.begin() + qsizetype(i), Sample{0, {}, length});
            return;
        }
        // Example: a sample covering [100, 250) with start 160 becomes a 60-unit head, the blank
        // insert, and a 90-unit tail showing the same picture.
        if (start < t + m_samples[i].duration) { // inside a sample: split it
            Sample tail = m_samples[i];
            tail.duration = t + m_samples[i].duration - start;
            m_samples[i].duration = start - t;
            m_samples.insert(m_samples.begin() + qsizetype(i) + 1, {Sample{0, {}, length}, tail});
            return;
        }
        t += m_samples[i].duration;
    }
    // A start past the end is first padded with blank time. For a track of length 100, inserting
    // 20 units at 150 adds 50 blank units and then 20 blank units.
    if (start > t)
        m_samples.push_back({0, {}, start - t});
    m_samples.push_back({0, {}, length});
}

bool ImageTrackMovie::writeToFile(const QString& path, Error* error) const
{
    if (m_samples.empty())
        return setError(error, writeError(QStringLiteral("The picture track has no pictures.")));
    // An encoding failure from addImage is reported here, when the movie is written.
    if (!m_encodeError.isNull())
        return setError(error, m_encodeError);
    // 2 x 2 is used when no image that is not null was ever added, so the track still has a
    // picture size.
    const QSize size = m_size.isEmpty() ? QSize(2, 2) : m_size;
    QByteArray blank;
    // The blank picture is encoded only when some sample needs it.
    if (std::any_of(m_samples.begin(), m_samples.end(), [](const Sample& s) { return s.picture == 0; })) {
        QImage clear(size, QImage::Format_RGBA8888);
        clear.fill(Qt::transparent);
        auto png = encodePng(clear);
        if (!png)
            return setError(error, png.error());
        blank = std::move(png.value());
    }

    TemporaryOutput tmp(path, QStringLiteral("mov"));
    auto created = createOutput(QStringLiteral("mov"), tmp);
    if (!created)
        return setError(error, created.error());
    OutputPtr out = std::move(created.value());
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (!st)
        return setError(error, writeError(QStringLiteral("Cannot add the picture track.")));
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_PNG;
    st->codecpar->format = AV_PIX_FMT_RGBA;
    st->codecpar->bits_per_coded_sample = 32; // the sample description's depth: pictures with alpha
    st->codecpar->width = size.width();
    st->codecpar->height = size.height();
    // The stream starts in the track's own time scale. avformat_write_header may change
    // st->time_base, which is why the packet times below are rescaled to it.
    st->time_base = AVRational{1, m_timeScale};
    if (!name.isEmpty())
        av_dict_set(&st->metadata, "title", name.toUtf8().constData(), 0);
    st->disposition = AV_DISPOSITION_DEFAULT;

    const QByteArray tmpName = QFile::encodeName(tmp.path());
    // encodeName turns the path into the local 8-bit form that the C file API expects.
    if (int rc = avio_open(&out->pb, tmpName.constData(), AVIO_FLAG_WRITE); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot write %1: %2").arg(tmp.path(), ff::errorText(rc))));
    if (int rc = avformat_write_header(out.get(), nullptr); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot start the movie file: %1").arg(ff::errorText(rc))));

    ff::PacketPtr pkt(av_packet_alloc());
    qint64 t = 0;
    for (const Sample& s : m_samples) {
        // Every blank sample is written with the same blank bytes.
        const QByteArray& bytes = s.picture ? s.png : blank;
        if (av_new_packet(pkt.get(), int(bytes.size())) < 0)
            return setError(error, writeError(QStringLiteral("Out of memory.")));
        std::memcpy(pkt->data, bytes.constData(), bytes.size());
        pkt->stream_index = st->index;
        // Each start and each end is rescaled from the running total, and the duration is taken as
        // the difference of the two. The rounding therefore never builds up: the durations always
        // add up to the rescaled total.
        pkt->pts = pkt->dts = av_rescale_q(t, AVRational{1, m_timeScale}, st->time_base);
        pkt->duration = av_rescale_q(t + s.duration, AVRational{1, m_timeScale}, st->time_base) - pkt->pts;
        // Each PNG picture stands alone, so every packet is a key frame.
        pkt->flags |= AV_PKT_FLAG_KEY;
        t += s.duration;
        if (int rc = av_write_frame(out.get(), pkt.get()); rc < 0)
            return setError(error, writeError(QStringLiteral("Cannot write a picture: %1").arg(ff::errorText(rc))));
        // The packet is cleared so that the next av_new_packet starts from an empty one.
        av_packet_unref(pkt.get());
    }
    // The layer and vertical placement go to finishOutput with the other header values, because
    // the stream set up above carries neither.
    return finishOutput(out, tmp, path, {movieiso::TrackHeaderPatch{1, true, layer, matrixTy, std::nullopt}}, true, error);
}

} // namespace tavlora
