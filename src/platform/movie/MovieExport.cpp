// Exporting a movie through an export component: the picture and sound of the enabled tracks are
// decoded, converted to the settings' size, rate and format, encoded and written with the component's
// container; added text tracks and chapters go along where the container carries them. Overlays are
// drawn into the encoded pictures.

#include "platform/movie/MovieExport.h"

#include "platform/mp4/Mp4File.h"

#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieOutput.h"
#include "platform/movie/MovieOverlayCompositor.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavlora {

using namespace movieout;

namespace {

// Lets the audio FIFO live in a unique_ptr, so that it is freed on every early return from
// exportPass.
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// The error a pass returns when the progress callback answers false; its code is
// MovieErrorCancelled in the movie error domain.
Error cancelled()
{
    return {kMovieErrorDomain, MovieErrorCancelled, QStringLiteral("The write was cancelled.")};
}

// One encoder with the stream it writes.
struct Encoder {
    // The opened encoder. Packets leave it in its own time base and are rescaled into the stream's
    // time base.
    ff::CodecPtr ctx;
    // The output stream in the muxer that this encoder's packets are written to.
    AVStream* stream = nullptr;
    // Null in single-pass exports, in the second pass, and for encoders that keep their statistics
    // in a file. drainEncoder appends stats_out after each packet only when this is set.
    QByteArray* stats = nullptr; // first pass of two: the encoder's statistics are gathered here
};

// Two-pass encoding: the first pass leaves statistics that the second reads. Encoders with a "stats"
// option keep them in a file of their own; the others hand them out after every packet.
struct TwoPass {
    int pass = 0; // 1 or 2
    // The path handed to encoders that have a "stats" option. Both passes use the same path, so
    // the second pass reads what the first wrote.
    QString statsFile;
    // Statistics kept in memory for encoders without a "stats" option. Pass 1 appends to it, and
    // pass 2 points stats_in at its bytes. It lives in exportMovie, so it outlives both passes'
    // encoders.
    QByteArray stats;
};

// Takes every packet the encoder has ready. EAGAIN (it needs more input) and EOF (fully flushed)
// both count as success. Each packet is rescaled from the codec time base to the stream time base,
// which the muxer may have changed at avformat_write_header, and given the stream's index before
// the interleaved write.
bool drainEncoder(AVFormatContext* out, Encoder& enc, AVPacket* pkt, Error* error)
{
    while (true) {
        const int rc = avcodec_receive_packet(enc.ctx.get(), pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return setError(error, writeError(QStringLiteral("Encoding failed: %1").arg(ff::errorText(rc))));
        if (enc.stats && enc.ctx->stats_out)
            enc.stats->append(enc.ctx->stats_out);
        av_packet_rescale_ts(pkt, enc.ctx->time_base, enc.stream->time_base);
        pkt->stream_index = enc.stream->index;
        if (int w = av_interleaved_write_frame(out, pkt); w < 0)
            return setError(error, writeError(QStringLiteral("Cannot write a sample: %1").arg(ff::errorText(w))));
    }
}

// A null frame starts the encoder's flush. An EOF from sending means the encoder was already
// flushed, so it is not an error; whatever is ready is drained either way.
bool encode(AVFormatContext* out, Encoder& enc, AVFrame* frame, AVPacket* pkt, Error* error)
{
    if (int rc = avcodec_send_frame(enc.ctx.get(), frame); rc < 0 && rc != AVERROR_EOF)
        return setError(error, writeError(QStringLiteral("Encoding failed: %1").arg(ff::errorText(rc))));
    return drainEncoder(out, enc, pkt, error);
}

// A source track's decoder takes as many threads as FFmpeg likes: decoding on one thread would set the
// pace of an export; with the encoder's threads beside it, the encoder should.
Result<ff::CodecPtr> openSourceDecoder(const AVStream* st)
{
    return ff::openDecoder(st, 0, QStringLiteral("a track of the movie"));
}

// Looks the encoder up by its FFmpeg name from the settings. When this build lacks it, the
// Unsupported error is set here, so callers only return false.
const AVCodec* findEncoder(const QString& name, Error* error)
{
    const AVCodec* c = avcodec_find_encoder_by_name(name.toUtf8().constData());
    if (!c)
        setError(error, {kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("The codec \"%1\" is not available.").arg(name)});
    return c;
}

} // namespace

// Flattening wins when both flags are set. Otherwise the attributes must name an export, whose
// component is found by subtype and manufacturer and whose settings are decoded from bytes before
// exportMovie runs.
bool writeMovieToFile(const Movie& movie, const QString& path, const QVariantMap& attributes, Error* error,
                      const MovieWriteProgress& progress)
{
    if (attributes.value(kMovieFlattenAttribute).toBool())
        return movie.flattenToFile(path, error, progress);
    if (!attributes.value(kMovieExportAttribute).toBool())
        return setError(error, {kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("The write names neither flattening nor an export.")});
    // The codes are stored as integers and truncated to 32 bits here.
    const OSType subtype = OSType(attributes.value(kMovieExportTypeAttribute).toLongLong());
    const OSType manufacturer = OSType(attributes.value(kMovieExportManufacturerAttribute).toLongLong());
    const MovieExportComponent* component = ExportComponents::componentWith(subtype, manufacturer);
    if (!component)
        return setError(error, {kMovieErrorDomain, MovieErrorUnsupported,
                                QStringLiteral("There is no export component '%1' by '%2'.")
                                    .arg(osTypeToString(subtype), osTypeToString(manufacturer))});
    auto settings = ExportSettings::fromData(attributes.value(kMovieExportSettingsAttribute).toByteArray());
    if (!settings)
        return setError(error, settings.error());
    return exportMovie(movie, path, *component, settings.value(), error, progress);
}

namespace {

// The first enabled track of that media type with media of its own (not the chapter track); null when none.
const MovieTrack* exportedTrack(const Movie& movie, OSType mediaType)
{
    // A streamIndex of -1 marks tracks made in memory (added text, overlays), so only source
    // streams qualify. File order makes the first match win.
    for (const MovieTrack& t : movie.tracks())
        if (t.streamIndex >= 0 && t.enabled && !t.isChapterTrack && t.mediaType == mediaType)
            return &t;
    return nullptr;
}

// One complete write of the output. It checks the target, opens the source afresh, sets up the
// picture and sound encoders, text streams and chapters, then writes the header and text samples.
// After that it decodes, converts and encodes the source packets, flushes everything and hands the
// result to finishOutput. Any failure returns at once and leaves cleanup to the owning smart
// pointers.
bool exportPass(const Movie& movie, const QString& path, const MovieExportComponent& component, const QVariantMap& s,
                TwoPass* twoPass, Error* error, const MovieWriteProgress& progress)
{
    using namespace ExportSettings;
    if (path.isEmpty())
        return setError(error, writeError(QStringLiteral("No file to write to.")));
    // Both sides are made absolute, so a relative spelling of the source's path is still refused.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(movie.fileName()).absoluteFilePath())
        return setError(error, writeError(QStringLiteral("A movie cannot be written over its own source file.")));

    // The tracks that play: the first enabled picture and sound tracks.
    const MovieTrack* vTrack = exportedTrack(movie, kMediaTypeVideo);
    // The settings can switch either kind off; a missing key counts as on.
    const MovieTrack* aTrack = exportedTrack(movie, kMediaTypeSound);
    if (!s.value(kVideoEnabled, true).toBool())
        vTrack = nullptr;
    if (!s.value(kAudioEnabled, true).toBool())
        aTrack = nullptr;
    // The pass fails only when neither picture nor sound is left after the settings are applied.
    if (!vTrack && !aTrack)
        return setError(error, {kMovieErrorDomain, MovieErrorNoPicture,
                                QStringLiteral("The movie has no picture or sound that \"%1\" can write.").arg(component.name)});

    // Each pass opens its own reader of the source, so a two-pass export reads the file twice.
    auto opened = ff::openInput(movie.fileName());
    if (!opened)
        return setError(error, opened.error());
    AVFormatContext* in = opened->get();

    // The output is written under a temporary name derived from path and the component's
    // extension; finishOutput is given both.
    TemporaryOutput tmp(path, component.extension);
    auto created = createOutput(s.value(kContainer).toString(), tmp);
    if (!created)
        return setError(error, created.error());
    OutputPtr out = std::move(created.value());
    // Containers that want codec headers up front make each encoder set
    // AV_CODEC_FLAG_GLOBAL_HEADER below.
    const bool globalHeader = out->oformat->flags & AVFMT_GLOBALHEADER;
    const QString container = s.value(kContainer).toString();
    // Decides both the header-room logic further down and how finishOutput treats the file.
    const bool iso = containerTakesFastStart(container);
    // Header values for each written track, keyed by the 1-based track number, which is the output
    // stream index + 1.
    std::vector<movieiso::TrackHeaderPatch> patches;

    // Picture.
    Encoder venc;
    // The source decoder, the scaler and one reusable output-size frame make up the picture path.
    ff::CodecPtr vdec;
    ff::SwsPtr sws;
    ff::FramePtr scaled;
    std::unique_ptr<OverlayCompositor> overlays;
    double outFps = 0;
    if (vTrack) {
        const AVStream* st = in->streams[vTrack->streamIndex];
        auto dec = openSourceDecoder(st);
        if (!dec)
            return setError(error, dec.error());
        vdec = std::move(dec.value());
        const AVCodec* codec = findEncoder(s.value(kVideoCodec).toString(), error);
        if (!codec)
            return false;
        venc.ctx.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = venc.ctx.get();
        // Uses the track's display dimensions, falling back to the coded size of the stream when
        // the track gives none.
        const double srcW = vTrack->dimensions.width() > 0 ? vTrack->dimensions.width() : st->codecpar->width;
        const double srcH = vTrack->dimensions.height() > 0 ? vTrack->dimensions.height() : st->codecpar->height;
        // The requested width and height and the source size decide the encoded size; the last
        // argument tells whether the codec must encode exactly that size. An empty result fails
        // the pass.
        const QSize size = encodedPictureSize(QSizeF(srcW, srcH), s.value(kWidth).toInt(), s.value(kHeight).toInt(),
                                              encodesAtExactSize(s.value(kVideoCodec).toString()));
        if (size.isEmpty())
            return setError(error, {kMovieErrorDomain, MovieErrorNoPicture, QStringLiteral("The picture has no size.")});
        const int w = size.width(), h = size.height();
        c->width = w;
        c->height = h;
        // Square pixels, since the size already comes from the display dimensions.
        c->sample_aspect_ratio = AVRational{1, 1};
        // yuv420p is kept when the codec lists it or lists no formats at all; otherwise the
        // codec's first listed format is used.
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        if (codec->pix_fmts) {
            bool has420 = false;
            for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                has420 = has420 || *p == AV_PIX_FMT_YUV420P;
            if (!has420)
                c->pix_fmt = codec->pix_fmts[0];
        }
        // A frame rate of 0 or less in the settings takes the source's average rate, or 25 when
        // the source gives none.
        outFps = s.value(kFrameRate).toDouble();
        if (outFps <= 0)
            outFps = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? av_q2d(st->avg_frame_rate) : 25.0;
        // For example, 29.97 becomes 2997/100 and the time base 100/2997. Output frames are then
        // numbered 0, 1, 2… in that time base.
        const AVRational rate = av_d2q(outFps, 100000);
        c->framerate = rate;
        c->time_base = av_inv_q(rate);
        if (const int gop = s.value(kKeyFrameInterval).toInt(); gop > 0)
            c->gop_size = gop;
        // A set bit rate wins over quality.
        if (const int br = s.value(kVideoBitRate).toInt(); br > 0) {
            c->bit_rate = br;
        } else {
            // Quality runs 0–100 and defaults to 50. For libx264 it maps to crf 51 − q·0.41, so 50
            // gives 30.5. Other encoders get a fixed quantizer 31 − q·29/100 in integer
            // arithmetic, clamped to 2–31: 50 gives 17, and 100 gives 2.
            const int quality = s.value(kVideoQuality, 50).toInt();
            if (QLatin1String(codec->name) == QLatin1String("libx264"))
                av_opt_set_double(c->priv_data, "crf", 51.0 - quality * 0.41, 0); // 100 gives 10, 0 gives 51
            else {
                c->flags |= AV_CODEC_FLAG_QSCALE;
                // The quantizer becomes a lambda, the unit global_quality expects.
                c->global_quality = FF_QP2LAMBDA * std::clamp(31 - quality * 29 / 100, 2, 31);
            }
        }
        // The av_opt_set results are not checked, so an encoder without a profile or level option
        // goes on without it.
        if (const QString p = s.value(kProfile).toString(); !p.isEmpty())
            av_opt_set(c->priv_data, "profile", p.toUtf8().constData(), 0);
        if (const QString l = s.value(kLevel).toString(); !l.isEmpty())
            av_opt_set(c->priv_data, "level", l.toUtf8().constData(), 0);
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        c->thread_count = 0;
        // Pass flags are set first. Encoders with a "stats" option get the file path; the others
        // gather stats_out in memory in pass 1 and read it through stats_in in pass 2. QByteArray
        // keeps a terminating zero, so its data reads as the C string stats_in expects.
        if (twoPass) {
            c->flags |= twoPass->pass == 1 ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
            if (av_opt_find(c->priv_data, "stats", nullptr, 0, 0))
                av_opt_set(c->priv_data, "stats", QFile::encodeName(twoPass->statsFile).constData(), 0);
            else if (twoPass->pass == 1)
                venc.stats = &twoPass->stats;
            else // the encoder reads them and leaves the memory to us
                c->stats_in = twoPass->stats.data();
        }
        // Everything above must be set before the open; the stream parameters are copied from the
        // opened context right after.
        if (int rc = avcodec_open2(c, codec, nullptr); rc < 0)
            return setError(error, writeError(QStringLiteral("The picture encoder cannot start: %1").arg(ff::errorText(rc))));
        venc.stream = avformat_new_stream(out.get(), nullptr);
        if (!venc.stream || avcodec_parameters_from_context(venc.stream->codecpar, c) < 0)
            return setError(error, writeError(QStringLiteral("Cannot add the picture track.")));
        // The starting time base for the stream; drainEncoder reads it afresh for each packet.
        venc.stream->time_base = c->time_base;
        // The pictures are encoded as stored; the display matrix turns them upright as in the source.
        if (!copyStreamSideData(st, venc.stream, AV_PKT_DATA_DISPLAYMATRIX))
            return setError(error, writeError(QStringLiteral("Out of memory.")));
        // The language tag is copied from the source track.
        av_dict_set(&venc.stream->metadata, "language", vTrack->language.toUtf8().constData(), 0);
        venc.stream->disposition = AV_DISPOSITION_DEFAULT;
        // One output-size frame is reused for every picture; sendVideoFrame makes it writable each
        // time, since the encoder may still hold a reference to it.
        scaled.reset(av_frame_alloc());
        scaled->format = c->pix_fmt;
        scaled->width = w;
        scaled->height = h;
        if (av_frame_get_buffer(scaled.get(), 0) < 0)
            return setError(error, writeError(QStringLiteral("Out of memory.")));
        // Set up at the encoded size and pixel format, turned to match the source's rotation. It
        // is checked for null before each use.
        auto compositor = OverlayCompositor::open(movie, w, h, c->pix_fmt, vTrack->rotation);
        if (!compositor)
            return setError(error, compositor.error());
        overlays = std::move(compositor.value());
        // The written picture track keeps the source track's header values except layer and
        // vertical offset, which become 0.
        MovieTrack written = *vTrack;
        written.layer = 0;
        written.matrixTy = 0;
        patches.push_back(headerPatch(venc.stream->index + 1, written));
    }

    // Sound.
    Encoder aenc;
    ff::CodecPtr adec;
    ff::SwrPtr swr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    if (aTrack) {
        const AVStream* st = in->streams[aTrack->streamIndex];
        auto dec = openSourceDecoder(st);
        if (!dec)
            return setError(error, dec.error());
        adec = std::move(dec.value());
        const AVCodec* codec = findEncoder(s.value(kAudioCodec).toString(), error);
        if (!codec)
            return false;
        aenc.ctx.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = aenc.ctx.get();
        // The order is the settings' rate, then the decoder's, then 44100, narrowed to the nearest
        // rate the codec lists. For example, 22050 against a list of 44100 and 48000 gives 44100;
        // on a tie the earlier listed rate stays.
        int rate = s.value(kSampleRate).toInt();
        if (rate <= 0)
            rate = adec->sample_rate > 0 ? adec->sample_rate : 44100;
        if (codec->supported_samplerates) { // the nearest rate the codec takes
            int best = codec->supported_samplerates[0];
            for (const int* r = codec->supported_samplerates; *r; ++r)
                if (std::abs(*r - rate) < std::abs(best - rate))
                    best = *r;
            rate = best;
        }
        // Without a setting the source's channel count is clamped to 1–2, so a six-channel source
        // is encoded as stereo.
        int channels = s.value(kChannels).toInt();
        if (channels <= 0)
            channels = std::clamp(adec->ch_layout.nb_channels, 1, 2);
        c->sample_rate = rate;
        av_channel_layout_default(&c->ch_layout, channels);
        // The first sample format the codec lists, or S16 when it lists none.
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        if (const int br = s.value(kAudioBitRate).toInt(); br > 0)
            c->bit_rate = br;
        // A time base of one sample, so audioPts below counts samples directly.
        c->time_base = AVRational{1, rate};
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int rc = avcodec_open2(c, codec, nullptr); rc < 0)
            return setError(error, writeError(QStringLiteral("The sound encoder cannot start: %1").arg(ff::errorText(rc))));
        aenc.stream = avformat_new_stream(out.get(), nullptr);
        if (!aenc.stream || avcodec_parameters_from_context(aenc.stream->codecpar, c) < 0)
            return setError(error, writeError(QStringLiteral("Cannot add the sound track.")));
        aenc.stream->time_base = c->time_base;
        av_dict_set(&aenc.stream->metadata, "language", aTrack->language.toUtf8().constData(), 0);
        aenc.stream->disposition = AV_DISPOSITION_DEFAULT;
        // Converts from the decoder's layout, format and rate as opened to the encoder's.
        swr = ff::makeResampler(adec->ch_layout, adec->sample_fmt, adec->sample_rate, c->ch_layout, c->sample_fmt,
                                c->sample_rate);
        if (!swr)
            return setError(error, writeError(QStringLiteral("The sound cannot be converted.")));
        // Holds converted samples until a whole encoder frame is available. 4096 is only the
        // starting capacity, since writes grow it.
        fifo.reset(av_audio_fifo_alloc(c->sample_fmt, channels, 4096));
        if (!fifo)
            return setError(error, writeError(QStringLiteral("Out of memory.")));
        // The sound track's header values come straight from the source track.
        patches.push_back(headerPatch(aenc.stream->index + 1, *aTrack));
    }

