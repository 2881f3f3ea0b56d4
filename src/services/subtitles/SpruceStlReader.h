#pragma once
// Spruce STL (DVD Studio Pro): "$" settings and "//" comments, then cue lines
// "hh:mm:ss:ff , hh:mm:ss:ff , text" with frames at 25 per second, "|" between text lines and the
// style toggles ^I, ^B and ^U.

#include "services/subtitles/SubtitleReader.h"

namespace tavlora::subtitles {

class SpruceStlReader : public SubtitleReader {
public:
    static constexpr int kFramesPerSecond = 25;

    QString formatName() const override { return QStringLiteral("Spruce STL"); }
    QStringList extensions() const override { return {QStringLiteral("stl")}; }
    // Spruce files carry no signature: the extension decides, unless the first line is another format's.
    bool recognizes(QStringView firstLine, const QString& extension) const override;
    ParseResult parse(const QStringList& lines, const ReaderOptions& options = {}) const override;

    // Whether the line holds a timecode pattern "d:d:d:d" (each digit run may be empty).
    static bool hasTimecode(QStringView line);
};

} // namespace tavlora::subtitles
