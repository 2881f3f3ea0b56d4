// The player keeps its time as a position plus, while playing, the clock's progress since an anchor.
// Pictures come from a worker thread through a small buffer: the main thread takes every picture whose
// time has come and shows the last of them. A seek starts a new generation: whatever the worker decoded
// for an older one is dropped, so a picture of the wrong time is never shown.

#include "ui/preview/MoviePlayer.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/movie/MovieSoundReader.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tavlora::ui {

namespace {

// A monotonic clock in microseconds, counted from the moment the clock was made. Only differences
// from the player's anchor are used, so the starting point does not matter.
class SystemClock : public PlayerClock {
public:
    SystemClock() { m_timer.start(); }
    // Nanoseconds are divided down to microseconds, with the remainder dropped.
    qint64 nowMicroseconds() const override { return m_timer.nsecsElapsed() / 1000; }

private:
    QElapsedTimer m_timer;
};

constexpr int kPlayingInterval = 10;  // ms between ticks while playing
constexpr int kPausedInterval = 100;  // while paused: following the movie's changes only
constexpr double kBehindLimit = 1.0;  // seconds the pictures may lag before the worker skips ahead

// An image with no alpha channel counts as visible at once. Otherwise the scan stops at the first
// pixel whose alpha is not zero, and an image that is wholly transparent gives false.
bool hasVisiblePixel(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    // Each scan line is read as QRgb values, so other formats, including premultiplied ones, are
    // converted first; an ARGB32 image is used as it is.
    const QImage argb = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]))
                return true;
    }
    return false;
}

} // namespace

std::unique_ptr<PlayerClock> makeSystemPlayerClock()
{
    return std::make_unique<SystemClock>();
}

// --- the worker ---------------------------------------------------------------------------------------

struct OverlayJob {
    // Made by configureWorker with the overlay scaled to the picture's pixels and an x of 0 in
    // `at`.
    PreviewOverlay overlay;
    size_t slot = 0; // its place among the movie's overlays
    QSize size;      // its pictures in the picture's pixels
    QPoint at;
};

// Everything the worker opens. A missing picture or sound source means no reader of that kind, and
// a picture size that is empty also means no picture reader.
struct WorkerConfig {
    std::optional<MovieFrameReader::Source> picture;
    QSize size;
    std::vector<OverlayJob> overlays;
    std::optional<MovieSoundReader::Source> sound;
    MovieSoundReader::Format soundFormat;
};

// The overlays are worked out on the worker for the picture's own time, so they come with the
// picture and are shown with it.
struct DecodedFrame {
    QImage picture;
    MovieTime time;
    std::vector<SubtitlePiece> overlays;
};

// A worker thread that decodes pictures, overlay frames and sound ahead of the player. Every field
// under "Shared" is guarded by m_mutex. The main thread posts configurations and seeks, and takes
// pictures and sound; the thread fills the buffers. m_generation grows with every restart, so a
// decode that finishes after a seek or a new configuration is thrown away.
class MoviePlayer::Worker {
public:
    // The thread is started in the constructor's body, after every member has been initialised,
    // because run reads them at once.
    explicit Worker(MoviePlayer* player) : m_player(player) { m_thread = std::thread([this] { run(); }); }
    // The quit flag is set under the lock before the thread is woken. join waits for any reader
    // call already running, so destroying a worker can block for one decode.
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // New sources; the next pictures are those from `at` on.
    void configure(WorkerConfig config, MovieTime at)
    {
        std::lock_guard lock(m_mutex);
        // A configuration not yet taken by the thread is replaced. Pending retimings are dropped
        // because the new configuration's overlays already carry their timings.
        m_pendingConfig = std::move(config);
        m_pendingTimings.reset();
        m_soundFailed = false;
        restartLocked(at);
        m_wake.notify_all();
    }
    // `timings` (the movie's overlays, by slot) moves the overlays in time first.
    void seek(MovieTime at, std::optional<std::vector<PreviewOverlay>> timings = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        // Timings replace the pending ones only when given, so a later seek without timings keeps
        // those posted before it.
        if (timings)
            m_pendingTimings = std::move(timings);
        restartLocked(at);
        m_wake.notify_all();
    }

    struct Taken {
        std::optional<DecodedFrame> frame; // the last picture due, when one was
        bool firstOfSeek = false;          // it is the first picture since the last seek
        bool nextIsLater = false;          // a later picture waits: the one taken is the picture for the time
        bool ended = false;                // no more pictures will come
        bool empty = false;                // nothing waits
    };
    // Takes the pictures due at `time` (all of them starting at or before it; the first after a seek in
    // any case) and says what is left.
    Taken takeDue(MovieTime time)
    {
        std::lock_guard lock(m_mutex);
        Taken t;
        // Every picture due is popped and only the last is kept. For buffered times 1.00, 1.04 and
        // 1.08 and a time of 1.05, 1.00 and then 1.04 are taken, 1.04 is returned, and nextIsLater
        // is true. After a seek the front picture is taken whatever its time.
        while (!m_frames.empty() && (m_firstPending || m_frames.front().time.compare(time) <= 0)) {
            t.frame = std::move(m_frames.front());
            m_frames.pop_front();
            if (m_firstPending)
                t.firstOfSeek = true;
            m_firstPending = false;
        }
        t.nextIsLater = !m_frames.empty();
        // The end counts only when nothing is buffered, the reader has reported its end, and no
        // seek or configuration waits that would fill the buffer again.
        t.ended = m_frames.empty() && m_picturesEnded && !m_pendingSeek && !m_pendingConfig;
        t.empty = m_frames.empty();
        // Clearing this lets the thread post one more tick when its next picture is decoded.
        m_notified = false;
        if (t.frame)
            m_wake.notify_all(); // room for more
        return t;
    }
    // Whether a picture after `time` is buffered already (a step there needs no seek).
    bool buffers(MovieTime time) const
    {
        std::lock_guard lock(m_mutex);
        // True when the last buffered picture lies past `time`, so a step to `time` can be served
        // from the buffer.
        return !m_pendingSeek && !m_pendingConfig && !m_frames.empty() && m_frames.back().time.compare(time) > 0;
    }

