#pragma once
// One reader per subtitle file format, all behind one interface. A reader takes the file's lines
// (already decoded and split) and gives cues with times in exact milliseconds, sorted by begin.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace tavlora::subtitles {

struct ParsedCue {
    QString text;          // line-feed separated lines; never empty, never ending in a line feed
    quint32 begin = 0;     // milliseconds
    quint32 end = 0;       // milliseconds, never before begin
    bool operator==(const ParsedCue&) const = default;
};

struct ParseResult {
    QList<ParsedCue> cues; // ascending by begin (stable for equal begins)
    int rejected = 0;      // cue-like entries that were malformed, truncated or ended before they began
};

// Options that a reader may need beyond the text itself.
struct ReaderOptions {
    // Frames per second for MicroDVD files that carry no frame-rate line.
    double microDvdFrameRate = 25.0;
};

class SubtitleReader {
public:
    virtual ~SubtitleReader() = default;
    virtual QString formatName() const = 0;
    // Lower-case file extensions usually carried by this format.
    virtual QStringList extensions() const = 0;
    // Whether a file whose first line is firstLine and whose extension (lower case) is extension is
    // in this format. The readers' answers never overlap.
    virtual bool recognizes(QStringView firstLine, const QString& extension) const = 0;
    virtual ParseResult parse(const QStringList& lines, const ReaderOptions& options = {}) const = 0;
};

// The line that decides a file's format: the first one that is not blank (empty or white space only),
// since other tools may start a file with blank lines. Empty when there is none.
QString openingLine(const QStringList& lines);

// The readers, in the order they are tried by content.
const std::vector<std::unique_ptr<SubtitleReader>>& allReaders();

// The reader for a file: the one registered for the file's extension when it recognizes the first line
// (the file's openingLine), else the first that recognizes it by content; null when none does.
const SubtitleReader* readerFor(QStringView firstLine, const QString& path);

namespace detail {

// The integer at the start of s in the manner of a C-style scan: leading blanks skipped, an optional sign,
// then digits; 0 when there are none; saturated instead of overflowing.
qint64 leadingInteger(QStringView s);

// leadingInteger for a part of a time: std::nullopt when a minus sign comes before the digits, even on a
// zero ("-00"), since no time in a subtitle file may be negative.
std::optional<qint64> leadingCount(QStringView s);

// Whether s is empty or white space only: such lines separate cues like empty ones.
bool isBlank(QStringView s);

// Whether the whole of s is one integer (blanks allowed around it).
bool isWholeInteger(QStringView s);

// A clock time from the texts of its parts: h:m:s plus a fraction in units of fractionMs milliseconds, each
// part read with leadingCount (an empty fraction counts as 0). std::nullopt when a part is negative or the
// time does not fit an unsigned 32-bit millisecond count.
std::optional<quint32> clockToMs(QStringView h, QStringView m, QStringView s, QStringView fraction,
                                 qint64 fractionMs);

// A time "h:m:s" or "h:m:s.cc" with the fraction in hundredths, as SubStation Alpha and SubViewer write
// it (blanks around it allowed); std::nullopt when it has fewer than three parts, a part is negative or
// the time does not fit.
std::optional<quint32> hundredthsClockToMs(QStringView time);

// Whether the next cue starts at lines[at], in the reader's own format.
using BeginsCue = bool (*)(const QStringList& lines, qsizetype at);

// Collects the text lines of a cue starting at index first: up to maxLines lines, ended by a blank line
// (passed over, not part of the text) or, for files from tools that leave out the blank line, by a line
// where beginsCue sees the next cue start. Returns the joined text and sets next to the index after the
// last line taken.
QString collectTextLines(const QStringList& lines, qsizetype first, qsizetype& next, BeginsCue beginsCue,
                         int maxLines = 10);

// Drops the blank lines that end a cue's text (a closing separator such as a MicroDVD "|" or an SSA "\N"
// would show as an empty line under it), drops cues that end before they begin (counting them as
// rejected) and cues left without text, and sorts the rest by begin.
void finish(ParseResult& result);

} // namespace detail
} // namespace tavlora::subtitles
