#pragma once
// The preview's player: plays a Movie through our movie layer. Pictures are decoded on a worker thread
// that keeps a few ahead, so painting never waits; sound goes to the default sound output when there is
// one, and then the sound device's progress is the clock; otherwise a clock alone keeps the time.
//
// The movie's own current time and rate (Movie::currentTime/rate) are kept in step with the player, and
// when another party changes them, or edits the movie (subtitles laid in, removed, nudged: anything that
// moves Movie::editCount), the player follows at its next tick. The worker never touches the Movie: it
// gets copies of what it reads (file, stream, sizes), taken on the main thread; it starts again only
// when what it reads changed, so a new subtitle text costs no decoding.
//
// Thread contract: main thread only, like MoviePlayback; every signal is emitted on the main thread.

#include "platform/movie/Movie.h"
#include "platform/movie/MovieSoundReader.h"
#include "ui/preview/MoviePlayback.h"
#include "ui/preview/PreviewSubtitles.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace tavlora::ui {

// Where the player's time comes from: a monotonic clock in microseconds.
class PlayerClock {
public:
    virtual ~PlayerClock() = default;
    virtual qint64 nowMicroseconds() const = 0;
};

// The steady system clock, the default.
std::unique_ptr<PlayerClock> makeSystemPlayerClock();

// Where the sound goes: a device that takes pushed samples and counts what it has played. While it
// plays, that count is the player's clock.
class PlayerSoundOutput {
public:
    virtual ~PlayerSoundOutput() = default;
    // The samples it takes.
    virtual MovieSoundReader::Format format() const = 0;
    // start() begins afresh: nothing held, nothing played. stop() drops what it still holds.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void setVolume(float volume) = 0;
    // Microseconds played since start().
    virtual qint64 playedMicroseconds() const = 0;
    // How many bytes write() takes now.
    virtual qint64 bytesFree() const = 0;
    virtual void write(const QByteArray& samples) = 0;
    // Everything written has been played.
    virtual bool isDrained() const = 0;
};

// The default output device; null when there is none or it takes none of our formats.
std::unique_ptr<PlayerSoundOutput> makeDefaultSoundOutput();
using SoundOutputFactory = std::function<std::unique_ptr<PlayerSoundOutput>()>;

class MoviePlayer : public MoviePlayback {
    Q_OBJECT
public:
    // Sound plays when a sound output device exists, the movie has sound and the environment variable
    // TAVLORA_PREVIEW_NO_SOUND is not set (tests and headless runs set it).
    enum class Sound { Automatic, Off };

    explicit MoviePlayer(QObject* parent = nullptr);
    // A clock of the caller's (tests step time by hand); null keeps the system clock.
    MoviePlayer(std::unique_ptr<PlayerClock> clock, Sound sound, QObject* parent = nullptr);
    // Sound goes to what `makeSound` makes, asked once for each movie with sound; an empty factory
    // (or one that answers null) plays no sound.
    MoviePlayer(std::unique_ptr<PlayerClock> clock, SoundOutputFactory makeSound, QObject* parent = nullptr);
    // Stops the sound and the worker before anything goes.
    ~MoviePlayer() override;

    // The movie played; null for none. Starts paused at the movie's current time.
    void setMovie(std::shared_ptr<Movie> movie);
    std::shared_ptr<Movie> movie() const { return m_movie; }
    // Plays as soon as the movie can (at once when it is loaded already).
    void setAutoplay(bool autoplay);
    bool autoplay() const { return m_autoplay; }

    // The size in device pixels the pictures are painted at; an empty size decodes at the movie's
    // natural size.
    void setPictureSize(QSize size);
    QSize pictureSize() const;

