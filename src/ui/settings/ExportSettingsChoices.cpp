/*
 * Answers what the export settings editor may offer, using FFmpeg's encoder and muxer tables and a
 * few fixed lists. Titles come from three tables of known encoders and one of containers, and
 * availability comes from looking each encoder or muxer up by name. containerCarries asks the
 * muxer through avformat_query_codec, but local rules override the answer for some muxers first.
 * The choice builders combine these into SettingChoice lists that mark unusable entries instead of
 * dropping them, and they append the current value when it is not listed. The remaining helpers
 * convert PCM names, decimals and grouped numbers, and none of them keeps state.
 */
#include "ui/settings/ExportSettingsChoices.h"

#include "platform/movie/ExportSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tavlora::ui {

namespace {

// Gives tr() the "ExportSettingsEditor" context, the same one the QT_TRANSLATE_NOOP titles below
// are marked with, so containerTitle's lookup finds their translations.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ExportSettingsEditor)
};

// One row of a table: name is FFmpeg's encoder or muxer name, and title is what the pop-up shows.
// Both point at string literals that live for the whole program.
struct Known {
    const char* name;
    const char* title;
};

// The encoders the exporter can drive, in the order the pop-ups list them. Not SVT-AV1: an encoder of
// it closed after a failed start never returns. Not Motion JPEG: it refuses the exporter's video-range
// pictures.
const Known kVideoEncoders[] = {
    {"libx264", "H.264"},          {"libx265", "HEVC"},         {"mpeg4", "MPEG-4"},
    {"libxvid", "MPEG-4 (Xvid)"},  {"h263", "H.263"},           {"mpeg2video", "MPEG-2"},
    {"libvpx", "VP8"},             {"libvpx-vp9", "VP9"},       {"libaom-av1", "AV1"},
    {"prores_ks", "Apple ProRes"}, {"libtheora", "Theora"},
};
// The two PCM rows stand for the little- and big-endian families, and codecChoices retitles them
// by byte order instead of using "PCM".
const Known kAudioEncoders[] = {
    {"aac", "AAC"},           {"libfdk_aac", "AAC (Fraunhofer)"}, {"libmp3lame", "MP3"},
    {"libopus", "Opus"},      {"libvorbis", "Vorbis"},            {"ac3", "AC-3"},
    {"alac", "Apple Lossless"}, {"flac", "FLAC"},                 {"libopencore_amrnb", "AMR"},
    {"pcm_s16le", "PCM"},     {"pcm_s16be", "PCM"},
};
// Names the settings of other programs use for the same encoders.
const Known kOtherTitles[] = {{"amr_nb", "AMR"},     {"h264", "H.264"},          {"hevc", "HEVC"},
                              {"libx264rgb", "H.264"}, {"libsvtav1", "AV1 (SVT)"}, {"mjpeg", "Motion JPEG"}};

// Format names are words of the interface, translated; codec names are names and stay as they are.
// Which formats are offered, and in what order, is the exporter's to say (ExportSettings.h).
const Known kContainerTitles[] = {
    {"mov", QT_TRANSLATE_NOOP("ExportSettingsEditor", "QuickTime movie")},
    {"mp4", QT_TRANSLATE_NOOP("ExportSettingsEditor", "MPEG-4")},
    {"ipod", QT_TRANSLATE_NOOP("ExportSettingsEditor", "MPEG-4 for Apple devices")},
    {"3gp", QT_TRANSLATE_NOOP("ExportSettingsEditor", "3GPP")},
    {"avi", QT_TRANSLATE_NOOP("ExportSettingsEditor", "AVI")},
    {"matroska", QT_TRANSLATE_NOOP("ExportSettingsEditor", "Matroska")},
    {"webm", QT_TRANSLATE_NOOP("ExportSettingsEditor", "WebM")},
    {"aiff", QT_TRANSLATE_NOOP("ExportSettingsEditor", "AIFF")},
    {"wav", QT_TRANSLATE_NOOP("ExportSettingsEditor", "WAVE")},
    {"mp3", QT_TRANSLATE_NOOP("ExportSettingsEditor", "MP3")},
    {"flac", QT_TRANSLATE_NOOP("ExportSettingsEditor", "FLAC")},
    {"ogg", QT_TRANSLATE_NOOP("ExportSettingsEditor", "Ogg")},
};

