#pragma once
// SubRip: numbered cues, a "begin --> end" timing line with comma-separated milliseconds, text lines.
// Other tools leave out the cue numbers or the blank line between cues, or put white space in that line:
// a cue's text ends at a blank line or where the next cue visibly begins.

#include "services/subtitles/SubtitleReader.h"

namespace tavlora::subtitles {

class SrtReader : public SubtitleReader {
public:
    QString formatName() const override { return QStringLiteral("SubRip"); }
    QStringList extensions() const override { return {QStringLiteral("srt")}; }
    // A cue number or, for files without numbers, a timing line; never for "stl" files, which are
    // Spruce STL's whatever their first line.
    bool recognizes(QStringView firstLine, const QString& extension) const override;
    ParseResult parse(const QStringList& lines, const ReaderOptions& options = {}) const override;

    // One "h:m:s,ms" side of a timing line; nullopt when it is not a time, does not fit, or is negative.
    static std::optional<quint32> parseTime(QStringView side);
    // Whether the line has the shape of a timing line: "-->" between two sides that each begin with a
    // clock "h:m:s". A minus sign before a side still counts, so that a negative time is seen as a broken
    // cue rather than as text.
    static bool isTimingLine(QStringView line);
};

} // namespace tavlora::subtitles
