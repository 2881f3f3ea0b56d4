#pragma once
// What the flattening writer and the exporter share: the output file's life (a temporary file beside the
// target, moved into place on success), added text tracks, chapters and the track-header touch-ups.

#include "platform/movie/FFmpegUtil.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieIso.h"

#include <QString>
#include <optional>
#include <vector>

namespace tavlora::movieout {

struct OutputDeleter {
    void operator()(AVFormatContext* c) const;
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

Error writeError(const QString& what);

// A temporary file beside `path`, removed when the object goes unless release() was called.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const QString& target, const QString& suffix);
    ~TemporaryOutput();
    bool ok() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }
    // Touches up track headers and the poster time (ISO files) and moves the file over the target.
    bool commit(const QString& target, const std::vector<movieiso::TrackHeaderPatch>& patches, bool iso, Error* error,
                MovieTime poster = {});

private:
    QString m_path;
    QString m_error;
};

// Output context for a muxer by name, writing to the temporary file (which must have been made).
Result<OutputPtr> createOutput(const QString& muxer, const TemporaryOutput& tmp);

// Writes the trailer, closes the output and moves the temporary file over the target (see commit).
bool finishOutput(OutputPtr& out, TemporaryOutput& tmp, const QString& target,
                  const std::vector<movieiso::TrackHeaderPatch>& patches, bool iso, Error* error, MovieTime poster = {});

// The chapter list of the movie as the output's chapters (ends at the next start, the last at the end).
bool addChapters(AVFormatContext* out, const Movie& movie);

// A timed-text stream for an added track; null when the container cannot take one.
AVStream* addTextStream(AVFormatContext* out, const MovieTrack& track, const AddedTextTrack& text);
// Hands every sample of an added track to the interleaver.
bool writeTextSamples(AVFormatContext* out, AVStream* stream, const AddedTextTrack& text, AVPacket* pkt, Error* error);

// Copies a source stream's side data (its display matrix among them) to a written stream: all of it, or
// only the kind given (a re-encoded stream keeps its display matrix but not what described the old code).
bool copyStreamSideData(const AVStream* from, AVStream* to, std::optional<AVPacketSideDataType> only = std::nullopt);

// The header patch that gives a written track the movie's flags, layer, placement and language.
movieiso::TrackHeaderPatch headerPatch(int outputTrackID, const MovieTrack& track);

} // namespace tavlora::movieout