    // Up to maxBytes of sound; `ended` when the sound has run out, or when it cannot be read at all.
    QByteArray takeSound(qint64 maxBytes, bool* ended)
    {
        std::lock_guard lock(m_mutex);
        // Sound is taken from the front of the buffer, at most maxBytes of it. Taking any sound
        // wakes the thread, because there is room again.
        const qsizetype n = std::min<qsizetype>(m_sound.size(), maxBytes);
        QByteArray out = m_sound.left(n);
        m_sound.remove(0, n);
        *ended = (m_soundEnded || m_soundFailed) && m_sound.isEmpty() && !m_pendingSeek && !m_pendingConfig;
        if (n > 0)
            m_wake.notify_all();
        return out;
    }

private:
    static constexpr size_t kFramesAhead = 4;

    // Raising the generation makes any decode in flight stale. The buffers are emptied, and the
    // next takeDue accepts the first picture whatever its time.
    void restartLocked(MovieTime at)
    {
        ++m_generation;
        m_pendingSeek = at;
        m_frames.clear();
        m_sound.clear();
        m_picturesEnded = m_soundEnded = false;
        m_firstPending = true;
    }

    bool wantsPictureLocked() const
    {
        return m_pictureReader && !m_picturesEnded && m_frames.size() < kFramesAhead;
    }
    bool wantsSoundLocked() const
    {
        return m_soundReader && !m_soundEnded && m_sound.size() < m_soundAhead;
    }

