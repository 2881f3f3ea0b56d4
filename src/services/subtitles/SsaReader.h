#pragma once
// SubStation Alpha and Advanced SubStation Alpha: "Dialogue:" event lines with comma-separated fields,
// times as "h:mm:ss.cc". The "Format:" line of the [Events] section names the columns (Start, End and
// Text, the last, which keeps its commas); without one, the times are fields 1 and 2 and the text
// follows the ninth comma.

#include "services/subtitles/SubtitleReader.h"

namespace tavlora::subtitles {

class SsaReader : public SubtitleReader {
public:
    QString formatName() const override { return QStringLiteral("SSA/ASS"); }
    QStringList extensions() const override { return {QStringLiteral("ass"), QStringLiteral("ssa")}; }
    bool recognizes(QStringView firstLine, const QString& extension) const override;
    ParseResult parse(const QStringList& lines, const ReaderOptions& options = {}) const override;
};

} // namespace tavlora::subtitles