// A linear search comparing the name with each row's Latin-1 name. It answers null when no row
// matches, which lets codecTitle try one table after another.
const char* titleIn(const QString& name, const Known* begin, const Known* end)
{
    const auto it = std::find_if(begin, end, [&](const Known& k) { return name == QLatin1String(k.name); });
    return it == end ? nullptr : it->title;
}

// Takes the table itself, so the end pointer comes from the array's size N and callers cannot pass
// a wrong bound.
template <size_t N>
const char* titleIn(const QString& name, const Known (&list)[N])
{
    return titleIn(name, list, list + N);
}

// Whether the encoder's own options include `option`: that is what the exporter sets.
bool encoderHasOption(const QString& encoder, const char* option)
{
    // An encoder that is unknown, or has no private class, has none of its own options, so the
    // answer is false without searching.
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.toUtf8().constData());
    if (!codec || !codec->priv_class)
        return false;
    const AVClass* cls = codec->priv_class;
    // AV_OPT_SEARCH_FAKE_OBJ lets av_opt_find search the class itself, given as a pointer to the
    // class pointer, without allocating an encoder context.
    return av_opt_find(&cls, option, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// Each value is its own title, for lists such as levels whose names are already what the pop-up
// should show.
QList<SettingChoice> plainChoices(const QStringList& values)
{
    QList<SettingChoice> out;
    for (const QString& v : values)
        out.append({v, v});
    return out;
}

} // namespace

// The pcm_ prefix is checked first, so any PCM encoder is titled "PCM", including one in no table
// such as pcm_f32le. Otherwise the first table that knows the name gives the title; an unknown
// name is returned as it is.
QString codecTitle(const QString& encoder)
{
    if (encoder.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("PCM");
    // All three lookups run when the initializer list is built; the loop then takes the first
    // non-null title, in video, audio, other order.
    for (const char* title : {titleIn(encoder, kVideoEncoders), titleIn(encoder, kAudioEncoders),
                              titleIn(encoder, kOtherTitles)})
        if (title)
            return QString::fromUtf8(title);
    return encoder;
}

// Only container titles are translated, so this is the one place Texts::tr is applied to a table's
// title.
QString containerTitle(const QString& muxer)
{
    if (const char* title = titleIn(muxer, kContainerTitles))
        return Texts::tr(title);
    return muxer;
}

// The media type check makes, for example, "aac" asked for as Video answer false even though the
// encoder exists.
bool hasEncoder(const QString& encoder, MediaKind kind)
{
    if (encoder.isEmpty())
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.toUtf8().constData());
    return codec && codec->type == (kind == MediaKind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
}

// The muxer is looked up by its short name only, with no file name or MIME type; an empty name is
// refused before the lookup.
bool hasMuxer(const QString& muxer)
{
    return !muxer.isEmpty() && av_guess_format(muxer.toUtf8().constData(), nullptr, nullptr) != nullptr;
}

bool containerCarries(const QString& muxer, const QString& encoder)
{
    const AVOutputFormat* format =
        muxer.isEmpty() ? nullptr : av_guess_format(muxer.toUtf8().constData(), nullptr, nullptr);
    const AVCodec* codec = encoder.isEmpty() ? nullptr : avcodec_find_encoder_by_name(encoder.toUtf8().constData());
    // An empty or unknown muxer or encoder gives true, so nothing is marked unfit that FFmpeg
    // cannot describe.
    if (!format || !codec)
        return true;
    // Where FFmpeg's answer is missing or wrong: the sound muxers without a list take only what they
    // are named after; the QuickTime muxer shares its list with MP4 but refuses the newer codecs, and
    // this FFmpeg's MP4 muxer takes FLAC only as an experiment.
    struct Rule {
        const char* muxer;
        bool only; // the codecs are all it takes; otherwise they are what it refuses
        std::initializer_list<AVCodecID> codecs;
    };
    static const Rule rules[] = {
        {"mp3", true, {AV_CODEC_ID_MP3}},
        {"flac", true, {AV_CODEC_ID_FLAC}},
        {"adts", true, {AV_CODEC_ID_AAC}},
        {"ogg", true, {AV_CODEC_ID_VORBIS, AV_CODEC_ID_OPUS, AV_CODEC_ID_FLAC, AV_CODEC_ID_SPEEX, AV_CODEC_ID_THEORA}},
        {"mov", false, {AV_CODEC_ID_VP8, AV_CODEC_ID_VP9, AV_CODEC_ID_AV1, AV_CODEC_ID_OPUS, AV_CODEC_ID_FLAC}},
#if LIBAVFORMAT_VERSION_MAJOR < 60
        {"mp4", false, {AV_CODEC_ID_FLAC}},
        {"ipod", false, {AV_CODEC_ID_FLAC}},
#endif
    };
    for (const Rule& r : rules) {
        if (muxer != QLatin1String(r.muxer))
            continue;
        // Traced through the rules: mp3 with AAC is an "only" rule with the codec unlisted, so the
        // answer is false. mov with VP9 is a refusing rule with the codec listed, so false. mov
        // with H.264 is neither, so the loop goes on and FFmpeg's answer decides.
        const bool listed = std::find(r.codecs.begin(), r.codecs.end(), codec->id) != r.codecs.end();
        if (r.only || listed)
            return r.only && listed;
    }
    // avformat_query_codec answers 1 when the muxer takes the codec, 0 when it does not, and below
    // 0 when it cannot tell; FF_COMPLIANCE_NORMAL is the strictness asked for.
    const int answer = avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL);
    return answer != 0; // below 0: the muxer keeps no list, and the exporter finds out
}

