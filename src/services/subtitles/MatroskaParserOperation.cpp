#include "services/subtitles/MatroskaParserOperation.h"

#include "platform/movie/FFmpegUtil.h"
#include "platform/text/TextEncoding.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/StringUtilities.h"
#include "toolkit/SubtitleItem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>

namespace tavlora::subtitles {

namespace {

// A reader that fails this many times in a row without handing out a frame is not going to recover.
constexpr int kMaximumConsecutiveErrors = 16;

// Whether the codec private data holds the text, in any case (script headers are written by hand too).
bool privateDataMentions(const AVCodecParameters* codec, const char* text)
{
    if (!codec->extradata || codec->extradata_size <= 0)
        return false;
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(codec->extradata),
                                                    codec->extradata_size);
    return data.toLower().contains(QByteArray(text).toLower());
}

// libavformat keeps a track's codec as one of its codec numbers and drops the Matroska codec ID the
// track was written with, while the readable names, and the choice of how a frame becomes text, are
// stated in codec IDs. This maps the number back to the ID a muxer writes for it. ASS and SSA share
// one number; only the script header in the codec private data tells them apart.
QString matroskaCodecID(const AVCodecParameters* codec)
{
    switch (codec->codec_id) {
    case AV_CODEC_ID_SUBRIP: return QStringLiteral("S_TEXT/UTF8");
    case AV_CODEC_ID_ASS:
        return privateDataMentions(codec, "[V4+ Styles]") || privateDataMentions(codec, "ScriptType: v4.00+")
                   ? QStringLiteral("S_TEXT/ASS")
                   : QStringLiteral("S_TEXT/SSA");
    case AV_CODEC_ID_DVD_SUBTITLE: return QStringLiteral("S_VOBSUB");
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE: return QStringLiteral("S_HDMV/PGS");
    case AV_CODEC_ID_DVB_SUBTITLE: return QStringLiteral("S_DVBSUB");
    case AV_CODEC_ID_WEBVTT: return QStringLiteral("S_TEXT/WEBVTT");
    case AV_CODEC_ID_TEXT: return QStringLiteral("S_TEXT/ASCII");
    case AV_CODEC_ID_HDMV_TEXT_SUBTITLE: return QStringLiteral("S_HDMV/TEXTST");
    default: return QString();
    }
}

// The codecs whose frames are text. Everything else (VobSub, PGS, DVB and the binary HDMV text
// segments, whatever their name says) holds pictures or structures that no text reading makes sense of.
bool isPlainTextCodec(const QString& codecID)
{
    return codecID == QLatin1String("S_TEXT/UTF8") || codecID == QLatin1String("S_TEXT/ASCII") ||
           codecID == QLatin1String("S_TEXT/WEBVTT");
}

bool isSSACodec(const QString& codecID)
{
    return codecID == QLatin1String("S_TEXT/ASS") || codecID == QLatin1String("S_TEXT/SSA");
}

QString metadataValue(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

// Milliseconds of a time in the stream's time base, rounded down like the nanosecond division the
// times are defined by, and held to what a cue can store.
quint32 milliseconds(int64_t ts, AVRational timeBase)
{
    const int64_t ms = av_rescale_q_rnd(ts, timeBase, AVRational{1, 1000}, AV_ROUND_DOWN);
    return quint32(std::clamp<int64_t>(ms, 0, std::numeric_limits<quint32>::max()));
}

} // namespace

struct MatroskaParserOperation::TrackSlot {
    int stream = -1;
    bool plainText = false;
    bool ssa = false;
    QString languageCode;
    QList<SubtitleItem> cues;
};

std::shared_ptr<MatroskaParserOperation> MatroskaParserOperation::initWithDelegate(SubtitleImportDelegate* delegate,
                                                                                   const QString& path,
                                                                                   QObject* guard)
{
    std::shared_ptr<MatroskaParserOperation> op(new MatroskaParserOperation(delegate, path, guard));
    if (!op->open()) {
        qInfo().noquote() << "The movie could not be opened. The file is not a matroska file.";
        return nullptr;
    }
    if (op->m_tracksArray.isEmpty())
        return nullptr;
    return op;
}

MatroskaParserOperation::MatroskaParserOperation(SubtitleImportDelegate* delegate, QString path, QObject* guard)
    : m_delegate(delegate, guard), m_path(std::move(path))
{
}

MatroskaParserOperation::~MatroskaParserOperation()
{
    if (m_input)
        avformat_close_input(&m_input);
}

bool MatroskaParserOperation::open()
{
    const QFileInfo info(m_path);
    if (!info.isFile()) {
        // Folders, pipes and devices: opening a pipe could wait forever.
        qInfo().noquote() << QStringLiteral("Can't open '%1': it is not a regular file.").arg(m_path);
        return false;
    }
    // The "file:" prefix keeps a name such as "concat:a|b" or "subfile,..." from choosing a protocol, and
    // the whitelists keep every other protocol and every other demuxer away from the file.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "matroska,webm", 0);
    AVFormatContext* input = nullptr;
    const int rc = avformat_open_input(&input, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        qInfo().noquote() << QStringLiteral("Can't open '%1': %2").arg(m_path, ff::errorText(rc));
        return false;
    }
    m_input = input;

    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        const AVStream* stream = m_input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        const QString codecID = matroskaCodecID(stream->codecpar);
        auto track = std::make_shared<ZVMP4SubtitleTrack>();
        track->setFormat(matroskaCodecIDToHumanReadableName(codecID));
        track->setId(0);
        track->setSourceId(i);
        const QString name = metadataValue(stream->metadata, "title");
        if (!name.isEmpty())
            track->setName(name);
        // libavformat leaves the language out for "und"; both end in the table's "Unknown" row.
        const Iso639Language& language =
            languageForIso6392Code(QStringView(metadataValue(stream->metadata, "language")));
        track->setLanguage(QString::fromUtf8(language.englishName));
        track->setLanguageCode(QString::fromLatin1(language.iso6391));
        m_tracksArray.append(std::move(track));
        m_codecIDs.append(codecID);
    }
    return true;
}

