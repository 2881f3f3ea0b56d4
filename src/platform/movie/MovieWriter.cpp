// Writing a movie out: a self-contained QuickTime movie with the movie's edits (flattening).

#include "platform/movie/Movie.h"
#include "platform/movie/FFmpegUtil.h"
#include "platform/movie/MovieIso.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>

namespace tavlora {

namespace {

struct OutputDeleter {
    void operator()(AVFormatContext* c) const
    {
        if (!c)
            return;
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

const int kTextTrackTimeScale = 192000;

Error writeError(const QString& what) { return {kMovieErrorDomain, MovieErrorWriteFailed, what}; }

bool addChapter(AVFormatContext* out, int id, const MovieChapter& c, qint64 endValue)
{
    auto** grown = static_cast<AVChapter**>(av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter*)));
    if (!grown)
        return false;
    out->chapters = grown;
    auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!ch)
        return false;
    ch->id = id;
    ch->time_base = AVRational{1, c.start.scale};
    ch->start = c.start.value;
    ch->end = endValue;
    av_dict_set(&ch->metadata, "title", c.name.toUtf8().constData(), 0);
    out->chapters[out->nb_chapters++] = ch;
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

    // Write beside the target and move into place only when everything went well.
    QString tmpPath;
    {
        QTemporaryFile tmp(QFileInfo(path).absolutePath() + QStringLiteral("/.tavlora-flatten-XXXXXX.mov"));
        tmp.setAutoRemove(false);
        if (!tmp.open())
            return setError(error, writeError(QStringLiteral("Cannot write in %1: %2").arg(QFileInfo(path).absolutePath(), tmp.errorString())));
        tmpPath = tmp.fileName();
    }
    struct Cleanup {
        QString p;
        ~Cleanup()
        {
            if (!p.isEmpty())
                QFile::remove(p);
        }
    } cleanup{tmpPath};

    AVFormatContext* rawOut = nullptr;
    const QByteArray tmpName = QFile::encodeName(tmpPath);
    if (avformat_alloc_output_context2(&rawOut, nullptr, "mov", tmpName.constData()) < 0 || !rawOut)
        return setError(error, writeError(QStringLiteral("The QuickTime writer is not available.")));
    OutputPtr out(rawOut);

