/*
 * Gives key-based access to one stored object: attribute values live in m_values, and
 * relationships live as primary keys in m_relations. Reads of relationships turn those keys into
 * objects through the context's objectForPK. Writes of stored attributes and every relationship
 * change go through the context (willChange/didChange, setRelation, addRelation, removeRelation),
 * which records the change and keeps the inverses in step.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/ManagedObjectContext.h"

#include <QtDebug>

namespace tavlora::store {

ManagedObjectID ManagedObject::objectID() const
{
    // Made from the store's UUID, the entity name and the primary key.
    return ManagedObjectID(m_context->persistentStoreCoordinator()->storeUUID(), m_entity->name(), m_pk);
}

// Once m_removed is set, the context's inserted and updated sets no longer count for this object.
bool ManagedObject::isInserted() const { return !m_removed && m_context->m_inserted.contains(m_pk); }
bool ManagedObject::isUpdated() const { return !m_removed && m_context->m_updated.contains(m_pk); }
bool ManagedObject::isDeleted() const { return m_context->isDeleted(this); }

bool ManagedObject::isNilValue(const QString& key) const
{
    // Unknown keys also read as nil, since valueForKey() gives an invalid value for them.
    const QVariant v = valueForKey(key);
    return !v.isValid() || v.isNull();
}

QVariant ManagedObject::relationshipValue(const RelationshipDescription& r) const
{
    if (r.toMany)
        return QVariant::fromValue(objectsForRelationship(r.name));
    return QVariant::fromValue(objectForRelationship(r.name));
}

QVariant ManagedObject::valueForKey(const QString& key) const
{
    // Attributes are looked up before relationships; an attribute never set gives an invalid
    // QVariant.
    if (m_entity->attributeNamed(key))
        return m_values.value(key);
    if (const RelationshipDescription* r = m_entity->relationshipNamed(key))
        return relationshipValue(*r);
    return {};
}

// Brings each value to its attribute type's storage form, so equal values compare equal in
// setValueForKey(). For example, "5" for an Integer attribute becomes the qlonglong 5, and any
// null becomes the single invalid "nil".
static QVariant normalized(AttributeType type, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case AttributeType::String:
        return v.toString();
    case AttributeType::Integer:
        return v.toLongLong();
    case AttributeType::Double:
        return v.toDouble();
    case AttributeType::Bool:
        return v.toBool();
    case AttributeType::Date:
        return v.toDateTime();
    case AttributeType::Data:
        return v.toByteArray();
    case AttributeType::Transformable:
        return v;
    }
    return v;
}

void ManagedObject::setValueForKey(const QVariant& value, const QString& key)
{
    if (const AttributeDescription* a = m_entity->attributeNamed(key)) {
        const QVariant v = normalized(a->type, value);
        // Transient values are written without change tracking, even on a deleted object.
        if (a->transient) {
            m_values.insert(key, v);
            return;
        }
        if (isDeleted()) {
            qWarning("Store: %s of a deleted %s is not changed", qPrintable(key), qPrintable(entityName()));
            return;
        }
        const QVariant old = m_values.value(key);
        // Writing a value equal to the stored one, nil included, records no change.
        if (old.isValid() == v.isValid() && old == v)
            return;
        // Only undoable attributes tell the context beforehand; every stored change is reported
        // afterwards.
        if (a->undoable)
            m_context->willChange(this, key);
        m_values.insert(key, v);
        m_context->didChange(this, key);
        return;
    }
    if (const RelationshipDescription* r = m_entity->relationshipNamed(key)) {
        if (!r->toMany) {
            // A value that holds no ManagedObject* is passed on as nullptr.
            setObjectForRelationship(key, value.value<ManagedObject*>());
            return;
        }
        // Brings the relationship to exactly the wanted list: current members not in it are
        // removed first, then every wanted object is added.
        const QList<ManagedObject*> wanted = value.value<QList<ManagedObject*>>();
        for (ManagedObject* o : objectsForRelationship(key))
            if (!wanted.contains(o))
                removeObject(key, o);
        for (ManagedObject* o : wanted)
            addObject(key, o);
        return;
    }
    qWarning("Store: %s has no key \"%s\"", qPrintable(entityName()), qPrintable(key));
}

QVariant ManagedObject::valueForKeyPath(const QString& keyPath) const
{
    // The path is split at the first dot, and the rest is resolved on whatever the first key
    // gives.
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return valueForKey(keyPath);
    const QVariant first = valueForKey(keyPath.left(dot));
    if (first.metaType() == QMetaType::fromType<ManagedObject*>()) {
        const ManagedObject* next = first.value<ManagedObject*>();
        return next ? next->valueForKeyPath(keyPath.mid(dot + 1)) : QVariant();
    }
    // A map value takes the remaining parts as nested map keys. For example, "settings.a.b" gives
    // settings["a"]["b"], and a missing step gives nil.
    if (first.metaType().id() == QMetaType::QVariantMap) {
        QVariant cur = first;
        for (const QString& part : keyPath.mid(dot + 1).split(QLatin1Char('.')))
            cur = cur.toMap().value(part);
        return cur;
    }
    // Any other value, a to-many list included, makes the path nil.
    return {};
}

ManagedObject* ManagedObject::objectForRelationship(const QString& name) const
{
    const QList<qint64> pks = m_relations.value(name);
    // Only the first stored key counts for a to-one relationship; nil when none is stored or the
    // context cannot resolve it.
    return pks.isEmpty() ? nullptr : m_context->objectForPK(pks.first());
}

QList<ManagedObject*> ManagedObject::objectsForRelationship(const QString& name) const
{
    QList<ManagedObject*> out;
    // Keys the context cannot resolve are skipped, so the list may be shorter than the stored
    // keys.
    for (qint64 pk : m_relations.value(name))
        if (ManagedObject* o = m_context->objectForPK(pk))
            out << o;
    return out;
}

void ManagedObject::setObjectForRelationship(const QString& name, ManagedObject* object)
{
    const RelationshipDescription* r = m_entity->relationshipNamed(name);
    if (!r || r->toMany) {
        qWarning("Store: %s has no to-one relationship \"%s\"", qPrintable(entityName()), qPrintable(name));
        return;
    }
    m_context->setRelation(this, *r, object);
}

void ManagedObject::addObject(const QString& relationship, ManagedObject* object)
{
    const RelationshipDescription* r = m_entity->relationshipNamed(relationship);
    if (!r || !r->toMany || !object) {
        qWarning("Store: %s has no to-many relationship \"%s\"", qPrintable(entityName()), qPrintable(relationship));
        return;
    }
    m_context->addRelation(this, *r, object);
}

void ManagedObject::removeObject(const QString& relationship, ManagedObject* object)
{
    const RelationshipDescription* r = m_entity->relationshipNamed(relationship);
    // Unlike addObject(), an unknown name or null object is ignored without a warning, and the
    // to-many kind is not checked.
    if (!r || !object)
        return;
    m_context->removeRelation(this, *r, object);
}

} // namespace tavlora::store
