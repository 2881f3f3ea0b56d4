#pragma once
// The argument list of one ffmpeg export, made from a preset's template and what is known of the source:
// the paths filled in, the frame size fitted to the source (never scaled up, even numbers), the aspect
// ratio, the languages of the kept streams, the audio track the user chose, a second input with an
// overlay filter for burned-in subtitles, no copied chapters, and room for the movie header at the
// front of an MP4 output so that the tags, subtitle tracks and chapters added afterwards never move the
// media. A pure function of its input: no files, no store.

#include "export/FfmpegTemplate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlora {

struct FfmpegSourceTrack {
    qint64 trackIndex = 0;
    QString mediaType;     // "vide", "soun"...
    bool enabled = false;
    QString languageCode;  // ISO 639-2 three-letter code; empty when the track's language is unknown
};

struct FfmpegArgumentInput {
    FfmpegTemplate argumentTemplate;
    QString executablePath;
    QString infilePath;
    QString outputPath;
    int naturalWidth = 0;
    int naturalHeight = 0;
    QList<FfmpegSourceTrack> tracks; // in any order
    double sourceFps = 0;            // frames per second of the source; 0 when unknown
    // The rendered subtitle movie laid over the picture; empty: none.
    QString burnInMoviePath;
    // Bytes reserved at the front of an MP4-family output for its movie header (see
    // ffmpegHeaderRoom()); 0: none.
    quint64 headerRoom = 0;
};

struct FfmpegArguments {
    QStringList arguments; // the executable first
    int width = 0;         // the frame size reached after every "-s"
    int height = 0;
    int audioOrdinal = -1; // among the source's audio tracks; -1: no enabled audio track
    bool burnIn = false;
};

FfmpegArguments ffmpegArgumentsForExport(const FfmpegArgumentInput& input);

// Whether the output is written by ffmpeg's MP4/QuickTime muxer: by "-f", else by the output's extension.
bool ffmpegWritesIsoFile(const FfmpegTemplate& argumentTemplate, const QString& outputPath);

// Picture frames and sound packets per second of an output, for its header room: the template's "-r" or
// the source's frame rate (60 when unknown), none with "-vn"; the template's "-ar" or the source's sample
// rate (48 kHz when unknown) at one packet per 1024 samples, none with "-an".
struct FfmpegOutputRates {
    double framesPerSecond = 0;
    double audioPacketsPerSecond = 0;
};
FfmpegOutputRates ffmpegOutputRates(const FfmpegTemplate& argumentTemplate, double sourceFps, int sourceSampleRate);

// The header room for an ffmpeg output of about `seconds` (counted in whole seconds, rounded up) with the
// given frame and audio rates (audio packets per second; 0 when the output has no audio), plus the
// samples of the tracks the post-processing adds (two per subtitle cue or chapter).
quint64 ffmpegHeaderRoom(double seconds, double framesPerSecond, double audioPacketsPerSecond,
                         quint64 extraSamples);

// The header room to reserve for an ffmpeg export, or 0 for none. Room is reserved only where the count
// of the result's packets is sound (its length `expectedSeconds` is known and above 0, and no filter of
// the template changes the picture rate or the timing) and the result, about `expectedBytes` long, is
// large enough that the room stays a small share of it. Any other MP4 result is written without room
// (too little room breaks the file; too much is dead weight in a small one), and its header is put first
// after the post-processing where that is asked for.
quint64 ffmpegHeaderRoomToReserve(const FfmpegTemplate& argumentTemplate, std::optional<double> expectedSeconds,
                                  double sourceFps, int sourceSampleRate, quint64 extraSamples, quint64 expectedBytes);

// The images made beside an export by a short ffmpeg run: the JPEG poster, and the small PNG of a podcast
// (128 pixels wide).
enum class FfmpegImage { Poster, PodcastPicture };
// The arguments (the program not included) that write the frame at `seconds` of `movie` beside it, as
// movie's name with the image's extension. The seek comes before the input, so that frame is the first
// one decoded.
QStringList ffmpegImageArguments(const QString& movie, double seconds, FfmpegImage image);

// The argument list as one line a person can paste into a shell to run it again.
QString shellQuotedCommandLine(const QStringList& arguments);

} // namespace tavlora
