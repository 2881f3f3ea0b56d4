#pragma once
// Reading ffmpeg's progress from its error output. ffmpeg rewrites one status line ("frame=  250 fps=
// 25 q=28.0 size=    1024kB time=00:00:10.00 bitrate= 838.9kbits/s speed=1x"), ending each with a
// carriage return; the pipe hands it over in chunks that can cut a line anywhere. The parser joins the
// pieces and reads only whole status lines, field by field, so a header line ("Stream #0:0: Video: h264
// ... q=2-31"), an "N/A" field or a negative time never makes a wrong number.

#include <QString>

#include <optional>

namespace tavlora {

struct FfmpegStatus {
    std::optional<double> timeSeconds; // the encoded time; absent when "N/A" or unreadable; never negative
    std::optional<double> fps;         // frames per second of the encode; absent without a number
};

class FfmpegProgressParser {
public:
    // Feeds one chunk; answers the last whole status line it completed, if any.
    std::optional<FfmpegStatus> feed(const QString& chunk);

    // Reads one status line; answers nothing for a line that is not ffmpeg's status ("time=" missing).
    static std::optional<FfmpegStatus> parseStatusLine(const QString& line);

private:
    QString m_pending; // the unfinished last line
};

// What a task shows for one status line.
struct FfmpegProgress {
    double fraction = 0;                    // 0 to 1
    int fps = 0;
    std::optional<double> remainingSeconds; // absent until some time has been encoded
};

// duration: the source's length in seconds (0 or less: unknown, so the fraction stays 0); elapsed:
// seconds since the task started.
FfmpegProgress ffmpegProgress(const FfmpegStatus& status, double durationSeconds, double elapsedSeconds);

// The first line of ffmpeg's error output that says writing the output failed ("No space left on
// device", "File too large", "Error writing trailer", a muxer's refused packet...), trimmed; empty when
// there is none. ffmpeg exits 0 after some of these, with its output cut short.
QString ffmpegWriteErrorLine(const QString& log);

} // namespace tavlora
