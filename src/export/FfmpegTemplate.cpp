#include "export/FfmpegTemplate.h"

#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <optional>

namespace tavlora {

namespace {

// --- containers ------------------------------------------------------------------------------------

// ffmpeg's output formats that an imported template may name with "-f", with the extensions ffmpeg
// gives their files (the first is the one an export's file is named with), and whether ffmpeg's
// MP4/QuickTime muxer writes them (an ISO base media file). None of these muxers writes a file besides
// its output. Without "-f", ffmpeg picks the muxer by the output's extension, so an output may carry
// only these extensions: each is one ffmpeg picks a muxer of this table for (the tests ask ffmpeg:
// ".vob" picks "svcd"), and none picks a muxer that writes a playlist with segments beside it (".m3u8",
// ".mpd").
struct Container {
    const char* format;
    const char* extensions; // comma-separated, lower case
    bool iso = false;
};
constexpr Container kContainers[] = {
    {"mp4", "mp4", true},           {"ipod", "m4v,m4a,m4b", true}, {"mov", "mov", true},
    {"psp", "mp4,psp", true},       {"3gp", "3gp", true},          {"3g2", "3g2", true},
    {"ismv", "ismv,isma", true},    {"f4v", "f4v", true},          {"matroska", "mkv,mka"},
    {"webm", "webm"},               {"mpegts", "ts,m2t,m2ts,mts"}, {"avi", "avi"},
    {"flv", "flv"},                 {"mpeg", "mpg,mpeg"},          {"dvd", "vob,dvd"},
    {"vob", "vob"},                 {"svcd", "vob"},               {"ogg", "ogg"},
    {"opus", "opus"},               {"mp3", "mp3"},                {"adts", "aac,adts"},
    {"ac3", "ac3"},                 {"wav", "wav"},                {"aiff", "aiff,aif,aifc,afc"},
    {"flac", "flac"},
};

const Container* containerNamed(const QString& format)
{
    for (const Container& c : kContainers)
        if (format == QLatin1String(c.format))
            return &c;
    return nullptr;
}

QString usualExtension(const Container& container)
{
    return QString::fromLatin1(container.extensions).section(u',', 0, 0);
}

// Whether some container of the table writes files with this extension (in any case, as ffmpeg
// compares them).
bool isContainerExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    for (const Container& c : kContainers)
        if (QString::fromLatin1(c.extensions).split(u',').contains(lower))
            return true;
    return false;
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The extension that starts at `at` with its dot: up to 4 letters or digits.
QString extensionAt(const QString& text, qsizetype at)
{
    if (at >= text.size() || text.at(at) != u'.')
        return {};
    QString extension;
    for (qsizetype i = at + 1; i < text.size() && extension.size() < 4 && isAsciiLetterOrDigit(text.at(i)); ++i)
        extension += text.at(i);
    return extension;
}

// --- the allow-list ---------------------------------------------------------------------------------

enum class Value {
    None,         // a flag
    Plain,        // numbers, names, sizes, rates, times, flag sets
    Container,    // one of kContainers
    Map,          // a stream of the one input, or a filter graph's output label
    MapMetadata,  // an input's metadata by index
    Metadata,     // key=text
    Filtergraph,  // filters from allowedFilters() only
    OptionPreset, // the name of a shipped option preset for the stream type's codec
    CodecParams,  // key=value pairs of the encoder library, keys from allowedCodecParamKeys() only
    Input,        // "-i": exactly "{INFILE}"
};

enum class Place {
    Output,   // after "-i {INFILE}": an output option
    Anywhere, // global, or also meaningful (and harmless) as an input option before "-i"
};

struct OptionRule {
    const char* name;
    Value value;
    bool specifier; // accepts ":<stream specifier>" after its name
    Place place = Place::Output;
};

// Options that read or write files of their own (-passlogfile, -pass, -vstats_file, -report,
// -filter_script, -sdp_file, -attach, -dump_attachment, -progress, -fpre, -hls_*, -segment_*, -stats and
// the encoders' "stats"...) are simply missing here.
constexpr OptionRule kOptions[] = {
    // the files and the run
    {"i", Value::Input, false, Place::Anywhere},
    {"y", Value::None, false, Place::Anywhere},
    {"n", Value::None, false, Place::Anywhere},
    {"hide_banner", Value::None, false, Place::Anywhere},
    {"nostdin", Value::None, false, Place::Anywhere},
    {"ss", Value::Plain, false, Place::Anywhere},
    {"t", Value::Plain, false, Place::Anywhere},
    {"to", Value::Plain, false, Place::Anywhere},
    {"threads", Value::Plain, true, Place::Anywhere},
    {"f", Value::Container, false},
    {"shortest", Value::None, false},
    {"frames", Value::Plain, true},
    {"vframes", Value::Plain, false},
    {"aframes", Value::Plain, false},
    {"vsync", Value::Plain, false, Place::Anywhere},
    {"fps_mode", Value::Plain, true},
    {"max_muxing_queue_size", Value::Plain, true},
    {"strict", Value::Plain, true},
    // streams
    {"map", Value::Map, false},
    {"map_metadata", Value::MapMetadata, true},
    {"map_chapters", Value::Plain, false},
    {"vn", Value::None, false},
    {"an", Value::None, false},
    {"sn", Value::None, false},
    {"dn", Value::None, false},
    {"disposition", Value::Plain, true},
    {"metadata", Value::Metadata, true},
    // codecs
    {"c", Value::Plain, true},
    {"codec", Value::Plain, true},
    {"vcodec", Value::Plain, false},
    {"acodec", Value::Plain, false},
    {"scodec", Value::Plain, false},
    {"vpre", Value::OptionPreset, false},
    {"apre", Value::OptionPreset, false},
    {"spre", Value::OptionPreset, false},
    {"tag", Value::Plain, true},
    {"vtag", Value::Plain, false},
    {"atag", Value::Plain, false},
    {"b", Value::Plain, true},
    {"ab", Value::Plain, false},
    {"maxrate", Value::Plain, true},
    {"minrate", Value::Plain, true},
    {"bufsize", Value::Plain, true},
    {"crf", Value::Plain, true},
    {"qp", Value::Plain, true},
    {"q", Value::Plain, true},
    {"qscale", Value::Plain, true},
    {"global_quality", Value::Plain, true},
    {"qmin", Value::Plain, true},
    {"qmax", Value::Plain, true},
    {"preset", Value::Plain, true},
    {"tune", Value::Plain, true},
    {"profile", Value::Plain, true},
    {"level", Value::Plain, true},
    {"g", Value::Plain, true},
    {"bf", Value::Plain, true},
    {"refs", Value::Plain, true},
    {"keyint_min", Value::Plain, true},
    {"sc_threshold", Value::Plain, true},
    {"flags", Value::Plain, true},
    {"cutoff", Value::Plain, true},
    {"compression_level", Value::Plain, true},
    // libx264 and libx265
    {"x264opts", Value::CodecParams, true},
    {"x264-params", Value::CodecParams, true},
    {"x265-params", Value::CodecParams, true},
    {"aq-mode", Value::Plain, true},
    {"aq-strength", Value::Plain, true},
    {"psy", Value::Plain, true},
    {"psy-rd", Value::Plain, true},
    {"rc-lookahead", Value::Plain, true},
    {"weightb", Value::Plain, true},
    {"weightp", Value::Plain, true},
    {"b-pyramid", Value::Plain, true},
    {"mixed-refs", Value::Plain, true},
    {"8x8dct", Value::Plain, true},
    {"fast-pskip", Value::Plain, true},
    {"deblock", Value::Plain, true},
    {"partitions", Value::Plain, true},
    {"direct-pred", Value::Plain, true},
    {"coder", Value::Plain, true},
    {"b_strategy", Value::Plain, true},
    {"forced-idr", Value::Plain, true},
    {"nal-hrd", Value::Plain, true},
    {"bluray-compat", Value::Plain, true},
    // libvpx
    {"deadline", Value::Plain, true},
    {"quality", Value::Plain, true},
    {"cpu-used", Value::Plain, true},
    {"speed", Value::Plain, true},
    {"row-mt", Value::Plain, true},
    {"tile-columns", Value::Plain, true},
    {"tile-rows", Value::Plain, true},
    {"frame-parallel", Value::Plain, true},
    {"lag-in-frames", Value::Plain, true},
    {"auto-alt-ref", Value::Plain, true},
    {"arnr-maxframes", Value::Plain, true},
    {"arnr-strength", Value::Plain, true},
    {"static-thresh", Value::Plain, true},
    {"undershoot-pct", Value::Plain, true},
    {"overshoot-pct", Value::Plain, true},
    // libopus, libmp3lame, aac
    {"application", Value::Plain, true},
    {"vbr", Value::Plain, true},
    {"frame_duration", Value::Plain, true},
    {"packet_loss", Value::Plain, true},
    {"reservoir", Value::Plain, true},
    {"joint_stereo", Value::Plain, true},
    {"aac_coder", Value::Plain, true},
    // picture
    {"pix_fmt", Value::Plain, true},
    {"s", Value::Plain, true},
    {"r", Value::Plain, true},
    {"aspect", Value::Plain, true},
    {"sws_flags", Value::Plain, false},
    {"color_primaries", Value::Plain, true},
    {"color_trc", Value::Plain, true},
    {"colorspace", Value::Plain, true},
    {"color_range", Value::Plain, true},
    // sound
    {"ac", Value::Plain, true},
    {"ar", Value::Plain, true},
    {"sample_fmt", Value::Plain, true},
    {"channel_layout", Value::Plain, true},
    // filters
    {"vf", Value::Filtergraph, false},
    {"af", Value::Filtergraph, false},
    {"filter", Value::Filtergraph, true},
    {"filter_complex", Value::Filtergraph, false, Place::Anywhere},
    {"lavfi", Value::Filtergraph, false, Place::Anywhere},
    // the output's container
    {"movflags", Value::Plain, false},
    {"brand", Value::Plain, false},
    {"id3v2_version", Value::Plain, false},
    {"write_id3v1", Value::Plain, false},
    {"avoid_negative_ts", Value::Plain, false},
    {"fflags", Value::Plain, false},
};

const OptionRule* optionNamed(const QString& name)
{
    for (const OptionRule& rule : kOptions)
        if (name == QLatin1String(rule.name))
            return &rule;
    return nullptr;
}

// Filters with no option that names a file, a URL, a library or a command source: not movie, amovie,
// subtitles, ass, drawtext (fontfile, textfile), lut3d, haldclut, curves (psfile), sendcmd, zmq,
// metadata (file), psnr and ssim (stats_file), vidstab*, removelogo, cover_rect, frei0r, ladspa...
const QSet<QString>& allowedFilters()
{
    static const QSet<QString> filters = {
        // picture
        QStringLiteral("scale"), QStringLiteral("crop"), QStringLiteral("pad"), QStringLiteral("fps"),
        QStringLiteral("format"), QStringLiteral("setsar"), QStringLiteral("setdar"), QStringLiteral("yadif"),
        QStringLiteral("bwdif"), QStringLiteral("hqdn3d"), QStringLiteral("transpose"), QStringLiteral("hflip"),
        QStringLiteral("vflip"), QStringLiteral("rotate"), QStringLiteral("unsharp"), QStringLiteral("eq"),
        QStringLiteral("hue"), QStringLiteral("fade"), QStringLiteral("trim"), QStringLiteral("setpts"),
        QStringLiteral("null"), QStringLiteral("overlay"), QStringLiteral("drawbox"), QStringLiteral("boxblur"),
        QStringLiteral("setfield"), QStringLiteral("fieldorder"), QStringLiteral("tpad"), QStringLiteral("split"),
        // sound
        QStringLiteral("afade"), QStringLiteral("atrim"), QStringLiteral("asetpts"), QStringLiteral("aresample"),
        QStringLiteral("aformat"), QStringLiteral("volume"), QStringLiteral("loudnorm"),
        QStringLiteral("dynaudnorm"), QStringLiteral("pan"), QStringLiteral("atempo"), QStringLiteral("anull"),
        QStringLiteral("asplit"), QStringLiteral("apad"), QStringLiteral("highpass"), QStringLiteral("lowpass"),
        QStringLiteral("acompressor"), QStringLiteral("channelmap"),
    };
    return filters;
}

// Keys of "-x264opts", "-x264-params" and "-x265-params" that set numbers or names. Left out on purpose:
// stats, pass (a log in the working folder), qpfile, cqmfile, dump-yuv, tcfile-in/out, csv,
// analysis-save/load, zonefile, dhdr10-info and the like.
const QSet<QString>& allowedCodecParamKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("ref"), QStringLiteral("bframes"), QStringLiteral("b-adapt"), QStringLiteral("b-pyramid"),
        QStringLiteral("weightb"), QStringLiteral("no-weightb"), QStringLiteral("weightp"), QStringLiteral("cabac"),
        QStringLiteral("no-cabac"), QStringLiteral("8x8dct"), QStringLiteral("no-8x8dct"), QStringLiteral("me"),
        QStringLiteral("subme"), QStringLiteral("merange"), QStringLiteral("trellis"),
        QStringLiteral("rc-lookahead"), QStringLiteral("keyint"), QStringLiteral("min-keyint"),
        QStringLiteral("scenecut"), QStringLiteral("no-scenecut"), QStringLiteral("deblock"),
        QStringLiteral("no-deblock"), QStringLiteral("aq-mode"), QStringLiteral("aq-strength"),
        QStringLiteral("psy-rd"), QStringLiteral("psy-rdoq"), QStringLiteral("no-psy"), QStringLiteral("mixed-refs"),
        QStringLiteral("no-mixed-refs"), QStringLiteral("fast-pskip"), QStringLiteral("no-fast-pskip"),
        QStringLiteral("partitions"), QStringLiteral("direct"), QStringLiteral("level"), QStringLiteral("level-idc"),
        QStringLiteral("profile"), QStringLiteral("preset"), QStringLiteral("tune"), QStringLiteral("vbv-maxrate"),
        QStringLiteral("vbv-bufsize"), QStringLiteral("crf"), QStringLiteral("qp"), QStringLiteral("bitrate"),
        QStringLiteral("threads"), QStringLiteral("nal-hrd"), QStringLiteral("force-cfr"),
        QStringLiteral("colorprim"), QStringLiteral("transfer"), QStringLiteral("colormatrix"),
        QStringLiteral("range"), QStringLiteral("fullrange"), QStringLiteral("open-gop"), QStringLiteral("no-open-gop"),
        QStringLiteral("bluray-compat"), QStringLiteral("slices"), QStringLiteral("qcomp"), QStringLiteral("qpmin"),
        QStringLiteral("qpmax"), QStringLiteral("ipratio"), QStringLiteral("pbratio"),
        QStringLiteral("chroma-qp-offset"), QStringLiteral("no-dct-decimate"), QStringLiteral("log-level"),
        QStringLiteral("sao"), QStringLiteral("no-sao"), QStringLiteral("strong-intra-smoothing"),
        QStringLiteral("no-strong-intra-smoothing"), QStringLiteral("repeat-headers"), QStringLiteral("aud"),
        QStringLiteral("hrd"), QStringLiteral("pools"), QStringLiteral("frame-threads"), QStringLiteral("rd"),
        QStringLiteral("ctu"), QStringLiteral("rect"), QStringLiteral("amp"), QStringLiteral("cutree"),
        QStringLiteral("no-cutree"), QStringLiteral("hdr10"), QStringLiteral("hdr10-opt"),
        QStringLiteral("master-display"), QStringLiteral("max-cll"), QStringLiteral("chromaloc"),
    };
    return keys;
}