// The add lambda drops empty names and repeats. A default of "mov" that is also in the exporter's
// list, and again the current value, therefore appears once, in first place.
QList<SettingChoice> containerChoices(bool pictures, const QString& componentDefault, const QString& current)
{
    QList<SettingChoice> out;
    auto add = [&out](const QString& muxer) {
        const auto same = [&](const SettingChoice& c) { return c.value == muxer; };
        if (muxer.isEmpty() || std::any_of(out.begin(), out.end(), same))
            return;
        // The last field is always true: fitting a container is a question only codecs are asked.
        out.append({muxer, containerTitle(muxer), hasMuxer(muxer), true});
    };
    add(componentDefault);
    if (pictures)
        for (const QString& muxer : ExportSettings::pictureContainers())
            add(muxer);
    else
        for (const QString& muxer : ExportSettings::soundContainers())
            add(muxer);
    add(current);
    return out;
}

QList<SettingChoice> codecChoices(MediaKind kind, const QString& container, const QString& current)
{
    QList<SettingChoice> out;
    auto add = [&](const QString& encoder, const QString& title) {
        // Every entry is marked both for this FFmpeg and for the container given; codecChoices
        // drops nothing.
        out.append({encoder, title, hasEncoder(encoder, kind), containerCarries(container, encoder)});
    };
    if (kind == MediaKind::Video) {
        for (const Known& k : kVideoEncoders)
            add(QString::fromLatin1(k.name), QString::fromUtf8(k.title));
    } else {
        for (const Known& k : kAudioEncoders) {
            const QString name = QString::fromLatin1(k.name);
            // Only the two PCM rows match pcmFormat here, and their titles name the byte order,
            // since both families would otherwise show as "PCM".
            if (const auto pcm = pcmFormat(name))
                add(name, pcm->bigEndian ? Texts::tr("PCM, big-endian") : Texts::tr("PCM, little-endian"));
            else
                add(name, QString::fromUtf8(k.title));
        }
    }
    // A PCM current of any size, such as pcm_s24be, counts as listed, because the pcm_s16be row
    // stands for its family. A non-PCM current that is not in the table, such as libx264rgb, is
    // appended with codecTitle's "H.264". An empty current adds nothing.
    if (!current.isEmpty()) {
        const auto pcm = kind == MediaKind::Audio ? pcmFormat(current) : std::nullopt;
        const auto same = [&](const SettingChoice& c) { return c.value == current; };
        const bool listed = pcm || std::any_of(out.begin(), out.end(), same);
        if (!listed)
            add(current, codecTitle(current));
    }
    return out;
}

