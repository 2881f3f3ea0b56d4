#pragma once
// A movie made of one picture track of still images, each shown for a duration: the track of rendered
// subtitle images that is laid over a movie's picture. Built in memory (append images, cut or insert
// time), then written as a QuickTime movie with lossless PNG pictures that keep their transparency.

#include "platform/core/Error.h"
#include "platform/movie/Movie.h"

#include <QImage>
#include <QString>
#include <vector>

namespace tavlora {

class ImageTrackMovie {
public:
    explicit ImageTrackMovie(qint32 timeScale = 1000) : m_timeScale(timeScale > 0 ? timeScale : 1000) {}

    qint32 timeScale() const { return m_timeScale; }
    // Appends an image shown for `duration` units; durations of 0 or less add nothing.
    void addImage(const QImage& image, qint64 duration);
    qint64 duration() const;
    int sampleCount() const { return int(m_samples.size()); }
    // Removes [start, start + length) from the timeline; what follows moves earlier.
    void deleteSegment(qint64 start, qint64 length);
    // Inserts `length` units of nothing (a transparent picture) at `start`; what follows moves later.
    void insertEmptySegment(qint64 start, qint64 length);

    // Track properties written with the movie.
    QString name;            // the track's display name, e.g. "subtitle_track"
    int layer = 0;
    qint32 matrixTy = 0;     // vertical placement, 16.16 fixed point

    // Writes the movie; the images' size is the first image's (others are scaled to it).
    bool writeToFile(const QString& path, Error* error = nullptr) const;

    struct Sample {
        QImage image; // null for a transparent picture
        qint64 duration = 0;
    };
    const std::vector<Sample>& samples() const { return m_samples; }

private:
    qint32 m_timeScale;
    std::vector<Sample> m_samples;
    QSize m_size;
};

} // namespace tavlora