    // Text tracks and chapters, where the container carries them.
    std::vector<std::pair<const AddedTextTrack*, AVStream*>> added;
    // Only in-memory tracks that have an AddedTextTrack are written. Overlays have none and are
    // skipped here, because they are composited into the picture instead. A container that cannot
    // carry the text makes addTextStream return null, and that track is left out without an error.
    for (const MovieTrack& t : movie.tracks()) {
        if (t.streamIndex >= 0)
            continue;
        const AddedTextTrack* a = movie.addedTextTrack(t.trackID);
        if (!a)
            continue;
        if (AVStream* os = addTextStream(out.get(), t, *a)) {
            added.emplace_back(a, os);
            patches.push_back(headerPatch(os->index + 1, t));
        }
    }
    // AVI gets no chapters; any other failure to add them is reported as out of memory.
    if (container != QLatin1String("avi") && !addChapters(out.get(), movie))
        return setError(error, writeError(QStringLiteral("Out of memory.")));
    // The source container's metadata tags are carried into the output.
    av_dict_copy(&out->metadata, in->metadata, 0);

    const QByteArray tmpName = QFile::encodeName(tmp.path());
    // Formats flagged AVFMT_NOFILE do their own I/O and get no avio context.
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        if (int rc = avio_open(&out->pb, tmpName.constData(), AVIO_FLAG_WRITE); rc < 0)
            return setError(error, writeError(QStringLiteral("Cannot write %1: %2").arg(tmp.path(), ff::errorText(rc))));
    }
    AVDictionary* opts = nullptr;
    // Header room is only considered when fast start is asked for and the container is ISO-based.
    if (s.value(kFastStart).toBool() && iso) {
        // Header first by leaving room for the movie box at the front, rather than moving all media after
        // writing it: the file is written once, and later edits (tags, subtitle tracks, chapters) write
        // their movie box into the same room.
        const double framesPerSecond = venc.ctx ? outFps : 0;
        // Sound packets per second are sample rate / frame size, 1024 when the frame size is not
        // fixed; for example, 44100 Hz gives about 43.
        const double packetsPerSecond =
            aenc.ctx ? double(aenc.ctx->sample_rate) / (aenc.ctx->frame_size > 0 ? aenc.ctx->frame_size : 1024) : 0;
        // Text samples are counted as two per chapter and two per added-text sample.
        quint64 textSamples = 2 * quint64(movie.chapters().size());
        for (const auto& [a, os] : added)
            textSamples += 2 * a->samples.size();
        const double seconds = movie.duration().seconds();
        const quint64 room = mp4::Mp4File::headerRoomFor(seconds, framesPerSecond, packetsPerSecond, textSamples);
        // The room is worth it only in a file large enough that it stays a small share of it: the set bit
        // rates tell the size where they are set, else the source's size does. A movie whose length is
        // unknown gets no room (too little breaks the file). Without room the writer puts the header first
        // after the media, which costs a small file nothing.
        const qint64 rates = (venc.ctx && venc.ctx->bit_rate > 0 ? venc.ctx->bit_rate : 0)
                             + (aenc.ctx && aenc.ctx->bit_rate > 0 ? aenc.ctx->bit_rate : 0);
        // The source's byte size, or −1 when the reader cannot tell.
        const qint64 sourceBytes = in->pb ? avio_size(in->pb) : -1;
        // When the picture is encoded by quality, the source size stands in for the output size.
        // Otherwise the set bit rates times the length are used; for example, 2,000,000 + 128,000
        // bit/s for 60 s gives 15,960,000 bytes.
        const quint64 expectedBytes = venc.ctx && venc.ctx->bit_rate <= 0
                                          ? quint64(std::max<qint64>(sourceBytes, 0))
                                          : quint64(double(rates) / 8.0 * std::max(0.0, seconds));
        // moov_size reserves the room; otherwise movflags +faststart has the muxer rewrite the
        // header to the front.
        if (seconds > 0 && mp4::Mp4File::headerRoomWorthReserving(room, expectedBytes))
            av_dict_set_int(&opts, "moov_size", qint64(room), 0);
        else
            av_dict_set(&opts, "movflags", "+faststart", 0);
    }
    // The muxer takes the options it knows from opts; av_dict_free releases any it left.
    const int hrc = avformat_write_header(out.get(), &opts);
    av_dict_free(&opts);
    if (hrc < 0)
        return setError(error, writeError(QStringLiteral("Cannot start the file: %1").arg(ff::errorText(hrc))));

