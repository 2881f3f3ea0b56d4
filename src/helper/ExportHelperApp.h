#pragma once
// The export helper's one object: the application registers itself as its client, then asks it for one
// export at a time. The exporting itself is done by an Exporter; the helper passes its progress
// reports to the application and carries the application's answer (go on or stop) back.
//
// Two roads for progress: an exporter whose reports the application follows directly sends every
// report through reportProgress(); the hardware encoder's reports come much faster and go through the
// relay movieShouldContinueOperation(), which passes a progress report at most every half second and
// always passes the start and the end (which also restart the half second).
//
// Everything runs on the helper's one thread.

#include "export/ExportJob.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavlora {

// Holds back progress reports that come sooner than an interval after the last one let through. The
// caller says which reports it asks about and which count as let through.
class ProgressThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    explicit ProgressThrottle(std::chrono::milliseconds interval) : m_interval(interval) {}

    bool tooSoon(TimePoint now) const { return m_last && now - *m_last < m_interval; }
    void letThrough(TimePoint now) { m_last = now; }
    void reset() { m_last.reset(); }

private:
    std::chrono::milliseconds m_interval;
    std::optional<TimePoint> m_last;
};

// What the helper knows of the application: it answers progress reports.
class ExportClient {
public:
    virtual ~ExportClient() = default;
    // The application's answer (true: go on), or why the report could not be delivered.
    virtual Result<bool> movieShouldContinueOperation(const ExportProgress& progress) = 0;
    // Whether the client can still be reached; a report to a client that is gone stops the export.
    virtual bool isReachable() const = 0;
};

class ExportHelperApp;

// Does the exporting, one job at a time, on the helper's thread. Reports progress through the helper
// and stops when a report is answered with false.
class Exporter {
public:
    virtual ~Exporter() = default;
    virtual ExportOutcome exportMovie(const ExportJob& job, ExportHelperApp& helper) = 0;
};

class ExportHelperApp {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kRelayInterval{500};

    explicit ExportHelperApp(std::unique_ptr<Exporter> exporter, Clock clock = {});

    // The application registers before every export; a new client replaces the old one.
    void registerClient(std::shared_ptr<ExportClient> client);

    ExportOutcome exportMovie(const ExportJob& job);

    // Every report goes to the client.
    bool reportProgress(const ExportProgress& progress);
    // The throttled relay of the hardware encoder's reports.
    bool movieShouldContinueOperation(const ExportProgress& progress);

    // The clock that times the reports of an export, the relay's and the exporter's own.
    std::chrono::steady_clock::time_point now() const { return m_clock(); }

private:
    bool forward(const ExportProgress& progress);

    std::unique_ptr<Exporter> m_exporter;
    Clock m_clock;
    std::shared_ptr<ExportClient> m_client;
    ProgressThrottle m_relayThrottle{kRelayInterval};
};

} // namespace tavlora
