/*
 * Classifies QVariant values and orders them for sorting and predicates. isNil and isNumber decide
 * which branch of compareValues a pair takes: nil first, then numbers, then dates, then text.
 * Integers compare exactly as 64-bit values, and any pair involving a floating value compares
 * through doubles.
 */
#include "platform/store/SortDescriptor.h"

#include <QDateTime>
#include <QMetaType>

namespace tavlora::store {

bool isNil(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return true;
    // Object pointers: a null pointer of any registered pointer type counts as nil.
    if (v.metaType().flags() & QMetaType::IsPointer)
        return *static_cast<void* const*>(v.constData()) == nullptr;
    return false;
}

bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

static bool isIntegral(const QVariant& v)
{
    const int id = v.metaType().id();
    // ULongLong goes the double way because values above the qint64 range would not survive
    // toLongLong.
    return isNumber(v) && id != QMetaType::Double && id != QMetaType::Float && id != QMetaType::ULongLong;
}

static int sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int compareValues(const QVariant& a, const QVariant& b, Comparator c)
{
    const bool an = isNil(a), bn = isNil(b);
    // Nil sorts first: nil against 5 gives -1, 5 against nil gives 1, and two nils give 0.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isNumber(a) && isNumber(b)) {
        if (isIntegral(a) && isIntegral(b)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // Mixed or floating numbers, e.g. 2 and 2.5: 2.0 - 2.5 = -0.5, so the sign is -1. Only the
        // sign of the difference is returned.
        return sign(a.toDouble() - b.toDouble());
    }
    if (a.metaType().id() == QMetaType::QDateTime && b.metaType().id() == QMetaType::QDateTime) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Every other pair, such as a date against a text or a number against a text, compares by its
    // text under the chosen comparator.
    const QString x = a.toString(), y = b.toString();
    switch (c) {
    case Comparator::Compare:
        return x.compare(y);
    case Comparator::CaseInsensitiveCompare:
        return x.compare(y, Qt::CaseInsensitive);
    case Comparator::LocalizedCompare:
        return QString::localeAwareCompare(x, y);
    case Comparator::LocalizedCaseInsensitiveCompare:
        // Case folding both sides first makes the locale-aware comparison ignore case.
        return QString::localeAwareCompare(x.toCaseFolded(), y.toCaseFolded());
    }
    return 0;
}

} // namespace tavlora::store
