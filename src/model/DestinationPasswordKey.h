#pragma once
// The per-user secret that destination passwords are enciphered with.
//
// A password is enciphered with a pass phrase made of this secret and the destination's uuid, so the
// store file alone (which holds the uuid beside the enciphered bytes) does not give the password away.
// The secret is 32 random bytes, made at first use and kept as a file readable by its owner only
// (0600) in the private config folder (0700). It never enters the store, the logs or an exchange file.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>

namespace tavlora::DestinationPasswordKey {

inline const QString kFileName = QStringLiteral("destination-password.key");
inline constexpr int kSecretSize = 32;

// The key file's path: bundle::configDir() + "/" + kFileName.
QString keyFilePath();

// The secret, made when the file does not exist yet. Refuses a key file that is a link, belongs to
// another user, is open to group or others, or does not hold exactly kSecretSize bytes: such a file is
// left as it is and reported, never replaced (replacing it would lose every stored password).
Result<QByteArray> secret();

// The pass phrase for one destination: the secret (hex) joined with the uuid.
Result<QString> passphraseForUuid(const QString& uuid);

} // namespace tavlora::DestinationPasswordKey
