#pragma once
// SubViewer: an "[INFORMATION]" header, then cues made of a "h:m:s.cc,h:m:s.cc" timing line and text lines.
// As with SubRip, other tools leave out the blank line between cues or put white space in it: a cue's text
// ends at a blank line or at the next timing line.

#include "services/subtitles/SubtitleReader.h"

namespace tavlora::subtitles {

class SubViewerReader : public SubtitleReader {
public:
    QString formatName() const override { return QStringLiteral("SubViewer"); }
    QStringList extensions() const override { return {QStringLiteral("sub")}; }
    bool recognizes(QStringView firstLine, const QString& extension) const override;
    ParseResult parse(const QStringList& lines, const ReaderOptions& options = {}) const override;

    // A timing line is two clock times "h:m:s" or "h:m:s.cc" (digits only, each run possibly after a minus
    // sign, which makes the cue broken) separated by a comma.
    static bool isTimingLine(QStringView line);
};

} // namespace tavlora::subtitles
