/*
 * Turns export settings to and from versioned JSON bytes, checks their values, and answers what
 * the exporter makes of some of them. fromData() is parse() followed by validate(). parse() only
 * checks that the bytes are a JSON object with a known version, which it strips before returning
 * the keys. The other helpers are lookups in fixed lists or in FFmpeg's encoder table, plus
 * merging and the arithmetic that fits a picture.
 */
#include "platform/movie/ExportSettings.h"

#include "platform/core/ShownText.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace tavlora::ExportSettings {

namespace {
const char* kFormatKey = "tavloraExportSettings";
const int kFormatVersion = 1;

// Every error made in this file carries the same domain and code, so they differ only by message.
Error bad(const QString& what) { return {QStringLiteral("Tavlora"), 5, what}; }
} // namespace

QByteArray toData(const QVariantMap& settings)
{
    QJsonObject o = QJsonObject::fromVariantMap(settings);
    // The version is inserted after the settings, so a setting stored under this key is
    // overwritten.
    o.insert(QLatin1String(kFormatKey), kFormatVersion);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Result<QVariantMap> parse(const QByteArray& data)
{
    // Empty bytes give empty settings without going through the JSON parser.
    if (data.isEmpty())
        return QVariantMap{};
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return bad(QStringLiteral("The export settings cannot be read."));
    QJsonObject o = doc.object();
    // A missing or non-numeric version becomes -1 and is refused, as is a version newer than this
    // code reads.
    const int version = o.value(QLatin1String(kFormatKey)).toInt(-1);
    if (version < 1 || version > kFormatVersion)
        return bad(QStringLiteral("The export settings are of an unknown kind."));
    // The version key is removed so callers see only settings; toData() adds it back.
    o.remove(QLatin1String(kFormatKey));
    return o.toVariantMap();
}

Result<QVariantMap> fromData(const QByteArray& data)
{
    Result<QVariantMap> map = parse(data);
    if (!map.ok())
        return map;
    Error e;
    if (!validate(map.value(), &e))
        return e;
    return map;
}

bool validate(const QVariantMap& s, Error* error)
{
    // min and max matter only to number rules; text and bool rules check the type alone.
    struct Rule {
        const QString* key;
        QMetaType::Type type; // Int covers whole numbers, Double any number
        double min, max;
    };
    const Rule rules[] = {
        {&kContainer, QMetaType::QString, 0, 0},     {&kVideoEnabled, QMetaType::Bool, 0, 0},
        {&kVideoCodec, QMetaType::QString, 0, 0},    {&kWidth, QMetaType::Int, 0, 16384},
        {&kHeight, QMetaType::Int, 0, 16384},        {&kFrameRate, QMetaType::Double, 0, 1000},
        {&kVideoBitRate, QMetaType::Int, 0, 1e9},    {&kVideoQuality, QMetaType::Int, 0, 100},
        {&kKeyFrameInterval, QMetaType::Int, 0, 1e6}, {&kProfile, QMetaType::QString, 0, 0},
        {&kLevel, QMetaType::QString, 0, 0},         {&kTwoPass, QMetaType::Bool, 0, 0},
        {&kAudioEnabled, QMetaType::Bool, 0, 0},     {&kAudioCodec, QMetaType::QString, 0, 0},
        {&kSampleRate, QMetaType::Int, 0, 384000},   {&kChannels, QMetaType::Int, 0, 8},
        {&kAudioBitRate, QMetaType::Int, 0, 1e7},    {&kAudioSampleSize, QMetaType::Int, 0, 32},
        {&kFastStart, QMetaType::Bool, 0, 0},
    };
    for (const Rule& r : rules) {
        // Absent keys pass, and keys that are not in the table are never checked.
        if (!s.contains(*r.key))
            continue;
        const QVariant v = s.value(*r.key);
        bool ok = true;
        switch (r.type) {
        case QMetaType::QString: ok = v.typeId() == QMetaType::QString; break;
        case QMetaType::Bool: ok = v.typeId() == QMetaType::Bool; break;
        case QMetaType::Int:
        case QMetaType::Double: {
            const double d = v.toDouble(&ok);
            ok = ok && v.typeId() != QMetaType::QString && v.typeId() != QMetaType::Bool && d >= r.min && d <= r.max
                && (r.type == QMetaType::Double || d == double(qint64(d)));
            break;
        }
        default: break;
        }
        if (!ok)
            return setError(error, bad(QStringLiteral("The export setting \"%1\" has a bad value.").arg(*r.key)));
    }
    // Settings come from exchange files and links too, where a muxer name is anyone's choice. An empty
    // one stands for the component's own.
    const QString container = s.value(kContainer).toString();
    if (!container.isEmpty() && !isExportContainer(container)) {
        // The message merges both lists without repeats, picture ones first: mov, mp4, ipod, 3gp,
        // avi, matroska, webm, aiff, wav, mp3, flac, ogg. The refused name is cut to 40
        // characters.
        QStringList all = pictureContainers();
        for (const QString& muxer : soundContainers())
            if (!all.contains(muxer))
                all << muxer;
        return setError(error, bad(QStringLiteral("The export settings name the container \"%1\", which the exporter "
                                                  "does not write (it writes %2).")
                                       .arg(shownText(container.left(40)), all.join(QStringLiteral(", ")))));
    }
    return true;
}

const QStringList& pictureContainers()
{
    static const QStringList muxers = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("ipod"),
                                       QStringLiteral("3gp"), QStringLiteral("avi"), QStringLiteral("matroska"),
                                       QStringLiteral("webm")};
    return muxers;
}

