#include "platform/movie/ImageTrackMovie.h"

#include "platform/movie/MovieOutput.h"

#include <QFile>
#include <QHash>

#include <cstring>

namespace tavlora {

using namespace movieout;

void ImageTrackMovie::addImage(const QImage& image, qint64 duration)
{
    if (duration <= 0)
        return;
    if (m_size.isEmpty() && !image.isNull())
        m_size = image.size();
    m_samples.push_back({image, duration});
}

qint64 ImageTrackMovie::duration() const
{
    qint64 t = 0;
    for (const auto& s : m_samples)
        t += s.duration;
    return t;
}

void ImageTrackMovie::deleteSegment(qint64 start, qint64 length)
{
    if (length <= 0 || start < 0)
        return;
    const qint64 end = start + length;
    std::vector<Sample> kept;
    qint64 t = 0;
    for (const auto& s : m_samples) {
        const qint64 a = t, b = t + s.duration;
        t = b;
        // The parts of [a, b) outside [start, end).
        const qint64 before = std::max<qint64>(0, std::min(b, start) - a);
        const qint64 after = std::max<qint64>(0, b - std::max(a, end));
        if (before + after > 0)
            kept.push_back({s.image, before + after});
    }
    m_samples = std::move(kept);
}

void ImageTrackMovie::insertEmptySegment(qint64 start, qint64 length)
{
    if (length <= 0 || start < 0)
        return;
    qint64 t = 0;
    for (size_t i = 0; i < m_samples.size(); ++i) {
        if (start <= t) {
            m_samples.insert(m_samples.begin() + qsizetype(i), Sample{QImage(), length});
            return;
        }
        if (start < t + m_samples[i].duration) { // inside a sample: split it
            Sample tail{m_samples[i].image, t + m_samples[i].duration - start};
            m_samples[i].duration = start - t;
            m_samples.insert(m_samples.begin() + qsizetype(i) + 1, {Sample{QImage(), length}, tail});
            return;
        }
        t += m_samples[i].duration;
    }
    if (start > t)
        m_samples.push_back({QImage(), start - t});
    m_samples.push_back({QImage(), length});
}

bool ImageTrackMovie::writeToFile(const QString& path, Error* error) const
{
    if (m_samples.empty())
        return setError(error, writeError(QStringLiteral("The picture track has no pictures.")));
    const QSize size = m_size.isEmpty() ? QSize(2, 2) : m_size;
    TemporaryOutput tmp(path, QStringLiteral("mov"));
    auto created = createOutput(QStringLiteral("mov"), tmp);
    if (!created)
        return setError(error, created.error());
    OutputPtr out = std::move(created.value());

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        return setError(error, writeError(QStringLiteral("The PNG encoder is not available.")));
    ff::CodecPtr enc(avcodec_alloc_context3(codec));
    enc->width = size.width();
    enc->height = size.height();
    enc->pix_fmt = AV_PIX_FMT_RGBA;
    enc->time_base = AVRational{1, m_timeScale};
    if (int rc = avcodec_open2(enc.get(), codec, nullptr); rc < 0)
        return setError(error, writeError(QStringLiteral("The PNG encoder cannot start: %1").arg(ff::errorText(rc))));
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc.get()) < 0)
        return setError(error, writeError(QStringLiteral("Cannot add the picture track.")));
    st->time_base = AVRational{1, m_timeScale};
    if (!name.isEmpty())
        av_dict_set(&st->metadata, "title", name.toUtf8().constData(), 0);
    st->disposition = AV_DISPOSITION_DEFAULT;

    const QByteArray tmpName = QFile::encodeName(tmp.path());
    if (int rc = avio_open(&out->pb, tmpName.constData(), AVIO_FLAG_WRITE); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot write %1: %2").arg(tmp.path(), ff::errorText(rc))));
    if (int rc = avformat_write_header(out.get(), nullptr); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot start the movie file: %1").arg(ff::errorText(rc))));

    // Each distinct picture is encoded once; a picture shown again reuses its bytes.
    QHash<qint64, QByteArray> encoded;
    ff::PacketPtr pkt(av_packet_alloc());
    ff::FramePtr frame(av_frame_alloc());
    qint64 t = 0;
    for (const Sample& s : m_samples) {
        const qint64 key = s.image.isNull() ? -1 : s.image.cacheKey();
        if (!encoded.contains(key)) {
            QImage img = s.image.isNull() ? QImage(size, QImage::Format_RGBA8888) : s.image;
            if (s.image.isNull())
                img.fill(Qt::transparent);
            img = img.convertToFormat(QImage::Format_RGBA8888);
            if (img.size() != size)
                img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            av_frame_unref(frame.get());
            frame->format = AV_PIX_FMT_RGBA;
            frame->width = size.width();
            frame->height = size.height();
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                return setError(error, writeError(QStringLiteral("Out of memory.")));
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(frame->data[0] + y * frame->linesize[0], img.constScanLine(y), size_t(size.width()) * 4);
            frame->pts = t;
            if (avcodec_send_frame(enc.get(), frame.get()) < 0 || avcodec_receive_packet(enc.get(), pkt.get()) < 0)
                return setError(error, writeError(QStringLiteral("A picture could not be encoded.")));
            encoded.insert(key, QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size));
            av_packet_unref(pkt.get());
        }
        const QByteArray& bytes = encoded[key];
        if (av_new_packet(pkt.get(), int(bytes.size())) < 0)
            return setError(error, writeError(QStringLiteral("Out of memory.")));
        std::memcpy(pkt->data, bytes.constData(), bytes.size());
        pkt->stream_index = st->index;
        pkt->pts = pkt->dts = av_rescale_q(t, AVRational{1, m_timeScale}, st->time_base);
        pkt->duration = av_rescale_q(t + s.duration, AVRational{1, m_timeScale}, st->time_base) - pkt->pts;
        pkt->flags |= AV_PKT_FLAG_KEY;
        t += s.duration;
        if (int rc = av_write_frame(out.get(), pkt.get()); rc < 0)
            return setError(error, writeError(QStringLiteral("Cannot write a picture: %1").arg(ff::errorText(rc))));
        av_packet_unref(pkt.get());
    }
    return finishOutput(out, tmp, path, {movieiso::TrackHeaderPatch{1, true, layer, matrixTy, std::nullopt}}, true, error);
}

} // namespace tavlora
