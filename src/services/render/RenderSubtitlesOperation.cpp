/*
 * Builds a subtitle render job from a movie, runs it, and hands back the subtitle band's height
 * and any error. renderSubtitlesRequest takes the picture size and the length in milliseconds from
 * the movie. main() rejects a source with no picture or no length, then draws the track through
 * SubtitleBandRenderer and renderSubtitleTrack, checking the cancel flag as it goes, and writes
 * the movie file. start() runs main() on an OperationQueue worker and posts the result back with
 * runOnMain.
 */
#include "services/render/RenderSubtitlesOperation.h"

#include <QPointer>

#include <cmath>

namespace tavlora {

RenderSubtitlesRequest renderSubtitlesRequest(const Movie& movie, QList<SubtitleItem> cues, double timeOffset,
                                              QString subtitleMoviePath)
{
    RenderSubtitlesRequest r;
    r.cues = std::move(cues);
    r.timeOffset = timeOffset;
    r.naturalSize = movie.naturalSize();
    // Rescaling to a timescale of 1000 gives milliseconds, so a 150-second movie gives 150000.
    r.sourceDurationMs = movie.duration().rescaled(1000).value;
    r.subtitleMoviePath = std::move(subtitleMoviePath);
    return r;
}

RenderSubtitlesOperation::RenderSubtitlesOperation(RenderSubtitlesRequest request, SubtitleAppearance appearance)
    : m_request(std::move(request)), m_appearance(std::move(appearance))
{
}

QSize RenderSubtitlesOperation::pictureSize() const
{
    // Rounds each side to the nearest pixel, so a natural width of 1919.6 gives 1920.
    return QSize(int(std::lround(m_request.naturalSize.width())), int(std::lround(m_request.naturalSize.height())));
}

RenderSubtitlesResult RenderSubtitlesOperation::main()
{
    RenderSubtitlesResult result;
    const QSize picture = pictureSize();
    // A size such as 0.4 by 720 rounds to an empty picture; the second test also rejects a
    // negative natural height.
    if (picture.isEmpty() || m_request.naturalSize.height() <= 0) {
        result.error = Error(kTavloraErrorDomain, RenderSubtitlesErrorNoPicture,
                             QStringLiteral("The movie has no picture to draw subtitles for."));
    } else if (m_request.sourceDurationMs <= 0) {
        result.error = Error(kTavloraErrorDomain, RenderSubtitlesErrorNoDuration,
                             QStringLiteral("The movie's length is unknown, so its subtitles cannot be timed."));
    } else {
        const SubtitleBandRenderer renderer(m_appearance, picture, m_request.naturalSize.height(), m_request.cues);
        // The band height is set before drawing, so it is returned even when the render is
        // cancelled or the write fails.
        result.subtitleMovieHeight = renderer.geometry().bandHeight;
        const ImageTrackMovie track = renderSubtitleTrack(renderer, m_request.cues, m_request.timeOffset,
                                                          m_request.sourceDurationMs, [this] { return isCancelled(); });
        // renderSubtitleTrack returns a partial track when cancelled; this check keeps that
        // partial track from being written.
        if (isCancelled()) {
            result.error = Error(kTavloraErrorDomain, RenderSubtitlesErrorCancelled,
                                 QStringLiteral("The subtitle drawing was cancelled."));
        } else if (Error error; !track.writeToFile(m_request.subtitleMoviePath, &error)) {
            qWarning("RenderSubtitlesOperation updateMovieFile failed: %s", qUtf8Printable(error.message));
            result.error = Error(kTavloraErrorDomain, RenderSubtitlesErrorWriteFailed,
                                 QStringLiteral("The subtitle movie could not be written: %1").arg(error.message));
        }
    }
    // Set on every path, errors included, so isFinished() reports that main() has returned and not
    // that it succeeded.
    m_finished = true;
    return result;
}

std::shared_ptr<RenderSubtitlesOperation> RenderSubtitlesOperation::start(RenderSubtitlesRequest request,
                                                                          SubtitleAppearance appearance,
                                                                          QObject* receiver,
                                                                          Completion finishedRenderingSubtitleMovie,
                                                                          OperationQueue& queue)
{
    // The queued closure and the main-thread closure each hold a copy of this pointer, so the
    // operation stays alive until delivery even if the caller drops its own copy.
    auto operation = std::make_shared<RenderSubtitlesOperation>(std::move(request), std::move(appearance));
    // The guard is made here, on the caller's (main) thread, and only read there again.
    QPointer<QObject> guard(receiver);
    queue.addOperation([operation, guard, done = std::move(finishedRenderingSubtitleMovie)] {
        RenderSubtitlesResult result = operation->main();
        runOnMain([operation, guard, done, result = std::move(result)] {
            // The cancel flag is checked again here, so a cancel that arrives after main() has
            // returned still stops the delivery.
            if (!guard || operation->isCancelled() || !done)
                return;
            done(result);
        });
    });
    return operation;
}

} // namespace tavlora