    // Each pass serves, in this order, quitting, a new configuration, a seek, then one sound chunk
    // or one picture. The lock is released around every reader call, so the main thread is never
    // held up by a decode.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] {
                return m_quit || m_pendingConfig || m_pendingSeek || wantsPictureLocked() || wantsSoundLocked();
            });
            if (m_quit)
                return;
            // The generation is read before the lock is released, so a result can be checked
            // afterwards against any restart that came in the meantime.
            const quint64 generation = m_generation;
            if (m_pendingConfig) {
                WorkerConfig config = std::move(*m_pendingConfig);
                m_pendingConfig.reset();
                const bool wantsSound = config.sound.has_value();
                lock.unlock();
                open(std::move(config));
                lock.lock();
                // When another configuration came in while this one was opening, the flag is left
                // for that one to settle.
                if (!m_pendingConfig)
                    m_soundFailed = wantsSound && !m_soundReader;
                continue;
            }
            if (m_pendingSeek) {
                const MovieTime at = *m_pendingSeek;
                m_pendingSeek.reset();
                // The timings taken with a seek are applied before the readers seek, so the
                // overlays are found at their new places.
                auto timings = std::move(m_pendingTimings);
                m_pendingTimings.reset();
                lock.unlock();
                if (timings)
                    retime(*timings);
                seekReaders(at);
                lock.lock();
                continue;
            }
            // Sound is read first while its buffer holds less than half its target, or when no
            // picture is wanted. In every other case a picture is read next.
            const bool sound = wantsSoundLocked() && (m_sound.size() < m_soundAhead / 2 || !wantsPictureLocked());
            lock.unlock();
            if (sound) {
                auto chunk = m_soundReader->nextChunk();
                lock.lock();
                // A chunk read for an older generation is dropped.
                if (generation != m_generation)
                    continue;
                if (chunk)
                    m_sound += chunk->data;
                else
                    m_soundEnded = true;
                continue;
            }
            // The wait allowed this pass only because sound or a picture was wanted; with sound
            // not chosen, a picture is wanted, so the picture reader exists here.
            auto frame = m_pictureReader->nextFrame();
            DecodedFrame decoded;
            if (frame) {
                decoded.picture = std::move(frame->image);
                decoded.time = frame->time;
                // Overlay state moves forward with each decoded picture, on this thread.
                decoded.overlays = overlaysAt(decoded.time);
            }
            lock.lock();
            if (generation != m_generation)
                continue;
            // An empty result from the reader marks the end of the pictures.
            if (!frame)
                m_picturesEnded = true;
            else
                m_frames.push_back(std::move(decoded));
            // One tick is posted until takeDue clears the flag, so a fast decoder posts no more
            // than one tick between takes.
            if (!m_notified) {
                m_notified = true;
                // Delivered only while the player lives (it is the call's context).
                MoviePlayer* player = m_player;
                QMetaObject::invokeMethod(player, [player] { player->tick(); }, Qt::QueuedConnection);
            }
        }
    }

    // --- the worker thread's own state: readers and overlays ---

    struct OverlayState {
        OverlayJob job;
        std::unique_ptr<MovieFrameReader> reader;
        std::optional<MovieFrameReader::Frame> current, next;
        bool currentShows = false;
    };

    // The old readers are dropped first. A source that fails to open is logged and left out, and
    // the rest are still used.
    void open(WorkerConfig config)
    {
        m_pictureReader.reset();
        m_overlays.clear();
        m_soundReader.reset();
        if (config.picture && !config.size.isEmpty()) {
            if (auto r = MovieFrameReader::open(*config.picture, config.size))
                m_pictureReader = std::move(r.value());
            else
                qWarning().noquote() << "Preview:" << r.error().localizedDescription();
        }
        for (const OverlayJob& job : config.overlays) {
            auto r = MovieFrameReader::open(job.overlay.source, job.size, {true});
            if (!r) {
                qWarning().noquote() << "Preview:" << r.error().localizedDescription();
                continue;
            }
            OverlayState s;
            s.job = job;
            s.reader = std::move(r.value());
            m_overlays.push_back(std::move(s));
        }
        if (config.sound) {
            if (auto r = MovieSoundReader::open(*config.sound, config.soundFormat)) {
                m_soundReader = std::move(r.value());
                // The sound target is half a second of bytes: at 48000 Hz with 4 bytes a frame,
                // 24000 × 4 = 96000 bytes.
                m_soundAhead = qsizetype(config.soundFormat.sampleRate / 2) * config.soundFormat.bytesPerFrame();
            } else {
                qWarning().noquote() << "Preview:" << r.error().localizedDescription();
            }
        }
    }

    // Only start and duration change, matched by slot; an overlay whose slot is past the end of
    // the list keeps its timing.
    void retime(const std::vector<PreviewOverlay>& timings)
    {
        for (OverlayState& s : m_overlays) {
            if (s.job.slot < timings.size()) {
                s.job.overlay.start = timings[s.job.slot].start;
                s.job.overlay.duration = timings[s.job.slot].duration;
            }
        }
    }

    // The overlay's own time is the movie time minus the overlay's start, at the movie's scale, or
    // at 600 when that scale is 0 or less. For a movie time of 12.5 s and a start of 10 s, the
    // result is 2.5 s.
    static MovieTime overlayTime(const OverlayJob& job, MovieTime movieTime)
    {
        const double seconds = movieTime.seconds() - job.overlay.start.seconds();
        return MovieTime::fromSeconds(seconds, movieTime.scale > 0 ? movieTime.scale : 600);
    }

    void seekReaders(MovieTime at)
    {
        if (m_pictureReader)
            m_pictureReader->seek(at);
        if (m_soundReader)
            m_soundReader->seek(at);
        for (OverlayState& s : m_overlays) {
            MovieTime t = overlayTime(s.job, at);
            // A seek to before the overlay begins goes to the overlay's start.
            if (t.value < 0)
                t.value = 0;
            s.current.reset();
            s.next.reset();
            s.currentShows = false;
            // When the seek fails, the overlay has no frames and shows nothing until the next
            // seek.
            if (!s.reader->seek(t))
                continue;
            // Two frames are read, the current one and the next, so that overlaysAt can tell when
            // to move on.
            if (auto f = s.reader->nextFrame()) {
                s.currentShows = hasVisiblePixel(f->image);
                s.current = std::move(f.value());
            }
            if (auto f = s.reader->nextFrame())
                s.next = std::move(f.value());
        }
    }

    std::vector<SubtitlePiece> overlaysAt(MovieTime movieTime)
    {
        std::vector<SubtitlePiece> pieces;
        for (OverlayState& s : m_overlays) {
            const MovieTime t = overlayTime(s.job, movieTime);
            // Only times from the start up to, but not including, start plus duration are shown; a
            // duration whose scale is 0 or less has no end.
            if (t.value < 0 || (s.job.overlay.duration.scale > 0 && t.compare(s.job.overlay.duration) >= 0))
                continue;
            // Several frames may be passed over when the movie time jumps past them.
            while (s.next && s.next->time.compare(t) <= 0) {
                s.current = std::move(s.next);
                s.currentShows = hasVisiblePixel(s.current->image);
                s.next.reset();
                if (auto f = s.reader->nextFrame())
                    s.next = std::move(f.value());
            }
            if (s.current && s.currentShows)
                pieces.push_back({s.current->image, QRect(s.job.at, s.current->image.size())});
        }
        return pieces;
    }

    MoviePlayer* m_player;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Shared, under the mutex.
    bool m_quit = false;
    quint64 m_generation = 0;
    std::optional<WorkerConfig> m_pendingConfig;
    std::optional<MovieTime> m_pendingSeek;
    std::optional<std::vector<PreviewOverlay>> m_pendingTimings;
    std::deque<DecodedFrame> m_frames;
    bool m_picturesEnded = false;
    bool m_firstPending = true;
    bool m_notified = false;
    QByteArray m_sound;
    bool m_soundEnded = false;
    bool m_soundFailed = false; // the sound of the sources in use cannot be read
    qsizetype m_soundAhead = 0;
    // The worker thread's alone (set up by open(), which runs on it).
    std::unique_ptr<MovieFrameReader> m_pictureReader;
    std::vector<OverlayState> m_overlays;
    std::unique_ptr<MovieSoundReader> m_soundReader;
};

