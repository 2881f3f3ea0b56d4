#pragma once
// An ffmpeg preset's command-line template: ffmpeg's arguments with the placeholders "{INFILE}" (the
// source movie) and "{OUTFILE}" (the output file, possibly with its extension: "{OUTFILE}.mp4"). This
// is the one place that splits, reads and checks templates; the media item's extension rule, the
// export's argument rewriting and the check of imported presets all go through it. A template becomes
// an argument list, never a shell line.
//
// Splitting: at every single blank " ", so two blanks in a row give an empty argument (ffmpeg sees it,
// and refuses it as an output name). Tabs and line breaks are not separators.

#include "platform/core/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavlora {

inline const QString kInfilePlaceholder = QStringLiteral("{INFILE}");
inline const QString kOutfilePlaceholder = QStringLiteral("{OUTFILE}");

// The error of validateImported(). Its message names the option or argument that was refused.
inline const QString kFfmpegTemplateErrorDomain = QStringLiteral("FfmpegTemplate");
enum FfmpegTemplateErrorCode {
    kFfmpegTemplateRefused = 1, // the template may read or write more than its two files, or cannot be read
};

class FfmpegTemplate {
public:
    FfmpegTemplate() = default;
    explicit FfmpegTemplate(const QString& text);

    // The arguments in order, empty ones included.
    const QStringList& tokens() const { return m_tokens; }

    // The output container: the last "-f <format>" after the last input, else empty.
    QString containerFormat() const;
    // The extension of the output file: the letters and digits (at most 4) right after "{OUTFILE}." in
    // the argument that begins with "{OUTFILE}", else after the first "{OUTFILE}" of the text (a quoted
    // output: "\"{OUTFILE}.mkv\"" gives "mkv"); whatever follows those letters (" -y", a quote) is no
    // part of it. Without "{OUTFILE}" anywhere, the extension of the whole text. Empty when none names one.
    QString outputExtension() const;
    // The container's usual extension: by containerFormat() ("mp4" → "mp4", "ipod" → "m4v", "matroska"
    // → "mkv", "mpegts" → "ts"...), "mp4" when there is no "-f" or the format is unknown. The formats of
    // this table are also the only ones validateImported() lets "-f" name.
    QString defaultExtension() const;
    // The extension an export's file is named with: outputExtension(), or defaultExtension() when the
    // template names none.
    QString fileExtension() const;
    // Whether containerFormat() is written by ffmpeg's MP4/QuickTime muxer ("mp4", "mov", "ipod", "3gp"...);
    // false without a "-f" or for a format outside the table of defaultExtension().
    bool writesIsoContainer() const;

    // The filters named in the template's filter graphs ("-vf", "-af", "-filter:v", "-filter_complex"...),
    // in order, each without its "@instance", read as validateImported() reads graphs but whatever the
    // filter; nullopt when a graph cannot be read.
    std::optional<QStringList> filterNames() const;

    // The arguments with "{INFILE}" (a whole argument) replaced by infile and every argument that
    // begins with "{OUTFILE}" replaced by outfile (whatever followed the placeholder is dropped).
    QStringList expand(const QString& infile, const QString& outfile) const;

    // The check of a template that came from elsewhere (an exchange file or link) before it may run on
    // this machine. An allow-list: exactly one "-i {INFILE}" and, after it, one "{OUTFILE}" (optionally
    // with one of importedOutputExtensions(), in any case) and nothing else that names a file; options from a
    // list of known encoding options (a stream specifier only where ffmpeg takes one; before "-i" only
    // the few that are harmless on the input side), each with a plain value (letters, digits and
    // . _ + - : / , = and the like; no "$", backtick, quotes, control characters, path or address of its
    // own); filters ("-vf", "-af", "-filter:v", "-filter_complex"...) only from a list of filters that
    // read no files, in a graph this check can read completely, and padding ("apad", "tpad") only with
    // a plain bound, so that the output ends; "-flags" only with flag names and never a pass of two-pass
    // encoding (its log would be shared between exports); "-f" only with a list of container
    // formats; "-vpre"/"-apre"/"-spre" only with a preset shipped among the resources for the codec
    // chosen before it (shippedPresetNames). Empty arguments where an output name would stand are
    // skipped: ffmpeg refuses them before it writes anything. Refuses anything else with an error
    // (kFfmpegTemplateErrorDomain) whose message names the option or argument.
    // shippedPresetNames: file names of the shipped presets ("libx264-ipod.ffpreset"); empty means those
    // in the resources' "Presets_ffmpeg" folder.
    bool validateImported(Error* error, const QStringList& shippedPresetNames = {}) const;

    // The extensions an imported template's output may carry: those ffmpeg gives the files of the
    // container formats that "-f" may name, and so, without "-f", extensions that choose one of them.
    static QStringList importedOutputExtensions();

    // The names of the shipped preset files in the resources' "Presets_ffmpeg" folder.
    static QStringList shippedPresetNames();

private:
    QString m_text;
    QStringList m_tokens;
};

} // namespace tavlora
