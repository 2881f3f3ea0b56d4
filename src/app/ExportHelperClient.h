#pragma once
// The application's end of the link to the export helper. It connects to the helper's socket without
// blocking the main thread (retrying while a starting helper has not made its socket yet, up to a time
// limit that also covers a helper that takes the connection but never answers the registration),
// registers the application as the helper's client, runs one export at a time in the helper, and
// answers the helper's progress reports.
//
// A watchdog gives up an export whose helper shows no sign of life for the stall timeout: signs of
// life are the helper's progress reports and a change in what the life probe reports (the helper's
// processor time), so a stopped or blocked helper is caught and a long export that goes on is not.
// The export then fails with kExportStalledError, the link is dropped and exportStalled() asks the
// owner to end the helper process, which nothing on the link can do any more.
//
// Thread contract: the object lives on the main thread; progress reports are answered there, so the
// handler may touch store objects of the main context. exportMovie() blocks and must be called from
// another thread (an operation of the controller's queue); it never waits on the main thread's
// answer, it only waits for the helper's, so the two threads cannot deadlock.

#include "export/ExportJob.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tavlora {
namespace link {
class Connection;
}

class ExportHelperClient : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Ready, Failed };
    // The code (domain Tavlora) of an export given up by the watchdog; its message is for the user.
    static constexpr int kExportStalledError = 35;
    static constexpr int kDefaultStallTimeout = 10 * 60 * 1000;

    explicit ExportHelperClient(QString socketPath, QObject* parent = nullptr);
    ~ExportHelperClient() override;

    const QString& socketPath() const { return m_socketPath; }
    State state() const { return m_state; }
    // Why the last attempt failed or the link ended.
    const QString& failureReason() const { return m_failure; }

    // Starts connecting and registering; gives up after timeoutMs. Nothing while connecting or ready.
    void connectWithin(int timeoutMs);
    // Drops the link (an export still running in the helper fails with reason); back to Disconnected.
    void disconnectFromHelper(const QString& reason);

    // Answers a progress report: true lets the export go on. Runs on the main thread.
    using ProgressHandler = std::function<bool(const ExportProgress&)>;
    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

    // Runs one export in the helper and waits for its end. Not on the main thread. A link that is not
    // ready or dies meanwhile gives an error, and so does a helper that stalls.
    Result<ExportOutcome> exportMovie(const ExportJob& job);

    // How long a running export may go without a sign of life (default kDefaultStallTimeout).
    void setStallTimeout(int ms) { m_stallTimeout = std::max(1, ms); }
    int stallTimeout() const { return m_stallTimeout; }
    // Any sign of life of the helper other than its reports: a number that changes while the helper
    // works (nothing when it cannot be read). Called on the main thread while an export runs.
    using LifeProbe = std::function<std::optional<quint64>()>;
    void setLifeProbe(LifeProbe probe) { m_lifeProbe = std::move(probe); }

signals:
    void stateChanged(tavlora::ExportHelperClient::State state);
    // The link ended while it was ready (the helper died or closed it).
    void linkDied(const QString& reason);
    // A running export was given up because the helper showed no sign of life; the link is dropped
    // and the helper process, stopped or hung, is the owner's to end.
    void exportStalled(const QString& reason);

private:
    void attempt();
    void setState(State s);
    void fail(const QString& reason);
    void dropConnection();
    void connectDeadlinePassed();
    // Answers the running export, if any, with error.
    void endRunningExport(const Error& error);
    void checkRunningExport();

    using ExportPromise = std::promise<Result<ExportOutcome>>;
    // The export waiting for the helper's answer (main thread).
    struct RunningExport {
        std::shared_ptr<ExportPromise> promise;
        QElapsedTimer sinceSignOfLife;
        std::optional<quint64> lastProbe;
    };

    QString m_socketPath;
    State m_state = State::Disconnected;
    QString m_failure;
    QTimer m_retry;
    QDeadlineTimer m_deadline;
    QTimer m_connectDeadline; // fires when the time to connect and register is up
    link::Connection* m_connection = nullptr;
    ProgressHandler m_progress;
    std::optional<RunningExport> m_export;
    QTimer m_watchdog;
    int m_stallTimeout = kDefaultStallTimeout;
    LifeProbe m_lifeProbe;
};

} // namespace tavlora
