#pragma once
// A player for the preview's controls to drive without a movie file: its times, rate, volume and load
// state are plain fields, and every action it is asked for is written down in calls.

#include "ui/preview/MoviePlayback.h"

#include <QStringList>

namespace tavlora::test {

class FakeMoviePlayback : public ui::MoviePlayback {
public:
    using ui::MoviePlayback::MoviePlayback;

    bool movie = true;
    bool idling = true;
    MovieTime length{120 * 600, 600};
    MovieTime now{0, 600};
    double currentRate = 0.0;
    float currentVolume = 0.5f;
    std::optional<MovieTime> loadedUpTo;
    mutable int loadedQueries = 0;
    QStringList calls;

    // The rate changes as a player's does: with the signal.
    void setRate(double rate)
    {
        if (rate == currentRate)
            return;
        currentRate = rate;
        emit rateChanged(rate);
    }

    bool hasMovie() const override { return movie; }
    MovieTime duration() const override { return movie ? length : MovieTime::zero(); }
    MovieTime currentTime() const override { return movie ? now : MovieTime::zero(); }
    void setCurrentTime(MovieTime time) override
    {
        calls << QStringLiteral("seek %1/%2").arg(time.value).arg(time.scale);
        now = time;
        emit currentTimeChanged();
    }
    double rate() const override { return currentRate; }
    void play() override
    {
        calls << QStringLiteral("play");
        setRate(1.0);
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        setRate(0.0);
    }
    void stepForward() override { calls << QStringLiteral("stepForward"); }
    void stepBackward() override { calls << QStringLiteral("stepBackward"); }
    void gotoBeginning() override { calls << QStringLiteral("gotoBeginning"); }
    void gotoEnd() override { calls << QStringLiteral("gotoEnd"); }
    float volume() const override { return currentVolume; }
    void setVolume(float volume) override { currentVolume = volume; }
    std::optional<MovieTime> maxLoadedTime() const override
    {
        ++loadedQueries;
        return loadedUpTo;
    }
    bool isIdling() const override { return idling; }
};

} // namespace tavlora::test
