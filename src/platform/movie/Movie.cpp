/*
 * Reads a movie file's description into a Movie and keeps later edits to it in memory. load opens
 * the file with FFmpeg, and when the container name contains "mov" it also reads ISO facts: track
 * IDs, handler types, names, flags, placement and media time scales. Those facts take precedence
 * over what the demuxer reports, and load builds a MovieTrack for every stream that is not an
 * attached picture. adopt moves the result into the Movie, either directly in movieWithFile or
 * through a worker thread and then the main thread in movieWithFileAsync, which posts each change
 * of load state. Added text tracks and overlay tracks sit in m_tracks with streamIndex -1, and
 * their contents are kept in m_added and m_overlays by track ID. Every edit raises m_editCount.
 */
#include "platform/movie/Movie.h"

#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/movie/FFmpegUtil.h"
#include "platform/movie/MovieFrameReader.h"
#include "platform/movie/MovieIso.h"

extern "C" {
#include <libavutil/display.h>
}

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <mutex>
#include <cmath>

namespace tavlora {

namespace ff {

Result<InputPtr> openInput(const QString& path)
{
    // call_once lowers the log level once, even when the first calls come from several threads at
    // the same time.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    AVFormatContext* raw = nullptr;
    // encodeName gives the C API the path in the local 8-bit encoding.
    const QByteArray p = QFile::encodeName(path);
    int rc = avformat_open_input(&raw, p.constData(), nullptr, nullptr);
    if (rc < 0)
        return Error(kMovieErrorDomain, MovieErrorCannotOpen,
                     QStringLiteral("The file \"%1\" could not be opened as a movie: %2")
                         .arg(QFileInfo(path).fileName(), errorText(rc)));
    // From here on the context is owned by InputPtr, so a failure to find the stream information
    // closes the file.
    InputPtr in(raw);
    rc = avformat_find_stream_info(in.get(), nullptr);
    if (rc < 0)
        return Error(kMovieErrorDomain, MovieErrorCannotOpen,
                     QStringLiteral("The file \"%1\" could not be read as a movie: %2")
                         .arg(QFileInfo(path).fileName(), errorText(rc)));
    return in;
}

Result<CodecPtr> openDecoder(const AVStream* stream, int threads, const QString& track)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return Error(kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("No decoder for %1.").arg(track));
    CodecPtr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) {
        // Only the first letter is raised. For example, "the sound track" becomes "The sound track
        // cannot be decoded." An empty name stays empty.
        QString sentence = track;
        if (!sentence.isEmpty())
            sentence[0] = sentence[0].toUpper();
        return Error(kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("%1 cannot be decoded.").arg(sentence));
    }
    // Tells the decoder that packet timestamps come in the stream's time base.
    dec->pkt_timebase = stream->time_base;
    dec->thread_count = threads;
    if (int rc = avcodec_open2(dec.get(), codec, nullptr); rc < 0)
        return Error(kMovieErrorDomain, MovieErrorUnsupported, errorText(rc));
    return dec;
}

} // namespace ff

QString osTypeToString(OSType code)
{
    // Turns the four bytes into four characters, most significant byte first. For example,
    // 0x41424344 gives "ABCD".
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += QChar(ushort((code >> shift) & 0xFF));
    return s;
}

OSType osTypeFromString(const QString& s)
{
    // Any string that is not exactly four characters gives 0. Only the low byte of each character
    // is kept.
    if (s.size() != 4)
        return 0;
    OSType v = 0;
    for (QChar c : s)
        v = (v << 8) | (c.unicode() & 0xFF);
    return v;
}

QString defaultTrackName(OSType type)
{
    switch (type) {
    case kMediaTypeVideo: return QStringLiteral("Video Track");
    case kMediaTypeSound: return QStringLiteral("Sound Track");
    case kMediaTypeText: return QStringLiteral("Text Track");
    case kMediaTypeSubtitle: return QStringLiteral("Subtitle Track");
    case kMediaTypeClosedCaption: return QStringLiteral("Closed Caption Track");
    case kMediaTypeTimeCode: return QStringLiteral("Timecode Track");
    default: return QStringLiteral("Track");
    }
}

