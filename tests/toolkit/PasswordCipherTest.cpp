#include "toolkit/PasswordCipher.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

using namespace tavlora;

namespace {

// AES-128-CBC without padding by the openssl program, the outside judge.
QByteArray opensslCbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    QTemporaryDir dir;
    const QString inPath = dir.filePath(QStringLiteral("in"));
    const QString outPath = dir.filePath(QStringLiteral("out"));
    QFile in(inPath);
    if (!in.open(QIODevice::WriteOnly))
        return {};
    in.write(input);
    in.close();
    const auto r = test::runTool(QStringLiteral("openssl"),
                                 {QStringLiteral("enc"), encrypt ? QStringLiteral("-e") : QStringLiteral("-d"),
                                  QStringLiteral("-aes-128-cbc"), QStringLiteral("-nopad"), QStringLiteral("-K"),
                                  QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                                  QString::fromLatin1(iv.toHex()), QStringLiteral("-in"), inPath,
                                  QStringLiteral("-out"), outPath});
    EXPECT_TRUE(r.ok()) << r.err.constData();
    QFile out(outPath);
    if (!out.open(QIODevice::ReadOnly))
        return {};
    return out.readAll();
}

QByteArray keyOf(const QByteArray& passphraseUtf8)
{
    return QCryptographicHash::hash(passphraseUtf8, QCryptographicHash::Sha1).left(16);
}

} // namespace

TEST(PasswordCipher, SizesAndRoundTrips)
{
    const std::pair<int, int> sizes[] = {{0, 48}, {1, 48}, {15, 48}, {16, 64}, {31, 64}, {32, 80}, {100, 144}};
    const QString uuid = QStringLiteral("6F1C5A0E-2B1D-4C55-9D0B-1D2F3A4B5C6D");
    for (const auto& [n, expected] : sizes) {
        QByteArray data(n, '\0');
        for (int i = 0; i < n; ++i)
            data[i] = char(i * 7 + 1);
        const QByteArray sealed = dataEncryptedWithPassword(data, uuid);
        EXPECT_EQ(sealed.size(), expected) << n;
        const auto opened = dataDecryptedWithPassword(sealed, uuid);
        ASSERT_TRUE(opened.has_value()) << n;
        EXPECT_EQ(*opened, data);
        EXPECT_FALSE(dataDecryptedWithPassword(sealed, QStringLiteral("another phrase")).has_value()) << n;
    }
    // The empty pass phrase works like any other; text after a zero character is not part of the key.
    const QByteArray secret("s3cret");
    EXPECT_EQ(dataDecryptedWithPassword(dataEncryptedWithPassword(secret, QString()), QString()), secret);
    EXPECT_EQ(dataDecryptedWithPassword(dataEncryptedWithPassword(secret, QStringLiteral(u"ab\u0000cd")),
                                        QStringLiteral("ab")),
              secret);
    // A fresh random IV every time, even within the same second.
    const QByteArray a = dataEncryptedWithPassword(secret, uuid);
    const QByteArray b = dataEncryptedWithPassword(secret, uuid);
    EXPECT_NE(a.left(16), b.left(16));
    EXPECT_NE(a, b);
}

// Our ciphertext is AES-128-CBC as openssl computes it, over the documented plain block, under the
// SHA-1-derived key; and a block that openssl enciphers deciphers to the data.
TEST(PasswordCipher, MatchesOpensslAsJudge)
{
    const QString phrase = QStringLiteral(u"pässwörd-uuid");
    const QByteArray key = keyOf(phrase.toUtf8());
    const QByteArray data("hunter2 and a bit more text"); // 27 bytes: P = 48

    const QByteArray sealed = dataEncryptedWithPassword(data, phrase);
    ASSERT_EQ(sealed.size(), 64);
    const QByteArray plain = opensslCbc(false, key, sealed.left(16), sealed.mid(16));
    QByteArray expectedPlain(48, '\0');
    expectedPlain.replace(0, data.size(), data);
    expectedPlain[47] = char(data.size());
    EXPECT_EQ(plain.toHex(), expectedPlain.toHex());

    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray theirs = iv + opensslCbc(true, key, iv, expectedPlain);
    EXPECT_EQ(dataDecryptedWithPassword(theirs, phrase), data);
}

TEST(PasswordCipher, RejectsDataNotInTheEncipheredForm)
{
    const QString phrase = QStringLiteral("phrase");
    const QByteArray key = keyOf(phrase.toUtf8());
    const QByteArray iv(16, '\x11');
    // Plain blocks that pass AES but break the format: opened under the right key they must be refused.
    const auto block = [](int p, quint32 length, int dirtyAt = -1) {
        QByteArray b(p, '\0');
        b[p - 4] = char(length >> 24);
        b[p - 3] = char(length >> 16);
        b[p - 2] = char(length >> 8);
        b[p - 1] = char(length);
        if (dirtyAt >= 0)
            b[dirtyAt] = 'x';
        return b;
    };
    const QByteArray badBlocks[] = {
        block(32, 0xFFFFFFFF),   // a length far past the buffer
        block(32, 16),           // a length that leaves no room for the trailer
        block(48, 5),            // a length that belongs to a smaller block
        block(32, 3, 20),        // a non-zero trailer word
        block(32, 3, 10),        // non-zero bytes between data and trailer
    };
    for (const QByteArray& plain : badBlocks)
        EXPECT_FALSE(dataDecryptedWithPassword(iv + opensslCbc(true, key, iv, plain), phrase).has_value());
    EXPECT_EQ(dataDecryptedWithPassword(iv + opensslCbc(true, key, iv, block(32, 3)), phrase), QByteArray(3, '\0'));

    const QByteArray sealed = dataEncryptedWithPassword(QByteArray("password"), phrase);
    const QByteArray shortOrOdd[] = {QByteArray(), QByteArray(16, 'a'), QByteArray(32, 'a'), sealed.left(47),
                                     sealed + 'x', sealed.left(40)};
    for (const QByteArray& d : shortOrOdd)
        EXPECT_FALSE(dataDecryptedWithPassword(d, phrase).has_value()) << d.size();
    QByteArray tampered = sealed;
    tampered[20] = char(tampered[20] ^ 0x01); // garbles the block that holds the trailer's start
    tampered[40] = char(tampered[40] ^ 0x80);
    EXPECT_FALSE(dataDecryptedWithPassword(tampered, phrase).has_value());
}
