#pragma once
// What an ffmpeg template does to the length and packet count of what it makes, read from its
// arguments: the export's completeness check compares the result with the length asked for, the running
// export is stopped when its output runs well past it, and the room reserved for the movie header is
// counted from the packets the result will hold.

#include "export/FfmpegTemplate.h"

#include <optional>

namespace tavlora {

// An ffmpeg duration: "[-][HH:]MM:SS[.m...]" or "[-]S+[.m...]" with an optional "s", "ms" or "us".
std::optional<double> parseFfmpegDuration(const QString& text);

// The length the template makes of a source of `sourceSeconds`: the source's length less a start
// ("-ss"), cut by a duration ("-t") or an end ("-to"), on the input or the output side alike. nullopt when
// the source's length is unknown (0 or less), or the template changes the length in ways not worked out
// here: counts of frames, a file-size limit, "-shortest", looping, and filters that trim, pad, loop or
// change the speed.
std::optional<double> ffmpegExpectedOutputSeconds(const FfmpegTemplate& argumentTemplate, double sourceSeconds);

// Whether the template's filters change the picture rate or the timing of packets ("fps", "framerate",
// "setpts", "minterpolate", the speed, trim, pad and loop filters...): a count of the result's packets
// from the source's rates is then no estimate.
bool ffmpegTemplateChangesPacketRate(const FfmpegTemplate& argumentTemplate);

} // namespace tavlora