// --- sound --------------------------------------------------------------------------------------------

namespace {

// The default output device in push mode.
class DeviceSoundOutput : public PlayerSoundOutput {
public:
    // The sink's buffer holds 200 ms of sound in this format.
    DeviceSoundOutput(const QAudioDevice& device, const QAudioFormat& format)
        : m_format(format), m_sink(std::make_unique<QAudioSink>(device, format))
    {
        m_sink->setBufferSize(format.bytesForDuration(200000));
    }

    // Any sample format other than Float is reported as Int16; makeDefaultSoundOutput builds only
    // those two.
    MovieSoundReader::Format format() const override
    {
        return {m_format.sampleRate(), m_format.channelCount(),
                m_format.sampleFormat() == QAudioFormat::Float ? MovieSoundReader::SampleFormat::Float
                                                                : MovieSoundReader::SampleFormat::Int16};
    }
    // In push mode, start returns the device that write fills; it is null again after stop.
    void start() override { m_device = m_sink->start(); }
    void stop() override
    {
        m_sink->stop();
        m_device = nullptr;
    }
    void setVolume(float volume) override { m_sink->setVolume(volume); }
    qint64 playedMicroseconds() const override { return m_sink->processedUSecs(); }
    // Zero while stopped, so feedSound writes nothing then.
    qint64 bytesFree() const override { return m_device ? m_sink->bytesFree() : 0; }
    void write(const QByteArray& samples) override
    {
        if (m_device)
            m_device->write(samples);
    }
    // Drained once the whole buffer is free, which means everything written has been played.
    bool isDrained() const override { return m_sink->bytesFree() >= m_sink->bufferSize(); }

private:
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_device = nullptr;
};

} // namespace

// Null when there is no output device or the adjusted format is not supported; the player then
// plays without sound.
std::unique_ptr<PlayerSoundOutput> makeDefaultSoundOutput()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    QAudioFormat format = device.preferredFormat();
    // Anything other than Float becomes Int16, the channels are kept to 1 or 2, and a rate of 0 or
    // less becomes 48000.
    if (format.sampleFormat() != QAudioFormat::Float)
        format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(std::clamp(format.channelCount(), 1, 2));
    if (format.sampleRate() <= 0)
        format.setSampleRate(48000);
    if (!device.isFormatSupported(format))
        return nullptr;
    return std::make_unique<DeviceSoundOutput>(device, format);
}

// --- the player ---------------------------------------------------------------------------------------

MoviePlayer::MoviePlayer(QObject* parent) : MoviePlayer(nullptr, Sound::Automatic, parent) {}

// Sound::Automatic gets the device factory unless TAVLORA_PREVIEW_NO_SOUND is set; otherwise the
// factory is empty and no output is ever made.
MoviePlayer::MoviePlayer(std::unique_ptr<PlayerClock> clock, Sound sound, QObject* parent)
    : MoviePlayer(std::move(clock),
                  sound == Sound::Automatic && qEnvironmentVariableIsEmpty("TAVLORA_PREVIEW_NO_SOUND")
                      ? SoundOutputFactory(makeDefaultSoundOutput)
                      : SoundOutputFactory(),
                  parent)
{
}

// A null clock is replaced by the system clock. The timer is made here but starts only in
// updateTimer.
MoviePlayer::MoviePlayer(std::unique_ptr<PlayerClock> clock, SoundOutputFactory makeSound, QObject* parent)
    : MoviePlayback(parent), m_clock(clock ? std::move(clock) : makeSystemPlayerClock()), m_makeSound(std::move(makeSound))
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &MoviePlayer::tick);
}

// The timer and the sound stop first; then resetting the worker joins its thread, so no decode
// outlives the player.
MoviePlayer::~MoviePlayer()
{
    m_timer->stop();
    if (m_sound)
        m_sound->stop();
    m_sound.reset();
    m_worker.reset();
}

// The same pointer does nothing. Otherwise playing stops, the old worker's thread is joined, and
// every piece of picture and subtitle state is cleared. A new worker is then configured through
// readMovie(true), and writeMovieState writes the player's rate back into the movie.
void MoviePlayer::setMovie(std::shared_ptr<Movie> movie)
{
    if (movie == m_movie)
        return;
    // This runs while the old movie is still set, so the position is frozen from the old clock.
    if (m_rate != 0)
        setRateValue(0);
    if (m_sound)
        m_sound->stop();
    m_sound.reset();
    m_soundRunning = m_soundDone = false;
    m_worker.reset();
    m_movie = std::move(movie);
    m_picture = QImage();
    m_overlayPieces.clear();
    m_textPiece.reset();
    m_subtitles = PreviewSubtitles();
    m_autoplayDone = false;
    if (m_movie) {
        m_position = clamped(m_movie->currentTime());
        m_lastWrittenTime = m_movie->currentTime();
        m_lastWrittenRate = m_movie->rate();
        m_worker = std::make_unique<Worker>(this);
        readMovie(true);
        writeMovieState();
    } else {
        m_position = MovieTime::zero();
    }
    updateTimer();
    emit movieChanged();
    emit currentTimeChanged();
    emit pictureChanged();
    // The first tick runs now, for the first picture and for autoplay, rather than waiting for the
    // timer.
    tick();
}