    std::vector<int> streamMap(in->nb_streams, -1);
    std::vector<movieiso::TrackHeaderPatch> patches;
    struct AddedOut {
        const AddedTextTrack* track;
        int outIndex;
    };
    std::vector<AddedOut> added;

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
            os = avformat_new_stream(out.get(), nullptr);
            if (!os || avcodec_parameters_copy(os->codecpar, par) < 0)
                return setError(error, writeError(QStringLiteral("Cannot copy track %1.").arg(t.trackID)));
            if (!movie.isIsoFile())
                os->codecpar->codec_tag = 0; // let the writer pick the QuickTime code
            os->time_base = is->time_base;
            av_dict_copy(&os->metadata, is->metadata, 0);
            streamMap[t.streamIndex] = os->index;
        } else {
            const AddedTextTrack* a = movie.addedTextTrack(t.trackID);
            if (!a)
                continue;
            os = avformat_new_stream(out.get(), nullptr);
            if (!os)
                return setError(error, writeError(QStringLiteral("Cannot add a text track.")));
            AVCodecParameters* par = os->codecpar;
            par->codec_type = AVMEDIA_TYPE_SUBTITLE;
            par->codec_id = AV_CODEC_ID_MOV_TEXT;
            par->codec_tag = MKTAG('t', 'x', '3', 'g');
            par->width = int(t.dimensions.width());
            par->height = int(t.dimensions.height());
            if (!a->sampleDescription.isEmpty()) {
                par->extradata = static_cast<uint8_t*>(av_mallocz(a->sampleDescription.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                if (!par->extradata)
                    return setError(error, writeError(QStringLiteral("Out of memory.")));
                std::memcpy(par->extradata, a->sampleDescription.constData(), a->sampleDescription.size());
                par->extradata_size = int(a->sampleDescription.size());
            }
            // A fine time scale for text tracks: the QuickTime writer closes a text sample with an empty
            // one of its own as soon as another track's packet carries a larger time number than the
            // text track's end, comparing numbers of different time scales. With a scale at least as
            // fine as every sound or picture track's, that never happens before the next text sample,
            // and the track keeps exactly the samples given here.
            const int factor = std::max(1, (kTextTrackTimeScale + a->timeScale - 1) / a->timeScale);
            os->time_base = AVRational{1, a->timeScale * factor};
            if (!a->name.isEmpty())
                av_dict_set(&os->metadata, "title", a->name.toUtf8().constData(), 0);
            added.push_back({a, os->index});
        }
        av_dict_set(&os->metadata, "language", t.language.toUtf8().constData(), 0);
        os->disposition = t.enabled ? AV_DISPOSITION_DEFAULT : 0;
        movieiso::TrackHeaderPatch patch{os->index + 1, t.enabled, t.layer, t.matrixTy, std::nullopt};
        if (t.streamIndex < 0) // the writer knows only some languages; ours go in as the file keeps them
            patch.mediaLanguage = movieiso::mediaLanguageField(t.macLanguageCode, t.language);
        patches.push_back(patch);
    }
    if (out->nb_streams == 0)
        return setError(error, writeError(QStringLiteral("The movie has no track that can be written.")));

    // The movie's own tags (title, artist...) go with it.
    av_dict_copy(&out->metadata, in->metadata, 0);

    const auto chapters = movie.chapters();
    const MovieTime dur = movie.duration();
    for (size_t i = 0; i < chapters.size(); ++i) {
        const MovieChapter& c = chapters[i];
        if (c.start.scale <= 0)
            continue;
        const qint64 end = i + 1 < chapters.size() ? chapters[i + 1].start.rescaled(c.start.scale).value
                                                   : dur.rescaled(c.start.scale).value;
        if (!addChapter(out.get(), int(i), c, std::max(end, c.start.value)))
            return setError(error, writeError(QStringLiteral("Out of memory.")));
    }

    if (int rc = avio_open(&out->pb, tmpName.constData(), AVIO_FLAG_WRITE); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot write %1: %2").arg(tmpPath, ff::errorText(rc))));
    if (int rc = avformat_write_header(out.get(), nullptr); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot start the movie file: %1").arg(ff::errorText(rc))));

    ff::PacketPtr pkt(av_packet_alloc());
    // Text samples first: the interleaver holds them until the other tracks reach their times.
    for (const AddedOut& a : added) {
        qint64 t = 0;
        const AVStream* os = out->streams[a.outIndex];
        for (const auto& s : a.track->samples) {
            av_packet_unref(pkt.get());
            if (av_new_packet(pkt.get(), int(s.data.size())) < 0)
                return setError(error, writeError(QStringLiteral("Out of memory.")));
            if (!s.data.isEmpty())
                std::memcpy(pkt->data, s.data.constData(), s.data.size());
            pkt->stream_index = a.outIndex;
            pkt->pts = pkt->dts = av_rescale_q(t, AVRational{1, a.track->timeScale}, os->time_base);
            pkt->duration = av_rescale_q(s.duration, AVRational{1, a.track->timeScale}, os->time_base);
            pkt->flags |= AV_PKT_FLAG_KEY;
            t += s.duration;
            if (int rc = av_interleaved_write_frame(out.get(), pkt.get()); rc < 0)
                return setError(error, writeError(QStringLiteral("Cannot write a text sample: %1").arg(ff::errorText(rc))));
        }
    }

    const double total = dur.seconds();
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
            if (!progress(std::clamp(pkt->dts * av_q2d(is->time_base) / total, 0.0, 1.0))) {
                av_packet_unref(pkt.get());
                return setError(error, {kMovieErrorDomain, MovieErrorCancelled, QStringLiteral("The write was cancelled.")});
            }
        }
        av_packet_rescale_ts(pkt.get(), is->time_base, os->time_base);
        pkt->stream_index = os->index;
        pkt->pos = -1;
        if (int wrc = av_interleaved_write_frame(out.get(), pkt.get()); wrc < 0)
            return setError(error, writeError(QStringLiteral("Cannot write a sample: %1").arg(ff::errorText(wrc))));
    }
    if (int rc = av_write_trailer(out.get()); rc < 0)
        return setError(error, writeError(QStringLiteral("Cannot finish the movie file: %1").arg(ff::errorText(rc))));
    avio_closep(&out->pb);
    out.reset();

    if (!movieiso::patchTrackHeaders(tmpPath, patches, error))
        return false;
    if (QFile::exists(path) && !QFile::remove(path))
        return setError(error, writeError(QStringLiteral("Cannot replace %1.").arg(path)));
    if (!QFile::rename(tmpPath, path))
        return setError(error, writeError(QStringLiteral("Cannot move the movie to %1.").arg(path)));
    cleanup.p.clear();
    if (progress)
        progress(1.0);
    return true;
}

} // namespace tavlora