// Empty both for encoders without a "profile" option and for ones that have it but are not among
// the three known here; an unknown encoder fails encoderHasOption.
QList<SettingChoice> profileChoices(const QString& encoder)
{
    if (!encoderHasOption(encoder, "profile"))
        return {};
    if (encoder == QLatin1String("libx264"))
        return {{QStringLiteral("baseline"), Texts::tr("Baseline")},
                {QStringLiteral("main"), Texts::tr("Main")},
                {QStringLiteral("high"), Texts::tr("High")}};
    if (encoder == QLatin1String("libx265"))
        return {{QStringLiteral("main"), Texts::tr("Main")}};
    if (encoder == QLatin1String("prores_ks")) // the 4:4:4 profiles want pictures the exporter does not make
        return {{QStringLiteral("proxy"), Texts::tr("Proxy")},
                {QStringLiteral("lt"), Texts::tr("LT")},
                {QStringLiteral("standard"), Texts::tr("Standard")},
                {QStringLiteral("hq"), Texts::tr("HQ")}};
    return {};
}

// As profileChoices: the option must exist and the encoder must be one of the two with a known
// list. The level names double as titles through plainChoices.
QList<SettingChoice> levelChoices(const QString& encoder)
{
    if (!encoderHasOption(encoder, "level"))
        return {};
    if (encoder == QLatin1String("libx264"))
        return plainChoices({"1.0", "1.1", "1.2", "1.3", "2.0", "2.1", "2.2", "3.0", "3.1", "3.2", "4.0", "4.1",
                             "4.2", "5.0", "5.1", "5.2"});
    if (encoder == QLatin1String("libvpx-vp9"))
        return plainChoices({"1.0", "1.1", "2.0", "2.1", "3.0", "3.1", "4.0", "4.1", "5.0", "5.1", "5.2", "6.0",
                             "6.1", "6.2"});
    return {};
}

// Judged by name only: an empty or unknown name answers true.
bool takesAudioBitRate(const QString& encoder)
{
    return !encoder.startsWith(QLatin1String("pcm_")) && encoder != QLatin1String("flac")
        && encoder != QLatin1String("alac");
}

// Tries all eight pairs pcmEncoder can name, so it accepts exactly the names pcmEncoder makes.
// "pcm_u8" gives little-endian 8 bits and "pcm_s8" big-endian 8 bits, while "pcm_s16" or
// "pcm_s8le" give null.
std::optional<PcmFormat> pcmFormat(const QString& encoder)
{
    for (const bool big : {false, true})
        for (const int bits : kPcmSampleSizes)
            if (pcmEncoder({big, bits}) == encoder)
                return PcmFormat{big, bits};
    return std::nullopt;
}

// Eight bits take no byte-order suffix, and the family picks signed or unsigned; any other size is
// spelled out, such as {true, 24} giving "pcm_s24be".
QString pcmEncoder(const PcmFormat& f)
{
    if (f.bits == 8)
        return f.bigEndian ? QStringLiteral("pcm_s8") : QStringLiteral("pcm_u8");
    return QStringLiteral("pcm_s%1%2").arg(f.bits).arg(f.bigEndian ? QLatin1String("be") : QLatin1String("le"));
}

// Listed smallest first; fieldValues checks a typed size against these and names them in this
// order in its message.
QList<QSize> fixedPictureSizes()
{
    return {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
}

// Formats with three decimals in QString::number's C locale, then trims zeros and a bare point.
// 30000/1001 gives "29.970", then "29.97"; 25 gives "25.000", then "25.", then "25".
QString decimalText(double value)
{
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

std::optional<double> parseDecimal(const QString& typed)
{
    const QString text = typed.trimmed();
    // A ratio takes only unsigned whole numbers, with blanks allowed around the slash.
    // "30000/1001" gives 29.97…, and a zero denominator gives null instead of infinity.
    static const QRegularExpression ratio(QStringLiteral("^(\\d+)\\s*/\\s*(\\d+)$"));
    if (const auto m = ratio.match(text); m.hasMatch()) {
        const double num = m.captured(1).toDouble(), den = m.captured(2).toDouble();
        if (den > 0)
            return num / den;
        return std::nullopt;
    }
    // Accepts an optional sign, then digits with an optional point or comma part, or a part alone:
    // "5.", ",5" and "-3" pass, while "1e3" and "1.2.3" do not.
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    QString c = text;
    c.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = c.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QString groupedNumber(qint64 value)
{
    // Groups are inserted from the right, three digits apart, on the digits without their sign.
    // 1234567 becomes "1 234 567", and the minus is put back in front afterwards.
    QString digits = QString::number(std::llabs(value));
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(0x00A0));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace tavlora::ui
