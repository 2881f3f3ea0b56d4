#pragma once
// Predicates written in the usual format language and bound to typed arguments at creation:
//   Predicate::withFormat("name == %@ AND builtin == %@", {name, true})
//   Predicate::withFormat("timeStarted == NULL AND dateAdded != NULL")
//   Predicate::withFormat("identifier ENDSWITH[cd] %@", {"_ffmpeg"})
// Supported: AND/&&, OR/||, NOT/!, parentheses, TRUEPREDICATE/FALSEPREDICATE; the comparisons
// ==, =, !=, <>, <, <=, >, >=, BEGINSWITH, ENDSWITH, CONTAINS, LIKE (* and ?), MATCHES (a regular
// expression over the whole text) and IN, each with the options [c] (case), [d] (diacritics) or [cd];
// operands are key paths ("parent.name"), %@ (any value: text, number, bool, date, object, list),
// %K (a key path argument), %d/%i/%ld/%u/%f (numbers), quoted texts, numbers, NULL/NIL, YES/NO/TRUE/FALSE.
// Arguments are values, never parsed as format text, so outside text cannot change a predicate's shape.

#include "platform/core/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

namespace tavlora::store {

class ManagedObject;

class Predicate {
public:
    struct Node;

    // The empty predicate: matches everything; fetches treat it as "no predicate".
    Predicate() = default;

    static Predicate withFormat(const QString& format, const QVariantList& arguments = {});

    bool isEmpty() const { return !m_root && m_error.isNull(); }
    // False when the format could not be parsed or the arguments did not fit; error() tells why.
    bool isValid() const { return m_error.isNull(); }
    const Error& error() const { return m_error; }
    const QString& predicateFormat() const { return m_format; }

    using KeyPathGetter = std::function<QVariant(const QString& keyPath)>;
    bool evaluate(const KeyPathGetter& valueForKeyPath) const;
    bool evaluateWithObject(const ManagedObject* object) const;
    // Key paths walk nested maps ("images.base_url").
    bool evaluateWithObject(const QVariantMap& map) const;

    // The key paths the predicate reads, each once, in the order they appear (%K arguments included).
    QStringList keyPaths() const;

private:
    QString m_format;
    std::shared_ptr<const Node> m_root;
    Error m_error;
};

// Two values equal as a predicate's "==" sees them: numbers by value (YES equals 1), texts (optionally
// ignoring case and diacritics), dates by time, objects by identity.
bool predicateValuesEqual(const QVariant& a, const QVariant& b, bool caseInsensitive = false,
                          bool diacriticInsensitive = false);

} // namespace tavlora::store
