/*
 * Turns archived bytes into a root dictionary or list, and reads typed fields from a dictionary.
 * Bytes that cannot be unarchived and a root or field of the wrong shape are kept apart by error
 * code, both in the export-job domain. A FieldReader holds a reference to its map, so the map must
 * outlive the reader. Every typed reader goes through find(), which stops answering once an error
 * is stored, so the first failure wins and all later reads leave their targets alone.
 */
#include "export/RecordFields.h"

#include "platform/archive/Archive.h"
#include "platform/core/Variants.h"

#include <cmath>
#include <limits>

namespace tavlora::recordfields {
namespace {

bool isNumber(const QVariant& v)
{
    // Float is accepted beside Double, so a value archived as a float reads as a number too.
    return isIntegerVariant(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// The integer's value as an int, or nullopt when it does not fit.
std::optional<int> intValue(const QVariant& v)
{
    // Unsigned values are compared as unsigned: a ULongLong of 3000000000 is above INT_MAX
    // (2147483647) and gives nullopt.
    if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::UInt) {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(u);
    }
    const qlonglong s = v.toLongLong();
    // Signed values are checked at both ends: -2147483649 is below INT_MIN and gives nullopt.
    if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(s);
}

// A record of the right kind whose content is wrong.
Error malformed(const QString& message)
{
    return Error(kExportJobErrorDomain, kExportJobMalformed, message);
}

// The root value of an archived record, or an Error naming what was being read ("export job").
Result<QVariant> unarchiveRecord(const QByteArray& data, const QString& what)
{
    Result<QVariant> root = archive::unarchive(data);
    // The archive's own message is kept inside the new one, and the code kExportJobUnreadable
    // tells bytes that cannot be read apart from a root of the wrong type (kExportJobMalformed).
    if (!root)
        return Error(kExportJobErrorDomain, kExportJobUnreadable,
                     QStringLiteral("The %1 cannot be read: %2").arg(what, root.error().message));
    return root;
}

Result<QVariantList> asList(const QVariant& v, const QString& what)
{
    if (v.typeId() != QMetaType::QVariantList)
        return malformed(QStringLiteral("The %1 should be a list but is of type %2").arg(what, describeType(v)));
    return v.toList();
}

} // namespace

QString describeType(const QVariant& v)
{
    // An invalid QVariant has no type name, so messages say "null" instead.
    return v.isValid() ? QString::fromLatin1(v.typeName()) : QStringLiteral("null");
}

Result<QVariantMap> asDictionary(const QVariant& v, const QString& what)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return malformed(
            QStringLiteral("The %1 should be a dictionary but is of type %2").arg(what, describeType(v)));
    return v.toMap();
}

Result<QVariantMap> unarchiveDictionary(const QByteArray& data, const QString& what)
{
    const Result<QVariant> root = unarchiveRecord(data, what);
    if (!root)
        return root.error();
    return asDictionary(*root, what);
}

Result<QVariantList> unarchiveList(const QByteArray& data, const QString& what)
{
    const Result<QVariant> root = unarchiveRecord(data, what);
    if (!root)
        return root.error();
    return asList(*root, what);
}

const QVariant* FieldReader::find(const QString& key) const
{
    if (!ok())
        return nullptr; // one error is enough; later fields are not looked at
    const auto it = m_map.constFind(key);
    // The pointer leads into m_map and stays valid only while that map is not changed.
    return it == m_map.cend() ? nullptr : &*it;
}

void FieldReader::wrongType(const QString& key, const QVariant& v, const char* expected)
{
    fail(QStringLiteral("The %1's \"%2\" should be %3 but is of type %4")
             .arg(m_what, key, QLatin1String(expected), describeType(v)));
}

void FieldReader::fail(const QString& message)
{
    // Only the first failure is stored; a later call leaves the earlier message as it was.
    if (ok())
        m_error = malformed(message);
}

void FieldReader::require(const QString& key)
{
    // Checks presence only; the type is checked by whichever reader later reads the key.
    if (ok() && !m_map.contains(key))
        fail(QStringLiteral("The %1 has no \"%2\"").arg(m_what, key));
}

void FieldReader::text(const QString& key, QString& out)
{
    if (const QVariant* v = find(key)) {
        if (v->typeId() == QMetaType::QString)
            out = v->toString();
        else
            wrongType(key, *v, "a string");
    }
}

void FieldReader::data(const QString& key, QByteArray& out)
{
    if (const QVariant* v = find(key)) {
        if (v->typeId() == QMetaType::QByteArray)
            out = v->toByteArray();
        else
            wrongType(key, *v, "data");
    }
}

void FieldReader::url(const QString& key, QUrl& out)
{
    if (const QVariant* v = find(key)) {
        if (v->typeId() == QMetaType::QUrl)
            out = v->toUrl();
        else
            wrongType(key, *v, "a URL");
    }
}

void FieldReader::dictionary(const QString& key, QVariantMap& out)
{
    if (const QVariant* v = find(key)) {
        if (v->typeId() == QMetaType::QVariantMap)
            out = v->toMap();
        else
            wrongType(key, *v, "a dictionary");
    }
}

void FieldReader::list(const QString& key, QVariantList& out)
{
    if (const QVariant* v = find(key)) {
        if (v->typeId() == QMetaType::QVariantList)
            out = v->toList();
        else
            wrongType(key, *v, "a list");
    }
}

void FieldReader::flag(const QString& key, std::optional<bool>& out)
{
    if (const QVariant* v = find(key)) {
        if (v->typeId() == QMetaType::Bool)
            out = v->toBool();
        else if (isIntegerVariant(*v))
            out = (v->typeId() == QMetaType::ULongLong || v->typeId() == QMetaType::UInt) ? v->toULongLong() != 0
                                                                                         : v->toLongLong() != 0;
        else
            wrongType(key, *v, "a boolean");
    }
}

void FieldReader::flag(const QString& key, bool& out)
{
    // The plain overloads work through the optional ones, so the target keeps its old value both
    // when the key is absent and when reading fails.
    std::optional<bool> value;
    flag(key, value);
    if (value)
        out = *value;
}

void FieldReader::number(const QString& key, std::optional<double>& out)
{
    if (const QVariant* v = find(key)) {
        if (!isNumber(*v)) {
            wrongType(key, *v, "a number");
            return;
        }
        const double d = v->toDouble();
        // NaN and infinity have a numeric type but are refused here.
        if (!std::isfinite(d)) {
            fail(QStringLiteral("The %1's \"%2\" is not a finite number").arg(m_what, key));
            return;
        }
        out = d;
    }
}

void FieldReader::number(const QString& key, double& out)
{
    std::optional<double> value;
    number(key, value);
    if (value)
        out = *value;
}

void FieldReader::number(const QString& key, float& out)
{
    std::optional<double> value;
    number(key, value);
    if (!value)
        return;
    // A double such as 1e39 is finite but becomes infinity as a float, so it fails as out of range
    // instead of being stored.
    const float f = float(*value);
    if (!std::isfinite(f)) {
        fail(QStringLiteral("The %1's \"%2\" is out of range").arg(m_what, key));
        return;
    }
    out = f;
}

void FieldReader::integer(const QString& key, std::optional<int>& out)
{
    if (const QVariant* v = find(key)) {
        if (!isIntegerVariant(*v)) {
            wrongType(key, *v, "an integer");
            return;
        }
        const std::optional<int> i = intValue(*v);
        // intValue() gives nullopt only when the value does not fit an int, for example
        // 2147483648.
        if (!i) {
            fail(QStringLiteral("The %1's \"%2\" is out of range").arg(m_what, key));
            return;
        }
        out = i;
    }
}

void FieldReader::integer(const QString& key, int& out)
{
    std::optional<int> value;
    integer(key, value);
    if (value)
        out = *value;
}

} // namespace tavlora::recordfields