namespace {

// FFmpeg keeps four-character tags little-endian first character first; ours read most significant first.
OSType fromAvTag(unsigned int tag)
{
    // Example: FFmpeg keeps the tag "avc1" as 0x31637661. Swapping the bytes gives 0x61766331, the
    // value osTypeFromString("avc1") returns.
    return ((tag & 0xFF) << 24) | (((tag >> 8) & 0xFF) << 16) | (((tag >> 16) & 0xFF) << 8) | (tag >> 24);
}

QString codecTypeName(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264: return QStringLiteral("H.264");
    case AV_CODEC_ID_HEVC: return QStringLiteral("HEVC");
    case AV_CODEC_ID_MPEG4: return QStringLiteral("MPEG-4 Video");
    case AV_CODEC_ID_MPEG2VIDEO: return QStringLiteral("MPEG-2 Video");
    case AV_CODEC_ID_MPEG1VIDEO: return QStringLiteral("MPEG-1 Video");
    case AV_CODEC_ID_MJPEG: return QStringLiteral("Photo - JPEG");
    case AV_CODEC_ID_PNG: return QStringLiteral("PNG");
    case AV_CODEC_ID_PRORES: return QStringLiteral("Apple ProRes");
    case AV_CODEC_ID_DVVIDEO: return QStringLiteral("DV/DVCPRO - NTSC");
    case AV_CODEC_ID_H263: return QStringLiteral("H.263");
    case AV_CODEC_ID_VP8: return QStringLiteral("VP8");
    case AV_CODEC_ID_VP9: return QStringLiteral("VP9");
    case AV_CODEC_ID_AV1: return QStringLiteral("AV1");
    case AV_CODEC_ID_RAWVIDEO: return QStringLiteral("None");
    case AV_CODEC_ID_AAC: return QStringLiteral("AAC");
    case AV_CODEC_ID_MP3: return QStringLiteral("MPEG Layer 3");
    case AV_CODEC_ID_MP2: return QStringLiteral("MPEG Layer 2");
    case AV_CODEC_ID_AC3: return QStringLiteral("AC3");
    case AV_CODEC_ID_EAC3: return QStringLiteral("Enhanced AC3");
    case AV_CODEC_ID_ALAC: return QStringLiteral("Apple Lossless");
    case AV_CODEC_ID_FLAC: return QStringLiteral("FLAC");
    case AV_CODEC_ID_OPUS: return QStringLiteral("Opus");
    case AV_CODEC_ID_VORBIS: return QStringLiteral("Vorbis");
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_U8: return QStringLiteral("Linear PCM");
    case AV_CODEC_ID_MOV_TEXT: return QStringLiteral("Timed Text");
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT: return QStringLiteral("Text Subtitle");
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA: return QStringLiteral("SSA Text Subtitle");
    case AV_CODEC_ID_EIA_608: return QStringLiteral("CEA-608");
    case AV_CODEC_ID_DVD_SUBTITLE: return QStringLiteral("DVD Subtitle");
    default: break;
    }
    // Codecs not listed above fall back to FFmpeg's descriptive name, or to an empty string when
    // FFmpeg has none.
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && d->long_name ? QString::fromUtf8(d->long_name) : QString();
}

OSType subtitleFormat(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MOV_TEXT: return osType("tx3g");
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT: return osType("SRT ");
    case AV_CODEC_ID_SSA: return osType("SSA ");
    case AV_CODEC_ID_ASS: return osType("ASS ");
    case AV_CODEC_ID_EIA_608: return osType("c608");
    case AV_CODEC_ID_DVD_SUBTITLE: return osType("SPU ");
    // For other codecs the code stays 0 here and is later made from the codec's name.
    default: return 0;
    }
}

QString channelText(int channels)
{
    switch (channels) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    case 6: return QStringLiteral("5.1");
    default: return QStringLiteral("%1 channels").arg(channels);
    }
}

QString tag(const AVDictionary* dict, const char* key)
{
    // Looks up the exact key. A missing key gives an empty string.
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    return e ? QString::fromUtf8(e->value) : QString();
}

