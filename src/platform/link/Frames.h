#pragma once
// The wire form shared by every local socket of the program (the single-instance hand-over and the link
// to the export helper): length-prefixed frames with a size cap, and the check that a peer runs as our
// user.
//
//   frame := u32 big-endian payload length, payload
//
// A reader refuses a frame whose announced length is over its cap before it buffers any of it, so a
// hostile or broken peer cannot make us allocate more than the cap.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace tavlora::link {

inline const QString kLinkErrorDomain = QStringLiteral("Link");

// One error code per way a link can fail; each means one thing.
enum LinkErrorCode {
    ConnectionLost = 1, // the peer went away or the connection was closed
    FrameTooLarge = 2,  // a frame over the cap, sent or received
    Malformed = 3,      // a payload that is not a message of the link
    UnknownMessage = 4, // a call no handler knows
    PeerRefused = 5,    // the peer runs as another user
    TimedOut = 6,       // no answer within the time given
    NotConnected = 7,   // a call on a connection that is not open
    ListenFailed = 8,   // the socket could not be made
};

constexpr qsizetype kFrameHeaderSize = 4;
constexpr qsizetype kDefaultMaxFrame = qsizetype(64) << 20;

QByteArray frame(const QByteArray& payload);

class FrameReader {
public:
    explicit FrameReader(qsizetype maxFrame = kDefaultMaxFrame) : m_max(maxFrame) {}

    void append(const QByteArray& bytes) { m_buffer += bytes; }
    // The next whole payload, or nothing when more bytes are needed or the stream is broken (failed()).
    std::optional<QByteArray> next();
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // Bytes received that are not a whole frame yet.
    qsizetype pending() const { return m_buffer.size() - m_pos; }

private:
    qsizetype m_max;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    QString m_error;
};

// The process on the other end of a connected local socket, as the kernel reports it.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor);

// Decides whether a peer may talk to us. The default admits only processes of our own user; tests
// put another rule in to play a peer of another user.
using PeerCheck = std::function<bool(const PeerCredentials&)>;
PeerCheck sameUserOnly();

} // namespace tavlora::link
