#pragma once
// The settings of a movie export: one dictionary (QVariantMap) with the keys below, kept by a preset as
// opaque bytes (toData/fromData) and read back by the exporter of the preset's export component.
//
// Every key is optional. A missing key, or 0 / an empty text, means "as the source has it" for sizes,
// rates and channels, and "the component's default" for codecs and the container.
//
//   key                 type     meaning
//   "container"         text     FFmpeg muxer name, one of pictureContainers() or soundContainers()
//   "videoEnabled"      bool     write a picture track (default true when the component writes pictures)
//   "videoCodec"        text     FFmpeg encoder name ("libx264", "mpeg4", "h263", "mjpeg", ...)
//   "width", "height"   int      the largest picture size: the source is fitted inside with its aspect
//                                kept and never enlarged; 0 (or absent) leaves that side free. H.263,
//                                whose sizes are fixed, is encoded at exactly this size
//   "frameRate"         double   frames per second
//   "videoBitRate"      int      bits per second; 0 uses "videoQuality"
//   "videoQuality"      int      0 (least) to 100 (best), used when there is no bit rate
//   "keyFrameInterval"  int      frames between key frames; 0 lets the encoder choose
//   "profile"           text     codec profile ("baseline", "main", "high")
//   "level"             text     codec level ("3.0", "3.1", "4.1")
//   "twoPass"           bool     encode the picture in two passes
//   "audioEnabled"      bool     write a sound track (default true)
//   "audioCodec"        text     FFmpeg encoder name ("aac", "pcm_s16le", "libmp3lame", "amr_nb", ...)
//   "sampleRate"        int      samples per second
//   "channels"          int      1 mono, 2 stereo, ...
//   "audioBitRate"      int      bits per second
//   "audioSampleSize"   int      bits per sample of uncompressed sound (8, 16, 24)
//   "fastStart"         bool     movie header before the media data (streaming over the web)
//
// The attribute keys of a movie write (writeMovieToFile) name what the write does:
//   kMovieFlattenAttribute              bool  write a self-contained QuickTime movie, edits included
//   kMovieExportAttribute               bool  export through an export component
//   kMovieExportTypeAttribute           int   the component's subtype (four-character code)
//   kMovieExportManufacturerAttribute   int   the component's manufacturer
//   kMovieExportSettingsAttribute       bytes the settings (ExportSettings::toData)

#include "platform/core/Error.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavlora {

inline const QString kMovieFlattenAttribute = QStringLiteral("QTMovieFlatten");
inline const QString kMovieExportAttribute = QStringLiteral("QTMovieExport");
inline const QString kMovieExportTypeAttribute = QStringLiteral("QTMovieExportType");
inline const QString kMovieExportManufacturerAttribute = QStringLiteral("QTMovieExportManufacturer");
inline const QString kMovieExportSettingsAttribute = QStringLiteral("QTMovieExportSettings");

namespace ExportSettings {

inline const QString kContainer = QStringLiteral("container");
inline const QString kVideoEnabled = QStringLiteral("videoEnabled");
inline const QString kVideoCodec = QStringLiteral("videoCodec");
inline const QString kWidth = QStringLiteral("width");
inline const QString kHeight = QStringLiteral("height");
inline const QString kFrameRate = QStringLiteral("frameRate");
inline const QString kVideoBitRate = QStringLiteral("videoBitRate");
inline const QString kVideoQuality = QStringLiteral("videoQuality");
inline const QString kKeyFrameInterval = QStringLiteral("keyFrameInterval");
inline const QString kProfile = QStringLiteral("profile");
inline const QString kLevel = QStringLiteral("level");
inline const QString kTwoPass = QStringLiteral("twoPass");
inline const QString kAudioEnabled = QStringLiteral("audioEnabled");
inline const QString kAudioCodec = QStringLiteral("audioCodec");
inline const QString kSampleRate = QStringLiteral("sampleRate");
inline const QString kChannels = QStringLiteral("channels");
inline const QString kAudioBitRate = QStringLiteral("audioBitRate");
inline const QString kAudioSampleSize = QStringLiteral("audioSampleSize");
inline const QString kFastStart = QStringLiteral("fastStart");

// Bytes for storage: a small JSON document with a format version. Unknown keys are kept.
QByteArray toData(const QVariantMap& settings);
// Empty bytes give empty settings; bytes that are not settings give an error.
Result<QVariantMap> fromData(const QByteArray& data);
// The same reading without checking the values (validate): one bad value leaves the others readable,
// for whoever can repair it, such as the settings editor.
Result<QVariantMap> parse(const QByteArray& data);

// Checks types and ranges of the known keys, and that "container" is one the exporter writes; the
// error names the first bad key (and a refused container by its name).
bool validate(const QVariantMap& settings, Error* error);

// The containers the exporter writes: those of the export components (MovieExportComponent.h) and the
// others their settings may choose, for a movie with pictures and for sound alone, each list in the
// order a choice offers them. Any other FFmpeg muxer is refused: some write nothing ("null"), a
// playlist with segments beside it ("hls", "dash") or no movie at all ("ffmetadata").
const QStringList& pictureContainers();
const QStringList& soundContainers();
bool isExportContainer(const QString& muxer);

// `overrides` on top of `defaults`, key by key.
QVariantMap merged(const QVariantMap& defaults, const QVariantMap& overrides);

// What the exporter makes of the keys, for those that offer them (the settings editor) to say the same.

// The size a picture of the source's size is encoded at, for "width" and "height": fitted inside
// width x height (0 leaves that side free) with its aspect kept, never enlarged (a 4:3 source is not
// stretched to a 16:9 preset, a small one not blown up), in even numbers. With exactSize and both sides
// given, exactly width x height. Otherwise empty for an empty source.
QSize encodedPictureSize(const QSizeF& source, int width, int height, bool exactSize);
// H.263 knows only a few fixed picture sizes, so it is encoded at exactly the settings' size.
bool encodesAtExactSize(const QString& encoder);
// The QuickTime family of containers (mov, mp4, ipod, 3gp): they can put the movie header before the
// media data ("fastStart"), and their track headers are ours to write.
bool containerTakesFastStart(const QString& muxer);
// The encoders the exporter can run over the movie twice for "twoPass", the first pass leaving
// statistics for the second.
bool encoderTakesTwoPass(const QString& encoder);

} // namespace ExportSettings
} // namespace tavlora
