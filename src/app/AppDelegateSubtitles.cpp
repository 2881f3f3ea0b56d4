// What media items need of the controller for their subtitles: the background readers, the log for
// files that could not be read, and the drawing of the preview's subtitles.
#include "app/AppDelegate.h"
#include "app/UserInterface.h"

#include "model/EditingEnvironment.h"
#include "model/SubtitleImportForwarder.h"
#include "platform/movie/Movie.h"
#include "services/render/RenderSubtitlesOperation.h"

#include <QDateTime>

namespace tavlora {

void AppDelegate::installSubtitleServices()
{
    installSubtitleFileImport(&operationQueue());
    installMatroskaSubtitleRead(&operationQueue());
    EditingEnvironment env = editingEnvironment();
    env.logError = [this](const QString& message, const QString& path) {
        logErrorMessage(message, QDateTime::currentDateTimeUtc(), path, QUrl());
    };
    env.renderPreviewSubtitles = [this](const QList<SubtitleItem>& cues, double timeOffset,
                                        std::shared_ptr<Movie> preview, const QString& path,
                                        std::function<void(const Error&)> done) {
        SubtitleMovieRequest request;
        request.subtitles.subtitles = cues;
        request.subtitles.timeOffset = timeOffset;
        request.sourcePath = preview ? preview->fileName() : QString();
        request.sourceMovie = std::move(preview);
        request.subtitleMoviePath = path;
        // The drawing the preview waits for is the newest one: an older one, which writes the same file,
        // stops and reports nothing.
        if (m_previewRender)
            m_previewRender->cancel();
        m_previewRender = startSubtitleRender(request, std::move(done));
    };
    env.setRenderingSubtitles = [this](bool rendering) {
        m_renderingSubtitles = rendering;
        if (m_ui)
            m_ui->renderingSubtitlesChanged(rendering);
    };
    setEditingEnvironment(std::move(env));
}

void AppDelegate::removeSubtitleServices()
{
    // The readers' results and the drawings that end after this find no controller to reach.
    setEditingEnvironment({});
}

} // namespace tavlora
