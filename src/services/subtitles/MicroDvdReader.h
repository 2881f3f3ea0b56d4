#pragma once
// MicroDVD: "{start frame}{end frame}text" lines, "|" between text lines; an optional first line
// "{1}{1}23.976" (blank lines before it aside; "23,976" from writers with a decimal comma) gives the
// frame rate.

#include "services/subtitles/SubtitleReader.h"

namespace tavlora::subtitles {

class MicroDvdReader : public SubtitleReader {
public:
    QString formatName() const override { return QStringLiteral("MicroDVD"); }
    QStringList extensions() const override { return {QStringLiteral("sub"), QStringLiteral("txt")}; }
    bool recognizes(QStringView firstLine, const QString& extension) const override;
    ParseResult parse(const QStringList& lines, const ReaderOptions& options = {}) const override;

    // The frame rate named by a frame-rate line, or nullopt when the line is not one (a cue, say).
    static std::optional<double> frameRateOfLine(QStringView line);
};

} // namespace tavlora::subtitles
