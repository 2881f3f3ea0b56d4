#pragma once
// Entity descriptions: typed attributes, relationships with their inverses and delete rules, and the
// model that gathers them under one version identifier.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace tavlora::store {

class ManagedObject;

enum class AttributeType {
    String,
    Integer,      // 64-bit signed
    Double,
    Bool,
    Date,         // QDateTime
    Data,         // QByteArray
    Transformable // any QVariant tree, written through the transformable codec
};

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    QVariant defaultValue; // null: the attribute starts out nil
    bool transient = false; // kept on the object, never written to the store
    // false: saved and reported like any other, but its changes are never undo steps (state the program
    // keeps up to date by itself, such as progress, which nobody undoes and which changes too often for
    // the undo stack to keep a copy of the object at each change).
    bool undoable = true;
};

enum class DeleteRule {
    Nullify, // the related objects forget the deleted one
    Cascade, // the related objects are deleted too
    NoAction // nothing is touched (the inverse may then point at a deleted object)
};

struct RelationshipDescription {
    QString name;
    QString destinationEntity;
    QString inverseName; // empty: no inverse
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
};

// Makes the object for an entity; entity classes register one so fetched and inserted objects get
// their class. Without a factory, plain ManagedObject is used.
using ObjectFactory = std::function<std::unique_ptr<ManagedObject>()>;

class EntityDescription {
public:
    explicit EntityDescription(QString name) : m_name(std::move(name)) {}

    const QString& name() const { return m_name; }

    EntityDescription& attribute(const QString& name, AttributeType type, QVariant defaultValue = {},
                                 bool transient = false);
    EntityDescription& transientAttribute(const QString& name, AttributeType type, QVariant defaultValue = {});
    EntityDescription& attributeWithoutUndo(const QString& name, AttributeType type, QVariant defaultValue = {});
    EntityDescription& toOne(const QString& name, const QString& destination, const QString& inverse,
                             DeleteRule rule = DeleteRule::Nullify);
    EntityDescription& toMany(const QString& name, const QString& destination, const QString& inverse,
                              DeleteRule rule = DeleteRule::Nullify);
    EntityDescription& factory(ObjectFactory f)
    {
        m_factory = std::move(f);
        return *this;
    }

    const std::vector<AttributeDescription>& attributes() const { return m_attributes; }
    const std::vector<RelationshipDescription>& relationships() const { return m_relationships; }
    const AttributeDescription* attributeNamed(const QString& name) const;
    const RelationshipDescription* relationshipNamed(const QString& name) const;
    const ObjectFactory& objectFactory() const { return m_factory; }

private:
    QString m_name;
    std::vector<AttributeDescription> m_attributes;
    std::vector<RelationshipDescription> m_relationships;
    QHash<QString, int> m_attributeIndex;
    QHash<QString, int> m_relationshipIndex;
    ObjectFactory m_factory;
};

class ManagedObjectModel {
public:
    explicit ManagedObjectModel(QString versionIdentifier = QStringLiteral("1"))
        : m_version(std::move(versionIdentifier))
    {
    }

    // Adds an entity and returns it for further description.
    EntityDescription& addEntity(const QString& name);
    const EntityDescription* entityNamed(const QString& name) const;
    QStringList entityNames() const;

    // The version identifier recorded in a store's metadata when this model saves it.
    const QString& versionIdentifier() const { return m_version; }

    // Checks that every relationship names a known destination and a matching inverse.
    QStringList validate() const;

private:
    QString m_version;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QHash<QString, EntityDescription*> m_index;
};

} // namespace tavlora::store
