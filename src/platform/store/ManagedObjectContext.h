#pragma once
// A context: a scratch pad of objects over the shared store. The main context lives on the main thread
// and has an undo manager; private contexts belong to the thread that made them. A context's save
// writes its changes through the coordinator and posts kContextDidSaveNotification (object: the context;
// userInfo "inserted", "updated", "deleted": lists of object-ID URIs), which another context merges with
// mergeChangesFromContextDidSaveNotification() on its own thread.
//
// Change reports: a context remembers which objects were inserted, updated (and which keys) and deleted
// since it last reported, and processPendingChanges() posts kContextObjectsDidChangeNotification with
// them. The first change after a report queues one processPendingChanges() on the context's thread, so
// observers hear of a burst of edits once, when the current turn of that thread's event loop ends; a
// thread without an event loop gets its reports from explicit processPendingChanges() calls and from
// save(), which reports what is pending before it writes.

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
#include <functional>
#include <memory>
#include <unordered_map>

namespace tavlora::store {

inline const QString kContextDidSaveNotification = QStringLiteral("ManagedObjectContextDidSaveNotification");
// Posted by a context (the notification's object) after merging another context's save, with the saved
// lists, and by processPendingChanges() for its own changes since the last report. Both carry the keys
// below; a context's own reports also carry kUpdatedKeysKey.
inline const QString kContextObjectsDidChangeNotification =
    QStringLiteral("ManagedObjectContextObjectsDidChangeNotification");
inline const QString kInsertedObjectsKey = QStringLiteral("inserted"); // QVariantList of object-ID URIs
inline const QString kUpdatedObjectsKey = QStringLiteral("updated");
inline const QString kDeletedObjectsKey = QStringLiteral("deleted");
// QVariantMap: an updated object's URI (as text) to the sorted QStringList of the keys that changed.
inline const QString kUpdatedKeysKey = QStringLiteral("updatedKeys");

// The IDs a change report lists as inserted, updated or deleted, in that order, for observers that only ask
// whether the report touches the objects they show.
inline QList<ManagedObjectID> changedObjectIDs(const QVariantMap& userInfo)
{
    QList<ManagedObjectID> ids;
    for (const QString& key : {kInsertedObjectsKey, kUpdatedObjectsKey, kDeletedObjectsKey})
        for (const QVariant& v : userInfo.value(key).toList())
            ids << ManagedObjectID::fromURI(v.toUrl());
    return ids;
}

// The object as a T, or null when there is none, it is not a T, or it is deleted (a delete still pending
// in its context included): for objects a view found earlier, which may have gone since.
template <class T = ManagedObject>
T* liveAs(ManagedObject* object)
{
    auto* t = dynamic_cast<T*>(object);
    return t && !t->isDeleted() ? t : nullptr;
}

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
    // The same as a T (see liveAs()): null as well for an object of another class.
    template <class T = ManagedObject>
    T* liveObject(const ManagedObjectID& id)
    {
        return liveAs<T>(objectWithID(id));
    }
    template <class T = ManagedObject>
    T* liveObjectWithURI(const QUrl& uri)
    {
        return liveAs<T>(objectWithURI(uri));
    }

    bool hasChanges() const { return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty(); }
    QList<ManagedObject*> insertedObjects() const { return objectsFor(m_inserted); }
    QList<ManagedObject*> updatedObjects() const { return objectsFor(m_updated); }
    QList<ManagedObject*> deletedObjects() const { return objectsFor(m_deleted); }

    // Ends the undo manager's automatic group and reports the changes made since the last report, as the
    // end of an event would. An object inserted and deleted again in between is reported as deleted
    // only. Observers may fetch and edit while the report is posted; their edits go into the next
    // report (a call made meanwhile, by an observer, reports nothing itself).
    void processPendingChanges();

    // Reports what is pending (see processPendingChanges(), without ending the undo group), then writes
    // the pending changes through the coordinator: new objects whole, stored ones only with the keys
    // changed here, over whatever other contexts have saved of the rest. On failure nothing is lost:
    // the changes stay pending and the store file is unchanged.
    bool save(Error* error = nullptr);