// The time scale used for movie times when the file gives no ISO time scale.
const qint32 kDefaultTimeScale = 600;

} // namespace

struct Movie::Info {
    QString path;
    MovieTime duration;
    MovieTime posterTime;
    qint64 dataSize = 0;
    QString copyright;
    QDateTime created;
    QDateTime modified;
    QString container;
    bool isIso = false;
    std::vector<MovieTrack> tracks;
    std::vector<MovieChapter> chapters;
    QVariantMap formatTags;
    // Indexed by stream index, attached pictures included, so a track's streamIndex can look up
    // its entry directly.
    std::vector<bool> decodable; // by stream index: FFmpeg has a decoder for the stream
};

Result<Movie::Info> Movie::load(const QString& path)
{
    auto opened = ff::openInput(path);
    if (!opened)
        return opened.error();
    // fmt is borrowed from opened, which closes the file when load returns. Nothing stored in info
    // points into it.
    AVFormatContext* fmt = opened->get();
    Info info;
    info.path = path;
    info.container = QString::fromUtf8(fmt->iformat->name);
    info.dataSize = QFileInfo(path).size();
    info.copyright = tag(fmt->metadata, "copyright");
    const QString created = tag(fmt->metadata, "creation_time");
    if (!created.isEmpty())
        info.created = QDateTime::fromString(created, Qt::ISODateWithMs);
    info.modified = info.created;
    const AVDictionaryEntry* e = nullptr;
    // An empty key together with AV_DICT_IGNORE_SUFFIX matches every entry, so this walks through
    // all the file-level tags.
    while ((e = av_dict_get(fmt->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
        info.formatTags.insert(QString::fromUtf8(e->key), QString::fromUtf8(e->value));

    const std::optional<movieiso::IsoFacts> iso =
        info.container.contains(QLatin1String("mov")) ? movieiso::readIsoFacts(path) : std::nullopt;
    info.isIso = iso.has_value();

    // Microseconds (AV_TIME_BASE). When the container gives no duration, the longest stream
    // duration is used instead.
    qint64 durationUs = fmt->duration != AV_NOPTS_VALUE ? fmt->duration : 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        info.decodable.push_back(avcodec_find_decoder(st->codecpar->codec_id) != nullptr);
        if (fmt->duration == AV_NOPTS_VALUE && st->duration != AV_NOPTS_VALUE)
            durationUs = std::max<qint64>(durationUs, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
    }
    if (iso && iso->timeScale > 0) {
        // Fragmented files leave the movie header's duration at zero; the demuxer knows better.
        const qint64 value = iso->duration > 0 ? iso->duration : av_rescale(durationUs, iso->timeScale, AV_TIME_BASE);
        info.duration = {value, iso->timeScale};
        info.posterTime = {iso->posterTime, iso->timeScale};
    } else {
        // Example: 10 s at the default scale of 600 gives {6000, 600}.
        info.duration = {av_rescale(durationUs, kDefaultTimeScale, AV_TIME_BASE), kDefaultTimeScale};
        info.posterTime = {0, kDefaultTimeScale};
    }

    // Counts how many streams carry the given container ID, so that IDs shared between streams can
    // be recognised.
    auto streamsWithId = [fmt](int id) {
        int n = 0;
        for (unsigned k = 0; k < fmt->nb_streams; ++k)
            n += fmt->streams[k]->id == id ? 1 : 0;
        return n;
    };
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue; // cover art, not a track of the movie
        MovieTrack t;
        t.streamIndex = int(i);
        // A file's track ID is used only where it is one of its own: a damaged file may give two tracks
        // one ID (or none), and the facts read by ID would then describe the wrong track.
        const bool ownId = iso && st->id > 0 && streamsWithId(st->id) == 1;
        // Files without ISO facts number their tracks by stream index + 1. An ISO stream without
        // an ID of its own gets 0 here and is renumbered after the loop.
        t.trackID = iso ? (ownId ? st->id : 0) : int(i) + 1;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO: t.mediaType = kMediaTypeVideo; break;
        case AVMEDIA_TYPE_AUDIO: t.mediaType = kMediaTypeSound; break;
        case AVMEDIA_TYPE_SUBTITLE:
            t.mediaType = par->codec_id == AV_CODEC_ID_EIA_608 ? kMediaTypeClosedCaption : kMediaTypeSubtitle;
            break;
        default:
            // Other kinds of stream take their media type from the codec tag, or "data" when there
            // is none.
            t.mediaType = par->codec_tag ? fromAvTag(par->codec_tag) : osType("data");
            break;
        }
        const movieiso::TrackFacts* facts = nullptr;
        if (ownId) {
            auto it = iso->tracks.find(t.trackID);
            if (it != iso->tracks.end())
                facts = &it->second;
        }
        // The ISO handler type, when present, replaces the type worked out from the codec.
        if (facts && facts->handlerType)
            t.mediaType = facts->handlerType;

        // The stored codec tag is used only for ISO and AVI files. For other containers the code
        // is looked up below.
        if (par->codec_tag && (info.isIso || info.container == QLatin1String("avi")))
            t.dataFormat = fromAvTag(par->codec_tag);
        if (!t.dataFormat) {
            if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                t.dataFormat = subtitleFormat(par->codec_id);
            } else {
                // Looks up the codec in FFmpeg's QuickTime video and audio tag tables. The list
                // ends with nullptr.
                const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), avformat_get_mov_audio_tags(),
                                                    nullptr};
                const unsigned int tagv = av_codec_get_tag(tables, par->codec_id);
                t.dataFormat = tagv ? fromAvTag(tagv) : 0;
            }
        }
        if (!t.dataFormat && par->codec_id != AV_CODEC_ID_NONE && par->codec_type != AVMEDIA_TYPE_DATA) {
            // A codec QuickTime has no code for (Vorbis, Theora, Windows Media...): a code made of its name,
            // so that the track is not taken for one whose description cannot be read (code 0).
            const QByteArray name = QByteArray(avcodec_get_name(par->codec_id)).left(4).leftJustified(4, ' ');
            t.dataFormat = osTypeFromString(QString::fromLatin1(name));
        }
        t.codecName = par->codec_type == AVMEDIA_TYPE_DATA ? QString() : codecTypeName(par->codec_id);
        t.language = tag(st->metadata, "language");
        if (t.language.isEmpty())
            t.language = QStringLiteral("und");
        QString title = tag(st->metadata, "title");
        if (title.isEmpty() && facts)
            title = facts->name;
        t.displayName = title.isEmpty() ? defaultTrackName(t.mediaType) : title;
        // Bit 1 of the track header flags marks the track as enabled. Tracks without facts count
        // as enabled.
        t.enabled = facts ? (facts->flags & 1u) != 0 : true;
        t.isChapterTrack = ownId && iso->chapterTrackIDs.count(t.trackID) > 0;
        t.isProtected = av_stream_get_side_data(st, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr) != nullptr
            || t.dataFormat == osType("drmi") || t.dataFormat == osType("drms");
        if (facts) {
            // Only values below 0x400 are kept as a Macintosh language code.
            if (facts->mediaLanguage < 0x400)
                t.macLanguageCode = facts->mediaLanguage;
            t.layer = facts->layer;
            t.matrixTy = facts->matrixTy;
        }

        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            double w = par->width, h = par->height;
            if (par->sample_aspect_ratio.num > 0 && par->sample_aspect_ratio.den > 0)
                w = w * par->sample_aspect_ratio.num / par->sample_aspect_ratio.den;
            // The ISO track header's dimensions, when given, replace the size worked out from the
            // codec.
            if (facts && facts->width > 0 && facts->height > 0) {
                w = facts->width;
                h = facts->height;
            }
            t.dimensions = QSizeF(w, h);
            size_t matrixSize = 0;
            const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
            if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
                // av_display_rotation_get reports counterclockwise degrees. The sign is flipped
                // and the result rounded to a quarter turn in the range 0 to 270. Example: 90
                // counterclockwise gives turn -90, lround gives -1, and ((-1 % 4) + 4) % 4 = 3, so
                // the rotation is 270.
                const double turn = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
                if (std::isfinite(turn))
                    t.rotation = int(((std::lround(turn / 90.0) % 4) + 4) % 4) * 90;
            }
            if (!t.codecName.isEmpty())
                t.formatSummary = QStringLiteral("%1, %2 x %3").arg(t.codecName).arg(int(w)).arg(int(h));
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            t.sampleRate = par->sample_rate;
            t.channels = par->ch_layout.nb_channels;
            if (!t.codecName.isEmpty()) {
                // Example: "AAC, Stereo, 48.000 kHz".
                t.soundDescription = QStringLiteral("%1, %2, %3 kHz")
                                         .arg(t.codecName, channelText(t.channels))
                                         .arg(double(t.sampleRate) / 1000.0, 0, 'f', 3);
                t.formatSummary = t.soundDescription;
            }
        } else {
            if (facts && facts->width > 0)
                t.dimensions = QSizeF(facts->width, facts->height);
            t.formatSummary = t.codecName;
        }

        // The media time scale is chosen in this order: the ISO facts, then the stream's own 1/N
        // time base, then a 90000 scale into which the duration is rescaled.
        if (facts && facts->mediaTimeScale > 0) {
            t.mediaTimeScale = facts->mediaTimeScale;
            t.mediaDuration = facts->mediaDuration;
        } else if (st->time_base.num == 1 && st->time_base.den > 0) {
            t.mediaTimeScale = st->time_base.den;
            t.mediaDuration = st->duration != AV_NOPTS_VALUE
                ? st->duration
                : av_rescale_q(durationUs, AV_TIME_BASE_Q, st->time_base);
        } else {
            t.mediaTimeScale = 90000;
            t.mediaDuration = st->duration != AV_NOPTS_VALUE
                ? av_rescale_q(st->duration, st->time_base, AVRational{1, 90000})
                : av_rescale(durationUs, 90000, AV_TIME_BASE);
        }
        if (t.mediaDuration <= 0 && t.mediaTimeScale > 0) // fragmented files: the fragments hold the times
            t.mediaDuration = st->duration != AV_NOPTS_VALUE
                ? av_rescale_q(st->duration, st->time_base, AVRational{1, t.mediaTimeScale})
                : av_rescale(durationUs, t.mediaTimeScale, AV_TIME_BASE);
        t.sampleCount = st->nb_frames;
        // When the file gives no frame count, one is estimated for video. Example: 10 s at 25
        // frames per second gives 250.
        if (t.sampleCount <= 0 && par->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num > 0
            && st->avg_frame_rate.den > 0 && t.mediaTimeScale > 0) {
            const double secs = double(t.mediaDuration) / t.mediaTimeScale;
            t.sampleCount = qint64(std::llround(secs * av_q2d(st->avg_frame_rate)));
        }
        info.tracks.push_back(std::move(t));
    }
    int nextId = 1;
    for (const MovieTrack& t : info.tracks)
        nextId = std::max(nextId, t.trackID + 1);
    // Tracks left at ID 0 are numbered after the highest ID. Example: IDs 1, 3 and 0 become 1, 3
    // and 4.
    for (MovieTrack& t : info.tracks)
        if (t.trackID == 0)
            t.trackID = nextId++;
    // A file whose only streams are attached pictures ends up here.
    if (info.tracks.empty())
        return Error(kMovieErrorDomain, MovieErrorCannotOpen,
                     QStringLiteral("The file \"%1\" contains no movie tracks.").arg(QFileInfo(path).fileName()));

    for (unsigned i = 0; i < fmt->nb_chapters; ++i) {
        const AVChapter* c = fmt->chapters[i];
        MovieChapter ch;
        ch.name = tag(c->metadata, "title");
        // Chapter starts are expressed in the movie's time scale.
        const qint32 scale = info.duration.scale > 0 ? info.duration.scale : kDefaultTimeScale;
        ch.start = {av_rescale_q(c->start, c->time_base, AVRational{1, scale}), scale};
        info.chapters.push_back(ch);
    }
    return info;
}

