#pragma once
// SubStation Alpha and Advanced SubStation Alpha: "Dialogue:" event lines with comma-separated fields,
// times as "h:mm:ss.cc" in fields 1 and 2 and the text after the ninth comma.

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
