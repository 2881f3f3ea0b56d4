// Writing a movie out: a self-contained QuickTime movie with the movie's edits (flattening), and the
// parts the exporter shares with it.

#include "platform/movie/MovieOutput.h"
#include "platform/movie/MovieOverlayCompositor.h"
#include "platform/core/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tavlora {

namespace movieout {

namespace {
// A fine time scale for text tracks: FFmpeg's QuickTime writer closes a text sample with an empty one of
// its own as soon as another track's packet carries a larger time number than the text track's end,
// comparing numbers of different time scales. With a scale at least as fine as every sound or picture
// track's, that never happens before the next text sample, and the track keeps exactly its samples.
const int kTextTrackTimeScale = 192000;
} // namespace

void OutputDeleter::operator()(AVFormatContext* c) const
{
    if (!c)
        return;
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
        avio_closep(&c->pb);
    avformat_free_context(c);
}

Error writeError(const QString& what)
{
    return {kMovieErrorDomain, MovieErrorWriteFailed, what};
}

TemporaryOutput::TemporaryOutput(const QString& target, const QString& suffix)
{
    const QString folder = QFileInfo(target).absolutePath();
    QTemporaryFile tmp(folder + QStringLiteral("/.tavlora-write-XXXXXX.") + suffix);
    tmp.setAutoRemove(false);
    if (!tmp.open()) {
        m_error = QStringLiteral("Cannot write in %1: %2").arg(folder, tmp.errorString());
        return;
    }
    m_path = tmp.fileName();
}

TemporaryOutput::~TemporaryOutput()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

bool TemporaryOutput::commit(const QString& target, const std::vector<movieiso::TrackHeaderPatch>& patches, bool iso,
                             Error* error, MovieTime poster)
{
    if (iso && !movieiso::patchTrackHeaders(m_path, patches, error))
        return false;
    if (iso && !poster.isZero() && !movieiso::patchPosterTime(m_path, poster, error))
        return false;
    // The temporary file was made readable by its owner only; the movie gets the mode any new file of
    // the user gets, so that what it is handed to (a web server's folder) can read it.
    if (::chmod(QFile::encodeName(m_path).constData(), files::newFileMode()) != 0)
        qWarning("Cannot set the mode of %s: %s", qUtf8Printable(m_path), std::strerror(errno));
    if (QFile::exists(target) && !QFile::remove(target))
        return setError(error, writeError(QStringLiteral("Cannot replace %1.").arg(target)));
    if (!QFile::rename(m_path, target))
        return setError(error, writeError(QStringLiteral("Cannot move the movie to %1.").arg(target)));
    m_path.clear();
    return true;
}

Result<OutputPtr> createOutput(const QString& muxer, const TemporaryOutput& tmp)
{
    if (!tmp.ok())
        return writeError(tmp.errorText());
    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(tmp.path());
    if (avformat_alloc_output_context2(&raw, nullptr, muxer.toUtf8().constData(), name.constData()) < 0 || !raw)
        return writeError(QStringLiteral("The writer \"%1\" is not available.").arg(muxer));
    return OutputPtr(raw);
}

bool finishOutput(OutputPtr& out, TemporaryOutput& tmp, const QString& target,
                  const std::vector<movieiso::TrackHeaderPatch>& patches, bool iso, Error* error, MovieTime poster)
{
    if (int rc = av_write_trailer(out.get()); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot finish the movie file: %1").arg(ff::errorText(rc))));
    // A write that failed on the way (a full disk, a file-size limit) stays on the byte stream, and the
    // last buffered bytes are written only when it closes: both are looked at, or a file cut short passes.
    if (out->pb && !(out->oformat->flags & AVFMT_NOFILE)) {
        const int streamError = out->pb->error;
        const int closeError = avio_closep(&out->pb);
        if (const int rc = streamError < 0 ? streamError : closeError; rc < 0)
            return setError(error, writeError(QStringLiteral("Cannot write the movie file: %1").arg(ff::errorText(rc))));
    }
    out.reset();
    return tmp.commit(target, patches, iso, error, poster);
}

bool addChapters(AVFormatContext* out, const Movie& movie)
{
    const auto chapters = movie.chapters();
    const MovieTime dur = movie.duration();
    for (size_t i = 0; i < chapters.size(); ++i) {
        const MovieChapter& c = chapters[i];
        if (c.start.scale <= 0)
            continue;
        const qint64 next = i + 1 < chapters.size() ? chapters[i + 1].start.rescaled(c.start.scale).value
                                                    : dur.rescaled(c.start.scale).value;
        auto** grown = static_cast<AVChapter**>(av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter*)));
        if (!grown)
            return false;
        out->chapters = grown;
        auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!ch)
            return false;
        ch->id = qint64(i);
        ch->time_base = AVRational{1, c.start.scale};
        ch->start = c.start.value;
        ch->end = std::max(next, c.start.value);
        av_dict_set(&ch->metadata, "title", c.name.toUtf8().constData(), 0);
        out->chapters[out->nb_chapters++] = ch;
    }
    return true;
}

