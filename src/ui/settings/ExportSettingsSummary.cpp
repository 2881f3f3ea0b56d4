/*
 * Builds the one-line text that describes export settings. The settings are first merged over the
 * component's defaults, then a video part and an audio part are built separately from that one map
 * and joined. Each part reads its keys with fallbacks: a missing or zero numeric value reads as
 * left to the source or to the encoder. presetSettingsSummary first checks that the preset's
 * export uses settings at all, parses the stored bytes, and sends the result with the preset's
 * component defaults down the same path.
 */
#include "ui/settings/ExportSettingsSummary.h"

#include "model/Preset.h"
#include "platform/movie/ExportSettings.h"
#include "ui/settings/ExportSettingsChoices.h"

#include <QCoreApplication>
#include <QStringList>

namespace tavlora::ui {

namespace {

// Uses the ExportSettingsEditor translation context, so these strings are translated together with
// the editor's own.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ExportSettingsEditor)
};

QString kbitText(qint64 bitsPerSecond)
{
    // Rounds to the nearest kilobit: 127600 bit/s gives (127600 + 500) / 1000 = 128. Below 500
    // bit/s the rounded value is 0, so the unrounded fraction from decimalText is shown instead.
    const qint64 kbit = (bitsPerSecond + 500) / 1000;
    return Texts::tr("%1 kbit/s").arg(kbit > 0 ? groupedNumber(kbit) : decimalText(bitsPerSecond / 1000.0));
}

QString videoSummary(const QVariantMap& s)
{
    using namespace ExportSettings;
    // A missing key counts as enabled; only an explicit false gives "No video".
    if (!s.value(kVideoEnabled, true).toBool())
        return Texts::tr("No video");
    const QString codec = s.value(kVideoCodec).toString();
    // toInt gives 0 for a missing or unreadable value, so such a value falls through to the "as
    // the source" wording.
    const int width = s.value(kWidth).toInt(), height = s.value(kHeight).toInt();
    QString size;
    // With only one side set, only that side is named: width 1280 and height 0 give "1280 wide".
    if (width > 0 && height > 0)
        size = QStringLiteral("%1\u00D7%2").arg(width).arg(height);
    else if (width > 0)
        size = Texts::tr("%1 wide").arg(width);
    else if (height > 0)
        size = Texts::tr("%1 high").arg(height);
    else
        size = Texts::tr("size as the source");

    QStringList parts;
    // The first part joins the codec's title and the size with a single blank; an empty codec
    // reads as automatic.
    parts << (codec.isEmpty() ? Texts::tr("Automatic codec") : codecTitle(codec)) + QLatin1Char(' ') + size;
    const double fps = s.value(kFrameRate).toDouble();
    parts << (fps > 0 ? Texts::tr("%1 fps").arg(decimalText(fps)) : Texts::tr("frame rate as the source"));
    // A positive bit rate takes precedence over quality. Quality is shown whenever its key is
    // present, even with the value 0.
    if (const qint64 bitRate = s.value(kVideoBitRate).toLongLong(); bitRate > 0)
        parts << kbitText(bitRate);
    else if (s.contains(kVideoQuality))
        parts << Texts::tr("quality %1").arg(s.value(kVideoQuality).toInt());
    else
        parts << Texts::tr("automatic quality");
    // An empty profile or level is left out of the line.
    if (const QString profile = s.value(kProfile).toString(); !profile.isEmpty())
        parts << Texts::tr("profile %1").arg(profile);
    if (const QString level = s.value(kLevel).toString(); !level.isEmpty())
        parts << Texts::tr("level %1").arg(level);
    // A key frame interval of 0 or less is left out.
    if (const int keyFrames = s.value(kKeyFrameInterval).toInt(); keyFrames > 0)
        parts << Texts::tr("key frame every %1 frames").arg(keyFrames);
    if (s.value(kTwoPass).toBool())
        parts << Texts::tr("two-pass");
    return parts.join(QStringLiteral(", "));
}

QString audioSummary(const QVariantMap& s)
{
    using namespace ExportSettings;
    if (!s.value(kAudioEnabled, true).toBool())
        return Texts::tr("No sound");
    const QString codec = s.value(kAudioCodec).toString();
    // Short values follow each other like a label ("stereo 44.1 kHz 128 kbit/s"); once a phrase is
    // among them, commas keep them apart.
    bool phrases = false;
    QStringList parts;
    const int channels = s.value(kChannels).toInt();
    // Zero, a negative value or a missing value reads as "as the source", and the parts are then
    // separated by commas.
    if (channels == 1)
        parts << Texts::tr("mono");
    else if (channels == 2)
        parts << Texts::tr("stereo");
    else if (channels > 2)
        parts << Texts::tr("%1 channels").arg(channels);
    else {
        parts << Texts::tr("channels as the source");
        phrases = true;
    }
    if (const int rate = s.value(kSampleRate).toInt(); rate > 0)
        parts << Texts::tr("%1 kHz").arg(decimalText(rate / 1000.0));
    else {
        parts << Texts::tr("sample rate as the source");
        phrases = true;
    }
    // PCM codecs show their bit depth instead of a bit rate. Codecs that take neither add nothing
    // after the sample rate.
    if (const auto pcm = pcmFormat(codec))
        parts << Texts::tr("%1-bit").arg(pcm->bits);
    else if (takesAudioBitRate(codec)) {
        if (const qint64 bitRate = s.value(kAudioBitRate).toLongLong(); bitRate > 0)
            parts << kbitText(bitRate);
        else {
            parts << Texts::tr("automatic bit rate");
            phrases = true;
        }
    }
    const QString head = codec.isEmpty() ? Texts::tr("Automatic codec") : codecTitle(codec);
    // Two channels, 44100 Hz and 128000 bit/s give blank-separated parts ("stereo … kHz 128
    // kbit/s"). Without a channel count the parts become "channels as the source, …", separated by
    // commas.
    return head + QLatin1Char(' ') + parts.join(phrases ? QStringLiteral(", ") : QStringLiteral(" "));
}

} // namespace

QString exportSettingsSummary(const QVariantMap& settings, const QVariantMap& componentDefaults)
{
    const QVariantMap s = ExportSettings::merged(componentDefaults, settings);
    // The video and audio parts are joined by a middle dot with a blank on each side.
    return videoSummary(s) + QStringLiteral(" \u00B7 ") + audioSummary(s);
}

std::optional<QString> presetSettingsSummary(const Preset* preset, const QByteArray& settingsData)
{
    // Gives nothing for a null preset, empty data, a preset with ffmpeg arguments, or one that
    // flattens.
    if (!preset || settingsData.isEmpty() || !preset->ffmpegArguments().isEmpty() || preset->flattens())
        return std::nullopt;
    // Read as the settings editor reads them: one bad value leaves the others to be summed up.
    const Result<QVariantMap> settings = ExportSettings::parse(settingsData);
    // Only a failure of the parse as a whole gives nothing.
    if (!settings.ok())
        return std::nullopt;
    return exportSettingsSummary(settings.value(), preset->componentDefaultSettings());
}

} // namespace tavlora::ui
