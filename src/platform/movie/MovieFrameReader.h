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

    // A reader of the movie's picture track (the first enabled one) at `size`; an error for a movie
    // without a picture or a size that is empty.
    static Result<std::unique_ptr<MovieFrameReader>> open(const Movie& movie, QSize size);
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
