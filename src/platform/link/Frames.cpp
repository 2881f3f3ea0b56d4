/*
 * Wraps payloads in length-prefixed frames, cuts them back out of a byte stream, and asks the
 * kernel who a local socket's peer is. A FrameReader buffers what append() hands it, and each
 * next() yields one payload or nothing; once it refuses an oversized frame it drops its buffer and
 * stays failed.
 */
#include "platform/link/Frames.h"

#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace tavlora::link {

QByteArray frame(const QByteArray& payload)
{
    // A 5-byte payload becomes the four header bytes 00 00 00 05 followed by its 5 bytes.
    QByteArray out(kFrameHeaderSize, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), out.data());
    out += payload;
    return out;
}

std::optional<QByteArray> FrameReader::next()
{
    if (failed() || pending() < kFrameHeaderSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_pos);
    // The length is judged as soon as its header is in, before any of the body is waited for.
    if (qsizetype(length) > m_max) {
        m_error = QStringLiteral("a frame of %1 bytes is over the limit of %2 bytes").arg(length).arg(m_max);
        m_buffer.clear();
        m_pos = 0;
        return std::nullopt;
    }
    if (pending() - kFrameHeaderSize < qsizetype(length))
        return std::nullopt;
    QByteArray payload = m_buffer.mid(m_pos + kFrameHeaderSize, length);
    m_pos += kFrameHeaderSize + length;
    // Drop what was read once it is a good part of the buffer, so a long conversation does not keep
    // every frame it ever received.
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 65536 && m_pos * 2 > m_buffer.size()) {
        // For example, 70000 bytes already read out of a 100000-byte buffer are cut away here.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    return payload;
}

std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = int(socketDescriptor);
    // A negative descriptor is refused without asking the kernel.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

PeerCheck sameUserOnly()
{
    // geteuid() is read at each check, so the comparison is against the effective user.
    return [](const PeerCredentials& peer) { return peer.uid == geteuid(); };
}

} // namespace tavlora::link
