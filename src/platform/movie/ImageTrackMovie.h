#pragma once
// A movie made of one picture track of still images, each shown for a duration: the track of rendered
// subtitle images that is laid over a movie's picture. Built in memory (append images, cut or insert
// time), then written as a QuickTime movie with lossless PNG pictures that keep their transparency.
//
// Pictures are encoded as they are added and only their PNG bytes are kept: a film's worth of subtitle
// bands as images would take gigabytes, as PNG a few megabytes. Transparent time (null images, or
// images without a visible pixel) shares one blank picture, encoded when the movie is written.

#include "platform/core/Error.h"
#include "platform/movie/Movie.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <vector>

namespace tavlora {

class ImageTrackMovie {
public:
    explicit ImageTrackMovie(qint32 timeScale = 1000) : m_timeScale(timeScale > 0 ? timeScale : 1000) {}

    qint32 timeScale() const { return m_timeScale; }
    // Appends an image shown for `duration` units; durations of 0 or less add nothing. The first image
    // that is not null fixes the pictures' size; later ones are scaled to it. The same image (same
    // QImage, unchanged) added again is encoded once.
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

    // Writes the movie; the images' size is the first image's (others are scaled to it). Fails when a
    // picture could not be encoded when it was added.
    bool writeToFile(const QString& path, Error* error = nullptr) const;

    struct Sample {
        int picture = 0;   // 0 for the blank picture, else the picture's number (1, 2, ... as added)
        QByteArray png;    // the encoded picture; empty for the blank one
        qint64 duration = 0;
    };
    const std::vector<Sample>& samples() const { return m_samples; }
    QSize pictureSize() const { return m_size; } // empty until an image that is not null was added

private:
    qint32 m_timeScale;
    std::vector<Sample> m_samples;
    QSize m_size;
    int m_pictures = 0;                  // pictures numbered so far
    QHash<qint64, Sample> m_byCacheKey;  // encoded pictures by their image's cache key
    Error m_encodeError;                 // the first picture that could not be encoded
};

} // namespace tavlora