// ffmpeg's protocols: a value that opens with one of them ("pipe:1", "concat:a|b", "file:x"), or has
// one after a separator ("movie=file:x"), is an address.
const QRegularExpression& protocolPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|[=:,;'\"\\[(|])(?:async|bluray|cache|concat|concatf|crypto|data|fd|ffrtmpcrypt|"
                       "ffrtmphttp|file|ftp|gopher|gophers|hls|http|httpproxy|https|icecast|ipfs|ipns|md5|mmsh|"
                       "mmst|pipe|prompeg|rist|rtmp|rtmpe|rtmps|rtmpt|rtmpte|rtmpts|rtp|rtsp|sctp|sftp|smb|srt|"
                       "srtp|subfile|tcp|tee|tls|udp|udplite|unix|amqp|zmq|librtmp|libsmbclient|libssh):"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool isPathOrAddress(const QString& value)
{
    if (value.contains(QLatin1String("://")))
        return true;
    // An absolute or home path at the start or after a separator ("movie=/etc/x", "f='~/x'"), or a ".."
    // folder anywhere ("a/../b", "=..").
    static const QRegularExpression rooted(QStringLiteral("(?:^|[=:,;'\"\\[(|])[/~]"));
    static const QRegularExpression parent(QStringLiteral("(?:^|[/=:,;'\"\\[(|])\\.\\.(?:$|/)"));
    return rooted.match(value).hasMatch() || parent.match(value).hasMatch() ||
           protocolPattern().match(value).hasMatch();
}

QRegularExpression anchored(const char* pattern)
{
    return QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(QLatin1String(pattern)));
}

