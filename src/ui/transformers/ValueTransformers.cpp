#include "ui/transformers/ValueTransformers.h"

#include "platform/archive/Archive.h"
#include "platform/core/Localizable.h"
#include "platform/core/Variants.h"
#include "platform/movie/MovieTime.h"
#include "platform/text/TextEncoding.h"
#include "services/metadata/MetadataHub.h"
#include "services/metadata/MetadataTransformers.h"
#include "toolkit/NumberStrings.h"
#include "ui/images/NamedImages.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tavlora::ui {

namespace {

Q_LOGGING_CATEGORY(lcTransformers, "tavlora.ui.transformers")

bool isNil(const QVariant& value) { return !value.isValid() || value.isNull(); }

// The number a value stands for: numbers as they are, booleans as 0 and 1, texts by their leading
// number (a bound text field hands over what the user typed), anything else 0.
double numberValue(const QVariant& value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        static const QRegularExpression leading(QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
        const QRegularExpressionMatch m = leading.match(value.toString());
        return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? d : 0.0;
}

// In single precision, as the progress figures are kept; beyond its range a value is endless.
float floatValue(const QVariant& value)
{
    const double d = numberValue(value);
    if (std::abs(d) > double(std::numeric_limits<float>::max()) && std::isfinite(d))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return float(d);
}

qint64 integerValue(const QVariant& value)
{
    if (isIntegerVariant(value))
        return value.toLongLong();
    const double d = numberValue(value);
    if (!std::isfinite(d))
        return 0;
    // Truncated toward zero and held within range, as a number's integer value is.
    return qint64(std::clamp(d, -9.2e18, 9.2e18));
}

// The truth of a flag: a number other than 0; a text whose first sign is Y, y, T, t or a digit 1 to 9
// (after blanks, a sign and leading zeros), as "YES", "true" and "1" are.
bool boolValue(const QVariant& value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        while (i < text.size() && text[i] == u'0')
            ++i;
        if (i >= text.size())
            return false;
        const QChar c = text[i];
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return numberValue(value) != 0.0;
}

std::optional<MovieTime> movieTimeValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<MovieTime>())
        return value.value<MovieTime>();
    return std::nullopt;
}

// --- texts -----------------------------------------------------------------------------------------

struct StatusText {
    int code;
    const char* text;
    bool indeterminate;
};

// The export status codes of a queue entry. Code 1 is a state with nothing to show.
constexpr StatusText kStatusTexts[] = {
    {0, QT_TRANSLATE_NOOP("Localizable", "Waiting"), false},
    {1, nullptr, false},
    {2, QT_TRANSLATE_NOOP("Localizable", "Render Subs"), false},
    {3, QT_TRANSLATE_NOOP("Localizable", "Preparing"), true},
    {4, QT_TRANSLATE_NOOP("Localizable", "Flattening"), false},
    {5, QT_TRANSLATE_NOOP("Localizable", "Exporting"), false},
    {6, QT_TRANSLATE_NOOP("Localizable", "Saving"), true},
    {7, QT_TRANSLATE_NOOP("Localizable", "Connecting"), true},
    {8, QT_TRANSLATE_NOOP("Localizable", "Uploading"), false},
    {9, QT_TRANSLATE_NOOP("Localizable", "Complete"), false},
    {-1, QT_TRANSLATE_NOOP("Localizable", "Error"), false},
};

const StatusText* statusFor(const QVariant& value)
{
    const qint64 code = integerValue(value);
    for (const StatusText& s : kStatusTexts)
        if (s.code == code)
            return &s;
    return nullptr;
}

QVariant statusText(const QVariant& value)
{
    if (isNil(value))
        return {};
    const StatusText* s = statusFor(value);
    return s && s->text ? QVariant(localized(s->text)) : QVariant();
}

// Seconds left of an export, rounded the way people say it: whole seconds, whole minutes, then hours in
// quarters up to 60 hours. Counted in single precision like the progress figures it is fed from.
QVariant timeRemainingText(const QVariant& value)
{
    if (isNil(value))
        return {};
    const float t = floatValue(value);
    if (!(t > 0.0f) || t >= float(kMaxTimeStringSeconds))
        return QStringLiteral("---");
    const int h = int(t / 3600.0f);
    int m = int(t / 60.0f);
    if (h > 0)
        m -= 60 * h;
    if (t < 60.0f) {
        const int s = int(t - 3600.0f * float(h) - 60.0f * float(m));
        return QString::number(s) + u' ' + localized(QT_TRANSLATE_NOOP("Localizable", "sec"));
    }
    if (t < 3600.0f)
        return QString::number(m) + u' ' + localized(QT_TRANSLATE_NOOP("Localizable", "min"));
    if (t >= 216000.0f)
        return {};
    const char* hrs = QT_TRANSLATE_NOOP("Localizable", "hrs");
    return quarterHoursString(h, m, hrs, hrs);
}

