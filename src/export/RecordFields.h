#pragma once
// Used by this library's decoders only: the checks shared by every record they read. Each reader takes
// the value of one key when it is present and of the expected type, leaves the target alone when the
// key is absent, and otherwise remembers the first mismatch as an Error naming the record and the key.

#include "export/ExportError.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace tavlora::recordfields {

// The type of v for messages: its type name, or "null".
QString describeType(const QVariant& v);

// v as a dictionary, or an Error saying that what ("the export job") is not one.
Result<QVariantMap> asDictionary(const QVariant& v, const QString& what);
// An archived record whose root must be a dictionary (a list).
Result<QVariantMap> unarchiveDictionary(const QByteArray& data, const QString& what);
Result<QVariantList> unarchiveList(const QByteArray& data, const QString& what);

class FieldReader {
public:
    // what names the record in messages: "the export job", "chapter 2".
    FieldReader(const QVariantMap& map, QString what) : m_map(map), m_what(std::move(what)) {}

    void text(const QString& key, QString& out);
    void data(const QString& key, QByteArray& out);
    void url(const QString& key, QUrl& out);
    void dictionary(const QString& key, QVariantMap& out);
    void list(const QString& key, QVariantList& out);
    // A bool, or an integer of any width where zero is false.
    void flag(const QString& key, bool& out);
    void flag(const QString& key, std::optional<bool>& out);
    // Any numeric type (not a bool); the value must be finite, also after narrowing to float.
    void number(const QString& key, double& out);
    void number(const QString& key, std::optional<double>& out);
    void number(const QString& key, float& out);
    // An integer type whose value fits an int.
    void integer(const QString& key, int& out);
    void integer(const QString& key, std::optional<int>& out);

    // Marks the record malformed when key is absent.
    void require(const QString& key);
    // Marks the record malformed with a message of the caller's.
    void fail(const QString& message);

    bool ok() const { return m_error.isNull(); }
    const Error& error() const { return m_error; }

private:
    const QVariant* find(const QString& key) const;
    void wrongType(const QString& key, const QVariant& v, const char* expected);

    const QVariantMap& m_map;
    QString m_what;
    Error m_error;
};

} // namespace tavlora::recordfields
