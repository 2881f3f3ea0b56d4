/*
 * Builds entity descriptions through chained calls and keeps them in a model that owns them and
 * finds them by name. Each attribute or relationship call appends to a vector and records the new
 * element's position in a name index, which the lookups use. validate() walks every relationship
 * of every entity and collects readable problems instead of failing, so a caller can log all of
 * them at once.
 */
#include "platform/store/ManagedObjectModel.h"

namespace tavlora::store {

EntityDescription& EntityDescription::attribute(const QString& name, AttributeType type, QVariant defaultValue,
                                                bool transient)
{
    // The index takes the size before push_back, so it names the new element's slot. For a
    // repeated name the index points at the later entry, while attributes() still lists both.
    m_attributeIndex.insert(name, int(m_attributes.size()));
    m_attributes.push_back({name, type, std::move(defaultValue), transient});
    return *this;
}

EntityDescription& EntityDescription::transientAttribute(const QString& name, AttributeType type,
                                                         QVariant defaultValue)
{
    return attribute(name, type, std::move(defaultValue), true);
}

EntityDescription& EntityDescription::attributeWithoutUndo(const QString& name, AttributeType type,
                                                           QVariant defaultValue)
{
    attribute(name, type, std::move(defaultValue));
    // back() is the entry attribute() just appended; only its undo flag changes.
    m_attributes.back().undoable = false;
    return *this;
}

EntityDescription& EntityDescription::toOne(const QString& name, const QString& destination,
                                            const QString& inverse, DeleteRule rule)
{
    // Same scheme as attributes: the position is taken before the append.
    m_relationshipIndex.insert(name, int(m_relationships.size()));
    m_relationships.push_back({name, destination, inverse, false, rule});
    return *this;
}

EntityDescription& EntityDescription::toMany(const QString& name, const QString& destination,
                                             const QString& inverse, DeleteRule rule)
{
    m_relationshipIndex.insert(name, int(m_relationships.size()));
    m_relationships.push_back({name, destination, inverse, true, rule});
    return *this;
}

const AttributeDescription* EntityDescription::attributeNamed(const QString& name) const
{
    auto it = m_attributeIndex.constFind(name);
    // The pointer goes into the vector, so adding attributes later may move the element it points
    // to.
    return it == m_attributeIndex.constEnd() ? nullptr : &m_attributes[size_t(*it)];
}

const RelationshipDescription* EntityDescription::relationshipNamed(const QString& name) const
{
    auto it = m_relationshipIndex.constFind(name);
    return it == m_relationshipIndex.constEnd() ? nullptr : &m_relationships[size_t(*it)];
}

EntityDescription& ManagedObjectModel::addEntity(const QString& name)
{
    // Each entity sits on the heap, so the pointers in m_index stay valid as the vector grows.
    m_entities.push_back(std::make_unique<EntityDescription>(name));
    m_index.insert(name, m_entities.back().get());
    return *m_entities.back();
}

const EntityDescription* ManagedObjectModel::entityNamed(const QString& name) const
{
    // Null for an unknown name.
    return m_index.value(name, nullptr);
}

QStringList ManagedObjectModel::entityNames() const
{
    QStringList names;
    for (const auto& e : m_entities)
        names << e->name();
    return names;
}

QStringList ManagedObjectModel::validate() const
{
    QStringList problems;
    for (const auto& e : m_entities) {
        for (const auto& r : e->relationships()) {
            const EntityDescription* dest = entityNamed(r.destinationEntity);
            // Without a destination the inverse cannot be checked, so the loop moves on.
            if (!dest) {
                problems << QStringLiteral("%1.%2: unknown entity %3").arg(e->name(), r.name, r.destinationEntity);
                continue;
            }
            // An empty inverse name means the relationship has none, and nothing more is checked.
            if (r.inverseName.isEmpty())
                continue;
            const RelationshipDescription* inv = dest->relationshipNamed(r.inverseName);
            if (!inv)
                problems << QStringLiteral("%1.%2: missing inverse %3.%4")
                                .arg(e->name(), r.name, dest->name(), r.inverseName);
            else if (inv->inverseName != r.name || inv->destinationEntity != e->name())
                problems << QStringLiteral("%1.%2: inverse %3.%4 does not point back")
                                .arg(e->name(), r.name, dest->name(), r.inverseName);
        }
    }
    return problems;
}

} // namespace tavlora::store