void MoviePlayer::setAutoplay(bool autoplay)
{
    m_autoplay = autoplay;
    // Setting autoplay again allows one more automatic start.
    m_autoplayDone = false;
    if (autoplay && m_movie)
        tick();
}

void MoviePlayer::setPictureSize(QSize size)
{
    if (size == m_pictureSize)
        return;
    m_pictureSize = size;
    if (m_movie) {
        // A new size makes the worker scale its pictures and overlays again, and lays out the text
        // subtitle again.
        configureWorker();
        updateSubtitle(currentTime());
    }
}

QSize MoviePlayer::pictureSize() const
{
    return effectivePictureSize();
}

// The size set on the player comes first, then the movie's natural size rounded, then 640 × 480.
QSize MoviePlayer::effectivePictureSize() const
{
    if (!m_pictureSize.isEmpty())
        return m_pictureSize;
    const QSize natural = m_naturalSize.toSize();
    return natural.isEmpty() ? QSize(640, 480) : natural;
}

MovieTime MoviePlayer::duration() const
{
    return m_movie ? m_movie->duration() : MovieTime::zero();
}

// Zero when there is no movie or its scale is 0 or less, so callers need not guard the division.
MovieTime MoviePlayer::timeFromSeconds(double seconds) const
{
    const qint32 scale = m_movie ? m_movie->timeScale() : 0;
    if (scale <= 0)
        return MovieTime::zero();
    return MovieTime::fromSeconds(seconds, scale);
}

// The time is rescaled to the duration's scale and kept within [0, duration]: for a duration of
// 600/600, a time of 900 becomes 600 and −5 becomes 0.
MovieTime MoviePlayer::clamped(MovieTime time) const
{
    const MovieTime end = duration();
    if (end.scale <= 0)
        return MovieTime::zero();
    MovieTime t = time.scale == end.scale ? time : time.rescaled(end.scale);
    t.value = std::clamp<qint64>(t.value, 0, std::max<qint64>(0, end.value));
    return t;
}

// While the sound runs, the time is what the sink has played, so the picture follows what is
// heard; otherwise it is the player's clock.
qint64 MoviePlayer::clockNow() const
{
    return soundKeepsTime() ? m_sound->playedMicroseconds() : m_clock->nowMicroseconds();
}

bool MoviePlayer::soundKeepsTime() const
{
    return m_sound && m_soundRunning && !m_soundDone;
}

// While playing: position + (clock − anchor) / 1e6 × rate, with a negative elapsed time taken as
// 0. A position of 10 s and 250000 µs since the anchor at rate 1 give 10.25 s.
MovieTime MoviePlayer::currentTime() const
{
    if (!m_movie)
        return MovieTime::zero();
    if (m_rate == 0)
        return m_position;
    const double elapsed = double(clockNow() - m_anchorClock) / 1e6 * m_rate;
    return clamped(timeFromSeconds(m_position.seconds() + std::max(0.0, elapsed)));
}

void MoviePlayer::setCurrentTime(MovieTime time)
{
    if (!m_movie)
        return;
    moveTo(clamped(time));
}

// While playing with sound, the worker and the sink both restart from `time`. Otherwise a running
// clock is anchored again and the picture for `time` is asked for.
void MoviePlayer::moveTo(MovieTime time)
{
    m_position = time;
    if (m_rate != 0 && m_sound) {
        // Sound from here only: what was read or buffered for before goes.
        m_worker->seek(time);
        restarted(time);
        takeFrames(time);
    } else {
        if (m_rate != 0)
            m_anchorClock = clockNow();
        requestPicture(time);
    }
    updateSubtitle(time);
    writeMovieState();
    // Recording the time here stops the next tick from announcing the same time again.
    m_lastReported = time;
    emit currentTimeChanged();
}

// Nothing is done without a worker or without a picture stream.
void MoviePlayer::requestPicture(MovieTime time)
{
    if (!m_worker || !m_hasPicture)
        return;
    // Stepping through what the worker has read ahead needs no seek; anything else does, so that the
    // picture shown is exactly the one at the time.
    const bool ahead = !m_picture.isNull() && !m_waitingForPicture && m_pictureTime.compare(time) <= 0
        && m_worker->buffers(time);
    if (!ahead) {
        m_worker->seek(time);
        m_waitingForPicture = true;
        m_seekTarget = time;
    }
    // Cleared until takeFrames can vouch for the picture at the new time.
    m_exactFor.reset();
    takeFrames(time);
}