    // Discards all pending changes: objects return to their stored state, inserted ones go away (and are
    // reported so at the next report).
    void rollback();

    // Brings the objects another context saved into this one (on this context's thread). Local changes
    // of a key win over the saved value of that key.
    void mergeChangesFromContextDidSaveNotification(const Notification& notification);

private:
    friend class ManagedObject;
    friend class ContextUndoAction;

    // What one undo step keeps of an object: the values of the keys the step changed and, when it
    // inserted or deleted the object, whether the object was there, all as they were before the step.
    // Undo sets back only these, so what changed without an undo step since (progress, merged saves)
    // stays as it is.
    struct Snapshot {
        bool hasPresence = false;
        bool present = false;
        QHash<QString, QVariant> values;
        QHash<QString, QList<qint64>> relations;
    };

    // What changed since the last report, by primary key.
    struct ChangeReport {
        QSet<qint64> inserted;
        QHash<qint64, QSet<QString>> updated;
        QSet<qint64> deleted;
        QSet<qint64> unannounced; // inserted since the last report, whatever became of them since
        bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    };

    ManagedObject* objectForPK(qint64 pk);
    // A new object of the entity's class, owned by this context.
    std::unique_ptr<ManagedObject> makeObject(const EntityDescription* entity, qint64 pk);
    ManagedObject* materialize(qint64 pk, const StoredRow& row);
    ManagedObject* registered(qint64 pk) const;
    // The registered objects of the keys, in key order (the order of insertion, in which reports and save
    // notifications list them); presentOnly leaves out deleted ones.
    QList<ManagedObject*> objectsFor(const QSet<qint64>& pks, bool presentOnly = false) const;
    bool isDeleted(const ManagedObject* o) const { return o->m_removed || m_deleted.contains(o->m_pk); }

    // Records the key's value (an empty key: the object's presence) in the open undo step, before the
    // first change of the step to it.
    void willChange(ManagedObject* o, const QString& key = {});
    void didChange(ManagedObject* o, const QString& key);
    bool tracking() const { return m_suspend == 0; }

    void setRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void addRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void removeRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void rawAdd(ManagedObject* a, const RelationshipDescription& r, qint64 pk);
    void rawRemove(ManagedObject* a, const RelationshipDescription& r, qint64 pk);
    void linkInverse(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b);
    void deleteRecursive(ManagedObject* o, QSet<qint64>& visiting);

    // The object's present state of the keys (and presence) that `like` holds.
    Snapshot snapshot(const ManagedObject* o, const Snapshot& like) const;
    // Sets the object back to s. Related objects for which isAlive answers false are left out of the
    // lists set back (and of every list of an object that comes back): they went since, for good.
    // True when the object comes back after having left the context.
    bool restore(ManagedObject* o, const Snapshot& s, const std::function<bool(qint64)>& isAlive);
    void repairInverses(const QList<qint64>& changed);
    void checkThread() const;

    void noteInserted(qint64 pk);
    void noteUpdated(qint64 pk, const QString& key);
    void noteDeleted(qint64 pk);
    // Notes the keys whose values differ from these earlier ones.
    void noteDifferences(const ManagedObject* o, const QHash<QString, QVariant>& values,
                         const QHash<QString, QList<qint64>>& relations);
    void scheduleReport();
    // Posts the pending report, unless one is being posted already. False when an observer destroyed
    // the context meanwhile: the caller must not touch it any more.
    bool postPendingReport();
    QVariantMap takeReport();

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<UndoManager> m_undo;
    QThread* m_thread;
    std::unordered_map<qint64, std::unique_ptr<ManagedObject>> m_objects;
    QSet<qint64> m_inserted, m_updated, m_deleted;
    QHash<qint64, QSet<QString>> m_changedKeys;
    int m_suspend = 0;

    ChangeReport m_report;
    bool m_reporting = false;       // a report is being posted
    bool m_reportScheduled = false; // a queued processPendingChanges() is on its way
    // Receives the queued report calls on the context's thread; going with the context, it takes the
    // calls still queued with it.
    std::unique_ptr<QObject> m_reportTarget;
    // Expires with the context, so a report can tell that an observer destroyed it.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace tavlora::store