// "hh:mm:ss" with the seconds truncated, hours not wrapped: the sum of a whole catalogue's lengths may
// run past the bound of the clock texts for one movie. Negative, endless and unreasonably long values
// (past what a 32-bit count of seconds holds) show "---".
QVariant durationDetailText(const QVariant& value)
{
    if (isNil(value))
        return {};
    const float t = floatValue(value);
    if (!(t >= 0.0f) || t >= 2147483648.0f)
        return QStringLiteral("---");
    return hrsMinSecStringForSeconds(qint64(t));
}

// --- encodings -------------------------------------------------------------------------------------

// The encoding number a value holds. Numbers with the top bit set may have been kept in a signed 32-bit
// field and arrive negative; -1 (guess) stays out of the list either way.
text::StringEncoding encodingNumber(const QVariant& value)
{
    const qint64 n = isNil(value) ? 0 : integerValue(value);
    if (n >= std::numeric_limits<qint32>::min() && n < 0)
        return text::StringEncoding(qint32(n));
    if (n < 0 || n > qint64(std::numeric_limits<quint32>::max()))
        return text::StringEncoding(0xFFFFFFFFu);
    return text::StringEncoding(n);
}

QString guessText() { return localized(QT_TRANSLATE_NOOP("Localizable", " Guess")); }

QVariant encodingName(const QVariant& value)
{
    const text::StringEncoding encoding = encodingNumber(value);
    if (text::isAvailableStringEncoding(encoding))
        return text::localizedNameOfStringEncoding(encoding);
    return guessText();
}

QVariant encodingForName(const QVariant& value)
{
    const QString name = value.toString();
    for (text::StringEncoding encoding : text::availableStringEncodings())
        if (text::localizedNameOfStringEncoding(encoding) == name)
            return qint64(encoding);
    return qint64(-1);
}

// --- movie times ---------------------------------------------------------------------------------------

const QString kTimeKey = QStringLiteral("QTTime");

QVariant movieTimeToData(const QVariant& value)
{
    const MovieTime time = movieTimeValue(value).value_or(MovieTime::zero());
    const QVariantMap fields{
        {QStringLiteral("value"), qint64(time.value)},
        {QStringLiteral("scale"), qint32(time.scale)},
        {QStringLiteral("flags"), quint32(0)},
    };
    return archive::archivedData(QVariantMap{{kTimeKey, fields}});
}

MovieTime movieTimeFromData(const QVariant& value)
{
    if (isNil(value) || value.metaType().id() != QMetaType::QByteArray)
        return MovieTime::zero();
    const Result<QVariant> root = archive::unarchive(value.toByteArray());
    if (!root)
        return MovieTime::zero();
    const QVariant fields = root->toMap().value(kTimeKey);
    const QVariant v = fields.toMap().value(QStringLiteral("value"));
    const QVariant scale = fields.toMap().value(QStringLiteral("scale"));
    if (!isIntegerVariant(v) || !isIntegerVariant(scale))
        return MovieTime::zero();
    const qint64 s = scale.toLongLong();
    // A time has a positive scale; only the zero time has none.
    if (s < 0 || s > std::numeric_limits<qint32>::max() || (s == 0 && v.toLongLong() != 0))
        return MovieTime::zero();
    return MovieTime{v.toLongLong(), qint32(s)};
}

QVariant movieTimeDurationText(const QVariant& value)
{
    const std::optional<MovieTime> time = movieTimeValue(value);
    if (!time)
        return {};
    // A time without a scale has no length in seconds.
    if (time->scale == 0)
        return hrsMinSecString(std::numeric_limits<double>::quiet_NaN());
    return hrsMinSecString(double(time->value) / double(time->scale));
}

// --- images --------------------------------------------------------------------------------------------

