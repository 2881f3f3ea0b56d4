#pragma once
// XML property lists (version 1.0) to and from QVariant trees.
//
//   dict    <-> QVariantMap (keys written in sorted order)
//   array   <-> QVariantList (a QStringList is written as an array of strings)
//   string  <-> QString (a QUrl is written as its string)
//   integer <-> qint64 (read as quint64 when it only fits unsigned; int, uint, qint64, quint64 written)
//   real    <-> double (float written as real)
//   true/false <-> bool
//   date    <-> QDateTime in UTC, whole seconds
//   data    <-> QByteArray (base64 in the file)
//
// Reading never processes a document type declaration and expands no entities beyond the five built-in
// ones and character references, so a downloaded file cannot make the reader fetch or blow up anything.
// A document that uses any other entity, refers to a character XML does not allow, or holds text that is
// not valid UTF-8 is malformed (ParseError): nothing of it is read. readFile() reads regular files only.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QVariant>

namespace tavlora::plist {

inline const QString kPlistErrorDomain = QStringLiteral("Plist");

enum PlistErrorCode {
    ParseError = 1,       // not well-formed XML
    FormatError = 2,      // well-formed XML that is not a property list of the kinds above
    UnsupportedValue = 3, // a value that has no property-list form (writing)
    FileError = 4,        // the file cannot be read or written
};

// Reads a property list document. The root may be wrapped in <plist> or stand alone.
Result<QVariant> read(const QByteArray& xml);
Result<QVariant> readFile(const QString& path);

// Writes a property list document. Values without a property-list form (null, unknown types) are left
// out of their dictionary or array; use tryWrite() to be told about them instead.
QByteArray write(const QVariant& root);
Result<QByteArray> tryWrite(const QVariant& root);

// Writes the document atomically: a temporary file in the same folder, flushed to disk, then renamed over
// path. A value without a property-list form fails the write and leaves any existing file untouched.
bool writeFile(const QString& path, const QVariant& root, Error* err,
               QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);

} // namespace tavlora::plist
