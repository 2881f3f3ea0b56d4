#pragma once
// A context: a scratch pad of objects over the shared store. The main context lives on the main thread
// and has an undo manager; private contexts belong to the thread that made them. A context's save
// writes its changes through the coordinator and posts kContextDidSaveNotification (object: the context;
// userInfo "inserted", "updated", "deleted": lists of object-ID URIs), which another context merges with
// mergeChangesFromContextDidSaveNotification() on its own thread.

#include "platform/core/Error.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"
#include "platform/store/UndoManager.h"

#include <QList>
#include <QSet>
#include <QThread>
#include <memory>
#include <unordered_map>

namespace tavlora::store {

inline const QString kContextDidSaveNotification = QStringLiteral("ManagedObjectContextDidSaveNotification");
// Posted by a context after merging another context's save.
inline const QString kContextObjectsDidChangeNotification =
    QStringLiteral("ManagedObjectContextObjectsDidChangeNotification");
inline const QString kInsertedObjectsKey = QStringLiteral("inserted");
inline const QString kUpdatedObjectsKey = QStringLiteral("updated");
inline const QString kDeletedObjectsKey = QStringLiteral("deleted");

struct FetchRequest {
    QString entityName;
    Predicate predicate; // empty: every object
    SortDescriptors sortDescriptors;
    int fetchLimit = 0; // 0: no limit

    FetchRequest() = default;
    explicit FetchRequest(QString entity, Predicate p = {}, SortDescriptors s = {}, int limit = 0)
        : entityName(std::move(entity)), predicate(std::move(p)), sortDescriptors(std::move(s)), fetchLimit(limit)
    {
    }
};

class ManagedObjectContext {
public:
    // withUndoManager: the main context keeps an undo stack; private contexts go without.
    explicit ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                  bool withUndoManager = true);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    PersistentStoreCoordinator* persistentStoreCoordinator() const { return m_coordinator.get(); }
    std::shared_ptr<PersistentStoreCoordinator> sharedCoordinator() const { return m_coordinator; }
    UndoManager* undoManager() const { return m_undo.get(); }
    void setUndoManager(std::unique_ptr<UndoManager> manager) { m_undo = std::move(manager); }
    QThread* thread() const { return m_thread; }

    // A new object of the entity, with the attributes' defaults, after its awakeFromInsert. Null (and a
    // log line) for an unknown entity.
    ManagedObject* insertNewObjectForEntityForName(const QString& entityName);
    template <class T>
    T* insertNewObject(const QString& entityName)
    {
        return dynamic_cast<T*>(insertNewObjectForEntityForName(entityName));
    }

    // Marks the object deleted and applies the delete rules of its relationships at once.
    void deleteObject(ManagedObject* object);

    // Objects matching the request: stored ones, with this context's pending changes applied, pending
    // inserts included and pending deletes left out. Fails for an unknown entity or an invalid predicate.
    Result<QList<ManagedObject*>> executeFetchRequest(const FetchRequest& request);
    Result<int> countForFetchRequest(const FetchRequest& request);

    // The object of the ID, read from the store when needed; null when it does not exist (never stored,
    // deleted, or of another store).
    ManagedObject* objectWithID(const ManagedObjectID& id);
    ManagedObject* objectWithURI(const QUrl& uri);

    bool hasChanges() const { return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty(); }
    QList<ManagedObject*> insertedObjects() const { return objectsFor(m_inserted); }
    QList<ManagedObject*> updatedObjects() const { return objectsFor(m_updated); }
    QList<ManagedObject*> deletedObjects() const { return objectsFor(m_deleted); }

    // Ends the undo manager's automatic group, as the end of an event would.
    void processPendingChanges();

    // Writes the pending changes through the coordinator: new objects whole, stored ones only with the
    // keys changed here, over whatever other contexts have saved of the rest. On failure nothing is
    // lost: the changes stay pending and the store file is unchanged.
    bool save(Error* error = nullptr);

    // Discards all pending changes: objects return to their stored state, inserted ones go away.
    void rollback();

    // Brings the objects another context saved into this one (on this context's thread). Local changes
    // of a key win over the saved value of that key.
    void mergeChangesFromContextDidSaveNotification(const Notification& notification);

private:
    friend class ManagedObject;
    friend class ContextUndoAction;

    struct Snapshot {
        bool present = false;
        QHash<QString, QVariant> values;
        QHash<QString, QList<qint64>> relations;
    };

    ManagedObject* objectForPK(qint64 pk);
    // A new object of the entity's class, owned by this context.
    std::unique_ptr<ManagedObject> makeObject(const EntityDescription* entity, qint64 pk);
    ManagedObject* materialize(qint64 pk, const StoredRow& row);
    ManagedObject* registered(qint64 pk) const;
    QList<ManagedObject*> objectsFor(const QSet<qint64>& pks) const;
    bool isDeleted(const ManagedObject* o) const { return o->m_removed || m_deleted.contains(o->m_pk); }

    void willChange(ManagedObject* o);
    void didChange(ManagedObject* o, const QString& key);
    bool tracking() const { return m_suspend == 0; }

    void setRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void addRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void removeRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void rawAdd(ManagedObject* a, const RelationshipDescription& r, qint64 pk);
    void rawRemove(ManagedObject* a, const RelationshipDescription& r, qint64 pk);
    void linkInverse(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void deleteRecursive(ManagedObject* o, QSet<qint64>& visiting);

    Snapshot snapshot(const ManagedObject* o) const;
    void restore(ManagedObject* o, const Snapshot& s);
    void repairInverses(const QList<qint64>& changed);
    void checkThread() const;

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<UndoManager> m_undo;
    QThread* m_thread;
    std::unordered_map<qint64, std::unique_ptr<ManagedObject>> m_objects;
    QSet<qint64> m_inserted, m_updated, m_deleted;
    QHash<qint64, QSet<QString>> m_changedKeys;
    int m_suspend = 0;
};

} // namespace tavlora::store
