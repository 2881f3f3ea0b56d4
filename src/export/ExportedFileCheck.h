#pragma once
// Whether an export's output is whole, the last word before a result counts as done on either road: the
// file reads to its end, and its length is what the export was asked to make (the source's length, or
// the trimmed length) within a small tolerance. A writer's success proves nothing on its own: ffmpeg
// exits 0 after ENOSPC and after a file-size limit cut its output short, and a source cut short while it
// was read gives a short movie that ends cleanly.
//
// Thread contract: checkExportedFileIsWhole() reads the whole file; run it off the main thread. The
// other functions are plain arithmetic.

#include "platform/core/Error.h"

#include <QString>

#include <optional>

namespace tavlora {

inline const QString kExportResultErrorDomain = QStringLiteral("ExportResult");
enum ExportResultErrorCode {
    kExportResultDamaged = 1,    // the file does not open or does not read to its end
    kExportResultTooShort = 2,   // it ends before the length asked for
    kExportResultTooLong = 3,    // it runs well past the length asked for
    kExportResultWriteError = 4, // the writer reported an error while it wrote
};

// The length an export was asked to make. Unknown lengths are not checked (a source whose length its
// reader cannot tell, a template whose filters change the timing).
struct ExpectedExportLength {
    std::optional<double> seconds;        // the whole result: picture and sound together
    std::optional<double> pictureSeconds; // the source's picture alone, for a result that carries no sound
    std::optional<double> soundSeconds;   // the source's sound alone, for a result that carries no picture
};

// How far below the length asked for a result may end: encoders round the last picture or sound frame.
double exportLengthShortfallAllowed(double expectedSeconds);
// The length past which a result has run away: a running export is stopped there, and a result that
// reaches it fails. Generous, so that encoder padding and rounding never come near it.
double exportRunawaySeconds(double expectedSeconds);

// Reads the file to its end and compares its length with `expected`. nullopt when it is whole; otherwise
// the error (kExportResultErrorDomain) whose message says what is wrong, for the export's log entry.
std::optional<Error> checkExportedFileIsWhole(const QString& path, const ExpectedExportLength& expected);

} // namespace tavlora
