#pragma once
// Four-character codes (QuickTime's names for media types, components and metadata keys) and the old
// Mac string and number forms: length-prefixed strings, counted strings and raw big- or little-endian
// numbers.
//
// A four-character code is an unsigned 32-bit number; its text is its four bytes from the most to the
// least significant, each read as a Mac OS Roman character (0x74783367 is "tx3g", a top byte 0xA9 is "©").
//
// Everything that reads bytes is bounded by the data it is given: a short or malformed input gives an
// Error, never a read past the end.

#include "platform/core/Error.h"
#include "platform/text/TextEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace tavlora {

using OSType = quint32;

// Byte orders as the platform numbers them.
enum ByteOrder : int { kByteOrderUnknown = 0, kByteOrderLittleEndian = 1, kByteOrderBigEndian = 2 };

// Errors of the byte readers. numberWithBytes uses the domain "NSNumberFromDataException" with the
// messages "Data empty, can't be turned into a number" and "Data too big to turn into an NSNumber".
inline const QString kNumberFromDataErrorDomain = QStringLiteral("NSNumberFromDataException");
inline const QString kMacStringErrorDomain = QStringLiteral("MacStringError");
enum MacStringError : int {
    kMacStringBadLengthField = 1, // the length field is missing, cut short or not 1 to 8 bytes wide
    kMacStringTooShort = 2,       // fewer text bytes than the length field announces
    kMacStringUndecodable = 3,    // the text bytes are not valid in the encoding
};

// The code's text; a zero byte ends the text early, so 0 gives "".
QString stringFromOSType(OSType code);
// The code's text with all four characters (QuickTime's QTStringForOSType); zero bytes stay as U+0000.
QString stringWithOSType(OSType code);
// The code's text, taken from the low 32 bits of a number (NSNumber's OSTypeString).
QString OSTypeString(qint64 value);

// The code of the first four Mac OS Roman bytes of text, big-endian, missing bytes zero
// ("ab" gives 0x61620000). Text that Mac OS Roman cannot hold gives 0.
qint32 fourCharCode(const QString& text);
OSType fourCharCodeToOSType(const QString& text);
OSType asOSType(const QString& text);

// "'moov'" when the lowest byte, as a signed 8-bit number, is at least 33; otherwise "%#08x" of the
// code ("0x53525420" for 'SRT '), and "0x00000000" for 0.
QString printableOSType(OSType code);

// A number from 1 to 8 raw bytes. Big-endian puts the most significant byte first; any other order puts
// it last. Signed numbers are sign-extended and come back as qlonglong, unsigned ones as qulonglong.
Result<QVariant> numberWithBytes(QByteArrayView bytes, ByteOrder order, bool isSigned);

// A counted string: a length field of lengthBytes bytes (1 to 8, read unsigned in the given order)
// followed by that many bytes of text in the given encoding. Bytes after the text are ignored.
Result<QString> stringWithCountedString(QByteArrayView data, int lengthBytes, ByteOrder order,
                                        text::StringEncoding encoding);
// A Pascal string: one length byte and Mac OS Roman text.
Result<QString> stringWithPascalString(QByteArrayView data);
// The same (NSString's NSStringFromPString).
Result<QString> NSStringFromPString(QByteArrayView data);

} // namespace tavlora