    // The picture at the current time: null without a movie, black for a movie without a picture.
    QImage currentPicture() const;
    // What is drawn over it now (overlay bands, the timed-text cue), placed in its pixels.
    std::vector<SubtitlePiece> subtitleLayer() const;
    // The picture with the subtitle layer drawn in.
    QImage composedPicture() const;
    // One picture's duration: the picture track's sample duration, else 1/25 s.
    double frameDurationSeconds() const { return m_frameDuration; }
    // Whether the movie's sound has a device to go to.
    bool playsSound() const;
    // Whether the sound device's progress is the time now: playing, and its sound has not run out
    // (or failed); otherwise the clock keeps the time.
    bool soundKeepsTime() const;
    // Whether the picture shown is the one for the current time (no decoding is pending).
    bool pictureIsCurrent() const;

    // The timer's work, which tests that step a clock by hand call directly: takes the clock's time,
    // the pictures due, the movie's changes by others, the end of the movie.
    void tick();

    // MoviePlayback
    bool hasMovie() const override { return bool(m_movie); }
    MovieTime duration() const override;
    MovieTime currentTime() const override;
    void setCurrentTime(MovieTime time) override;
    double rate() const override { return m_rate; }
    void play() override;
    void pause() override;
    void stepForward() override;
    void stepBackward() override;
    void gotoBeginning() override;
    void gotoEnd() override;
    float volume() const override { return m_volume; }
    void setVolume(float volume) override;
    std::optional<MovieTime> maxLoadedTime() const override;
    bool isIdling() const override;

signals:
    // A new picture or subtitle is to be painted.
    void pictureChanged();

private:
    class Worker;

    void readMovie(bool first);       // copies what the worker and the subtitles need from the movie
    void configureWorker();           // new sources or size: the worker starts again at the current time
    void retimeOverlays();            // overlays moved in time: the worker seeks to the current time
    void restarted(MovieTime at);     // the worker starts again from `at`: pictures and sound follow
    void restartSound();              // an empty device from now on; the clock's anchor is now
    bool feedSound();                 // true when the sound has just run out
    void moveTo(MovieTime time);      // the position while paused, or the anchor while playing
    void requestPicture(MovieTime time);
    void takeFrames(MovieTime time);
    void setRateValue(double rate);
    void writeMovieState();
    void followMovie();
    void updateTimer();
    void updateSubtitle(MovieTime time);
    MovieTime clamped(MovieTime time) const; // within the movie, in its time scale
    MovieTime timeFromSeconds(double seconds) const;
    QSize effectivePictureSize() const;
    qint64 clockNow() const;

    std::unique_ptr<PlayerClock> m_clock;
    SoundOutputFactory m_makeSound;
    std::shared_ptr<Movie> m_movie;
    bool m_autoplay = false;
    bool m_autoplayDone = false;
    QSize m_pictureSize;

    // Time: paused at m_position; playing from m_anchor at clock m_anchorClock.
    double m_rate = 0;
    MovieTime m_position;
    qint64 m_anchorClock = 0;
    MovieTime m_lastWrittenTime;
    double m_lastWrittenRate = 0;
    MovieTime m_lastReported;
    float m_volume = 1.0f;
    double m_frameDuration = 1.0 / 25;

    // What was read from the movie, as of its edit count.
    quint64 m_editCount = 0;
    bool m_hasPicture = false;
    std::optional<MovieFrameReader::Source> m_pictureSource;
    std::optional<MovieSoundReader::Source> m_soundSource;
    QSizeF m_naturalSize;
    PreviewSubtitles m_subtitles;
    SubtitleAppearance m_appearance;

    // Shown now.
    QImage m_picture;
    MovieTime m_pictureTime;
    std::vector<SubtitlePiece> m_overlayPieces;
    std::optional<SubtitlePiece> m_textPiece;
    bool m_waitingForPicture = false;     // a seek is under way; the picture shown is older
    MovieTime m_seekTarget;
    std::optional<MovieTime> m_exactFor;  // the time the picture shown is known to be exactly right for

    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<PlayerSoundOutput> m_sound;
    bool m_soundRunning = false; // started and not stopped since
    bool m_soundDone = false;    // the sound ran out (or could not be read) and all of it has played
    QTimer* m_timer = nullptr;
};

} // namespace tavlora::ui