void MatroskaParserOperation::addTo(OperationQueue& queue)
{
    queue.addOperation([self = shared_from_this()] { self->main(); });
}

void MatroskaParserOperation::main()
{
    if (m_ran || !m_input)
        return;
    m_ran = true;
    try {
        std::vector<TrackSlot> trackSlots;
        trackSlots.reserve(size_t(m_tracksArray.size()));
        for (qsizetype i = 0; i < m_tracksArray.size(); ++i) {
            TrackSlot slot;
            slot.stream = int(m_tracksArray[i]->sourceId());
            slot.plainText = isPlainTextCodec(m_codecIDs[i]);
            slot.ssa = isSSACodec(m_codecIDs[i]);
            slot.languageCode = m_tracksArray[i]->languageCode();
            trackSlots.push_back(std::move(slot));
        }
        readAllTracks(trackSlots);

        if (m_counts.broken > 0 || m_counts.oversized > 0) {
            qInfo().noquote() << QStringLiteral("Skipped %1 damaged and %2 oversized subtitle frames in \"%3\".")
                                     .arg(m_counts.broken)
                                     .arg(m_counts.oversized)
                                     .arg(m_path);
        }

        const QString embedded = QCoreApplication::translate("Localizable", "Embedded");
        for (TrackSlot& slot : trackSlots) {
            if (isCancelled())
                break;
            if (slot.cues.isEmpty())
                continue;
            QVariantMap result;
            result.insert(keys::kFileName, embedded);
            result.insert(keys::kSubtitlesArray, QVariant::fromValue(std::move(slot.cues)));
            result.insert(keys::kLanguageTwoCharCode, slot.languageCode);
            result.insert(keys::kEncodingUsed, qint64(text::kUTF8));
            m_results.append(result);
            if (m_resultHandler)
                m_resultHandler(result);
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Reading the subtitles of \"%1\" failed: %2")
                                    .arg(m_path, QString::fromLocal8Bit(e.what()));
        m_results.clear();
        return;
    }
    m_delegate.deliver(m_results);
}

void MatroskaParserOperation::readAllTracks(std::vector<TrackSlot>& trackSlots)
{
    // One pass over the file serves every subtitle track, however many there are; the reader skips the
    // blocks of every other track without reading their data.
    std::vector<int> slotOfStream(m_input->nb_streams, -1);
    for (size_t i = 0; i < trackSlots.size(); ++i)
        slotOfStream[size_t(trackSlots[i].stream)] = int(i);
    for (unsigned i = 0; i < m_input->nb_streams; ++i)
        m_input->streams[i]->discard = slotOfStream[i] >= 0 ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    ff::PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    int lastPercent = -1;
    int consecutiveErrors = 0;
    while (!isCancelled()) {
        const int rc = av_read_frame(m_input, packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ++m_counts.broken;
            if ((m_input->pb && avio_feof(m_input->pb)) || ++consecutiveErrors >= kMaximumConsecutiveErrors)
                break;
            continue;
        }
        consecutiveErrors = 0;
        const int stream = packet->stream_index;
        // Streams the reader adds while reading were never listed.
        if (stream >= 0 && size_t(stream) < slotOfStream.size() && slotOfStream[size_t(stream)] >= 0) {
            ++m_counts.frames;
            takeFrame(*packet, trackSlots[size_t(slotOfStream[size_t(stream)])]);
        }
        av_packet_unref(packet.get());
        reportProgress(lastPercent, false);
    }
    if (!isCancelled())
        reportProgress(lastPercent, true);
}

