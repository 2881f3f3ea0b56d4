#include "app/ExportHelperClient.h"

#include "export/HelperProtocol.h"
#include "platform/core/Localizable.h"
#include "platform/link/Connection.h"

namespace tavlora {

namespace {
constexpr int kRetryIntervalMs = 100;
// How often the watchdog looks at a running export, at most: often enough to give up soon after the
// stall timeout, seldom enough to cost nothing.
constexpr int kWatchdogIntervalMs = 1000;

Error clientError(int code, const QString& message)
{
    return Error(kTavloraErrorDomain, code, message);
}
} // namespace

ExportHelperClient::ExportHelperClient(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ExportHelperClient::attempt);
    m_connectDeadline.setSingleShot(true);
    connect(&m_connectDeadline, &QTimer::timeout, this, &ExportHelperClient::connectDeadlinePassed);
    connect(&m_watchdog, &QTimer::timeout, this, &ExportHelperClient::checkRunningExport);
}

ExportHelperClient::~ExportHelperClient()
{
    dropConnection();
}

void ExportHelperClient::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    if (s != State::Connecting)
        m_connectDeadline.stop();
    emit stateChanged(s);
}

void ExportHelperClient::connectWithin(int timeoutMs)
{
    if (m_state == State::Connecting || m_state == State::Ready)
        return;
    m_failure.clear();
    m_deadline = QDeadlineTimer(timeoutMs);
    setState(State::Connecting);
    m_connectDeadline.start(std::max(0, timeoutMs));
    attempt();
}

void ExportHelperClient::connectDeadlinePassed()
{
    // A helper that took the connection but never answered the registration (stopped, or hung before
    // its run loop) is as useless as one that never listened.
    if (m_state == State::Connecting)
        fail(QStringLiteral("the export helper did not answer within %1 ms").arg(m_connectDeadline.interval()));
}

void ExportHelperClient::fail(const QString& reason)
{
    m_retry.stop();
    dropConnection();
    m_failure = reason;
    setState(State::Failed);
}

void ExportHelperClient::disconnectFromHelper(const QString& reason)
{
    m_retry.stop();
    m_failure = reason;
    dropConnection();
    setState(State::Disconnected);
}

void ExportHelperClient::dropConnection()
{
    if (!m_connection)
        return;
    link::Connection* connection = std::exchange(m_connection, nullptr);
    connection->disconnect(this);
    // Calls still waiting (a running export) are answered with the reason before the object goes.
    connection->close(m_failure.isEmpty() ? QStringLiteral("the application dropped the link") : m_failure);
    connection->deleteLater();
    endRunningExport(clientError(34, QStringLiteral("the export helper quit unexpectedly")));
}

void ExportHelperClient::endRunningExport(const Error& error)
{
    // Closing the link answers the export's call; this is for a call that never reached the link.
    m_watchdog.stop();
    if (std::optional<RunningExport> running = std::exchange(m_export, std::nullopt))
        running->promise->set_value(error);
}

void ExportHelperClient::attempt()
{
    dropConnection();
    auto* connection = new link::Connection(link::kDefaultMaxFrame, this);
    m_connection = connection;

    connection->setCallHandler([this](const QString& method, const QByteArray& body) -> Result<QByteArray> {
        if (method != kShouldContinueMethod)
            return clientError(30, QStringLiteral("an unknown message \"%1\" from the export helper").arg(method));
        if (m_export)
            m_export->sinceSignOfLife.restart();
        const Result<ExportProgress> progress = decodeExportProgress(body);
        if (!progress.ok())
            return progress.error();
        return encodeContinueAnswer(m_progress ? m_progress(progress.value()) : true);
    });

    connect(connection, &link::Connection::connected, this, [this, connection] {
        // A registration that fails ends the connection, which the died() slot below sees to.
        connection->call(kRegisterClientMethod, {}, [this, connection](Result<QByteArray> reply) {
            if (connection == m_connection && reply.ok())
                setState(State::Ready);
        });
    });
    connect(connection, &link::Connection::died, this, [this, connection](const QString& reason) {
        if (connection != m_connection)
            return;
        m_connection = nullptr;
        connection->deleteLater();
        endRunningExport(clientError(34, QStringLiteral("the export helper quit unexpectedly")));
        if (m_state == State::Ready) {
            m_failure = reason;
            setState(State::Disconnected);
            emit linkDied(reason);
            return;
        }
        if (m_state != State::Connecting)
            return;
        // A starting helper has not made its socket yet: try again until the time is up.
        if (m_deadline.hasExpired())
            fail(reason);
        else
            m_retry.start(int(std::min<qint64>(kRetryIntervalMs, std::max<qint64>(1, m_deadline.remainingTime()))));
    });
    connection->connectToServer(m_socketPath);
}

Result<ExportOutcome> ExportHelperClient::exportMovie(const ExportJob& job)
{
    auto promise = std::make_shared<ExportPromise>();
    std::future<Result<ExportOutcome>> answer = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(
        this,
        [this, promise, job] {
            if (m_state != State::Ready || !m_connection) {
                promise->set_value(clientError(31, QStringLiteral("The export helper is not connected.")));
                return;
            }
            if (m_export) {
                promise->set_value(clientError(36, QStringLiteral("The export helper is busy with another export.")));
                return;
            }
            m_export = RunningExport{promise, {}, m_lifeProbe ? m_lifeProbe() : std::nullopt};
            m_export->sinceSignOfLife.start();
            m_watchdog.start(std::clamp(m_stallTimeout / 4, 1, kWatchdogIntervalMs));
            m_connection->call(kExportMovieMethod, encodeExportJob(job), [this, promise](Result<QByteArray> reply) {
                // An export the watchdog gave up has had its answer already.
                if (!m_export || m_export->promise != promise)
                    return;
                m_export.reset();
                m_watchdog.stop();
                if (!reply.ok()) {
                    // The link's own reason is in the log; the user is told what it means.
                    promise->set_value(clientError(34, reply.error().domain == link::kLinkErrorDomain
                                                           && reply.error().code == link::ConnectionLost
                                                       ? QStringLiteral("the export helper quit unexpectedly")
                                                       : reply.error().message));
                    return;
                }
                promise->set_value(decodeExportOutcome(reply.value()));
            });
        },
        Qt::QueuedConnection);
    if (!posted)
        return clientError(32, QStringLiteral("The export helper link is gone."));
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The link object went away with the call unanswered (the application is quitting).
        return clientError(33, QStringLiteral("The application stopped before the export ended."));
    }
}

void ExportHelperClient::checkRunningExport()
{
    if (!m_export) {
        m_watchdog.stop();
        return;
    }
    if (m_lifeProbe) {
        const std::optional<quint64> now = m_lifeProbe();
        if (now && now != m_export->lastProbe) {
            m_export->lastProbe = now;
            m_export->sinceSignOfLife.restart();
        }
    }
    if (!m_export->sinceSignOfLife.hasExpired(m_stallTimeout))
        return;
    const int seconds = m_stallTimeout / 1000;
    qWarning("The export helper showed no sign of life for %d ms; its export is given up", m_stallTimeout);
    const QString reason =
        Localizable::tr("The export helper made no progress for %1 seconds and was stopped.").arg(seconds);
    endRunningExport(clientError(kExportStalledError, reason));
    // A late answer from a helper that wakes up again would belong to no export: the link goes with it.
    disconnectFromHelper(reason);
    emit exportStalled(reason);
}

} // namespace tavlora