const QStringList& soundContainers()
{
    static const QStringList muxers = {QStringLiteral("ipod"), QStringLiteral("mp4"), QStringLiteral("mov"),
                                       QStringLiteral("aiff"), QStringLiteral("wav"), QStringLiteral("matroska"),
                                       QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("ogg")};
    return muxers;
}

bool isExportContainer(const QString& muxer)
{
    return pictureContainers().contains(muxer) || soundContainers().contains(muxer);
}

QVariantMap merged(const QVariantMap& defaults, const QVariantMap& overrides)
{
    QVariantMap m = defaults;
    // Each override replaces its key and keys found only in defaults stay, so defaults {a:1,b:2}
    // with overrides {b:3} give {a:1,b:3}.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QSize encodedPictureSize(const QSizeF& source, int width, int height, bool exactSize)
{
    // The exact size needs both sides given; with either side at 0 the picture is fitted instead.
    if (exactSize && width > 0 && height > 0)
        return {width, height};
    if (source.width() <= 0 || source.height() <= 0)
        return {};
    // Starting at 1.0 keeps the picture from being enlarged. A 1920x1080 source with width 640 and
    // height 480 gets f = min(1, 0.333, 0.444) = 0.333, which gives 640x360.
    double f = 1.0;
    if (width > 0)
        f = std::min(f, width / source.width());
    if (height > 0)
        f = std::min(f, height / source.height());
    // Most encoders of 4:2:0 pictures want even sides; rounding up keeps a side from vanishing.
    auto evenUp = [](double v) {
        const int i = std::max(2, int(std::lround(v)));
        // An odd value goes up by one, so 359 becomes 360, and anything that rounds below 2
        // becomes 2. A side can therefore end one pixel above its fitted size.
        return i + (i & 1);
    };
    return {evenUp(source.width() * f), evenUp(source.height() * f)};
}

bool encodesAtExactSize(const QString& encoder)
{
    // By what the encoder writes, not its name: any encoder of H.263 is bound to its sizes.
    const AVCodec* codec = encoder.isEmpty() ? nullptr : avcodec_find_encoder_by_name(encoder.toUtf8().constData());
    // An empty or unknown encoder name leaves codec null, so the answer is false.
    return codec && codec->id == AV_CODEC_ID_H263;
}

bool containerTakesFastStart(const QString& muxer)
{
    static const QStringList iso = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("ipod"),
                                    QStringLiteral("3gp")};
    return iso.contains(muxer);
}

bool encoderTakesTwoPass(const QString& encoder)
{
    // The VPx and AOM encoders hand out their first pass's statistics without packets, which the
    // exporter does not collect: their second pass would start with nothing to read.
    static const QStringList encoders = {QStringLiteral("libx264"), QStringLiteral("mpeg4"),
                                         QStringLiteral("libxvid"), QStringLiteral("h263"),
                                         QStringLiteral("mpeg2video"), QStringLiteral("libtheora")};
    // Names must match exactly, so an unlisted encoder such as libvpx answers false.
    return encoders.contains(encoder);
}

} // namespace tavlora::ExportSettings
