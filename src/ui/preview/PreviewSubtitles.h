#pragma once
// What the preview shows of a movie's subtitles, copied out of the movie after the media item laid them
// in: either timed text (an added 'sbtl' track of tx3g samples, drawn here with the subtitle renderer
// at the preview picture's size) or overlays (picture tracks of rendered bands from another file, which
// the player's decoder reads).
//
// Thread contract: reading the movie runs on the main thread; a PreviewSubtitles value is plain data,
// and the band renderer needs only a QGuiApplication.

#include "platform/movie/Movie.h"
#include "platform/movie/MovieFrameReader.h"
#include "services/render/SubtitleRenderer.h"
#include "toolkit/movie/MovieExtras.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tavlora::ui {

// A picture drawn over the movie's picture, placed in the picture's pixels.
struct SubtitlePiece {
    QImage image;
    QRect rect;
    bool operator==(const SubtitlePiece& o) const { return rect == o.rect && image.cacheKey() == o.image.cacheKey(); }
};

// One cue of a timed-text track on the movie's timeline: [start, end).
struct PreviewCue {
    MovieTime start;
    MovieTime end;
    QString text;
};

// An overlay as the decoder needs it, all copied from the movie.
struct PreviewOverlay {
    MovieFrameReader::Source source;
    QSizeF size;            // its pictures in the movie's natural coordinates
    double top = 0;         // distance of its top edge from the picture's top, natural coordinates
    MovieTime start;        // where its time zero is on the movie's timeline
    MovieTime duration;     // its own length; nothing shows after start + duration
    bool operator==(const PreviewOverlay& o) const
    {
        return source.path == o.source.path && source.streamIndex == o.source.streamIndex && size == o.size
            && top == o.top && start == o.start && duration == o.duration;
    }
};

class PreviewSubtitles {
public:
    // The subtitles the movie carries now: the cues of its last enabled added text track of media type
    // 'sbtl' and tx3g samples, and its enabled overlays in the order they were added.
    static PreviewSubtitles fromMovie(const Movie& movie);

    const std::vector<PreviewCue>& cues() const { return m_cues; }
    const std::vector<PreviewOverlay>& overlays() const { return m_overlays; }
    bool isEmpty() const { return m_cues.empty() && m_overlays.empty(); }
    // The index of the cue showing at `time`; nullopt in a gap.
    std::optional<size_t> cueAt(MovieTime time) const;

    // The cue showing at `time` drawn over a picture of `picture` pixels: a band at the bottom edge,
    // in the user's subtitle appearance; nullopt in a gap. The renderer and the last band are kept
    // for the next call with the same picture size.
    std::optional<SubtitlePiece> textPiece(MovieTime time, QSize picture, const SubtitleAppearance& appearance) const;

private:
    std::vector<PreviewCue> m_cues;
    std::vector<PreviewOverlay> m_overlays;
    struct Cache;
    mutable std::shared_ptr<Cache> m_cache;
};

} // namespace tavlora::ui
