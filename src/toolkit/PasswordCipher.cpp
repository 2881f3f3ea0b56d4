/*
 * Enciphers a small byte block under a pass phrase and reads it back. Both directions derive the
 * key through keyFor and pass whole blocks to aesCbc with padding off. Enciphering first lays out
 * the zero-filled block with its length trailer; deciphering checks that trailer before returning
 * anything.
 */
#include "toolkit/PasswordCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace tavlora {

namespace {

constexpr int kBlock = 16;

using Key = std::array<unsigned char, 16>;

std::optional<Key> keyFor(const QString& passphrase)
{
    QByteArray bytes = passphrase.toUtf8();
    // Cutting at the first zero byte makes pass phrases that differ only after an embedded NUL
    // give the same key.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // SHA-1 yields 20 bytes and the key keeps the first 16; a failed or shorter digest gives no
    // key.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &digestLength, EVP_sha1(), nullptr) != 1 ||
        digestLength < 16)
        return std::nullopt;
    Key key;
    std::copy(digest, digest + 16, key.begin());
    return key;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs AES-128-CBC without padding over whole blocks; in and out have the same length.
bool aesCbc(bool encrypt, const Key& key, const unsigned char* iv, const unsigned char* in, int length,
            unsigned char* out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || length % kBlock != 0)
        return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
        return false;
    // With padding off, EVP_CipherFinal_ex adds no bytes, and the closing length check confirms
    // every input byte went through.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &written, in, length) != 1)
        return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &tail) != 1)
        return false;
    return written + tail == length;
}

quint32 readBigEndian32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

} // namespace

QByteArray dataEncryptedWithPassword(const QByteArray& data, const QString& passphrase)
{
    const qsizetype n = data.size();
    if (quint64(n) > 0xFFFFFFF0u)
        return {}; // the length must fit the 32-bit trailer
    const std::optional<Key> key = keyFor(passphrase);
    if (!key)
        return {};
    // Example: n = 5 gives P = 32 and 48 output bytes; n = 16 gives P = 48; n = 15, the tightest
    // case, leaves 13 zero bytes before the 4-byte length.
    const qsizetype p = n - (n % kBlock) + 2 * kBlock;

    QByteArray plain(p, '\0');
    std::copy(data.cbegin(), data.cend(), plain.begin());
    const quint32 length = quint32(n);
    plain[p - 4] = char(length >> 24);
    plain[p - 3] = char(length >> 16);
    plain[p - 2] = char(length >> 8);
    plain[p - 1] = char(length);

    QByteArray out(kBlock + p, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    // The first 16 output bytes are the IV, filled from the random source and then used in place
    // by aesCbc.
    if (RAND_bytes(outBytes, kBlock) != 1)
        return {};
    const bool ok = aesCbc(true, *key, outBytes, reinterpret_cast<const unsigned char*>(plain.constData()),
                           int(p), outBytes + kBlock);
    plain.fill('\0'); // the clear text does not linger in freed memory
    return ok ? out : QByteArray();
}

std::optional<QByteArray> dataDecryptedWithPassword(const QByteArray& data, const QString& passphrase)
{
    const qsizetype total = data.size();
    // 48 bytes is the least an encipherment produces (IV and two blocks); the INT_MAX bound keeps
    // the int length passed to OpenSSL in range.
    if (total < 3 * kBlock || total % kBlock != 0 || total > qsizetype(INT_MAX))
        return std::nullopt;
    const std::optional<Key> key = keyFor(passphrase);
    if (!key)
        return std::nullopt;
    const qsizetype m = total - kBlock;
    QByteArray plain(m, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    if (!aesCbc(false, *key, in, in + kBlock, int(m), p))
        return std::nullopt;

    std::optional<QByteArray> result;
    const quint32 n = readBigEndian32(p + m - 4);
    // The trailer's three zero words, and a length that gives exactly this block size, as every
    // encipherment does; the bytes between the data and the length must be zero as well.
    bool valid = readBigEndian32(p + m - 16) == 0 && readBigEndian32(p + m - 12) == 0 &&
                 readBigEndian32(p + m - 8) == 0 && quint64(n) + 17 <= quint64(m) &&
                 qsizetype(n) - qsizetype(n % kBlock) + 2 * kBlock == m;
    // With padding off the cipher reports no error for a wrong pass phrase, so these zero and
    // length checks are what turn one into no value.
    for (qsizetype i = qsizetype(n); valid && i < m - 4; ++i)
        valid = p[i] == 0;
    if (valid)
        result = plain.left(qsizetype(n));
    plain.fill('\0');
    return result;
}

} // namespace tavlora
