#pragma once
// The application's end of the link to the export helper. It connects to the helper's socket without
// blocking the main thread (retrying while a starting helper has not made its socket yet, up to a time
// limit), registers the application as the helper's client, runs one export at a time in the helper,
// and answers the helper's progress reports.
//
// Thread contract: the object lives on the main thread; progress reports are answered there, so the
// handler may touch store objects of the main context. exportMovie() blocks and must be called from
// another thread (an operation of the controller's queue); it never waits on the main thread's
// answer, it only waits for the helper's, so the two threads cannot deadlock.

#include "export/ExportJob.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace tavlora {
namespace link {
class Connection;
}

class ExportHelperClient : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Ready, Failed };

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
    // ready or dies meanwhile gives an error.
    Result<ExportOutcome> exportMovie(const ExportJob& job);

signals:
    void stateChanged(tavlora::ExportHelperClient::State state);
    // The link ended while it was ready (the helper died or closed it).
    void linkDied(const QString& reason);

private:
    void attempt();
    void setState(State s);
    void fail(const QString& reason);
    void dropConnection();

    QString m_socketPath;
    State m_state = State::Disconnected;
    QString m_failure;
    QTimer m_retry;
    QDeadlineTimer m_deadline;
    link::Connection* m_connection = nullptr;
    ProgressHandler m_progress;
};

} // namespace tavlora