AVStream* addTextStream(AVFormatContext* out, const MovieTrack& t, const AddedTextTrack& a)
{
    if (a.dataFormat != osType("tx3g") || avformat_query_codec(out->oformat, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) != 1)
        return nullptr;
    AVStream* os = avformat_new_stream(out, nullptr);
    if (!os)
        return nullptr;
    AVCodecParameters* par = os->codecpar;
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = AV_CODEC_ID_MOV_TEXT;
    par->codec_tag = MKTAG('t', 'x', '3', 'g');
    par->width = int(t.dimensions.width());
    par->height = int(t.dimensions.height());
    if (!a.sampleDescription.isEmpty()) {
        par->extradata = static_cast<uint8_t*>(av_mallocz(a.sampleDescription.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata)
            return nullptr;
        std::memcpy(par->extradata, a.sampleDescription.constData(), a.sampleDescription.size());
        par->extradata_size = int(a.sampleDescription.size());
    }
    const int factor = std::max(1, (kTextTrackTimeScale + a.timeScale - 1) / a.timeScale);
    os->time_base = AVRational{1, a.timeScale * factor};
    if (!a.name.isEmpty())
        av_dict_set(&os->metadata, "title", a.name.toUtf8().constData(), 0);
    av_dict_set(&os->metadata, "language", t.language.toUtf8().constData(), 0);
    os->disposition = t.enabled ? AV_DISPOSITION_DEFAULT : 0;
    return os;
}

bool writeTextSamples(AVFormatContext* out, AVStream* os, const AddedTextTrack& a, AVPacket* pkt, Error* error)
{
    qint64 t = 0;
    const AVRational tb{1, a.timeScale};
    for (const auto& s : a.samples) {
        av_packet_unref(pkt);
        if (av_new_packet(pkt, int(s.data.size())) < 0)
            return setError(error, writeError(QStringLiteral("Out of memory.")));
        if (!s.data.isEmpty())
            std::memcpy(pkt->data, s.data.constData(), s.data.size());
        pkt->stream_index = os->index;
        // The stream's time base may have been changed by the writer's header; convert at the last moment.
        pkt->pts = pkt->dts = av_rescale_q(t, tb, os->time_base);
        pkt->duration = av_rescale_q(t + s.duration, tb, os->time_base) - pkt->pts;
        pkt->flags |= AV_PKT_FLAG_KEY;
        t += s.duration;
        if (int rc = av_interleaved_write_frame(out, pkt); rc < 0)
            return setError(error, writeError(QStringLiteral("Cannot write a text sample: %1").arg(ff::errorText(rc))));
    }
    return true;
}

bool copyStreamSideData(const AVStream* from, AVStream* to, std::optional<AVPacketSideDataType> only)
{
    // The display matrix travels here: without it a picture shot upright (a phone held on its side)
    // would lie on its side in the written movie.
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& sd = from->side_data[i];
        if (only && sd.type != *only)
            continue;
        uint8_t* dst = av_stream_new_side_data(to, sd.type, sd.size);
        if (!dst)
            return false;
        std::memcpy(dst, sd.data, sd.size);
    }
    return true;
}

movieiso::TrackHeaderPatch headerPatch(int outputTrackID, const MovieTrack& t)
{
    movieiso::TrackHeaderPatch patch{outputTrackID, t.enabled, t.layer, t.matrixTy, std::nullopt};
    if (t.streamIndex < 0) // the writer knows only some languages; ours go in as the file keeps them
        patch.mediaLanguage = movieiso::mediaLanguageField(t.macLanguageCode, t.language);
    return patch;
}

} // namespace movieout