QVariant iconForPath(const QVariant& value)
{
    if (isNil(value))
        return {};
    const QString path = value.toString();
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists()) {
        static const QFileIconProvider provider;
        const QIcon icon = provider.icon(info);
        if (!icon.isNull())
            return icon;
    } else if (path.startsWith(QLatin1String("http"))) {
        return namedImage(QStringLiteral("internet_location"));
    }
    return namedImage(QStringLiteral("document"));
}

// Picture data (or a picture) as an icon for a 16-point cell. The icon keeps the full picture, so it
// scales down sharply at any size and pixel ratio.
QVariant iconForImageData(const QVariant& value)
{
    if (isNil(value))
        return {};
    QImage image;
    if (value.metaType().id() == QMetaType::QByteArray)
        image = QImage::fromData(value.toByteArray());
    else if (value.metaType().id() == QMetaType::QImage)
        image = value.value<QImage>();
    else if (value.metaType().id() == QMetaType::QPixmap)
        image = value.value<QPixmap>().toImage();
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

QVariant encoderImage(const QVariant& value, bool logged)
{
    if (logged && !isNil(value))
        qCInfo(lcTransformers).noquote() << QStringLiteral("turbo: %1").arg(value.toString());
    return namedImage(
        QString::fromLatin1(!isNil(value) && boolValue(value) ? "turbo264_connected" : "turbo264_disconnected"));
}

// --- the metadata layer's transformers -----------------------------------------------------------------

// A two-way text transformer of the metadata layer, found when used (null answers nil both ways).
ValueTransformer metadataTransformer(std::function<const metadata::ValueTransformer*()> find)
{
    return {
        QMetaType::fromType<QString>(),
        [find](const QVariant& v) {
            const metadata::ValueTransformer* t = find();
            return t ? t->transformedValue(v) : QVariant();
        },
        [find](const QVariant& v) {
            const metadata::ValueTransformer* t = find();
            return t ? t->reverseTransformedValue(v) : QVariant();
        },
    };
}

// The shared hub's transformer of that name; the hub is reached only when the transformer is used.
ValueTransformer hubTransformer(const QString& name)
{
    return metadataTransformer([name] { return metadata::MetadataHub::sharedMetadataHub().valueTransformer(name); });
}

// Language codes and their names; a name it does not know turns back into English.
ValueTransformer languageTransformer()
{
    return metadataTransformer([] {
        static const metadata::LanguageCodeToNameTransformer languages(QStringLiteral("en"));
        return &languages;
    });
}

using Fn = std::function<QVariant(const QVariant&)>;

ValueTransformer oneWay(QMetaType type, Fn forward) { return {type, std::move(forward), {}}; }

} // namespace

ValueTransformerRegistry& ValueTransformerRegistry::shared()
{
    static ValueTransformerRegistry registry;
    return registry;
}

void ValueTransformerRegistry::registerTransformer(const QString& name, ValueTransformer transformer)
{
    m_transformers[name] = std::move(transformer);
}

const ValueTransformer* ValueTransformerRegistry::transformer(const QString& name) const
{
    const auto it = m_transformers.find(name);
    return it == m_transformers.end() ? nullptr : &it->second;
}

QStringList ValueTransformerRegistry::names() const
{
    QStringList out;
    for (const auto& [name, transformer] : m_transformers)
        out.append(name);
    return out;
}

QVariant ValueTransformerRegistry::transform(const QString& name, const QVariant& value) const
{
    const ValueTransformer* t = transformer(name);
    return t ? t->transformedValue(value) : value;
}

