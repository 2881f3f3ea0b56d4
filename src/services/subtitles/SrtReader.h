#pragma once
// SubRip: numbered cues, a "begin --> end" timing line with comma-separated milliseconds, text lines.

#include "services/subtitles/SubtitleReader.h"

namespace tavlora::subtitles {

class SrtReader : public SubtitleReader {
public:
    QString formatName() const override { return QStringLiteral("SubRip"); }
    QStringList extensions() const override { return {QStringLiteral("srt")}; }
    bool recognizes(QStringView firstLine, const QString& extension) const override;
    ParseResult parse(const QStringList& lines, const ReaderOptions& options = {}) const override;

    // One "h:m:s,ms" side of a timing line.
    static std::optional<quint32> parseTime(QStringView side);
};

} // namespace tavlora::subtitles
