#pragma once
// The poster frames of the listed media items: one picture per item, taken by the ffmpeg program from the
// movie at its poster time and stored as the item's previewImage.
//
// ensurePosterFrame() is called for every item the window lists; it starts a job only for an item that has
// an input file and no picture yet, and never twice for the same item. The poster time is 10 seconds into
// the movie, or the middle of a shorter one; it is kept in the item's posterFrameTimeInSeconds. ffmpeg runs
// as a child process with an argument list and writes a PNG file into the per-user private temporary
// folder; the file is decoded on a worker thread and removed. A run that leaves no readable picture gives
// an empty (transparent) picture of the poster size: the item then stops waiting, and nothing is reported.
// When ffmpeg never ran (it cannot be started, or there is no temporary folder) nothing is stored: the item
// stops waiting and is forgotten, so the next ensurePosterFrame() tries again.
//
// The job keeps only the item's URI and its paths. Its result comes back on the main thread, where the
// item is found again by its URI: an item deleted meanwhile is left alone. Otherwise the item's loading
// flags are cleared, the picture stored (when there is one), and posterFrameLoaded() tells the views.
//
// Thread contract: the object lives on the main thread and is used there only; its worker threads touch
// no store object and end before it does.

#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <deque>
#include <functional>

class QProcess;

namespace tavlora {
class MediaItem;
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

class PosterFrames : public QObject {
    Q_OBJECT
public:
    // The poster picture's size in points.
    static constexpr int kWidth = 244;
    static constexpr int kHeight = 184;
    // Where a movie's poster frame is taken unless the movie is shorter than twice that.
    static constexpr double kPosterTime = 10.0;

    // ffmpegPath answers the ffmpeg program to run (asked for each job, so a changed setting counts).
    explicit PosterFrames(std::function<QString()> ffmpegPath, QObject* parent = nullptr);
    ~PosterFrames() override;

    // Starts the item's poster-frame job unless it has a picture, has no input file, or had a job already.
    void ensurePosterFrame(MediaItem* item);

    // Jobs started and not ended yet (waiting for a process slot, running, or being decoded).
    int pendingJobs() const { return m_pending; }

    // --- the rules, open for tests ---
    // 10 seconds, or half the length of a movie shorter than 10 seconds.
    static double posterTimeFor(double durationInSeconds);
    // The ffmpeg arguments that write the one frame at seconds (two decimals) of infile to outfile as PNG.
    static QStringList ffmpegArguments(double seconds, const QString& infile, const QString& outfile);
    // What a run that left no readable picture gives: a transparent picture of the poster size.
    static QImage emptyPicture();

signals:
    // The item's job ended: its picture is stored (also when it is the empty one), or, when ffmpeg never
    // ran, the item stops waiting without one.
    void posterFrameLoaded(const QUrl& itemURI);

private:
    struct Job {
        QUrl itemURI;
        store::ManagedObjectContext* context = nullptr; // compared, never followed, until known alive
        QString infile;
        double seconds = 0;
        QString outfile;
    };
    void startWaitingJobs();
    void run(Job job);
    void decode(const Job& job);
    // A null picture: ffmpeg never ran.
    void finish(const Job& job, const QImage& picture);

    std::function<QString()> m_ffmpegPath;
    QSet<QUrl> m_started;
    std::deque<Job> m_waiting;
    int m_running = 0; // processes
    int m_pending = 0;
    QThreadPool m_decoders;
};

} // namespace tavlora::ui
