#pragma once
// An object's stored values, to compare before and after something that should (or should not) have
// written it. Header-only, for the tests that link the store anyway.

#include "platform/store/ManagedObject.h"

#include <QVariantMap>

namespace tavlora::test {

// Whether storedValues takes in, besides the attributes, the row each to-one relationship points at
// (as its address): a row moved under another parent, or given another type, then shows as changed.
enum class Relationships { Left, ToOne };

// The object's stored attributes (transient ones aside) by name.
inline QVariantMap storedValues(const store::ManagedObject* object, Relationships relationships = Relationships::Left)
{
    QVariantMap values;
    for (const store::AttributeDescription& a : object->entity().attributes())
        if (!a.transient)
            values.insert(a.name, object->valueForKey(a.name));
    if (relationships == Relationships::ToOne)
        for (const store::RelationshipDescription& r : object->entity().relationships())
            if (!r.toMany)
                if (store::ManagedObject* other = object->objectForRelationship(r.name))
                    values.insert(r.name, other->uriRepresentation());
    return values;
}

} // namespace tavlora::test
