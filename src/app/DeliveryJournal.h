#pragma once
// The record of deliveries in flight that outlives the program: what a delivery is about to write under a
// temporary name, on this machine (the partial copy of a move across file systems) or on a server (an
// upload's temporary remote file), so that what a killed run left behind can be dealt with at the next
// launch. Local leftovers are removed then; remote ones are named to the user, who may remove them.
//
// The journal is one small file in the program's data folder, readable by this user only and always
// replaced whole (never half-written). An entry is written before its temporary file is made and struck
// when that file is gone; an empty journal is no file at all. Every call may come from any thread.

#include "platform/core/Files.h"
#include "platform/net/FileTransfer.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace tavlora {

class DeliveryJournal {
public:
    inline static const QString kFileName = QStringLiteral("deliveries-in-flight.json");

    // The journal kept at path (its folder is made when the first entry is written).
    explicit DeliveryJournal(QString path);
    QString path() const { return m_path; }

    // A copy to target is about to write its partial copy beside it, and that copy is gone again: the
    // pair files::MoveOptions tells of.
    void recordLocalPartial(const QString& target);
    void endLocalPartial(const QString& target);
    // Options for a move that hands a file to the user: the mode a new file gets (files::newFileMode())
    // and this journal told of every partial copy. The journal must outlive the move.
    files::MoveOptions deliveryMoveOptions();

    // An upload to the destination's server is about to write remotePath, a temporary name there, and
    // that name is gone again (renamed into place or removed). Only the server's address is kept
    // (scheme, host and port): never a user name or password.
    void recordRemotePartial(const QString& destinationName, const net::RemoteServer& server, const QString& remotePath);
    void endRemotePartial(const net::RemoteServer& server, const QString& remotePath);

    // A temporary file an earlier run may have left on a server.
    struct RemoteLeftover {
        QString destinationName;
        QString serverAddress; // "sftp://host:22"
        QString folder;        // the remote folder ("/pub"; empty: the folder the login starts in)
        QString fileName;
    };
    struct Cleanup {
        QStringList removed;            // local partial copies removed
        QStringList notRemoved;         // "<path>: <reason>" of those that could not be
        QList<RemoteLeftover> remote;   // for the user to remove
        QString problem;                // a journal that could not be read or trusted: why
    };
    // What an earlier run that was killed left, dealt with: its local partial copies are removed (only
    // files named as partial copies of the targets it names; see files::removePartialCopiesOf()), its
    // remote ones answered, and its entries struck. Called once at launch, before any delivery; entries of
    // this run are kept. A journal that others could have written is not acted on.
    Cleanup cleanUpAfterEarlierRun();

private:
    struct LocalEntry {
        QString target;
        bool operator==(const LocalEntry&) const = default;
    };
    struct RemoteEntry {
        QString destinationName;
        QString serverAddress;
        QString remotePath;
        bool operator==(const RemoteEntry&) const = default;
    };
    static QString addressOf(const net::RemoteServer& server);
    // Replaces the file with the entries of this run (or removes it when there are none). Called with the
    // lock held.
    void writeLocked();

    const QString m_path;
    QMutex m_lock;
    QList<LocalEntry> m_local;
    QList<RemoteEntry> m_remote;
};

} // namespace tavlora
