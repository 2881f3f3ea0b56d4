#pragma once
// Reading a movie that was just written from its first packet to its last, to tell a whole file from one
// cut short. A writer can end with success after the disk filled up (ffmpeg exits 0 after ENOSPC), and a
// Matroska or MP3 file cut off between packets still opens and plays its beginning, so opening the file
// proves nothing: only reading all of it and measuring what it holds does.

#include "platform/core/Error.h"

#include <QString>

#include <optional>

namespace tavlora {

// What a written movie holds, in seconds from the earliest packet of any stream. A kind of stream the
// file does not have is left out; a picture attached as cover art counts as no picture.
struct WrittenMovieLength {
    double seconds = 0;                   // to the end of the latest packet of any stream
    std::optional<double> pictureSeconds; // to the end of the latest picture
    std::optional<double> soundSeconds;   // to the end of the latest sound packet
    qint64 packets = 0;
};

// Opens the file and reads every packet of every stream. Errors (kMovieErrorDomain): MovieErrorCannotOpen
// when it does not open as a movie; MovieErrorDamaged when a packet cannot be read, a packet lies past
// the end of the file, the reader stops on an error before the end, or the file holds no packet at all.
// Reads the whole file once: run it off the main thread.
Result<WrittenMovieLength> readWrittenMovieToEnd(const QString& path);

} // namespace tavlora
