#pragma once
// One running application per user. The first instance holds a lock file in the private runtime folder
// and listens on a local socket beside it; a later launch finds the lock taken, hands its file
// arguments to the running instance over the socket and ends. Only the lock's owner may clean shared
// folders such as the scratch folder.
//
// The running instance acknowledges a hand-over as soon as it reads it and opens the files afterwards.
// A later launch waits for that acknowledgement as long as the lock's owner runs (it may be busy for a
// while: a long import, a burst of script calls), and only from the process that owns the lock: a socket
// some other process listens on is refused at once. When the owner ends meanwhile, the launch takes the
// lock itself and becomes the running instance, with its files; a lock whose owner runs but accepts no
// connection for kUnreachableMs fails the launch.

#include "platform/core/Error.h"

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavlora {
namespace link {
class Connection;
class Server;
} // namespace link

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Primary,    // this process owns the lock and listens for later launches
        HandedOver, // another instance runs and has taken the files
        Failed      // neither: the runtime folder is unusable or the running instance cannot be reached
    };

    // runtimeDir must be a private (0700) folder of the user.
    explicit SingleInstance(QString runtimeDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or hands files (made absolute) and "tavlora:" addresses (as they are; see
    // LaunchArguments.h) to the instance holding it.
    Outcome start(const QStringList& files, Error* error = nullptr);
    bool isPrimary() const { return m_primary; }

    // Called on this object's thread with the files another launch handed over (possibly empty: a
    // plain second launch, which should bring the running instance forward).
    void setFilesHandler(std::function<void(const QStringList&)> handler) { m_handler = std::move(handler); }

    // Stops listening and gives the lock up.
    void release();

    QString lockPath() const;
    QString socketPath() const;

    // Longest hand-over message accepted, in bytes.
    static constexpr qint64 kMaxMessage = 1 << 20;
    // How long a running owner may take to accept a connection (it listens right after taking the lock).
    static constexpr int kUnreachableMs = 10000;

private:
    enum class Claim { Owned, Taken, Failed };
    enum class HandOver { Done, OwnerGone, Unreachable };
    // Takes the lock and listens (Owned), finds it held by another process (Taken), or fails (Failed,
    // with *error set).
    Claim claim(Error* error);
    HandOver handOver(const QByteArray& message, QString* reason);
    // Whether process owner runs and still holds the lock (an owner that quits gives it up first).
    bool holdsLock(qint64 owner) const;
    void serve(link::Connection* connection);

    QString m_dir;
    std::unique_ptr<QLockFile> m_lock;
    link::Server* m_server = nullptr;
    bool m_primary = false;
    std::function<void(const QStringList&)> m_handler;
};

} // namespace tavlora