Movie::~Movie() = default;

void Movie::adopt(Info&& info)
{
    m_path = info.path;
    m_duration = info.duration;
    // The current time goes back to 0 in the new duration's scale. decodable is not carried over.
    m_currentTime = {0, info.duration.scale};
    m_posterTime = info.posterTime;
    m_dataSize = info.dataSize;
    m_copyright = info.copyright;
    m_created = info.created;
    m_modified = info.modified;
    m_container = info.container;
    m_isIso = info.isIso;
    m_tracks = std::move(info.tracks);
    m_chapters = std::move(info.chapters);
    m_formatTags = std::move(info.formatTags);
    ++m_editCount;
}

void Movie::setLoadState(MovieLoadState s, bool post)
{
    m_state = s;
    // Observers get the new state as an int under "loadState".
    if (post)
        NotificationCenter::defaultCenter().post(kMovieLoadStateDidChangeNotification, this,
                                                 {{QStringLiteral("loadState"), int(s)}});
}

std::shared_ptr<Movie> Movie::movieWithFile(const QString& path, Error* error)
{
    auto info = load(path);
    if (!info) {
        setError(error, info.error());
        return nullptr;
    }
    std::shared_ptr<Movie> m(new Movie);
    m->adopt(std::move(info.value()));
    // A movie loaded synchronously goes straight to Complete without posting a notification.
    m->m_state = MovieLoadState::Complete;
    return m;
}