void MatroskaParserOperation::takeFrame(const AVPacket& packet, TrackSlot& slot)
{
    if (!slot.plainText && !slot.ssa)
        return; // pictures
    const AVRational timeBase = m_input->streams[packet.stream_index]->time_base;
    const int64_t start = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if ((packet.flags & AV_PKT_FLAG_CORRUPT) || start == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) {
        ++m_counts.broken;
        return;
    }
    int size = packet.size;
    if (size > kMaximumFrameSize) {
        ++m_counts.oversized;
        return;
    }
    // Some muxers store the text's terminating NUL with it.
    while (size > 0 && packet.data[size - 1] == 0)
        --size;
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(packet.data), size);
    const QString text = slot.ssa ? stripSSALine(raw) : stringByReplacingDuplicateNewlines(raw);

    int64_t end = start;
    if (packet.duration > 0)
        end = packet.duration > std::numeric_limits<int64_t>::max() - start ? std::numeric_limits<int64_t>::max()
                                                                          : start + packet.duration;
    if (auto item = SubtitleItem::initWithLine(text, milliseconds(start, timeBase), milliseconds(end, timeBase)))
        slot.cues.append(std::move(*item));
}

void MatroskaParserOperation::reportProgress(int& lastPercent, bool done)
{
    if (!m_progressHandler)
        return;
    int percent = 100;
    if (!done) {
        const int64_t size = m_input->pb ? avio_size(m_input->pb) : -1;
        const int64_t position = m_input->pb ? avio_tell(m_input->pb) : -1;
        if (size <= 0 || position < 0)
            return;
        percent = int(std::clamp<int64_t>(position * 100 / size, 0, 100));
    }
    if (percent <= lastPercent)
        return;
    lastPercent = percent;
    m_progressHandler(percent / 100.0);
}

QString MatroskaParserOperation::stripSSALine(const QString& line)
{
    // The event text is everything after the eighth comma; a line with fewer commas has no text.
    qsizetype start = 0;
    for (int field = 0; field < 8; ++field) {
        const qsizetype comma = line.indexOf(u',', start);
        if (comma < 0)
            return QString();
        start = comma + 1;
    }
    QString text = line.mid(start);

    // Each override block "{...}" becomes the tag its letter and digit name, or nothing. Only a "}" after
    // the "{" closes a block: a stray "}" before any "{", or a "{" never closed, is left in the text as it
    // stands, since cutting from a later "{" back to an earlier "}" would have no meaning.
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'{', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close < 0)
            break;
        QString tag;
        if (open + 3 < close) {
            const QChar letter = text[open + 2];
            const QChar digit = text[open + 3];
            if ((letter == u'i' || letter == u'b' || letter == u'u') && (digit == u'1' || digit == u'0'))
                tag = (digit == u'1' ? QStringLiteral("<%1>") : QStringLiteral("</%1>")).arg(letter);
        }
        text.replace(open, close - open + 1, tag);
        from = open + tag.size();
    }

    text.replace(QLatin1String("\\N"), QLatin1String("\n"));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text;
}

QString MatroskaParserOperation::matroskaCodecIDToHumanReadableName(const QString& codecID)
{
    static const struct {
        const char* id;
        const char* name;
    } names[] = {
        {"V_MPEG4/ISO/AVC", "H.264"}, {"A_AAC", "AAC"},          {"A_AC3", "AC-3"},
        {"V_MPEG4/ISO/SP", "MPEG-4 Visual"}, {"V_MPEG4/ISO/ASP", "MPEG-4 Visual"},
        {"A_DTS", "DTS"},             {"A_VORBIS", "Vorbis"},    {"A_FLAC", "Flac"},
        {"A_MPEG/L3", "Mp3"},         {"A_TRUEHD", "True HD"},   {"A_MLP", "MLP"},
        {"S_TEXT/UTF8", "Plain Text"}, {"S_TEXT/ASS", "ASS"},    {"S_TEXT/SSA", "SSA"},
        {"S_VOBSUB", "VobSub"},
    };
    if (codecID.isEmpty())
        return QStringLiteral("Unknown");
    for (const auto& entry : names) {
        if (codecID == QLatin1String(entry.id))
            return QString::fromLatin1(entry.name);
    }
    return codecID;
}

} // namespace tavlora::subtitles