// Shows the last picture that is due. It marks the picture as exact for a time when a seek has
// landed, or when a later picture or the end confirms it, and it seeks ahead when playing falls
// behind.
void MoviePlayer::takeFrames(MovieTime time)
{
    if (!m_worker)
        return;
    Worker::Taken taken = m_worker->takeDue(time);
    if (taken.frame) {
        m_picture = std::move(taken.frame->picture);
        m_pictureTime = taken.frame->time;
        m_overlayPieces = std::move(taken.frame->overlays);
        // The first picture after a seek is the one for the seek's target.
        if (taken.firstOfSeek) {
            m_waitingForPicture = false;
            m_exactFor = m_seekTarget;
        }
        emit pictureChanged();
    }
    // When a later picture waits, or no more will come, the picture shown is the right one for
    // `time`.
    if (!m_waitingForPicture && (taken.nextIsLater || taken.ended))
        m_exactFor = time;
    // Decoding fell behind the clock: skip ahead rather than show every late picture.
    if (m_rate != 0 && taken.empty && !taken.ended && !m_waitingForPicture && !m_picture.isNull()
        && time.seconds() - m_pictureTime.seconds() > kBehindLimit) {
        m_worker->seek(time);
        m_waitingForPicture = true;
        m_seekTarget = time;
    }
}

// With no movie or no picture stream there is nothing to wait for. Otherwise the picture is
// current only when it was vouched for at the current instant.
bool MoviePlayer::pictureIsCurrent() const
{
    if (!m_movie || !m_hasPicture)
        return true;
    return !m_waitingForPicture && m_exactFor && m_exactFor->sameInstant(currentTime());
}

// Going to 0 freezes the position before m_rate changes, because currentTime reads the rate.
// Starting with sound restarts the worker and the sink from the position; starting without sound
// only anchors the clock.
void MoviePlayer::setRateValue(double rate)
{
    if (rate == m_rate)
        return;
    if (rate == 0) {
        m_position = currentTime();
        m_rate = 0;
        if (m_sound)
            m_sound->stop();
        m_soundRunning = false;
    } else {
        m_rate = rate;
        if (m_sound) {
            // The sound starts where the picture is; the worker reads both from there.
            m_worker->seek(m_position);
            restarted(m_position);
        } else {
            m_anchorClock = clockNow();
        }
    }
    writeMovieState();
    updateTimer();
    emit rateChanged(m_rate);
}

// Nothing is done unless the movie is loaded, has a positive duration and is paused. At or past
// the end it goes back to 0 first.
void MoviePlayer::play()
{
    if (!m_movie || !isIdling() || duration().value <= 0 || m_rate != 0)
        return;
    if (m_position.compare(duration()) >= 0)
        moveTo(clamped(MovieTime{0, duration().scale}));
    setRateValue(1.0);
}

// setRateValue freezes the position, and moveTo then asks for the exact picture there.
void MoviePlayer::pause()
{
    if (m_rate == 0)
        return;
    setRateValue(0);
    moveTo(m_position); // the exact picture of where it stopped
}

void MoviePlayer::stepForward()
{
    if (!m_movie)
        return;
    pause();
    // The frame length sets a frame grid: for 0.04 s at 1.00 s, floor(25 + 1e-6) + 1 = 26 gives
    // 1.04, and at 1.02 s, floor(25.5) + 1 = 26 also gives 1.04.
    const double frame = m_frameDuration;
    const double k = std::floor(currentTime().seconds() / frame + 1e-6) + 1;
    moveTo(clamped(timeFromSeconds(k * frame)));
}

void MoviePlayer::stepBackward()
{
    if (!m_movie)
        return;
    pause();
    const double frame = m_frameDuration;
    // At 1.00 s, ceil(25 − 1e-6) − 1 = 24 gives 0.96; at 1.02 s the result is 1.00. The max keeps
    // a step back at 0 at 0.
    const double k = std::max(0.0, std::ceil(currentTime().seconds() / frame - 1e-6) - 1);
    moveTo(clamped(timeFromSeconds(k * frame)));
}

void MoviePlayer::gotoBeginning()
{
    if (m_movie)
        moveTo(clamped(MovieTime{0, duration().scale}));
}

void MoviePlayer::gotoEnd()
{
    if (m_movie)
        moveTo(clamped(duration()));
}

void MoviePlayer::setVolume(float volume)
{
    // The volume is kept within 0 to 1 and is kept even while there is no output.
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    if (m_sound)
        m_sound->setVolume(m_volume);
}

std::optional<MovieTime> MoviePlayer::maxLoadedTime() const
{
    if (!isIdling())
        return std::nullopt;
    return duration(); // a local file: all of it can be shown once it is open
}

bool MoviePlayer::isIdling() const
{
    // Loaded and any state after it in the enum count as idling.
    return m_movie && int(m_movie->loadState()) >= int(MovieLoadState::Loaded);
}

bool MoviePlayer::playsSound() const
{
    return m_sound != nullptr;
}

// Stop and start empty the sink of anything queued, and the volume is set again. The anchor is
// taken after the restart, so the elapsed time counts from here on whichever clock is in use.
void MoviePlayer::restartSound()
{
    if (m_sound) {
        m_sound->stop();
        m_sound->setVolume(m_volume);
        m_sound->start();
        m_soundRunning = true;
        m_soundDone = false;
    }
    m_anchorClock = clockNow();
}

// A wait for a picture begins only when the movie has a picture stream.
void MoviePlayer::restarted(MovieTime at)
{
    m_waitingForPicture = m_hasPicture;
    m_seekTarget = at;
    m_exactFor.reset();
    if (m_rate != 0)
        restartSound();
}