std::shared_ptr<Movie> Movie::movieWithFileAsync(const QString& path, Error* error)
{
    const QFileInfo fi(path);
    // Only checks that the file can be read at all. A failure while loading comes later, as
    // m_loadError and the Error state.
    if (!fi.exists() || !fi.isFile() || !fi.isReadable()) {
        setError(error, {kMovieErrorDomain, MovieErrorCannotOpen,
                         QStringLiteral("The file \"%1\" could not be opened.").arg(fi.fileName())});
        return nullptr;
    }
    std::shared_ptr<Movie> m(new Movie);
    m->m_path = path;
    m->m_state = MovieLoadState::Loading;
    // The closures hold m, so the Movie stays alive until the main-thread step has run, even if
    // the caller lets it go.
    dispatchAsync([m, path] {
        auto info = std::make_shared<Result<Info>>(load(path));
        runOnMain([m, info] {
            if (!*info) {
                // The error is stored before the state changes, so observers of the notification
                // can read it.
                m->m_loadError = info->error();
                m->setLoadState(MovieLoadState::Error, true);
                return;
            }
            m->adopt(std::move(info->value()));
            m->setLoadState(MovieLoadState::Loaded, true);
            if (m->m_state == MovieLoadState::Loaded) // an observer may have looked; the load goes on
                m->setLoadState(MovieLoadState::Complete, true);
        });
    });
    return m;
}