using namespace movieout;

namespace {

// A new track of `out` that carries the samples of `is` as they are, with the movie track's language,
// name and enabled state. `tags` are the source's own tags to keep (none: only ours); a title among them
// wins over the track's name. Null when the track cannot be made.
AVStream* copyStream(AVFormatContext* out, const AVStream* is, const AVDictionary* tags, const MovieTrack& t,
                     bool keepCodecTag)
{
    AVStream* os = avformat_new_stream(out, nullptr);
    if (!os || avcodec_parameters_copy(os->codecpar, is->codecpar) < 0)
        return nullptr;
    if (!keepCodecTag)
        os->codecpar->codec_tag = 0; // the writer picks the QuickTime code
    os->time_base = is->time_base;
    av_dict_copy(&os->metadata, tags, 0);
    av_dict_set(&os->metadata, "language", t.language.toUtf8().constData(), 0);
    if (!av_dict_get(os->metadata, "title", nullptr, 0) && t.displayName != defaultTrackName(t.mediaType))
        av_dict_set(&os->metadata, "title", t.displayName.toUtf8().constData(), 0);
    os->disposition = t.enabled ? AV_DISPOSITION_DEFAULT : 0;
    return os;
}

// Writes a packet read in the time base `from` as a sample of `os`.
bool writePacket(AVFormatContext* out, AVPacket* pkt, AVRational from, const AVStream* os, Error* error)
{
    av_packet_rescale_ts(pkt, from, os->time_base);
    pkt->stream_index = os->index;
    pkt->pos = -1;
    if (int rc = av_interleaved_write_frame(out, pkt); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot write a sample: %1").arg(ff::errorText(rc))));
    return true;
}

} // namespace

class MovieWriter {
public:
    static bool flatten(const Movie& movie, const QString& path, Error* error, const std::function<bool(double)>& progress);
};

bool Movie::flattenToFile(const QString& path, Error* error, const std::function<bool(double)>& progress) const
{
    return MovieWriter::flatten(*this, path, error, progress);
}

bool MovieWriter::flatten(const Movie& movie, const QString& path, Error* error,
                          const std::function<bool(double)>& progress)
{
    if (path.isEmpty())
        return setError(error, writeError(QStringLiteral("No file to write to.")));
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(movie.fileName()).absoluteFilePath())
        return setError(error, writeError(QStringLiteral("A movie cannot be written over its own source file.")));
    auto opened = ff::openInput(movie.fileName());
    if (!opened)
        return setError(error, opened.error());
    AVFormatContext* in = opened->get();

    TemporaryOutput tmp(path, QStringLiteral("mov"));
    auto created = createOutput(QStringLiteral("mov"), tmp);
    if (!created)
        return setError(error, created.error());
    OutputPtr out = std::move(created.value());

    std::vector<int> streamMap(in->nb_streams, -1);
    std::vector<movieiso::TrackHeaderPatch> patches;
    std::vector<std::pair<const AddedTextTrack*, AVStream*>> added;
    std::vector<std::pair<std::unique_ptr<OverlayReader>, AVStream*>> overlays;

