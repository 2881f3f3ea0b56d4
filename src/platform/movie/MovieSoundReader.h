#pragma once
// The sound of a movie in order from a time on, decoded and converted to one format: what a player
// feeds its sound output with. Keeps the file open and its decoder running between calls; one reader
// serves one thread.
//
// Times are on the movie's timeline (the picture reader's): a chunk's time is where its first sample
// plays. After a seek the first chunk starts exactly at the time asked for, to the sample.

#include "platform/core/Error.h"
#include "platform/movie/Movie.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace tavlora {

class MovieSoundReader {
public:
    enum class SampleFormat { Int16, Float };

    // What the caller wants: interleaved samples of one format at a rate and channel count.
    struct Format {
        int sampleRate = 48000;
        int channels = 2;
        SampleFormat sampleFormat = SampleFormat::Int16;

        int bytesPerFrame() const { return channels * (sampleFormat == SampleFormat::Int16 ? 2 : 4); }
        bool isValid() const { return sampleRate > 0 && channels > 0 && channels <= 8; }
    };

    // What a reader needs of the movie, copied so that it can be opened on another thread while the
    // movie itself is being edited.
    struct Source {
        QString path;
        int streamIndex = -1;
        qint32 timeScale = 600; // of the times handed out
        bool operator==(const Source&) const = default;
    };
    // The movie's first enabled sound track; an error (MovieErrorNoSuchTrack) for a movie without sound.
    static Result<Source> soundSource(const Movie& movie);

    struct Chunk {
        QByteArray data; // whole sample frames of the reader's format
        qint64 frameCount = 0;
        MovieTime time;  // where the first sample plays
    };

    static Result<std::unique_ptr<MovieSoundReader>> open(const Movie& movie, const Format& format);
    // An error for a file without that sound stream, a format that is not valid or a codec without decoder.
    static Result<std::unique_ptr<MovieSoundReader>> open(const Source& source, const Format& format);
    ~MovieSoundReader();
    MovieSoundReader(const MovieSoundReader&) = delete;
    MovieSoundReader& operator=(const MovieSoundReader&) = delete;

    const Format& format() const;
    // The next chunk starts at `time` (times before the start count as 0); past the end, nextChunk() ends.
    bool seek(MovieTime time, Error* error = nullptr);
    // The next samples in order; MovieErrorEndOfMovie after the last ones.
    Result<Chunk> nextChunk();

private:
    struct State;
    explicit MovieSoundReader(std::unique_ptr<State> s);
    std::unique_ptr<State> d;
};

} // namespace tavlora
