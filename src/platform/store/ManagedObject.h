#pragma once
// One object of the store, owned by its context. Values are reached by key ("name"), by key path
// ("parent.name") or by the typed accessors that entity classes add on top. Entity classes derive from
// ManagedObject, override the life-cycle hooks and valueForKey() for derived keys, and register a factory
// on their entity description.

#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace tavlora::store {

class ManagedObjectContext;

class ManagedObject {
public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    ManagedObjectContext* managedObjectContext() const { return m_context; }
    const EntityDescription& entity() const { return *m_entity; }
    const QString& entityName() const { return m_entity->name(); }
    ManagedObjectID objectID() const;
    QUrl uriRepresentation() const { return objectID().uriRepresentation(); }

    bool isInserted() const; // inserted since the last save
    bool isUpdated() const;  // changed since the last save
    // Pending deletion in its context, or gone from the store (deleted and saved, or deleted by another
    // context whose save was merged, or an undone insertion).
    bool isDeleted() const;
    bool hasChanges() const { return isInserted() || isUpdated() || isDeleted(); }

    // Attributes and relationships by key. A to-one relationship's value is a ManagedObject* (or nil),
    // a to-many one's a QList<ManagedObject*>. Entity classes add derived keys by overriding.
    virtual QVariant valueForKey(const QString& key) const;
    virtual void setValueForKey(const QVariant& value, const QString& key);
    // Walks to-one relationships: "parent.name", "mediaItem.preset.name". Nil when a step is nil.
    QVariant valueForKeyPath(const QString& keyPath) const;

    // Typed reads of attributes (nil gives the type's empty value).
    QString stringValue(const QString& key) const { return valueForKey(key).toString(); }
    qint64 integerValue(const QString& key) const { return valueForKey(key).toLongLong(); }
    double doubleValue(const QString& key) const { return valueForKey(key).toDouble(); }
    bool boolValue(const QString& key) const { return valueForKey(key).toBool(); }
    QDateTime dateValue(const QString& key) const { return valueForKey(key).toDateTime(); }
    QByteArray dataValue(const QString& key) const { return valueForKey(key).toByteArray(); }
    bool isNilValue(const QString& key) const;

    // Relationships. Setting or adding keeps the inverse in step on the other object(s).
    ManagedObject* objectForRelationship(const QString& name) const;
    void setObjectForRelationship(const QString& name, ManagedObject* object);
    QList<ManagedObject*> objectsForRelationship(const QString& name) const;
    void addObject(const QString& relationship, ManagedObject* object);
    void removeObject(const QString& relationship, ManagedObject* object);

    template <class T>
    T* relatedObject(const QString& name) const
    {
        return dynamic_cast<T*>(objectForRelationship(name));
    }
    template <class T>
    QList<T*> relatedObjects(const QString& name) const
    {
        QList<T*> out;
        for (ManagedObject* o : objectsForRelationship(name))
            if (T* t = dynamic_cast<T*>(o))
                out << t;
        return out;
    }

    // Life-cycle hooks, called by the context: after insertion, after the object was read from the store,
    // before its changes are saved, and when it is dropped (deleted and saved, merged away, context gone).
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    virtual void didTurnIntoFault() {}
    // Called when an undo or redo brings back an object that had left its context (deleted and saved,
    // or an insertion undone): what didTurnIntoFault dropped may be needed again.
    virtual void awakeFromUndo() {}

private:
    friend class ManagedObjectContext;
    friend class ContextUndoAction;

    QVariant relationshipValue(const RelationshipDescription& r) const;

    ManagedObjectContext* m_context = nullptr;
    const EntityDescription* m_entity = nullptr;
    qint64 m_pk = 0;
    QHash<QString, QVariant> m_values;        // attributes, transient ones included
    QHash<QString, QList<qint64>> m_relations; // primary keys of the related objects
    bool m_removed = false;                   // no longer part of the context
};

} // namespace tavlora::store

Q_DECLARE_METATYPE(tavlora::store::ManagedObject*)
