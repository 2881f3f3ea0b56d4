#pragma once
// A permanent handle of one stored object: the store's identity, the entity and a primary key that the
// store hands out at insertion. Its URI form "x-tavlora://<store uuid>/<Entity>/p<N>" stays valid across
// saves and reopening of the same store file.

#include <QHash>
#include <QString>
#include <QUrl>

namespace tavlora::store {

class ManagedObjectID {
public:
    ManagedObjectID() = default;
    ManagedObjectID(QString storeUUID, QString entityName, qint64 primaryKey)
        : m_store(std::move(storeUUID)), m_entity(std::move(entityName)), m_pk(primaryKey)
    {
    }

    bool isValid() const { return m_pk > 0 && !m_entity.isEmpty(); }
    const QString& storeUUID() const { return m_store; }
    const QString& entityName() const { return m_entity; }
    qint64 primaryKey() const { return m_pk; }

    QUrl uriRepresentation() const;
    // Parses a URI of our scheme; an invalid ID for anything else.
    static ManagedObjectID fromURI(const QUrl& uri);

    bool operator==(const ManagedObjectID& o) const
    {
        return m_pk == o.m_pk && m_entity == o.m_entity && m_store == o.m_store;
    }
    bool operator!=(const ManagedObjectID& o) const { return !(*this == o); }

private:
    QString m_store;
    QString m_entity;
    qint64 m_pk = 0;
};

inline const QString kObjectURIScheme = QStringLiteral("x-tavlora");

inline size_t qHash(const ManagedObjectID& id, size_t seed = 0)
{
    return ::qHash(id.primaryKey(), seed);
}

} // namespace tavlora::store