float Movie::loadProgress() const
{
    // Reports 1 only once the load is complete and the movie has a duration, and 0 in every other
    // case.
    return m_state == MovieLoadState::Complete ? (m_duration.value > 0 ? 1.0f : 0.0f) : 0.0f;
}

QSizeF Movie::naturalSize() const
{
    const MovieTrack* first = nullptr;
    for (const auto& t : m_tracks) {
        // An overlay lies on the picture; it does not make it.
        if (t.mediaType != kMediaTypeVideo || t.isChapterTrack || t.dimensions.isEmpty() || overlayTrack(t.trackID))
            continue;
        // The first enabled picture track wins. Otherwise the first disabled one is used.
        if (t.enabled) {
            first = &t;
            break;
        }
        if (!first)
            first = &t;
    }
    // A quarter turn swaps width and height.
    if (first && (first->rotation == 90 || first->rotation == 270))
        return first->dimensions.transposed();
    // No picture: a natural size of 0 x 0, never Qt's invalid -1 x -1, which would reach track sizes and
    // text boxes as 65535.
    return first ? first->dimensions : QSizeF(0, 0);
}

QString Movie::displayName() const
{
    return QFileInfo(m_path).fileName();
}

const MovieTrack* Movie::trackWithID(int trackID) const
{
    for (const auto& t : m_tracks)
        if (t.trackID == trackID)
            return &t;
    return nullptr;
}

