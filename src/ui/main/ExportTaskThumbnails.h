#pragma once
// The pictures of the export queue's rows whose movie has no artwork: a thumbnail of the task's input
// file, 128 x 128, made once per version of the file (its path, modification time and size) and kept.
//
// A worker thread tries for a frame of the movie, read by the movie layer at the poster time (ten seconds
// in, halfway through a shorter movie), fitted into the square on a transparent ground. When there is none
// (a file that is no movie, one that is gone, a movie with no picture that can be decoded) the file gets its
// icon from the desktop's icon theme at 128, or, when there is none, an empty (transparent) picture of that
// size. The icon is taken on the main thread, where icons live; painting never waits for a frame.
//
// The maker knows only paths. A made picture is handed to the main thread, cached by the version of the
// file it was made from, and announced with thumbnailReady(); the rows that show that path draw it then.
// A row whose task was deleted meanwhile is simply not there to draw it.
//
// Thread contract: the object lives on the main thread and is used there only; its workers touch nothing
// but the file they read and end before the object does.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

namespace tavlora::ui {

class ExportTaskThumbnails : public QObject {
    Q_OBJECT
public:
    // The side of every thumbnail, in pixels.
    static constexpr int kSize = 128;

    explicit ExportTaskThumbnails(QObject* parent = nullptr);
    ~ExportTaskThumbnails() override;

    // The thumbnail of the file at path once it is made. Before that a null image, and making starts
    // unless it runs already for that path. A file that changed, or appeared, since its picture was made
    // is made again. An empty path gives a null image and starts nothing.
    QImage thumbnail(const QString& path);
    // Whether a worker is making the thumbnail of path now.
    bool isMaking(const QString& path) const { return m_making.contains(path); }
    // Workers started and not yet handed back, and workers started in all (for tests: "nothing ran").
    int pendingJobs() const { return int(m_making.size()); }
    int jobsStarted() const { return m_jobsStarted; }

    // --- the rules, open for tests ---
    // A frame of the movie at path fitted into kSize x kSize, centred on a transparent ground with a
    // thin outline; a null image when the file is no movie or has no picture to show. Any thread.
    static QImage movieFrameThumbnail(const QString& path);
    // The file's icon at kSize (its content type's icon from the theme, else the desktop's icon for such
    // a file), else emptyPicture(). Main thread.
    static QImage fileIconThumbnail(const QString& path);
    // A transparent kSize x kSize picture.
    static QImage emptyPicture();

signals:
    // The thumbnail of path is made and thumbnail(path) now answers it.
    void thumbnailReady(const QString& path);

private:
    // The cache's key for the file at path as it is now: a file replaced or created there has another.
    static QString cacheKey(const QString& path);
    void store(const QString& path, const QString& key, const QImage& picture);

    QCache<QString, QImage> m_cache;
    QSet<QString> m_making;
    int m_jobsStarted = 0;
    QThreadPool m_workers;
};

} // namespace tavlora::ui
