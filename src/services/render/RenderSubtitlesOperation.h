#pragma once
// Draws one subtitle track into a movie file of subtitle bands in the background: the step before an
// export that burns subtitles into the picture. main() does the work where it is called; start() runs it
// on a worker and hands the result to a callback on the main thread.

#include "platform/core/Dispatch.h"
#include "platform/core/Error.h"
#include "platform/movie/Movie.h"
#include "services/render/SubtitleRenderer.h"
#include "toolkit/SubtitleItem.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace tavlora {

// Error codes of a render (domain kTavloraErrorDomain).
enum RenderSubtitlesErrorCode {
    RenderSubtitlesErrorNoPicture = 301,   // the source has no picture size to draw for
    RenderSubtitlesErrorNoDuration = 302,  // the source's length is unknown
    RenderSubtitlesErrorWriteFailed = 303, // the movie could not be written
    RenderSubtitlesErrorCancelled = 304,
};

struct RenderSubtitlesRequest {
    QList<SubtitleItem> cues;     // ascending by begin time
    double timeOffset = 0;        // seconds the track is moved by (later when positive)
    QSizeF naturalSize;           // the source picture's own size
    qint64 sourceDurationMs = 0;  // the source's length; the drawn movie lasts exactly as long
    QString subtitleMoviePath;    // where the movie is written
};

// The request for drawing `cues` over a movie: its natural size and its length.
RenderSubtitlesRequest renderSubtitlesRequest(const Movie& movie, QList<SubtitleItem> cues, double timeOffset,
                                              QString subtitleMoviePath);

struct RenderSubtitlesResult {
    int subtitleMovieHeight = 0; // the band's height B
    Error error;                 // null when the movie was written
};

class RenderSubtitlesOperation {
public:
    using Completion = std::function<void(const RenderSubtitlesResult&)>;

    RenderSubtitlesOperation(RenderSubtitlesRequest request, SubtitleAppearance appearance);

    // Queues an operation on `queue` and answers it at once. When it has run, finishedRenderingSubtitleMovie
    // is called on the main thread with its result, unless it was cancelled or `receiver` has been
    // destroyed by then.
    static std::shared_ptr<RenderSubtitlesOperation> start(RenderSubtitlesRequest request,
                                                           SubtitleAppearance appearance, QObject* receiver,
                                                           Completion finishedRenderingSubtitleMovie,
                                                           OperationQueue& queue = OperationQueue::shared());

    // Draws the track and writes the movie; blocks until done. A failed write is logged and reported.
    RenderSubtitlesResult main();

    // Stops the drawing at the next cue and drops the delivery. Any thread.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    // Whether main() has returned (from start(): the result may still be on its way to the main thread).
    bool isFinished() const { return m_finished; }

    // The picture size the bands are drawn for: the source's natural size.
    QSize pictureSize() const;

private:
    RenderSubtitlesRequest m_request;
    SubtitleAppearance m_appearance;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
};

} // namespace tavlora