const MovieTrack* Movie::firstTrackOfType(OSType mediaType) const
{
    for (const auto& t : m_tracks)
        if (t.mediaType == mediaType)
            return &t;
    return nullptr;
}

bool Movie::setTrackEnabled(int trackID, bool enabled, Error* error)
{
    for (auto& t : m_tracks) {
        if (t.trackID == trackID) {
            ++m_editCount;
            t.enabled = enabled;
            // Keeps the added text track's own enabled flag in step with its MovieTrack.
            for (auto& [id, added] : m_added)
                if (id == trackID)
                    added.enabled = enabled;
            return true;
        }
    }
    return setError(error, {kMovieErrorDomain, MovieErrorNoSuchTrack, QStringLiteral("No track with ID %1").arg(trackID)});
}

bool Movie::removeTrack(int trackID, Error* error)
{
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [&](const MovieTrack& t) { return t.trackID == trackID; });
    if (it == m_tracks.end())
        return setError(error, {kMovieErrorDomain, MovieErrorNoSuchTrack, QStringLiteral("No track with ID %1").arg(trackID)});
    ++m_editCount;
    // The track is dropped from m_tracks, m_added and m_overlays, whichever of them hold it.
    m_tracks.erase(it);
    m_added.erase(std::remove_if(m_added.begin(), m_added.end(), [&](const auto& p) { return p.first == trackID; }),
                  m_added.end());
    m_overlays.erase(std::remove_if(m_overlays.begin(), m_overlays.end(), [&](const auto& p) { return p.first == trackID; }),
                     m_overlays.end());
    return true;
}

int Movie::addTextTrack(AddedTextTrack track, Error* error)
{
    // Failure returns 0, a value no track can have, because IDs start at 1.
    if (track.timeScale <= 0) {
        setError(error, {kMovieErrorDomain, MovieErrorBadTrack, QStringLiteral("A text track needs a time scale.")});
        return 0;
    }
    for (const auto& s : track.samples) {
        if (s.duration <= 0) {
            setError(error, {kMovieErrorDomain, MovieErrorBadTrack, QStringLiteral("A text sample needs a duration.")});
            return 0;
        }
    }
    const int id = nextTrackID();
    MovieTrack t;
    t.trackID = id;
    t.streamIndex = -1;
    t.mediaType = track.mediaType;
    t.dataFormat = track.dataFormat;
    t.codecName = track.dataFormat == osType("tx3g") ? QStringLiteral("Timed Text") : osTypeToString(track.dataFormat);
    t.displayName = track.name.isEmpty() ? defaultTrackName(track.mediaType) : track.name;
    t.formatSummary = t.codecName;
    t.language = track.language.isEmpty() ? QStringLiteral("und") : track.language;
    // -1 means no Macintosh language code.
    t.macLanguageCode = track.quickTimeLanguage >= 0 && track.quickTimeLanguage < 0x400 ? track.quickTimeLanguage : -1;
    t.enabled = track.enabled;
    t.dimensions = track.dimensions;
    t.layer = track.layer;
    t.matrixTy = track.matrixTy;
    t.mediaTimeScale = track.timeScale;
    t.mediaDuration = track.totalDuration();
    t.sampleCount = qint64(track.samples.size());
    ++m_editCount;
    m_tracks.push_back(t);
    // The MovieTrack above is built before the track is moved into m_added.
    m_added.emplace_back(id, std::move(track));
    return id;
}

int Movie::nextTrackID() const
{
    // One past the highest ID in use, or 1 for a movie without tracks.
    int id = 1;
    for (const auto& t : m_tracks)
        id = std::max(id, t.trackID + 1);
    return id;
}

const AddedTextTrack* Movie::addedTextTrack(int trackID) const
{
    for (const auto& [id, t] : m_added)
        if (id == trackID)
            return &t;
    return nullptr;
}

AddedTextTrack* Movie::mutableAddedTextTrack(int trackID)
{
    // Counted as an edit even when no added track has this ID.
    ++m_editCount;
    for (auto& [id, t] : m_added)
        if (id == trackID)
            return &t;
    return nullptr;
}