    // pkt carries source packets and opkt encoder output; frame receives decoded pictures and
    // sound. All three are reused and unref'd between uses.
    ff::PacketPtr pkt(av_packet_alloc());
    ff::PacketPtr opkt(av_packet_alloc());
    ff::FramePtr frame(av_frame_alloc());
    // The added text tracks are already entirely in memory, so their samples go out before any
    // media.
    for (const auto& [a, os] : added)
        if (!writeTextSamples(out.get(), os, *a, opkt.get(), error))
            return false;

    // The last output frame number sent; −1 before the first picture.
    qint64 lastVideoIndex = -1;
    // The next sound frame's pts in samples. It runs on with no gaps, whatever the source
    // timestamps say.
    qint64 audioPts = 0;
    const double total = movie.duration().seconds();
    double reported = 0; // the tracks' packets come interleaved; progress only moves forward

    // Maps each decoded picture to an output frame number, floor(seconds × fps), measured from the
    // movie's start. A picture without a timestamp takes the next number.
    auto sendVideoFrame = [&](AVFrame* f) -> bool {
        const qint64 ts = f->best_effort_timestamp;
        const AVStream* st = in->streams[vTrack->streamIndex];
        // The 1e-6 keeps rounding error from pushing an exact frame time below its whole number.
        const double secs = ts == AV_NOPTS_VALUE ? double(lastVideoIndex + 1) / outFps
                                                 : (ts - ff::movieStartPts(in, st)) * av_q2d(st->time_base);
        // For example, a 60 fps source written at 30 fps gives indexes 0, 0, 1, 1…, and every
        // second picture is dropped. When the numbers jump, no frames are repeated to fill the
        // gap.
        const qint64 index = qint64(std::floor(secs * outFps + 1e-6));
        if (index <= lastVideoIndex)
            return true; // a lower frame rate drops this frame
        lastVideoIndex = index;
        // Made again only when the decoded pictures change size or format.
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, AVPixelFormat(f->format), scaled->width,
                                       scaled->height, AVPixelFormat(scaled->format), SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws)
            return setError(error, writeError(QStringLiteral("The picture cannot be converted.")));
        if (av_frame_make_writable(scaled.get()) < 0)
            return setError(error, writeError(QStringLiteral("Out of memory.")));
        sws_scale(sws.get(), f->data, f->linesize, 0, f->height, scaled->data, scaled->linesize);
        // Overlays are drawn into the scaled picture at its frame number, after scaling and before
        // encoding.
        if (overlays && !overlays->composite(scaled.get(), index, venc.ctx->time_base, error))
            return false;
        scaled->pts = index;
        return encode(out.get(), venc, scaled.get(), opkt.get(), error);
    };

    // Converts a decoded frame into the FIFO, then encodes every full encoder frame. With a null
    // frame it only drains: full frames when flush is false, or the shorter tail too when flush is
    // true. A frame size of 0, used by codecs with variable frames, is treated as 1024.
    auto pushAudio = [&](const AVFrame* f, bool flush) -> bool {
        AVCodecContext* c = aenc.ctx.get();
        if (f) {
            // An upper bound on the output count that includes samples the resampler still holds;
            // the max keeps the allocation above zero.
            const int maxOut = swr_get_out_samples(swr.get(), f->nb_samples);
            uint8_t** buf = nullptr;
            if (av_samples_alloc_array_and_samples(&buf, nullptr, c->ch_layout.nb_channels, std::max(maxOut, 1), c->sample_fmt, 0) < 0)
                return setError(error, writeError(QStringLiteral("Out of memory.")));
            const int n = swr_convert(swr.get(), buf, maxOut, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            if (n > 0)
                av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(buf), n);
            // The conversion buffer is freed before n is checked, so the failure path does not
            // leak it.
            av_freep(&buf[0]);
            av_freep(&buf);
            if (n < 0)
                return setError(error, writeError(QStringLiteral("The sound cannot be converted.")));
        }
        const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            ff::FramePtr af(av_frame_alloc());
            af->nb_samples = n;
            af->format = c->sample_fmt;
            af->sample_rate = c->sample_rate;
            av_channel_layout_copy(&af->ch_layout, &c->ch_layout);
            if (av_frame_get_buffer(af.get(), 0) < 0)
                return setError(error, writeError(QStringLiteral("Out of memory.")));
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(af->data), n);
            af->pts = audioPts;
            audioPts += n;
            if (!encode(out.get(), aenc, af.get(), opkt.get(), error))
                return false;
        }
        return true;
    };

    // Sound that starts after the movie does (the picture first) begins with silence up to its place, as
    // a player gives it, so that it keeps its distance from the pictures in every container. The first
    // sound decoded tells where that is.
    bool soundPlaced = false;
    // Runs once, at the first decoded sound frame; if that frame has no timestamp, no silence is
    // added at all. The lead is the frame's offset from the movie's start in output samples. For
    // example, 0.5 s at 48000 Hz gives 24000 silent samples, and a negative lead adds none.
    auto placeSound = [&](const AVFrame* f) -> bool {
        if (std::exchange(soundPlaced, true) || f->best_effort_timestamp == AV_NOPTS_VALUE)
            return true;
        const AVStream* st = in->streams[aTrack->streamIndex];
        AVCodecContext* c = aenc.ctx.get();
        qint64 lead = av_rescale_q(f->best_effort_timestamp - ff::movieStartPts(in, st), st->time_base,
                                   AVRational{1, c->sample_rate});
        // The silence is added a second at a time and encoded as it goes, so the FIFO never holds
        // the whole lead at once.
        while (lead > 0) { // a second at a time, encoded as it goes
            const int n = int(std::min<qint64>(lead, c->sample_rate));
            uint8_t** buf = nullptr;
            if (av_samples_alloc_array_and_samples(&buf, nullptr, c->ch_layout.nb_channels, n, c->sample_fmt, 0) < 0)
                return setError(error, writeError(QStringLiteral("Out of memory.")));
            av_samples_set_silence(buf, 0, n, c->ch_layout.nb_channels, c->sample_fmt);
            av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(buf), n);
            av_freep(&buf[0]);
            av_freep(&buf);
            lead -= n;
            if (!pushAudio(nullptr, false))
                return false;
        }
        return true;
    };

    // Takes every frame the decoder has ready. Any receive error ends the drain for this packet
    // without failing the pass.
    auto receiveAll = [&](AVCodecContext* dec, bool video) -> bool {
        while (true) {
            const int rc = avcodec_receive_frame(dec, frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return true; // a broken frame is skipped
            // For sound, placeSound must come before the frame enters the FIFO, so that the
            // silence comes ahead of the first samples.
            const bool ok = video ? sendVideoFrame(frame.get()) : placeSound(frame.get()) && pushAudio(frame.get(), false);
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
    };

    // −1 matches no packet, so a missing or switched-off track's packets are dropped unread.
    const int vIndex = vTrack ? vTrack->streamIndex : -1;
    const int aIndex = aTrack ? aTrack->streamIndex : -1;
    while (true) {
        const int rc = av_read_frame(in, pkt.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return setError(error, writeError(QStringLiteral("Cannot read the source movie: %1").arg(ff::errorText(rc))));
        const int si = pkt->stream_index;
        if (si != vIndex && si != aIndex) {
            av_packet_unref(pkt.get());
            continue;
        }
        // Progress is the packet's decode time over the movie's length. It is clamped to 0–0.99
        // and never moves back; 1.0 is reported only after finishOutput succeeds.
        if (progress && total > 0 && pkt->dts != AV_NOPTS_VALUE
            && !progress(reported = std::max(reported, std::clamp(pkt->dts * av_q2d(in->streams[si]->time_base) / total, 0.0, 0.99)))) {
            av_packet_unref(pkt.get());
            return setError(error, cancelled());
        }
        AVCodecContext* dec = si == vIndex ? vdec.get() : adec.get();
        // The send result is not checked, so a packet the decoder refuses contributes no frames.
        avcodec_send_packet(dec, pkt.get());
        av_packet_unref(pkt.get());
        if (!receiveAll(dec, si == vIndex))
            return false;
    }
    // A null packet drains each decoder. Then, for sound, the FIFO's short tail is encoded before
    // a null frame flushes the encoder.
    if (vTrack) {
        avcodec_send_packet(vdec.get(), nullptr);
        if (!receiveAll(vdec.get(), true) || !encode(out.get(), venc, nullptr, opkt.get(), error))
            return false;
    }
    if (aTrack) {
        avcodec_send_packet(adec.get(), nullptr);
        if (!receiveAll(adec.get(), false) || !pushAudio(nullptr, true) || !encode(out.get(), aenc, nullptr, opkt.get(), error))
            return false;
    }
    // finishOutput receives the header patches, the ISO flag and the poster time along with the
    // temporary and final paths.
    if (!finishOutput(out, tmp, path, patches, iso, error, movie.posterTime()))
        return false;
    if (progress)
        progress(1.0);
    return true;
}

} // namespace

// Picks the same picture track an export would encode.
const MovieTrack* exportedPictureTrack(const Movie& movie)
{
    return exportedTrack(movie, kMediaTypeVideo);
}

// The given settings are checked first, then merged with the component's defaults. A single pass
// is run when two passes are off, the picture is switched off, or the encoder cannot take two
// passes.
bool exportMovie(const Movie& movie, const QString& path, const MovieExportComponent& component, const QVariantMap& given,
                 Error* error, const MovieWriteProgress& progress)
{
    if (!ExportSettings::validate(given, error))
        return false;
    const QVariantMap s = ExportSettings::merged(component.defaultSettings, given);
    // Stored or imported settings may ask two passes of an encoder whose second pass would have no
    // statistics to read; that one runs once.
    if (!s.value(ExportSettings::kTwoPass).toBool() || !s.value(ExportSettings::kVideoEnabled, true).toBool()
        || !ExportSettings::encoderTakesTwoPass(s.value(ExportSettings::kVideoCodec).toString()))
        return exportPass(movie, path, component, s, nullptr, error, progress);

    // Two passes over the movie; the first one's file only serves its statistics.
    TemporaryOutput firstFile(path, component.extension);
    // The first pass's output and the statistics file both get temporary names derived from the
    // target path.
    TemporaryOutput statsFile(path, QStringLiteral("stats"));
    if (!firstFile.ok() || !statsFile.ok())
        return setError(error, writeError(firstFile.ok() ? statsFile.errorText() : firstFile.errorText()));
    // Removes the extra files that sit beside the statistics path (.temp, .mbtree, .mbtree.temp).
    // The destructor runs on every return from here on.
    struct StatsCleanup {
        QString base;
        ~StatsCleanup()
        {
            for (const char* extra : {".temp", ".mbtree", ".mbtree.temp"})
                QFile::remove(base + QLatin1String(extra));
        }
    } cleanup{statsFile.path()};
    TwoPass tp;
    tp.statsFile = statsFile.path();
    tp.pass = 1;
    // Maps each pass's 0–1 into one half of the caller's range; for example, 0.4 in pass 2 reports
    // 0.7. The returned callback refers to progress, which lives for the whole exportMovie call.
    auto half = [&progress](double offset) -> MovieWriteProgress {
        if (!progress)
            return {};
        return [&progress, offset](double p) { return progress(offset + p / 2.0); };
    };
    // Pass 1 writes to the temporary file and gathers statistics in tp; a cancel or error here
    // stops before pass 2.
    if (!exportPass(movie, firstFile.path(), component, s, &tp, error, half(0.0)))
        return false;
    // Pass 2 uses the same settings and reads the statistics pass 1 left in the stats file or in
    // tp.stats.
    tp.pass = 2;
    return exportPass(movie, path, component, s, &tp, error, half(0.5));
}

} // namespace tavlora