// Only whole frames are written: with 4-byte frames and 1030 bytes free, 1028 are taken. The
// result is true once, on the call that finds the sound ended and drained, because later calls
// return false at the first check.
bool MoviePlayer::feedSound()
{
    if (!m_sound || !m_soundRunning || m_soundDone || !m_worker)
        return false;
    const int frameBytes = std::max(1, m_sound->format().bytesPerFrame());
    const qint64 room = m_sound->bytesFree() / frameBytes * frameBytes;
    bool ended = false;
    const QByteArray data = m_worker->takeSound(room, &ended);
    if (!data.isEmpty())
        m_sound->write(data);
    m_soundDone = ended && m_sound->isDrained();
    return m_soundDone;
}

// The values are recorded so that followMovie can tell the player's own writes from changes made
// by others.
void MoviePlayer::writeMovieState()
{
    if (!m_movie)
        return;
    m_lastWrittenTime = currentTime();
    m_lastWrittenRate = m_rate;
    m_movie->setCurrentTime(m_lastWrittenTime);
    m_movie->setRate(m_rate);
}

namespace {

// The same pictures in the same places, whenever they show.
bool sameOverlaySources(const std::vector<PreviewOverlay>& a, const std::vector<PreviewOverlay>& b)
{
    // Lists of different lengths differ. Start and duration are not compared, so a change to
    // timing alone leads to retimeOverlays rather than a new configuration.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PreviewOverlay& x, const PreviewOverlay& y) {
        return x.source.path == y.source.path && x.source.streamIndex == y.source.streamIndex
            && x.source.timeScale == y.source.timeScale && x.size == y.size && x.top == y.top;
    });
}

} // namespace

// Reads the movie's edit count, sources, natural size, frame length, sound and subtitles, and gets
// or drops the sound output to match. The worker is configured again or retimed only when what it
// reads has changed.
void MoviePlayer::readMovie(bool first)
{
    const Movie& movie = *m_movie;
    m_editCount = movie.editCount();
    if (m_rate != 0) { // what follows may change where the time comes from
        m_position = currentTime();
        m_anchorClock = clockNow();
    }
    const auto oldPicture = m_pictureSource;
    const auto oldSound = m_soundSource;
    const QSizeF oldNaturalSize = m_naturalSize;
    const bool hadOutput = m_sound != nullptr;
    const std::vector<PreviewOverlay> oldOverlays = m_subtitles.overlays();

    m_naturalSize = movie.naturalSize();
    auto picture = MovieFrameReader::pictureSource(movie);
    m_hasPicture = picture.ok();
    m_pictureSource = picture.ok() ? std::optional(*picture) : std::nullopt;
    // Frame length starts at 1/25 s and is replaced from the matching video track: 2402400 over
    // 2400 samples at scale 24000 gives 1001/24000, about 0.0417 s.
    m_frameDuration = 1.0 / 25;
    if (m_pictureSource) {
        for (const MovieTrack& t : movie.tracks()) {
            if (t.streamIndex != m_pictureSource->streamIndex || t.mediaType != kMediaTypeVideo)
                continue;
            if (t.sampleCount > 0 && t.mediaTimeScale > 0 && t.mediaDuration > 0)
                m_frameDuration = double(t.mediaDuration) / double(t.sampleCount) / double(t.mediaTimeScale);
            break;
        }
    }
    auto sound = MovieSoundReader::soundSource(movie);
    m_soundSource = sound.ok() ? std::optional(*sound) : std::nullopt;
    // The output is made once the movie has sound and there is a factory, and dropped when the
    // movie no longer has sound.
    if (m_soundSource && m_makeSound && !m_sound)
        m_sound = m_makeSound();
    if (!m_soundSource && m_sound) {
        m_sound->stop();
        m_sound.reset();
        m_soundRunning = m_soundDone = false;
    }
    if (m_sound)
        m_sound->setVolume(m_volume);
    m_subtitles = PreviewSubtitles::fromMovie(movie);
    m_appearance = SubtitleAppearance::fromDefaults(UserDefaults::standardUserDefaults());

    // The worker starts again only for what it reads; new cues need nothing of it.
    if (first || oldPicture != m_pictureSource || oldSound != m_soundSource
        || oldNaturalSize != m_naturalSize || hadOutput != (m_sound != nullptr)
        || !sameOverlaySources(oldOverlays, m_subtitles.overlays()))
        configureWorker();
    else if (!(oldOverlays == m_subtitles.overlays()))
        retimeOverlays();
    updateSubtitle(currentTime());
}

// Overlay sizes and tops are scaled from the natural size to the picture size: at 1920 × 1080 to
// 960 × 540, an overlay of 1920 × 200 at top 880 becomes 960 × 100 at y 440. Overlays that scale
// to an empty size, and all overlays when the natural size is empty, are left out.
void MoviePlayer::configureWorker()
{
    if (!m_worker)
        return;
    WorkerConfig config;
    config.picture = m_pictureSource;
    config.size = effectivePictureSize();
    if (!m_naturalSize.isEmpty()) {
        const double sx = config.size.width() / m_naturalSize.width();
        const double sy = config.size.height() / m_naturalSize.height();
        const auto& overlays = m_subtitles.overlays();
        for (size_t i = 0; i < overlays.size(); ++i) {
            const PreviewOverlay& o = overlays[i];
            OverlayJob job{o, i, QSize(int(std::lround(o.size.width() * sx)), int(std::lround(o.size.height() * sy))),
                           QPoint(0, int(std::lround(o.top * sy)))};
            if (!job.size.isEmpty())
                config.overlays.push_back(job);
        }
    }
    if (m_sound && m_soundSource) {
        config.sound = m_soundSource;
        config.soundFormat = m_sound->format();
    }
    const MovieTime now = currentTime();
    if (m_rate != 0) // the clock goes on from here; the worker starts again from here too
        m_position = now;
    m_worker->configure(std::move(config), now);
    // Pieces from the old configuration go, so they are not drawn over the new pictures.
    m_overlayPieces.clear();
    restarted(now);
}

