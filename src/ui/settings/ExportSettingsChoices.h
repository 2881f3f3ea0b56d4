#pragma once
// What the export settings editor offers, decided without widgets: the file formats and codecs this
// FFmpeg has and our exporter can use, whether a format can carry a codec, the profiles and levels an
// encoder lets the exporter set, and how rates read and parse. What the exporter itself does with a key
// (the size it encodes a picture at, which containers take fast start, which encoders two passes) is
// the movie layer's to say (platform/movie/ExportSettings.h).
//
// The lists are short on purpose: a codec is offered only when the exporter can drive it with the keys of
// the settings dictionary, which is not every encoder FFmpeg has.
//
// Thread contract: any thread (FFmpeg's tables are read-only).

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace tavlora::ui {

enum class MediaKind { Video, Audio };

// One entry of a pop-up: a value of the dictionary with its title and whether it can be chosen.
struct SettingChoice {
    QString value;              // FFmpeg's name: a muxer for "container", an encoder for the codecs
    QString title;              // what the pop-up shows
    bool available = true;      // this FFmpeg has the muxer or encoder
    bool fitsContainer = true;  // codecs: the container chosen can carry what the encoder writes
};

// "H.264" for libx264, "PCM" for every PCM encoder; an encoder we do not know by its own name.
QString codecTitle(const QString& encoder);
// "MPEG-4" for mp4; a muxer we do not know by its own name.
QString containerTitle(const QString& muxer);

// This FFmpeg has the encoder, and it writes that kind of media.
bool hasEncoder(const QString& encoder, MediaKind kind);
bool hasMuxer(const QString& muxer);
// Whether the container can carry what the encoder writes, as FFmpeg's muxer says, corrected where it
// says nothing (the sound muxers mp3, flac, adts and ogg take only their own codecs) or too much (mov
// takes no VP8, VP9, AV1, Opus or FLAC). A muxer or encoder FFmpeg does not know, or another muxer without a list,
// gives true (the exporter finds out).
bool containerCarries(const QString& muxer, const QString& encoder);

// The containers for a component: its default first, then the others of its kind (those for pictures,
// or those for sound only), then `current` when it is none of these.
QList<SettingChoice> containerChoices(bool pictures, const QString& componentDefault, const QString& current);
// The codecs of a kind, marked for this FFmpeg and the container; `current` is added when it is not
// among them. PCM appears twice, little- and big-endian (pcm_s16le, pcm_s16be): the sample size picks
// the exact encoder (pcmEncoder), so any PCM encoder of those two families counts as listed.
QList<SettingChoice> codecChoices(MediaKind kind, const QString& container, const QString& current);

// The profiles and levels the exporter can set on the encoder (it sets the encoder's own "profile" and
// "level" options), for the 8-bit 4:2:0 pictures it feeds most encoders; empty when there are none.
QList<SettingChoice> profileChoices(const QString& encoder);
QList<SettingChoice> levelChoices(const QString& encoder);
// Sound encoders with a bit rate to choose: not PCM, not the lossless ones.
bool takesAudioBitRate(const QString& encoder);

// Uncompressed sound: the byte order and bits per sample an encoder name stands for. Eight bits are
// unsigned in the little-endian family (as in WAVE) and signed in the big-endian one (as in AIFF).
struct PcmFormat {
    bool bigEndian = false;
    int bits = 16;
    bool operator==(const PcmFormat&) const = default;
};
std::optional<PcmFormat> pcmFormat(const QString& encoder); // null for anything but the eight listed below
QString pcmEncoder(const PcmFormat& format);                  // pcm_u8, pcm_s16le ... pcm_s8, pcm_s32be
inline constexpr int kPcmSampleSizes[] = {8, 16, 24, 32};

// The few picture sizes H.263 knows: the exporter writes it at exactly the size given
// (ExportSettings::encodesAtExactSize), so only these can be given.
QList<QSize> fixedPictureSizes();

// "29.97" for 30000/1001, "25", "12.5": up to three decimals, no trailing zeros. Also for kHz.
QString decimalText(double value);
// A number as typed: "29.97", "29,97", "30000/1001", blanks around it allowed; null for anything else.
std::optional<double> parseDecimal(const QString& text);
// "2 000" (a no-break space between groups of three).
QString groupedNumber(qint64 value);

} // namespace tavlora::ui