// The shapes of values, each matched as a whole.
const QRegularExpression& plainValue()
{
    static const QRegularExpression re = anchored("[A-Za-z0-9._+\\-:/,=()]+");
    return re;
}
const QRegularExpression& streamSpecifier()
{
    static const QRegularExpression re = anchored("[A-Za-z0-9_#]+(?::[A-Za-z0-9_#-]+)*");
    return re;
}
const QRegularExpression& outputArgument()
{
    static const QRegularExpression re = anchored("\\{OUTFILE\\}(?:\\.[A-Za-z0-9]{1,4})?");
    return re;
}
const QRegularExpression& filterName()
{
    static const QRegularExpression re = anchored("[a-z0-9_]+(?:@[A-Za-z0-9_]+)?");
    return re;
}
const QRegularExpression& linkLabel()
{
    static const QRegularExpression re = anchored("[A-Za-z0-9_:.]+");
    return re;
}
const QRegularExpression& streamReference()
{
    // "0", "0:a:1", "-0:s", "0:m:language:eng?", or a filter graph's output "[out]".
    static const QRegularExpression re = anchored("-?[0-9]+(?::[A-Za-z0-9_#-]+)*\\??|\\[[A-Za-z0-9_:.]+\\]");
    return re;
}
const QRegularExpression& metadataReference()
{
    static const QRegularExpression re = anchored("-?[0-9]+(?::[A-Za-z0-9_#-]+)*");
    return re;
}
const QRegularExpression& metadataValue()
{
    static const QRegularExpression re = anchored("[A-Za-z0-9_.\\-]+=[^'\"\\\\]*");
    return re;
}
const QRegularExpression& presetName()
{
    static const QRegularExpression re = anchored("[A-Za-z0-9_+\\-]+(?:\\.[A-Za-z0-9_+\\-]+)*");
    return re;
}
// "-flags": names with "+" or "-" before them ("+cgop-ildct", "global_header"); ffmpeg would read a
// number or an expression as the flags' bits.
const QRegularExpression& codecFlagNames()
{
    static const QRegularExpression re = anchored("[+-]?[A-Za-z][A-Za-z0-9_]*(?:[+-][A-Za-z][A-Za-z0-9_]*)*");
    return re;
}
// A flag name of two-pass encoding anywhere in a "-flags" value: "pass1", "+pass2", "+cgop+pass1".
const QRegularExpression& passFlag()
{
    static const QRegularExpression re(QStringLiteral("(?:^|[+-])pass[12](?:$|[+-])"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression& codecParamSetting()
{
    static const QRegularExpression re = anchored("[A-Za-z0-9.,+\\-()]*");
    return re;
}

bool matches(const QRegularExpression& re, const QString& text)
{
    return re.match(text).hasMatch();
}

QString quoted(const QString& text)
{
    constexpr qsizetype kShown = 60;
    return QLatin1Char('"') + (text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text) +
           QLatin1Char('"');
}

// A filter's options as ffmpeg reads its arguments: the graph's single quotes come off, then the
// arguments split at ":" into "key=value" items and values without a key, which fill the options in
// the filter's own order (`order`) until the first key. A later item overrides an earlier one.
QHash<QString, QString> filterOptions(const QString& arguments, const QStringList& order)
{
    static const QRegularExpression keyValue(QStringLiteral("\\A([A-Za-z0-9_./-]+)=(.*)\\z"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QHash<QString, QString> options;
    if (arguments.isEmpty())
        return options;
    QString text = arguments;
    text.remove(u'\'');
    qsizetype position = 0;
    bool keyed = false;
    for (const QString& item : text.split(u':')) {
        if (const QRegularExpressionMatch m = keyValue.match(item); m.hasMatch()) {
            options.insert(m.captured(1), m.captured(2));
            keyed = true;
        } else if (!keyed && position < order.size()) {
            options.insert(order.at(position++), item);
        }
    }
    return options;
}

// Padding that never stops would keep ffmpeg writing until the disk is full, and the export's stall
// watchdog never fires while it writes. Bounds count only as plain numbers: a negative value, or an
// expression this check does not evaluate, may mean "without end". Returns why, or nothing.
QString endlessPadding(const QString& filter, const QString& arguments)
{
    static const QRegularExpression count = anchored("[0-9]+");
    static const QRegularExpression duration =
        anchored("[0-9]+(?:\\.[0-9]*)?(?:s|ms|us)?|(?:[0-9]+:)?[0-9]+:[0-9]+(?:\\.[0-9]*)?");
    static const QRegularExpression nonZero(QStringLiteral("[1-9]"));
    if (filter == QLatin1String("apad")) {
        // Silence without end unless one of the lengths is given.
        const QHash<QString, QString> o = filterOptions(
            arguments, {QStringLiteral("packet_size"), QStringLiteral("pad_len"), QStringLiteral("whole_len"),
                        QStringLiteral("pad_dur"), QStringLiteral("whole_dur")});
        if (matches(count, o.value(QStringLiteral("pad_len"))) ||
            matches(count, o.value(QStringLiteral("whole_len"))) ||
            matches(duration, o.value(QStringLiteral("pad_dur"))) ||
            matches(duration, o.value(QStringLiteral("whole_dur"))))
            return {};
        return QStringLiteral("The filter \"apad\" would add silence without end; an imported template gives it "
                              "\"pad_dur\", \"whole_dur\", \"pad_len\" or \"whole_len\" as a plain number.");
    }
    if (filter == QLatin1String("tpad")) {
        // "stop=-1" adds pictures without end; a "stop_duration" other than 0 takes its place.
        const QHash<QString, QString> o = filterOptions(
            arguments, {QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("start_mode"),
                        QStringLiteral("stop_mode"), QStringLiteral("start_duration"),
                        QStringLiteral("stop_duration"), QStringLiteral("color")});
        const QString stopDuration = o.value(QStringLiteral("stop_duration"));
        if ((matches(duration, stopDuration) && stopDuration.contains(nonZero)) ||
            !o.contains(QStringLiteral("stop")) || matches(count, o.value(QStringLiteral("stop"))))
            return {};
        return QStringLiteral("The filter \"tpad\" would add pictures without end; an imported template gives its "
                              "\"stop\" as a plain number of pictures, or a \"stop_duration\".");
    }
    return {};
}

// What a filter graph's reader hands on for each filter: its name (without an "@instance") as soon as it
// is read, then its arguments as written and the number of labelled inputs before it. Each answers why
// the graph is refused, or nothing.
using FilterNameCheck = std::function<QString(const QString& filter)>;
using FilterVisit = std::function<QString(const QString& filter, const QString& arguments, int inputs)>;

// Reads a filter graph as ffmpeg's graph parser does: chains separated by ";", filters by ",", each
// filter with optional "[label]"s before and after, "name" or "name=arguments". Arguments may be in
// single quotes (ffmpeg's way to protect "," and ";"); backslash escapes are refused, since they would
// let text we take for arguments be read as a filter. Returns why the graph is refused (by its syntax,
// `checkName` or `visit`), or nothing.
std::optional<QString> readFiltergraph(const QString& graph, const QString& option, const FilterNameCheck& checkName,
                                       const FilterVisit& visit)
{
    static const QString outsideQuotes = QStringLiteral("_.:=+-*/()|@#^<>");
    static const QString nameEnds = QStringLiteral("=,;[]");
    static const QString argumentEnds = QStringLiteral("[],;");
    const auto refuse = [&](const QString& why) {
        return std::optional<QString>(QStringLiteral("The filter graph of %1 %2.").arg(quoted(option), why));
    };
    const qsizetype n = graph.size();
    if (n == 0)
        return refuse(QStringLiteral("is empty"));
    qsizetype i = 0;
    const auto readLabels = [&](int* count) -> std::optional<QString> {
        while (i < n && graph.at(i) == u'[') {
            const qsizetype close = graph.indexOf(u']', i + 1);
            if (close < 0)
                return refuse(QStringLiteral("has a label without its \"]\""));
            const QString label = graph.mid(i + 1, close - i - 1);
            if (!matches(linkLabel(), label))
                return refuse(QStringLiteral("has the label %1, which is not a plain name").arg(quoted(label)));
            ++*count;
            i = close + 1;
        }
        return std::nullopt;
    };
    for (;;) {
        int inputs = 0, outputs = 0; // outputs are only read past
        if (auto p = readLabels(&inputs))
            return p;
        const qsizetype nameStart = i;
        while (i < n && !nameEnds.contains(graph.at(i)))
            ++i;
        const QString name = graph.mid(nameStart, i - nameStart);
        if (name.isEmpty())
            return refuse(QStringLiteral("has a filter without a name"));
        if (!matches(filterName(), name))
            return refuse(QStringLiteral("names the filter %1, which is not a plain name").arg(quoted(name)));
        const QString filter = name.section(u'@', 0, 0);
        if (const QString why = checkName(filter); !why.isEmpty())
            return refuse(why);
        QString arguments;
        if (i < n && graph.at(i) == u'=') {
            const qsizetype argumentsStart = i + 1;
            bool inQuotes = false;
            for (++i; i < n; ++i) {
                const QChar c = graph.at(i);
                if (c == u'\'')
                    inQuotes = !inQuotes;
                else if (c == u'\\')
                    return refuse(QStringLiteral("escapes with \"\\\" in the arguments of %1").arg(quoted(filter)));
                else if (!inQuotes && argumentEnds.contains(c))
                    break;
                else if (!inQuotes && !isAsciiLetterOrDigit(c) && !outsideQuotes.contains(c))
                    return refuse(QStringLiteral("has the character %1 in the arguments of %2")
                                      .arg(quoted(QString(c)), quoted(filter)));
            }
            if (inQuotes)
                return refuse(QStringLiteral("leaves a quote open in the arguments of %1").arg(quoted(filter)));
            arguments = graph.mid(argumentsStart, i - argumentsStart);
        }
        if (const QString why = visit(filter, arguments, inputs); !why.isEmpty())
            return refuse(why);
        if (auto p = readLabels(&outputs))
            return p;
        if (i == n)
            return std::nullopt;
        const QChar separator = graph.at(i);
        if (separator != u',' && separator != u';')
            return refuse(QStringLiteral("has %1 where a \",\" or \";\" belongs").arg(quoted(QString(separator))));
        if (++i == n)
            return refuse(QStringLiteral("ends with %1").arg(quoted(QString(separator))));
    }
}

// The allow-list's reading of a filter graph: only filters that read no files, padding with an end, and
// an overlay of the graph's own two labelled streams.
std::optional<QString> filtergraphProblem(const QString& graph, const QString& option)
{
    const auto allowed = [](const QString& filter) -> QString {
        if (!allowedFilters().contains(filter))
            return QStringLiteral("uses the filter %1, which is not one of the filters that read no files")
                .arg(quoted(filter));
        return {};
    };
    return readFiltergraph(graph, option, allowed, [](const QString& filter, const QString& arguments, int inputs) -> QString {
        if (const QString why = endlessPadding(filter, arguments); !why.isEmpty())
            return why;
        // A second picture laid over the first comes from this graph's own labelled streams.
        if (filter == QLatin1String("overlay") && inputs != 2)
            return QStringLiteral("uses \"overlay\" without two labelled inputs before it");
        return {};
    });
}

// What makes an argument unusable whatever its option: characters a line could hide or a shell would run.
QString characterProblem(const QString& argument)
{
    for (const QChar c : argument)
        if (!c.isPrint())
            return QStringLiteral("holds a tab, line break or other control character");
    if (argument.contains(u'$') || argument.contains(u'`'))
        return QStringLiteral("holds \"$\" or \"`\"");
    return {};
}

std::optional<QString> codecParamsProblem(const QString& value, const QString& option)
{
    for (const QString& pair : value.split(u':')) {
        const QString key = pair.section(u'=', 0, 0);
        const QString setting = pair.mid(key.size() + 1);
        if (!allowedCodecParamKeys().contains(key))
            return QStringLiteral("The key %1 of %2 is not one of the encoder settings an imported template may "
                                  "use.")
                .arg(quoted(key), quoted(option));
        if (!matches(codecParamSetting(), setting))
            return QStringLiteral("The setting %1 of %2 is not a plain value.").arg(quoted(pair), quoted(option));
    }
    return std::nullopt;
}

} // namespace

FfmpegTemplate::FfmpegTemplate(const QString& text) : m_text(text)
{
    if (!text.isEmpty())
        m_tokens = text.split(u' ');
}

QString FfmpegTemplate::containerFormat() const
{
    // A "-f" before the last input names that input's format, not the output's.
    QString format;
    for (qsizetype i = m_tokens.lastIndexOf(QStringLiteral("-i")) + 1; i + 1 < m_tokens.size(); ++i)
        if (m_tokens.at(i) == QLatin1String("-f"))
            format = m_tokens.at(i + 1);
    return format;
}

QString FfmpegTemplate::outputExtension() const
{
    for (const QString& token : m_tokens)
        if (token.startsWith(kOutfilePlaceholder))
            return extensionAt(token, kOutfilePlaceholder.size());
    const qsizetype at = m_text.indexOf(kOutfilePlaceholder);
    if (at >= 0)
        return extensionAt(m_text, at + kOutfilePlaceholder.size());
    return QFileInfo(m_text.trimmed()).suffix().trimmed();
}

QString FfmpegTemplate::defaultExtension() const
{
    const Container* container = containerNamed(containerFormat());
    return container ? usualExtension(*container) : QStringLiteral("mp4");
}

QString FfmpegTemplate::fileExtension() const
{
    const QString extension = outputExtension();
    return extension.isEmpty() ? defaultExtension() : extension;
}

bool FfmpegTemplate::writesIsoContainer() const
{
    const Container* container = containerNamed(containerFormat());
    return container && container->iso;
}

std::optional<QStringList> FfmpegTemplate::filterNames() const
{
    QStringList names;
    for (qsizetype i = 0; i + 1 < m_tokens.size(); ++i) {
        const QString& token = m_tokens[i];
        if (!token.startsWith(u'-'))
            continue;
        const OptionRule* rule = optionNamed(token.mid(1).section(u':', 0, 0));
        if (!rule || rule->value != Value::Filtergraph)
            continue;
        const auto unreadable = readFiltergraph(
            m_tokens[i + 1], token, [](const QString&) { return QString(); },
            [&](const QString& filter, const QString&, int) {
                names << filter;
                return QString();
            });
        if (unreadable)
            return std::nullopt;
        ++i;
    }
    return names;
}

QStringList FfmpegTemplate::expand(const QString& infile, const QString& outfile) const
{
    QStringList arguments = m_tokens;
    for (QString& argument : arguments) {
        if (argument == kInfilePlaceholder)
            argument = infile;
        else if (argument.startsWith(kOutfilePlaceholder))
            argument = outfile;
    }
    return arguments;
}

QStringList FfmpegTemplate::importedOutputExtensions()
{
    QStringList extensions;
    for (const Container& c : kContainers)
        for (const QString& extension : QString::fromLatin1(c.extensions).split(u','))
            if (!extensions.contains(extension))
                extensions << extension;
    return extensions;
}

QStringList FfmpegTemplate::shippedPresetNames()
{
    const QString folder = bundle::pathForResource(QStringLiteral("Presets_ffmpeg"));
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

bool FfmpegTemplate::validateImported(Error* error, const QStringList& shippedPresetNames) const
{
    const auto refuse = [&](const QString& message) {
        return setError(error, Error(kFfmpegTemplateErrorDomain, kFfmpegTemplateRefused, message));
    };
    QStringList shipped = shippedPresetNames;
    bool shippedLoaded = !shipped.isEmpty();
    // The codec named so far for "v", "a" and "s": ffmpeg looks up "-vpre NAME" as "<codec>-NAME.ffpreset"
    // with the codec given before it by "-vcodec", "-c:v" or "-codec:v" (exactly that specifier).
    QHash<QString, QString> codecByType;
    bool haveInput = false, haveOutput = false;

    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const QString& token = m_tokens.at(i);
        // Two blanks in a row give an empty argument where an output name would stand; ffmpeg refuses it
        // without touching a file.
        if (token.isEmpty())
            continue;
        if (const QString why = characterProblem(token); !why.isEmpty())
            return refuse(QStringLiteral("The argument %1 %2.").arg(quoted(token), why));

        if (!token.startsWith(u'-') || token.size() == 1) {
            // Not an option: ffmpeg takes it for an output file.
            if (!matches(outputArgument(), token)) {
                if (token.contains(kInfilePlaceholder) || token.contains(kOutfilePlaceholder))
                    return refuse(QStringLiteral("The argument %1 puts a placeholder where it does not belong; only "
                                                 "\"-i {INFILE}\" and one output \"{OUTFILE}\" (with an "
                                                 "extension of up to 4 letters or digits) may use them.")
                                      .arg(quoted(token)));
                return refuse(QStringLiteral("The argument %1 would be another output file; an imported template "
                                             "writes only \"{OUTFILE}\".")
                                  .arg(quoted(token)));
            }
            if (!haveInput)
                return refuse(QStringLiteral("The output %1 stands before \"-i {INFILE}\".").arg(quoted(token)));
            // Without "-f" the extension chooses the muxer; a playlist muxer (".m3u8", ".mpd") would write
            // its segments beside the output, and only the playlist would be delivered.
            if (const QString extension = token.mid(kOutfilePlaceholder.size() + 1);
                !extension.isEmpty() && !isContainerExtension(extension))
                return refuse(QStringLiteral("The output %1 has the extension %2, which none of the container "
                                             "formats an imported template may write uses.")
                                  .arg(quoted(token), quoted(extension)));
            if (haveOutput)
                return refuse(QStringLiteral("The argument %1 would be a second output file.").arg(quoted(token)));
            haveOutput = true;
            continue;
        }

        const QString name = token.mid(1).section(u':', 0, 0);
        const QString specifier = token.mid(1).section(u':', 1);
        const OptionRule* rule = optionNamed(name);
        if (!rule)
            return refuse(QStringLiteral("The option %1 is not one of the options an imported template may use.")
                              .arg(quoted(token)));
        if (token.contains(u':') && (!rule->specifier || !matches(streamSpecifier(), specifier)))
            return refuse(
                QStringLiteral("The option %1 has a stream specifier it does not take.").arg(quoted(token)));
        if (!haveInput && rule->place != Place::Anywhere)
            return refuse(QStringLiteral("The option %1 stands before \"-i {INFILE}\", where it would apply to "
                                         "reading the movie.")
                              .arg(quoted(token)));
        if (rule->value == Value::None)
            continue;
        if (i + 1 >= m_tokens.size())
            return refuse(QStringLiteral("The option %1 has no value.").arg(quoted(token)));
        const QString& value = m_tokens.at(++i);
        const auto badValue = [&](const QString& why) {
            return refuse(
                QStringLiteral("The option %1 has the value %2, %3.").arg(quoted(token), quoted(value), why));
        };
        if (value.isEmpty())
            return refuse(QStringLiteral("The option %1 has an empty value.").arg(quoted(token)));
        if (const QString why = characterProblem(value); !why.isEmpty())
            return badValue(QStringLiteral("which ") + why);

        if (rule->value == Value::Input) {
            if (value != kInfilePlaceholder)
                return badValue(QStringLiteral("but an imported template reads only the movie (\"-i {INFILE}\")"));
            if (haveInput)
                return refuse(QStringLiteral("The option %1 reads the movie a second time.").arg(quoted(token)));
            haveInput = true;
            continue;
        }
        if (value.contains(kInfilePlaceholder) || value.contains(kOutfilePlaceholder))
            return badValue(QStringLiteral("which puts a placeholder where it does not belong"));

        switch (rule->value) {
        case Value::Plain:
            if (!matches(plainValue(), value))
                return badValue(QStringLiteral("which is not a plain value (letters, digits and . _ + - : / , = ( ))"));
            if (name == QLatin1String("flags") && !matches(codecFlagNames(), value))
                return badValue(QStringLiteral("which is not a list of flag names (a number could set any flag)"));
            if (name == QLatin1String("flags") && matches(passFlag(), value))
                return badValue(QStringLiteral("which turns on a pass of two-pass encoding: its log file in the "
                                               "working folder would outlive the export and reach the next one"));
            break;
        case Value::Container:
            if (!containerNamed(value))
                return badValue(QStringLiteral("which is not one of the container formats an imported template may "
                                               "name"));
            break;
        case Value::Map:
            if (!matches(streamReference(), value))
                return badValue(QStringLiteral("which is not a plain stream reference"));
            break;
        case Value::MapMetadata:
            if (!matches(metadataReference(), value))
                return badValue(QStringLiteral("which is not a plain reference to the movie's metadata"));
            break;
        case Value::Metadata:
            if (!matches(metadataValue(), value))
                return badValue(QStringLiteral("which is not a plain \"key=text\" without quotes or \"\\\""));
            break;
        case Value::Filtergraph:
            if (auto problem = filtergraphProblem(value, token))
                return refuse(*problem);
            break;
        case Value::CodecParams:
            if (auto problem = codecParamsProblem(value, token))
                return refuse(*problem);
            break;
        case Value::OptionPreset: {
            if (!shippedLoaded) {
                shipped = FfmpegTemplate::shippedPresetNames();
                shippedLoaded = true;
            }
            // ffmpeg tries "NAME.ffpreset", then "<codec>-NAME.ffpreset", in the data folder first.
            const QString codec = codecByType.value(name.left(1));
            const QString file = value + QStringLiteral(".ffpreset");
            const bool known = matches(presetName(), value) &&
                               (shipped.contains(file) || (!codec.isEmpty() && shipped.contains(codec + u'-' + file)));
            if (!known)
                return badValue(codec.isEmpty()
                                    ? QStringLiteral("which is not one of the option presets shipped with the program")
                                    : QStringLiteral("which is not one of the option presets shipped with the program "
                                                     "for the codec %1")
                                          .arg(quoted(codec)));
            break;
        }
        case Value::None:
        case Value::Input:
            break;
        }
        if (isPathOrAddress(value))
            return badValue(QStringLiteral("which names a path or an address"));

        if (name == QLatin1String("vcodec") || name == QLatin1String("acodec") || name == QLatin1String("scodec"))
            codecByType.insert(name.left(1), value);
        else if ((name == QLatin1String("c") || name == QLatin1String("codec")) && specifier.size() == 1 &&
                 QStringLiteral("vas").contains(specifier))
            codecByType.insert(specifier, value);
    }
    if (!haveInput)
        return refuse(QStringLiteral("The template has no \"-i {INFILE}\"."));
    if (!haveOutput)
        return refuse(QStringLiteral("The template has no output \"{OUTFILE}\"."));
    return true;
}

} // namespace tavlora
