#pragma once
// Pictures of a movie in order from a time on, each scaled to one size: what a player or a scrubber
// reads. Keeps the file open and its decoder running between calls; one reader serves one thread.

#include "platform/core/Error.h"
#include "platform/movie/Movie.h"

#include <QImage>
#include <memory>

namespace tavlora {

class MovieFrameReader {
public:
    struct Frame {
        QImage image;
        MovieTime time;     // when the picture starts, in the movie's time scale
    };

    // What a reader needs of a movie, copied so that it can be opened on another thread while the movie
    // itself is being edited.
    struct Source {
        QString path;
        int streamIndex = -1;
        int rotation = 0;       // the clockwise turn that shows the stored picture upright
        qint32 timeScale = 600; // of the times handed out
        bool operator==(const Source&) const = default;
    };
    // The movie's picture track (the first enabled one); an error for a movie without a picture.
    static Result<Source> pictureSource(const Movie& movie);

    struct Options {
        // Pictures keep their transparency (Format_ARGB32) instead of being opaque (Format_RGB32): for
        // overlays, whose pictures are mostly transparent.
        bool keepTransparency = false;
    };

    // A reader of the movie's picture track (the first enabled one) at `size`; an error for a movie
    // without a picture or a size that is empty.
    static Result<std::unique_ptr<MovieFrameReader>> open(const Movie& movie, QSize size);
    // The same for a picture stream of a file; an error also when the stream is not a picture.
    static Result<std::unique_ptr<MovieFrameReader>> open(const Source& source, QSize size, Options options);
    static Result<std::unique_ptr<MovieFrameReader>> open(const Source& source, QSize size)
    {
        return open(source, size, Options());
    }
    ~MovieFrameReader();
    MovieFrameReader(const MovieFrameReader&) = delete;
    MovieFrameReader& operator=(const MovieFrameReader&) = delete;

    // The next nextFrame() gives the picture showing at `time` (the last one starting at or before it;
    // the first one for times before the first picture, the last one for times past the end).
    bool seek(MovieTime time, Error* error = nullptr);
    // The next picture in order; MovieErrorEndOfMovie after the last one.
    Result<Frame> nextFrame();

private:
    struct State;
    explicit MovieFrameReader(std::unique_ptr<State> s);
    std::unique_ptr<State> d;
};

} // namespace tavlora
