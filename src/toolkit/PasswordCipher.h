#pragma once
// Pass-phrase encipherment of small blocks of data (the destinations' passwords at rest).
//
// Enciphered form of n bytes: a 16-byte random IV, then a P-byte block enciphered with AES-128-CBC
// under that IV and without padding, where P = n - (n mod 16) + 32. The plain block holds the n bytes,
// zero bytes, and n as a big-endian 32-bit number in its last four bytes (at least 13 zero bytes lie
// between the data and the length). The key is the first 16 bytes of the SHA-1 digest of the pass
// phrase's UTF-8 bytes, up to the first zero byte.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tavlora {

// The enciphered form (16 + P bytes, at least 48). Empty only when the system cannot supply random
// bytes or the cipher fails, which a caller must treat as a failure.
QByteArray dataEncryptedWithPassword(const QByteArray& data, const QString& passphrase);

// The n bytes that were enciphered, or no value when the data is not in the enciphered form (shorter
// than 48 bytes, not a multiple of 16, a trailer or length that does not fit) or the pass phrase is wrong.
std::optional<QByteArray> dataDecryptedWithPassword(const QByteArray& data, const QString& passphrase);

} // namespace tavlora
