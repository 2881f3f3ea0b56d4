#include "helper/ExportHelperApp.h"

#include <QFileInfo>

namespace tavlora {

ExportHelperApp::ExportHelperApp(std::unique_ptr<Exporter> exporter, Clock clock)
    : m_exporter(std::move(exporter)), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

void ExportHelperApp::registerClient(std::shared_ptr<ExportClient> client)
{
    m_client = std::move(client);
}

ExportOutcome ExportHelperApp::exportMovie(const ExportJob& job)
{
    const QString name = QFileInfo(job.outfilePath).fileName();
    qInfo("TavloraHelper starts exporting: %s", qUtf8Printable(name));
    m_relayThrottle.reset();
    ExportOutcome outcome;
    if (!m_exporter)
        outcome.errorDescription = QStringLiteral("The export helper has no exporter.");
    else
        outcome = m_exporter->exportMovie(job, *this);
    if (outcome.didSucceed)
        qInfo("TavloraHelper exported successfully");
    else
        qWarning("TavloraHelper export failed: %s", qUtf8Printable(outcome.errorDescription));
    qInfo("TavloraHelper finished");
    return outcome;
}

bool ExportHelperApp::reportProgress(const ExportProgress& progress)
{
    return forward(progress);
}

bool ExportHelperApp::movieShouldContinueOperation(const ExportProgress& progress)
{
    const auto now = m_clock();
    if (progress.phase == kExportPhaseProgress && m_relayThrottle.tooSoon(now))
        return true;
    m_relayThrottle.letThrough(now); // the start and the end too
    return forward(progress);
}

bool ExportHelperApp::forward(const ExportProgress& progress)
{
    if (!m_client)
        return true; // nobody follows this export: nothing to ask
    const Result<bool> answer = m_client->movieShouldContinueOperation(progress);
    if (answer.ok())
        return answer.value();
    qWarning("shouldContinueOperation failed: %s", qUtf8Printable(answer.error().message));
    // The application is gone: nobody would take the file, and the helper ends with the connection.
    // Any other failure of one report lets the export go on.
    return m_client->isReachable();
}

} // namespace tavlora