// Moves only the overlays' timing: the worker seeks to now with the new timings, and the sound
// restarts.
void MoviePlayer::retimeOverlays()
{
    if (!m_worker)
        return;
    const MovieTime now = currentTime();
    if (m_rate != 0)
        m_position = now;
    m_worker->seek(now, m_subtitles.overlays());
    m_overlayPieces.clear();
    restarted(now);
}

// Signals only when the text piece differs from the one shown.
void MoviePlayer::updateSubtitle(MovieTime time)
{
    std::optional<SubtitlePiece> piece = m_subtitles.textPiece(time, effectivePictureSize(), m_appearance);
    if (piece != m_textPiece) {
        m_textPiece = std::move(piece);
        emit pictureChanged();
    }
}

// Follows changes others make to the movie: a new edit count makes it read the movie again, a time
// it did not write moves the player there, and a rate it did not write plays or pauses it.
void MoviePlayer::followMovie()
{
    Movie& movie = *m_movie;
    if (movie.editCount() != m_editCount) {
        readMovie(false);
        emit pictureChanged();
    }
    // Another party moved the movie or started or stopped it.
    if (!movie.currentTime().sameInstant(m_lastWrittenTime) || movie.currentTime().scale != m_lastWrittenTime.scale)
        moveTo(clamped(movie.currentTime()));
    if (movie.rate() != m_lastWrittenRate) {
        // The rate is recorded before play so that the same change is not taken up again. When
        // play refuses, the rate of 0 is written back into the movie.
        if (movie.rate() != 0) {
            m_lastWrittenRate = movie.rate();
            play();
            if (m_rate == 0) // it cannot play: say so in the movie
                writeMovieState();
        } else {
            pause();
        }
    }
    // Autoplay starts once for each movie, once the movie is loaded and has a positive duration.
    if (m_autoplay && !m_autoplayDone && isIdling() && duration().value > 0) {
        m_autoplayDone = true;
        play();
    }
}

// Runs on the timer and whenever the worker posts a decoded picture.
void MoviePlayer::tick()
{
    if (!m_movie)
        return;
    followMovie();
    // When the sound has just run out, the position is based again on the sound's last played
    // time, and the anchor moves to the player's clock, which keeps the time from now on.
    if (m_rate != 0 && feedSound()) {
        // The sound ran out before the picture: the clock alone goes on from here.
        m_position = timeFromSeconds(m_position.seconds() + double(m_sound->playedMicroseconds() - m_anchorClock) / 1e6 * m_rate);
        m_anchorClock = m_clock->nowMicroseconds();
    }
    MovieTime now = currentTime();
    // Playing stops at the duration; the last pictures and subtitle are taken, then didEnd is
    // signalled.
    if (m_rate != 0 && now.compare(duration()) >= 0) {
        m_position = clamped(duration());
        setRateValue(0);
        takeFrames(m_position);
        updateSubtitle(m_position);
        m_lastReported = m_position;
        emit currentTimeChanged();
        emit didEnd();
        return;
    }
    takeFrames(now);
    updateSubtitle(now);
    // While playing, the movie's state is written on each tick, but the time change is signalled
    // only when the instant has moved.
    if (m_rate != 0) {
        writeMovieState();
        if (!now.sameInstant(m_lastReported)) {
            m_lastReported = now;
            emit currentTimeChanged();
        }
    }
}

void MoviePlayer::updateTimer()
{
    if (!m_movie) {
        m_timer->stop();
        return;
    }
    m_timer->start(m_rate != 0 ? kPlayingInterval : kPausedInterval);
}

// A black frame of the picture size stands in when there is no picture stream or nothing has been
// decoded yet.
QImage MoviePlayer::currentPicture() const
{
    if (!m_movie)
        return {};
    if (!m_hasPicture || m_picture.isNull()) {
        QImage black(effectivePictureSize(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    return m_picture;
}

// The overlay pieces come first and the text piece last, so the text is drawn on top.
std::vector<SubtitlePiece> MoviePlayer::subtitleLayer() const
{
    std::vector<SubtitlePiece> pieces = m_overlayPieces;
    if (m_textPiece)
        pieces.push_back(*m_textPiece);
    return pieces;
}

QImage MoviePlayer::composedPicture() const
{
    QImage picture = currentPicture();
    if (picture.isNull())
        return picture;
    // The pieces are painted onto an opaque RGB32 copy, each scaled smoothly to its rectangle when
    // the sizes differ.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const SubtitlePiece& piece : subtitleLayer())
        p.drawImage(piece.rect, piece.image);
    return picture;
}

} // namespace tavlora::ui
