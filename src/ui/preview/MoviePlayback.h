#pragma once
// What the preview's controls (the scrubber, its buttons and time fields) ask of whatever plays the movie.
// The preview player implements it; tests of the controls use a small fake.
//
// Times are on the movie's timeline in its own time scale. Without a movie, duration() and currentTime()
// are the zero time (scale 0) and every action does nothing; callers must not divide by either.
//
// Thread contract: main thread only; every signal is emitted on the main thread.

#include "platform/movie/MovieTime.h"

#include <QObject>

#include <optional>

namespace tavlora::ui {

class MoviePlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MoviePlayback() override = default;

    virtual bool hasMovie() const = 0;
    virtual MovieTime duration() const = 0;
    virtual MovieTime currentTime() const = 0;
    // Moves to a time (clamped to the movie), keeping the rate; the picture follows.
    virtual void setCurrentTime(MovieTime time) = 0;
    // 0 while paused, 1 while playing.
    virtual double rate() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // One picture forward or back (pausing first), to the start, to the end.
    virtual void stepForward() = 0;
    virtual void stepBackward() = 0;
    virtual void gotoBeginning() = 0;
    virtual void gotoEnd() = 0;
    // Sound volume 0 to 1.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // The latest time up to which the movie can be shown; nullopt when it cannot tell.
    virtual std::optional<MovieTime> maxLoadedTime() const = 0;
    // The movie is open and served (not loading, not failed): the controls follow it only then.
    virtual bool isIdling() const = 0;

signals:
    void rateChanged(double rate);
    // The current time moved: by playing, a seek, a step.
    void currentTimeChanged();
    // Another movie (or none) is being played.
    void movieChanged();
    // Playing reached the end of the movie (the rate is 0 again).
    void didEnd();
};

} // namespace tavlora::ui