void registerApplicationTransformers(ValueTransformerRegistry& registry)
{
    const QMetaType string = QMetaType::fromType<QString>();
    const QMetaType icon = QMetaType::fromType<QIcon>();

    registry.registerTransformer(QStringLiteral("LastPathComponentTransformer"),
                                 oneWay(string, [](const QVariant& v) -> QVariant {
                                     if (isNil(v))
                                         return {};
                                     QString path = v.toString();
                                     // A trailing slash is not a component of its own.
                                     while (path.size() > 1 && path.endsWith(u'/'))
                                         path.chop(1);
                                     return path == QLatin1String("/") ? path : path.section(u'/', -1);
                                 }));
    registry.registerTransformer(QStringLiteral("IndexToNumTransformer"),
                                 oneWay(QMetaType::fromType<qint64>(), [](const QVariant& v) -> QVariant {
                                     if (isNil(v))
                                         return {};
                                     const qint64 index = integerValue(v);
                                     return index < std::numeric_limits<qint64>::max() ? index + 1 : index;
                                 }));
    registry.registerTransformer(
        QStringLiteral("PresetUriToPresetTransformer"), oneWay(QMetaType(), [](const QVariant& v) {
            qCInfo(lcTransformers).noquote()
                << QStringLiteral("aPreset: %1")
                       .arg(v.canConvert<QString>() ? v.toString() : QString::fromLatin1(v.typeName()));
            return v;
        }));
    registry.registerTransformer(QStringLiteral("PathToIconTransformer"), oneWay(icon, iconForPath));
    registry.registerTransformer(QStringLiteral("SecondsToTimeRemainingStringTransformer"),
                                 oneWay(string, timeRemainingText));
    registry.registerTransformer(QStringLiteral("StatusCodeToStringTransformer"), oneWay(string, statusText));
    registry.registerTransformer(QStringLiteral("StatusCodeToIndeterminateTransformer"),
                                 oneWay(QMetaType::fromType<bool>(), [](const QVariant& v) -> QVariant {
                                     if (isNil(v))
                                         return {};
                                     const StatusText* s = statusFor(v);
                                     return s && s->indeterminate;
                                 }));
    registry.registerTransformer(QStringLiteral("ConnectionTypeToSaveOrUploadTransformer"),
                                 oneWay(string, [](const QVariant& v) -> QVariant {
                                     if (!isNil(v) && v.toString() == QLatin1String("File"))
                                         return localized(QT_TRANSLATE_NOOP("Localizable", "Save to"));
                                     return localized(QT_TRANSLATE_NOOP("Localizable", "Upload to"));
                                 }));
    registry.registerTransformer(QStringLiteral("PresetIdentifierToStringTransformer"),
                                 oneWay(string, [](const QVariant& v) -> QVariant {
                                     if (isNil(v))
                                         return {};
                                     if (v.toString() == QLatin1String("flattened"))
                                         return localized(QT_TRANSLATE_NOOP("Localizable", "Save as"));
                                     return localized(QT_TRANSLATE_NOOP("Localizable", "Export for"));
                                 }));
    registry.registerTransformer(QStringLiteral("Turbo264StatusToImageTransformer"),
                                 oneWay(icon, [](const QVariant& v) { return encoderImage(v, true); }));
    registry.registerTransformer(QStringLiteral("EncoderKindToImageTransformer"),
                                 oneWay(icon, [](const QVariant& v) -> QVariant {
                                     if (isNil(v))
                                         return {};
                                     return boolValue(v) ? namedImage(QStringLiteral("turbo264_connected"))
                                                         : namedImage(QStringLiteral("qt_32"));
                                 }));
    registry.registerTransformer(QStringLiteral("QTTimeValueToDurationStringTransformer"),
                                 oneWay(string, movieTimeDurationText));
    registry.registerTransformer(QStringLiteral("EncodingNumberToNameTransformer"),
                                 {string, encodingName, encodingForName});
    registry.registerTransformer(QStringLiteral("ISO639_1ToNameTransformer"), languageTransformer());
    registry.registerTransformer(QStringLiteral("ImageDataToIcon16Transformer"), oneWay(icon, iconForImageData));
    registry.registerTransformer(QStringLiteral("QTTimeValueToNSDataTransformer"),
                                 {QMetaType::fromType<QByteArray>(), movieTimeToData,
                                  [](const QVariant& v) { return QVariant::fromValue(movieTimeFromData(v)); }});
    registry.registerTransformer(QStringLiteral("SubtitleTimeToDurationStringTransformer"),
                                 oneWay(string, [](const QVariant& v) -> QVariant {
                                     if (isNil(v))
                                         return {};
                                     // Exact milliseconds: a cue four hours in keeps its last digit.
                                     return hrsMinSecMillisecString(double(integerValue(v)) / 1000.0);
                                 }));
    registry.registerTransformer(QStringLiteral("DurationDetailTransformer"), oneWay(string, durationDetailText));

    for (const char* name :
         {"CountryCodeToNameTransformer", "LanguageCodeToNameTransformer", "RatingToNameTransformer"})
        registry.registerTransformer(QString::fromLatin1(name), hubTransformer(QString::fromLatin1(name)));
}

} // namespace tavlora::ui
