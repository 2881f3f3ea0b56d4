#pragma once
// Sort descriptors (a key path, a direction and a comparison) and the value comparison shared by sorting
// and predicates.

#include <QList>
#include <QString>
#include <QVariant>

namespace tavlora::store {

enum class Comparator {
    Compare,                 // numbers by value, dates by time, texts by code points
    CaseInsensitiveCompare,  // texts ignoring case
    LocalizedCompare,        // texts in the user's locale's collation order
    LocalizedCaseInsensitiveCompare
};

struct SortDescriptor {
    QString key; // a key path such as "parent.name"
    bool ascending = true;
    Comparator comparator = Comparator::Compare;

    SortDescriptor() = default;
    SortDescriptor(QString k, bool asc = true, Comparator c = Comparator::Compare)
        : key(std::move(k)), ascending(asc), comparator(c)
    {
    }
    bool operator==(const SortDescriptor&) const = default;
};

using SortDescriptors = QList<SortDescriptor>;

// True for nil: an invalid variant, a null string/date/data, or a null object pointer.
bool isNil(const QVariant& v);
// True for variants holding a number or a bool.
bool isNumber(const QVariant& v);

// Orders two values: nil before everything, numbers (bools included) numerically, dates by time, texts by
// the comparator; values of unrelated kinds compare by their text. Returns <0, 0 or >0.
int compareValues(const QVariant& a, const QVariant& b, Comparator c = Comparator::Compare);

} // namespace tavlora::store
