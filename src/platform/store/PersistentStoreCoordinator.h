#pragma once
// The persistent store under every context: one XML file, the rows it holds, its metadata and the
// primary keys it hands out. It is shared by the main context and private contexts on other threads, so
// every member takes its mutex.
//
// Saving writes a temporary file in the store's folder, syncs it and renames it over the old file (mode
// 0600): a crash or a failed write never loses the last good store. A store file that was read but does
// not parse is moved aside as "<file>.corrupt-<timestamp>" (logged) and the store starts empty; it is never
// overwritten. A file that cannot be read at all (permissions, an I/O error, not a regular file) is left
// untouched and the store is not opened: the caller reports it.
// Attributes the model no longer has are ignored on reading and attributes the file lacks take their
// defaults.

#include "platform/core/Error.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace tavlora::store {

// The metadata key holding the list of model version identifiers that last saved the store.
inline const QString kStoreModelVersionIdentifiersKey = QStringLiteral("NSStoreModelVersionIdentifiers");
inline const QString kStoreUUIDKey = QStringLiteral("NSStoreUUID");

struct StoredRow {
    QString entity;
    QHash<QString, QVariant> values;        // stored attributes only
    QHash<QString, QList<qint64>> relations; // primary keys
};

class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const ManagedObjectModel& managedObjectModel() const { return *m_model; }
    std::shared_ptr<const ManagedObjectModel> model() const { return m_model; }

    // Opens the store file at path (a missing file is a new, empty store, written at the first save).
    bool addPersistentStore(const QString& path, Error* error = nullptr);
    bool hasPersistentStore() const;
    QString storePath() const;
    QString storeUUID() const;
    QVariantMap metadata() const;
    // Where an unreadable store file was moved at opening; empty when none was.
    QString movedAsidePath() const;

    // Reads only the metadata of a store file.
    static Result<QVariantMap> metadataForPersistentStore(const QString& path);

    // Removes the temporary files ("<store file>.saving-XXXXXX") that saves cut short by a crash or a kill
    // left beside the store file; answers how many. Only for the one process that owns the store, before
    // it saves: a save in progress has such a file too.
    static int removeStaleSaveFiles(const QString& storePath);

    // The ID of a URI of this store; an invalid ID for a foreign URI or an unknown entity. Whether the
    // object still exists is for the context to say.
    ManagedObjectID managedObjectIDForURIRepresentation(const QUrl& uri) const;

    // Transformable attributes are written through this codec; by default QDataStream's form of QVariant.
    using Encoder = std::function<Result<QByteArray>(const QVariant&)>;
    using Decoder = std::function<Result<QVariant>(const QByteArray&)>;
    static void setTransformableCodec(Encoder encoder, Decoder decoder);

    // Used by contexts.
    qint64 allocatePrimaryKey();
    std::optional<StoredRow> row(qint64 pk) const;
    bool hasRow(qint64 pk) const;
    QList<qint64> primaryKeysForEntity(const QString& entity) const;

    struct ChangeSet {
        QHash<qint64, StoredRow> upserts;
        QList<qint64> deletes;
        // For a row the store already holds, only these keys of its upsert are written over it, so a
        // context never puts back the value it once read of a key another context has saved since.
        // Rows without an entry here (new objects) are written whole.
        QHash<qint64, QSet<QString>> changedKeys;
    };
    // Applies the changes and writes the file; on failure nothing changes, in memory or on disk. To-many
    // lists are brought into agreement with their members' to-one side (the owner each names), so a
    // list written from an older copy cannot drop or keep members that other saves moved.
    bool commit(const ChangeSet& changes, Error* error = nullptr);

private:
    bool load(const QString& path, Error* error);
    Result<QByteArray> serialize(const QHash<qint64, StoredRow>& rows, const QVariantMap& metadata,
                                 qint64 nextPK) const;

    std::shared_ptr<const ManagedObjectModel> m_model;
    mutable QMutex m_mutex;
    QString m_path;
    bool m_hasStore = false;
    QString m_uuid;
    QVariantMap m_metadata;
    QString m_movedAside;
    qint64 m_nextPK = 1;
    QHash<qint64, StoredRow> m_rows;
};

} // namespace tavlora::store