int Movie::addOverlayTrack(const QString& path, Error* error)
{
    // Read as any movie is, so the overlay's track gets the same name, placement and length facts.
    auto info = load(path);
    if (!info) {
        setError(error, info.error());
        return 0;
    }
    // The first picture track with a decoder, a size and a stream of its own is the one laid over
    // the movie.
    auto picture = std::find_if(info->tracks.begin(), info->tracks.end(), [&](const MovieTrack& t) {
        return t.mediaType == kMediaTypeVideo && !t.isChapterTrack && t.streamIndex >= 0 && !t.dimensions.isEmpty()
            && info->decodable[size_t(t.streamIndex)];
    });
    if (picture == info->tracks.end()) {
        setError(error, {kMovieErrorDomain, MovieErrorNoPicture,
                         QStringLiteral("The file \"%1\" has no picture track that can be laid over the movie.")
                             .arg(QFileInfo(path).fileName())});
        return 0;
    }
    OverlayTrack overlay;
    overlay.path = path;
    overlay.streamIndex = picture->streamIndex;
    overlay.size = picture->dimensions.toSize();
    overlay.matrixTy = picture->matrixTy;
    // Uses the track's own media duration when it has one, and the overlay file's movie duration
    // otherwise.
    overlay.duration = picture->mediaTimeScale > 0 && picture->mediaDuration > 0
        ? MovieTime{picture->mediaDuration, picture->mediaTimeScale}
        : info->duration;

    const int id = nextTrackID();
    MovieTrack t = *picture;
    t.trackID = id;
    // With streamIndex -1, keptStreamIndexes leaves the track out. Layer -1 places it in front of
    // layer 0, since QuickTime draws lower layers nearer the viewer.
    t.streamIndex = -1;
    t.mediaType = kMediaTypeVideo;
    t.layer = -1;
    t.enabled = true;
    t.isChapterTrack = false;
    ++m_editCount;
    m_tracks.push_back(t);
    m_overlays.emplace_back(id, std::move(overlay));
    return id;
}

bool Movie::setTrackName(int trackID, const QString& name)
{
    for (MovieTrack& t : m_tracks)
        if (t.trackID == trackID) {
            ++m_editCount;
            t.displayName = name;
            return true;
        }
    // An unknown ID changes nothing and raises no edit count.
    return false;
}

const OverlayTrack* Movie::overlayTrack(int trackID) const
{
    for (const auto& [id, o] : m_overlays)
        if (id == trackID)
            return &o;
    return nullptr;
}

std::vector<const OverlayTrack*> Movie::overlayTracks() const
{
    std::vector<const OverlayTrack*> out;
    // The pointers stay valid only until m_overlays changes.
    for (const auto& [id, o] : m_overlays)
        out.push_back(&o);
    return out;
}

void Movie::setChapters(std::vector<MovieChapter> chapters)
{
    // A stable sort keeps chapters with equal start times in the order they were given.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const MovieChapter& a, const MovieChapter& b) { return a.start.compare(b.start) < 0; });
    m_chapters = std::move(chapters);
    m_chaptersEdited = true;
    ++m_editCount;
}

std::vector<int> Movie::keptStreamIndexes() const
{
    std::vector<int> out;
    for (const auto& t : m_tracks)
        if (t.streamIndex >= 0 && !t.isChapterTrack)
            out.push_back(t.streamIndex);
    return out;
}

Result<std::vector<MetadataItem>> Movie::metadataItems() const
{
    if (!m_isIso)
        return std::vector<MetadataItem>{};
    return movieiso::readMetadataItems(m_path);
}

Result<QImage> Movie::frameImage(MovieTime time, QSize size) const
{
    // Opens a new reader for each call, seeks to the time, and returns the first frame decoded
    // from there.
    auto reader = MovieFrameReader::open(*this, size);
    if (!reader)
        return reader.error();
    Error error;
    if (!reader.value()->seek(time, &error))
        return error;
    auto frame = reader.value()->nextFrame();
    if (!frame)
        return frame.error();
    return frame->image;
}

} // namespace tavlora
