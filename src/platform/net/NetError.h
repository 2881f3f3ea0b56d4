#pragma once
// Errors of the network layer: one domain, one code per way a transfer can end badly, and what their
// messages may show.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace tavlora::net {

inline const QString kNetErrorDomain = QStringLiteral("TavloraNetwork");

enum NetErrorCode : int {
    NetBadRequest = 1,   // the request could not be built (bad address, unsupported scheme)
    NetConnection = 2,   // name resolution, refused connection, broken transfer
    NetTimeout = 3,      // no answer, or not all of it, in time
    NetCancelled = 4,    // cancelled by the caller
    NetHttpStatus = 5,   // the server answered with an HTTP error status
    NetTooLarge = 6,     // the answer is larger than the request allows
    NetBadJson = 7,      // the answer is not the JSON the caller asked for
    NetBadImage = 8,     // the answer is not an image we can read
    NetTls = 9,          // the peer's certificate or the TLS handshake failed
    NetOther = 10,
    NetLoginDenied = 11,   // the server refused the user name, password or key
    NetRemoteMissing = 12, // the remote folder (or, for a download, file) does not exist
    NetNoSpace = 13,       // the server (or, for a download, this machine) has no room for the file
    NetLocalFile = 14,     // the local file could not be read or written
    NetHostKey = 15,       // an SSH server's host key is unknown or does not match the known one
};

// The address as it may appear in messages and logs: scheme, host, port and path only. Query and user
// information can hold keys and passwords, so they never leave this function.
inline QString displayAddress(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// The text with every secret in it struck out. curl's words and a server's reply may quote what they were
// sent (a password, a token); none of it goes on into messages and logs. Empty secrets are no secrets.
// With maxLength, a longer text is cut there and ends in "…" (struck first, so no secret is cut in half
// and left readable).
inline QString strikeSecrets(QString text, const QList<QByteArray>& secrets, qsizetype maxLength = -1)
{
    for (const QByteArray& secret : secrets)
        if (!secret.isEmpty())
            text.replace(QString::fromUtf8(secret), QStringLiteral("•••"));
    if (maxLength >= 0 && text.size() > maxLength)
        text = text.left(maxLength) + QStringLiteral("…");
    return text;
}

} // namespace tavlora::net