    for (const MovieTrack& t : movie.tracks()) {
        if (t.isChapterTrack)
            continue; // chapters are written again from the chapter list
        AVStream* os = nullptr;
        if (t.streamIndex >= 0) {
            const AVStream* is = in->streams[t.streamIndex];
            const AVCodecParameters* par = is->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_DATA || par->codec_type == AVMEDIA_TYPE_ATTACHMENT)
                continue;
            if (avformat_query_codec(out->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 1)
                continue; // a kind of media QuickTime movies cannot carry
            os = copyStream(out.get(), is, is->metadata, t, movie.isIsoFile());
            if (!os || !copyStreamSideData(is, os))
                return setError(error, writeError(QStringLiteral("Cannot copy track %1.").arg(t.trackID)));
            streamMap[t.streamIndex] = os->index;
        } else if (const OverlayTrack* o = movie.overlayTrack(t.trackID)) {
            // A picture track of its own, its pictures copied as they are: a player lays it over the
            // movie's picture by its layer and placement.
            auto reader = OverlayReader::open(*o);
            if (!reader)
                return setError(error, reader.error());
            const AVStream* is = reader.value()->stream();
            if (avformat_query_codec(out->oformat, is->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
                return setError(error, writeError(QStringLiteral("A QuickTime movie cannot carry the pictures of the overlay \"%1\".")
                                                      .arg(QFileInfo(o->path).fileName())));
            // The overlay file may be of another kind, so the writer picks the code; its tags stay there.
            os = copyStream(out.get(), is, nullptr, t, false);
            if (!os)
                return setError(error, writeError(QStringLiteral("Cannot copy track %1.").arg(t.trackID)));
            overlays.emplace_back(std::move(reader.value()), os);
        } else {
            const AddedTextTrack* a = movie.addedTextTrack(t.trackID);
            if (!a || !(os = addTextStream(out.get(), t, *a)))
                continue;
            added.emplace_back(a, os);
        }
        patches.push_back(headerPatch(os->index + 1, t));
    }
    if (out->nb_streams == 0)
        return setError(error, writeError(QStringLiteral("The movie has no track that can be written.")));

    av_dict_copy(&out->metadata, in->metadata, 0); // the movie's own tags (title, artist...) go with it
    if (!addChapters(out.get(), movie))
        return setError(error, writeError(QStringLiteral("Out of memory.")));

    const QByteArray tmpName = QFile::encodeName(tmp.path());
    if (int rc = avio_open(&out->pb, tmpName.constData(), AVIO_FLAG_WRITE); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot write %1: %2").arg(tmp.path(), ff::errorText(rc))));
    if (int rc = avformat_write_header(out.get(), nullptr); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot start the movie file: %1").arg(ff::errorText(rc))));

    ff::PacketPtr pkt(av_packet_alloc());
    // Text samples first: the interleaver holds them until the other tracks reach their times.
    for (const auto& [a, os] : added)
        if (!writeTextSamples(out.get(), os, *a, pkt.get(), error))
            return false;

    // Overlay pictures go in alongside the movie's samples, up to the time reached (all of them at the
    // end): the interleaver then never holds more than a few of them.
    ff::PacketPtr opkt(av_packet_alloc());
    auto writeOverlaysUpTo = [&](qint64 ts, AVRational timeBase) -> bool {
        for (auto& [reader, os] : overlays) {
            while (const AVPacket* next = reader->peek()) {
                if (ts != AV_NOPTS_VALUE
                    && av_compare_ts(OverlayReader::packetTime(next), reader->stream()->time_base, ts, timeBase) > 0)
                    break;
                reader->take(opkt.get());
                if (!writePacket(out.get(), opkt.get(), reader->stream()->time_base, os, error))
                    return false;
            }
            if (!reader->error().isNull())
                return setError(error, reader->error());
        }
        return true;
    };

    const double total = movie.duration().seconds();
    double reported = 0; // the tracks' packets come interleaved; progress only moves forward
    while (true) {
        const int rc = av_read_frame(in, pkt.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return setError(error, writeError(QStringLiteral("Cannot read the source movie: %1").arg(ff::errorText(rc))));
        const int si = pkt->stream_index;
        if (si < 0 || si >= int(streamMap.size()) || streamMap[si] < 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        const AVStream* is = in->streams[si];
        AVStream* os = out->streams[streamMap[si]];
        if (progress && total > 0 && pkt->dts != AV_NOPTS_VALUE) {
            reported = std::max(reported, std::clamp(pkt->dts * av_q2d(is->time_base) / total, 0.0, 0.99));
            if (!progress(reported)) {
                av_packet_unref(pkt.get());
                return setError(error, {kMovieErrorDomain, MovieErrorCancelled, QStringLiteral("The write was cancelled.")});
            }
        }
        if (pkt->dts != AV_NOPTS_VALUE && !writeOverlaysUpTo(pkt->dts, is->time_base)) {
            av_packet_unref(pkt.get());
            return false;
        }
        if (!writePacket(out.get(), pkt.get(), is->time_base, os, error))
            return false;
    }
    if (!writeOverlaysUpTo(AV_NOPTS_VALUE, AV_TIME_BASE_Q))
        return false;
    if (!finishOutput(out, tmp, path, patches, true, error, movie.posterTime()))
        return false;
    if (progress)
        progress(1.0);
    return true;
}

} // namespace tavlora
