#include "ui/main/ExportTaskThumbnails.h"

#include "platform/movie/Movie.h"
#include "ui/items/PosterFrames.h"
#include "ui/views/ViewGeometry.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

#include <cmath>

namespace tavlora::ui {

namespace {

// Each thumbnail is 64 KB; this keeps every row of a long queue without a second decode while it scrolls.
constexpr int kCachedThumbnails = 256;

// The room between a frame and the square's edge, and its outline's alpha: a frame then reads as a
// picture of a file rather than a cut-out of the row.
constexpr int kFrameInset = 4;
constexpr qreal kOutlineAlpha = 0.45;

// picture scaled to fit the square (never beyond the pixels it has) and centred on a transparent ground.
QImage centredInSquare(const QImage& picture, bool outlined)
{
    QImage square = ExportTaskThumbnails::emptyPicture();
    if (picture.isNull())
        return square;
    const int room = ExportTaskThumbnails::kSize - (outlined ? 2 * kFrameInset : 0);
    QSizeF size = picture.size();
    if (size.width() > room || size.height() > room)
        size.scale(room, room, Qt::KeepAspectRatio);
    const QRectF target = fitRect(size, QRectF(0, 0, ExportTaskThumbnails::kSize, ExportTaskThumbnails::kSize));
    QPainter p(&square);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture);
    if (outlined) {
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, kOutlineAlpha), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    return square;
}

} // namespace

ExportTaskThumbnails::ExportTaskThumbnails(QObject* parent) : QObject(parent), m_cache(kCachedThumbnails)
{
    // Decoding a frame is heavy; a queue of many new rows should not take every core at once.
    m_workers.setMaxThreadCount(2);
}

ExportTaskThumbnails::~ExportTaskThumbnails()
{
    // The workers post their pictures to this object: they must be done before it goes. Jobs not yet
    // started are dropped rather than waited for, so quitting right after adding many movies does not
    // first decode a frame of each.
    m_workers.clear();
    m_workers.waitForDone();
}

QImage ExportTaskThumbnails::emptyPicture()
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage ExportTaskThumbnails::movieFrameThumbnail(const QString& path)
{
    Error error;
    const std::shared_ptr<Movie> movie = Movie::movieWithFile(path, &error);
    if (!movie)
        return {};
    // The movie's own poster time when it names one, else the one the movie list's poster frames use, so
    // the queue shows the picture people already know from the list.
    MovieTime time = movie->posterTime();
    if (time.value <= 0)
        time = MovieTime::fromSeconds(PosterFrames::posterTimeFor(movie->duration().seconds()), movie->timeScale());
    const QSizeF natural = movie->naturalSize();
    const int room = kSize - 2 * kFrameInset;
    QSize size = natural.isEmpty() ? QSize(room, room)
                                   : fitRect(natural, QRectF(0, 0, room, room)).size().toSize().expandedTo(QSize(1, 1));
    Result<QImage> frame = movie->frameImage(time, size);
    if (!frame.ok() || frame.value().isNull())
        return {};
    return centredInSquare(frame.value(), true);
}

QImage ExportTaskThumbnails::fileIconThumbnail(const QString& path)
{
    const QFileInfo info(path);
    QIcon icon;
    // The theme's icon of the content type (the name when the file cannot be read), then its family's.
    static const QMimeDatabase mimeTypes;
    const QMimeType type = mimeTypes.mimeTypeForFile(info);
    if (type.isValid()) {
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull())
        icon = QFileIconProvider().icon(info);
    if (icon.isNull())
        return emptyPicture();
    // Icons come in the sizes their theme drew; the largest one up to the square is scaled to fill it.
    const QPixmap pixmap = icon.pixmap(QSize(kSize, kSize));
    if (pixmap.isNull())
        return emptyPicture();
    QImage picture = pixmap.toImage();
    picture.setDevicePixelRatio(1.0);
    if (picture.width() < kSize && picture.height() < kSize)
        picture = picture.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return centredInSquare(picture, false);
}

QImage ExportTaskThumbnails::thumbnail(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A picture stands for the file as it was when read: a file that appears later (a share mounted, a
    // copy finished) or is replaced at the same path is read again.
    const QString key = cacheKey(path);
    if (const QImage* made = m_cache.object(key))
        return *made;
    if (m_making.contains(path))
        return {};

    // Whether the file is a movie is left to the worker, which falls back to the file's icon: deciding here
    // would read the file on the main thread, in the middle of painting.
    m_making.insert(path);
    ++m_jobsStarted;
    m_workers.start([this, path, key] {
        QImage frame = movieFrameThumbnail(path);
        QMetaObject::invokeMethod(
            this, [this, path, key, frame] { store(path, key, frame.isNull() ? fileIconThumbnail(path) : frame); },
            Qt::QueuedConnection);
    });
    return {};
}

QString ExportTaskThumbnails::cacheKey(const QString& path)
{
    const QFileInfo info(path);
    const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    return QStringLiteral("%1\n%2\n%3").arg(path, QString::number(modified), QString::number(info.size()));
}

void ExportTaskThumbnails::store(const QString& path, const QString& key, const QImage& picture)
{
    m_making.remove(path);
    m_cache.insert(key, new QImage(picture));
    emit thumbnailReady(path);
}

} // namespace tavlora::ui
