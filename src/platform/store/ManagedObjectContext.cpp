/*
 * Keeps one registered object per primary key, each either built from a coordinator row or newly
 * inserted, and tracks which are inserted, updated or deleted along with the keys changed on each.
 * Every edit goes through willChange, which records the old state into the open undo step, and
 * didChange, which records the change and adds it to a change report. The report is posted as an
 * objects-did-change notification from a queued call on the context's thread, or earlier by save.
 * save writes the pending sets through the coordinator and posts a did-save notification, rollback
 * reloads from the store, and mergeChangesFromContextDidSaveNotification takes in another
 * context's saves. m_suspend is raised around awake callbacks, undo restores and merges.
 */
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace tavlora::store {

namespace {

// Maps each object to its URI representation, keeping the input order; used for the object lists
// of notification userInfo.
QVariantList uris(const QList<ManagedObject*>& objects)
{
    QVariantList out;
    for (const ManagedObject* o : objects)
        out << o->uriRepresentation();
    return out;
}

} // namespace

// One undo step of a context: what the step changed of each object it touched, as it was before.
class ContextUndoAction : public UndoAction {
public:
    // The context is held by raw pointer and is not owned.
    explicit ContextUndoAction(ManagedObjectContext* c) : context(c) {}

    // Returns the inverse step, which captures the same keys as they are now, so undoing this
    // action can be redone. Objects no longer registered are skipped.
    std::unique_ptr<UndoAction> perform() override
    {
        auto inverse = std::make_unique<ContextUndoAction>(context);
        QList<ManagedObject*> cameBack;
        // Whether an object is there once the step is undone: as the step recorded it for the objects
        // it inserted or deleted, as it is now for the others.
        const auto isAlive = [this](qint64 pk) {
            // Objects whose presence this step recorded take that recorded presence.
            if (auto it = before.constFind(pk); it != before.constEnd() && it->hasPresence)
                return it->present;
            if (const ManagedObject* o = context->registered(pk))
                return !context->isDeleted(o);
            // An object that is not registered is alive only if the store has a row for it.
            return context->m_coordinator->hasRow(pk);
        };
        ++context->m_suspend;
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            ManagedObject* o = context->registered(it.key());
            if (!o)
                continue;
            // The inverse snapshot is taken before restore overwrites the object, so it holds the
            // current state.
            inverse->before.insert(it.key(), context->snapshot(o, it.value()));
            if (context->restore(o, it.value(), isAlive))
                cameBack << o;
        }
        --context->m_suspend;
        // Back from having left the context: the object may pick up what it dropped then.
        for (ManagedObject* o : std::as_const(cameBack))
            o->awakeFromUndo();
        return inverse;
    }

    ManagedObjectContext* context;
    // One snapshot per primary key, holding each key's value from the first change made to it in
    // this step.
    QHash<qint64, ManagedObjectContext::Snapshot> before;
};

// Records the creating thread for checkThread and scheduleReport. The undo manager is optional,
// and without it willChange records nothing.
ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                           bool withUndoManager)
    : m_coordinator(std::move(coordinator)), m_thread(QThread::currentThread())
{
    if (withUndoManager)
        m_undo = std::make_unique<UndoManager>();
}

ManagedObjectContext::~ManagedObjectContext()
{
    // From here on nothing is scheduled, a report under way learns that the context is gone, and a
    // queued report call goes with its target.
    m_alive.reset();
    m_reportTarget.reset();
    m_undo.reset();
    // Objects already removed were faulted when they were removed, so only the others are faulted
    // here.
    for (auto& [pk, o] : m_objects)
        if (!o->m_removed)
            o->didTurnIntoFault();
}

void ManagedObjectContext::checkThread() const
{
    // Q_ASSERT_X is compiled out in release builds, so the thread rule is checked in debug builds
    // only.
    Q_ASSERT_X(QThread::currentThread() == m_thread, "ManagedObjectContext",
               "a context is used on the thread that made it only");
}

// Looks only at registered objects and never loads from the store.
ManagedObject* ManagedObjectContext::registered(qint64 pk) const
{
    auto it = m_objects.find(pk);
    return it == m_objects.end() ? nullptr : it->second.get();
}

// Sorted by primary key so the output order does not depend on QSet hashing. Primary keys with no
// registered object are dropped, and presentOnly also drops deleted objects.
QList<ManagedObject*> ManagedObjectContext::objectsFor(const QSet<qint64>& pks, bool presentOnly) const
{
    QList<qint64> sorted(pks.begin(), pks.end());
    std::sort(sorted.begin(), sorted.end());
    QList<ManagedObject*> out;
    for (qint64 pk : sorted)
        if (ManagedObject* o = registered(pk); o && !(presentOnly && isDeleted(o)))
            out << o;
    return out;
}

// Uses the entity's factory when it has one and it returns an object; otherwise a plain
// ManagedObject. The result is not registered yet.
std::unique_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription* entity, qint64 pk)
{
    std::unique_ptr<ManagedObject> o = entity->objectFactory() ? entity->objectFactory()() : nullptr;
    if (!o)
        o = std::make_unique<ManagedObject>();
    o->m_context = this;
    o->m_entity = entity;
    o->m_pk = pk;
    return o;
}

// Returns null for a row whose entity the model does not know. Transient attributes start from
// their defaults, while the others take the row's value; an attribute missing from the row gets an
// invalid QVariant.
ManagedObject* ManagedObjectContext::materialize(qint64 pk, const StoredRow& row)
{
    const EntityDescription* entity = m_coordinator->managedObjectModel().entityNamed(row.entity);
    if (!entity)
        return nullptr;
    std::unique_ptr<ManagedObject> o = makeObject(entity, pk);
    for (const AttributeDescription& a : entity->attributes())
        o->m_values.insert(a.name, a.transient ? a.defaultValue : row.values.value(a.name));
    o->m_relations = row.relations;
    ManagedObject* raw = o.get();
    // Registered before awakeFromFetch, so lookups made during the callback find this object
    // instead of materializing a second copy.
    m_objects[pk] = std::move(o);
    ++m_suspend;
    raw->awakeFromFetch();
    --m_suspend;
    return raw;
}

ManagedObject* ManagedObjectContext::objectForPK(qint64 pk)
{
    if (ManagedObject* o = registered(pk))
        return o;
    if (std::optional<StoredRow> row = m_coordinator->row(pk))
        return materialize(pk, *row);
    return nullptr;
}

// The new object gets a freshly allocated primary key and the default value of every attribute.
ManagedObject* ManagedObjectContext::insertNewObjectForEntityForName(const QString& entityName)
{
    checkThread();
    const EntityDescription* entity = m_coordinator->managedObjectModel().entityNamed(entityName);
    if (!entity) {
        qWarning("Store: there is no entity \"%s\"", qPrintable(entityName));
        return nullptr;
    }
    std::unique_ptr<ManagedObject> o = makeObject(entity, m_coordinator->allocatePrimaryKey());
    for (const AttributeDescription& a : entity->attributes())
        o->m_values.insert(a.name, a.defaultValue);
    ManagedObject* raw = o.get();
    m_objects[raw->m_pk] = std::move(o);
    // Recorded as absent first, so undoing the insertion takes the object away again.
    raw->m_removed = true;
    willChange(raw);
    // Cleared right after the presence is recorded, so the object counts as live for everything
    // that follows.
    raw->m_removed = false;
    m_inserted.insert(raw->m_pk);
    noteInserted(raw->m_pk);
    raw->awakeFromInsert();
    return raw;
}

// An empty key records presence, a relationship name records that list, and any other key records
// an attribute. Only the first call per key in an undo step records anything. For example, setting
// a name from "a" to "b" and then to "c" in one step keeps "a". Nothing is recorded during undo or
// redo, because perform builds the inverse itself.
void ManagedObjectContext::willChange(ManagedObject* o, const QString& key)
{
    checkThread();
    if (!tracking() || !m_undo || !m_undo->isUndoRegistrationEnabled() || m_undo->isUndoing() || m_undo->isRedoing())
        return;
    // Joins the step already open for this context. The static_cast relies on this context
    // registering only ContextUndoActions as its target.
    auto* action = static_cast<ContextUndoAction*>(m_undo->openActionForTarget(this));
    if (!action) {
        auto fresh = std::make_unique<ContextUndoAction>(this);
        action = fresh.get();
        m_undo->registerAction(this, std::move(fresh));
    }
    // operator[] creates an empty snapshot the first time an object is touched in this step.
    Snapshot& s = action->before[o->m_pk];
    if (key.isEmpty()) {
        if (!s.hasPresence) {
            s.hasPresence = true;
            s.present = !isDeleted(o);
        }
    } else if (o->m_entity->relationshipNamed(key)) {
        if (!s.relations.contains(key))
            s.relations.insert(key, o->m_relations.value(key));
    } else if (!s.values.contains(key)) {
        s.values.insert(key, o->m_values.value(key));
    }
}

// Changes to removed or deleted objects are not recorded. Inserted objects stay out of m_updated,
// since save writes them whole, but their keys are still noted.
void ManagedObjectContext::didChange(ManagedObject* o, const QString& key)
{
    if (!tracking() || o->m_removed || m_deleted.contains(o->m_pk))
        return;
    if (!m_inserted.contains(o->m_pk))
        m_updated.insert(o->m_pk);
    m_changedKeys[o->m_pk].insert(key);
    noteUpdated(o->m_pk, key);
}

// unannounced holds the objects inserted since the last report was taken. Example: an object
// inserted, deleted and then inserted again before a report is still unannounced, so it falls
// through and is reported as inserted. An object that was reported, then deleted and inserted
// again only loses its pending deletion.
void ManagedObjectContext::noteInserted(qint64 pk)
{
    // Deleted and back again before a report: observers that knew it before still do.
    if (m_report.deleted.remove(pk) && !m_report.unannounced.contains(pk))
        return;
    m_report.inserted.insert(pk);
    m_report.unannounced.insert(pk);
    scheduleReport();
}

// Objects already reported as inserted or deleted get no per-key updates.
void ManagedObjectContext::noteUpdated(qint64 pk, const QString& key)
{
    if (m_report.inserted.contains(pk) || m_report.deleted.contains(pk))
        return;
    m_report.updated[pk].insert(key);
    scheduleReport();
}

void ManagedObjectContext::noteDeleted(qint64 pk)
{
    // Reported as deleted even when its insertion was never reported: someone may have fetched it.
    m_report.inserted.remove(pk);
    m_report.updated.remove(pk);
    m_report.deleted.insert(pk);
    scheduleReport();
}

// Reports each key whose value was added, changed or removed between the saved maps and the
// object's current ones. The generic lambda serves both the attribute map and the relationship
// map.
void ManagedObjectContext::noteDifferences(const ManagedObject* o, const QHash<QString, QVariant>& values,
                                           const QHash<QString, QList<qint64>>& relations)
{
    auto note = [&](const auto& before, const auto& after) {
        for (auto it = after.constBegin(); it != after.constEnd(); ++it)
            if (!before.contains(it.key()) || before.value(it.key()) != it.value())
                noteUpdated(o->m_pk, it.key());
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            if (!after.contains(it.key()))
                noteUpdated(o->m_pk, it.key());
    };
    note(values, o->m_values);
    note(relations, o->m_relations);
}

// m_reportScheduled keeps at most one queued call at a time. When no call can be queued, the
// report waits for processPendingChanges or save.
void ManagedObjectContext::scheduleReport()
{
    // Only the context's own thread can run the call, and only when it has an event loop.
    if (m_reportScheduled || !m_alive || QThread::currentThread() != m_thread || !QCoreApplication::instance() ||
        !QAbstractEventDispatcher::instance(m_thread))
        return;
    // Created lazily and owned by the context, so destroying the context drops the queued call
    // along with it.
    if (!m_reportTarget)
        m_reportTarget = std::make_unique<QObject>();
    m_reportScheduled = true;
    QMetaObject::invokeMethod(
        m_reportTarget.get(),
        [this] {
            m_reportScheduled = false;
            processPendingChanges();
        },
        Qt::QueuedConnection);
}

// Updated objects carry their changed keys, sorted. Deleted objects are left out of the inserted
// and updated lists. Returns an empty map when no listed object is still registered.
QVariantMap ManagedObjectContext::takeReport()
{
    // Swapped out before posting, so changes made by observers go into a fresh report.
    ChangeReport r = std::exchange(m_report, ChangeReport{});
    QVariantList updated;
    QVariantMap updatedKeys;
    for (ManagedObject* o : objectsFor(QSet<qint64>(r.updated.keyBegin(), r.updated.keyEnd()), true)) {
        const QUrl uri = o->uriRepresentation();
        QStringList keys = r.updated.value(o->m_pk).values();
        keys.sort();
        updated << uri;
        updatedKeys.insert(uri.toString(), keys);
    }
    const QVariantList inserted = uris(objectsFor(r.inserted, true));
    const QVariantList deleted = uris(objectsFor(r.deleted));
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return {};
    return {{kInsertedObjectsKey, inserted},
            {kUpdatedObjectsKey, updated},
            {kDeletedObjectsKey, deleted},
            {kUpdatedKeysKey, updatedKeys}};
}

// Returns false only when the context was destroyed while the notification was being posted;
// callers must then leave the context alone.
bool ManagedObjectContext::postPendingReport()
{
    // A report asked for while one is being posted waits for the next, so that every observer hears
    // the reports in the order the changes were made.
    if (m_reporting || m_report.isEmpty())
        return true;
    const QVariantMap info = takeReport();
    if (info.isEmpty())
        return true;
    // A weak copy of m_alive shows whether the context was destroyed during the post; no member is
    // touched after that happens.
    const std::weak_ptr<char> alive = m_alive;
    m_reporting = true;
    NotificationCenter::defaultCenter().post(kContextObjectsDidChangeNotification, this, info);
    if (alive.expired())
        return false;
    m_reporting = false;
    // An observer that ran the event loop during the report let the call queued for its own edits run
    // in the middle of it, where it could not post: ask again.
    if (!m_report.isEmpty())
        scheduleReport();
    return true;
}

// Adds pk once: appended to a to-many list, or replacing a to-one list. The inverse side is not
// touched.
void ManagedObjectContext::rawAdd(ManagedObject* a, const RelationshipDescription& r, qint64 pk)
{
    QList<qint64>& list = a->m_relations[r.name];
    if (list.contains(pk))
        return;
    willChange(a, r.name);
    if (r.toMany)
        list.append(pk);
    else
        list = {pk};
    didChange(a, r.name);
}

// Does nothing when the relationship list does not hold pk. willChange and didChange run only when
// something is actually removed.
void ManagedObjectContext::rawRemove(ManagedObject* a, const RelationshipDescription& r, qint64 pk)
{
    auto it = a->m_relations.find(r.name);
    if (it == a->m_relations.end() || !it->contains(pk))
        return;
    willChange(a, r.name);
    it->removeAll(pk);
    didChange(a, r.name);
}

// When the inverse is to-one and b already points at another owner, b is first unlinked from that
// owner on both sides. Example: b's inverse names 7 and a has 9, so 7's list r loses b, b's
// inverse list loses 7, and then it gets 9.
void ManagedObjectContext::linkInverse(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b)
{
    if (r.inverseName.isEmpty())
        return;
    const RelationshipDescription* inv = b->m_entity->relationshipNamed(r.inverseName);
    if (!inv)
        return;
    if (!inv->toMany) {
        const QList<qint64> old = b->m_relations.value(inv->name);
        if (!old.isEmpty() && old.first() != a->m_pk) {
            // b leaves its previous owner.
            if (ManagedObject* prev = objectForPK(old.first()))
                rawRemove(prev, r, b->m_pk);
            rawRemove(b, *inv, old.first());
        }
    }
    rawAdd(b, *inv, a->m_pk);
}

// Treats r as one-valued, comparing only the first primary key of the list. A null b clears the
// relationship.
void ManagedObjectContext::setRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b)
{
    checkThread();
    if (isDeleted(a) || (b && (b->m_context != this || isDeleted(b)))) {
        qWarning("Store: %s of %s not set: a deleted object or one of another context",
                 qPrintable(r.name), qPrintable(a->entityName()));
        return;
    }
    const QList<qint64> cur = a->m_relations.value(r.name);
    // 0 stands for "no related object", so clearing an already empty relationship returns at the
    // next check.
    const qint64 prevPk = cur.isEmpty() ? 0 : cur.first();
    if (prevPk == (b ? b->m_pk : 0))
        return;
    if (prevPk) {
        // The previous object is unlinked on both sides when it can be loaded; otherwise only its
        // primary key is dropped from a.
        if (ManagedObject* prev = objectForPK(prevPk))
            removeRelation(a, r, prev);
        else
            rawRemove(a, r, prevPk);
    }
    if (b) {
        rawAdd(a, r, b->m_pk);
        linkInverse(a, r, b);
    }
}

// b must not be null: it is dereferenced before any check.
void ManagedObjectContext::addRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b)
{
    checkThread();
    if (isDeleted(a) || b->m_context != this || isDeleted(b)) {
        qWarning("Store: nothing added to %s of %s: a deleted object or one of another context",
                 qPrintable(r.name), qPrintable(a->entityName()));
        return;
    }
    if (a->m_relations.value(r.name).contains(b->m_pk))
        return;
    rawAdd(a, r, b->m_pk);
    linkInverse(a, r, b);
}

// Unlike setRelation and addRelation, this does not check whether either object is deleted.
void ManagedObjectContext::removeRelation(ManagedObject* a, const RelationshipDescription& r, ManagedObject* b)
{
    checkThread();
    rawRemove(a, r, b->m_pk);
    if (r.inverseName.isEmpty())
        return;
    if (const RelationshipDescription* inv = b->m_entity->relationshipNamed(r.inverseName))
        rawRemove(b, *inv, a->m_pk);
}

// Null objects, objects of another context and objects already deleted are ignored.
void ManagedObjectContext::deleteObject(ManagedObject* object)
{
    checkThread();
    if (!object || object->m_context != this || isDeleted(object))
        return;
    QSet<qint64> visiting;
    deleteRecursive(object, visiting);
}

// visiting stops cascade cycles such as two objects that cascade to each other. An object inserted
// and never saved is only marked removed, because there is no row to delete; a saved object goes
// into m_deleted.
void ManagedObjectContext::deleteRecursive(ManagedObject* o, QSet<qint64>& visiting)
{
    if (isDeleted(o) || visiting.contains(o->m_pk))
        return;
    visiting.insert(o->m_pk);
    // Called before the flags change, so the undo snapshot records the object as present.
    willChange(o);
    const qint64 pk = o->m_pk;
    if (m_inserted.remove(pk)) {
        o->m_removed = true;
    } else {
        m_updated.remove(pk);
        m_deleted.insert(pk);
    }
    m_changedKeys.remove(pk);
    noteDeleted(pk);
    for (const RelationshipDescription& r : o->m_entity->relationships()) {
        // Iterated over a copy. The deleted object's own lists are left as they are.
        const QList<qint64> related = o->m_relations.value(r.name);
        for (qint64 relPk : related) {
            ManagedObject* b = objectForPK(relPk);
            if (!b)
                continue;
            if (r.deleteRule == DeleteRule::Cascade) {
                deleteRecursive(b, visiting);
            } else if (r.deleteRule == DeleteRule::Nullify && !r.inverseName.isEmpty()) {
                if (const RelationshipDescription* inv = b->m_entity->relationshipNamed(r.inverseName))
                    rawRemove(b, *inv, pk);
            }
        }
    }
}

// Candidates are the store's primary keys for the entity, then unsaved inserted ones in
// primary-key order. Each candidate is loaded and tested in memory, so pending edits and deletions
// are seen.
Result<QList<ManagedObject*>> ManagedObjectContext::executeFetchRequest(const FetchRequest& request)
{
    checkThread();
    if (!m_coordinator->managedObjectModel().entityNamed(request.entityName))
        return Error(kTavloraErrorDomain, 20,
                     QStringLiteral("There is no entity named \"%1\"").arg(request.entityName));
    // An invalid predicate returns its own error.
    if (!request.predicate.isValid())
        return request.predicate.error();
    QList<qint64> pks = m_coordinator->primaryKeysForEntity(request.entityName);
    QList<qint64> inserted(m_inserted.begin(), m_inserted.end());
    std::sort(inserted.begin(), inserted.end());
    for (qint64 pk : inserted)
        if (ManagedObject* o = registered(pk); o && o->entityName() == request.entityName && !pks.contains(pk))
            pks << pk;
    QList<ManagedObject*> out;
    for (qint64 pk : pks) {
        ManagedObject* o = objectForPK(pk);
        if (!o || isDeleted(o) || o->entityName() != request.entityName)
            continue;
        if (request.predicate.isEmpty() || request.predicate.evaluateWithObject(o))
            out << o;
    }
    if (!request.sortDescriptors.isEmpty()) {
        const SortDescriptors sds = request.sortDescriptors;
        // The first descriptor that tells two objects apart decides; a descending descriptor flips
        // the comparison. The stable sort keeps candidate order for ties.
        std::stable_sort(out.begin(), out.end(), [&sds](ManagedObject* a, ManagedObject* b) {
            for (const SortDescriptor& d : sds) {
                const int c = compareValues(a->valueForKeyPath(d.key), b->valueForKeyPath(d.key), d.comparator);
                if (c != 0)
                    return d.ascending ? c < 0 : c > 0;
            }
            return false;
        });
    }
    // The limit is applied after sorting; 0 or less means no limit.
    if (request.fetchLimit > 0 && out.size() > request.fetchLimit)
        out.resize(request.fetchLimit);
    return out;
}

// Runs the full fetch, so the fetch limit caps the count too.
Result<int> ManagedObjectContext::countForFetchRequest(const FetchRequest& request)
{
    Result<QList<ManagedObject*>> r = executeFetchRequest(request);
    if (!r.ok())
        return r.error();
    return int(r.value().size());
}

ManagedObject* ManagedObjectContext::objectWithID(const ManagedObjectID& id)
{
    checkThread();
    // Store UUIDs are compared case-insensitively. The entity name must also match, and deleted
    // objects give null.
    if (!id.isValid() || id.storeUUID().compare(m_coordinator->storeUUID(), Qt::CaseInsensitive) != 0)
        return nullptr;
    ManagedObject* o = objectForPK(id.primaryKey());
    if (!o || isDeleted(o) || o->entityName() != id.entityName())
        return nullptr;
    return o;
}

ManagedObject* ManagedObjectContext::objectWithURI(const QUrl& uri)
{
    return objectWithID(m_coordinator->managedObjectIDForURIRepresentation(uri));
}

// This is what the queued report call runs: the automatic undo group is closed first, then the
// report is posted.
void ManagedObjectContext::processPendingChanges()
{
    if (m_undo)
        m_undo->closeAutomaticGroup();
    postPendingReport();
}

bool ManagedObjectContext::save(Error* error)
{
    checkThread();
    // Observers hear of the changes before they are written, as at the end of the event; what they
    // change in return is saved with the rest.
    if (!postPendingReport())
        return false; // an observer destroyed the context
    if (!hasChanges())
        return true;
    // A copy taken first, because willSave may change the sets while the callbacks run.
    QList<qint64> changed(m_inserted.begin(), m_inserted.end());
    for (qint64 pk : m_updated)
        changed << pk;
    for (qint64 pk : changed)
        if (ManagedObject* o = registered(pk))
            o->willSave();
    // willSave may have changed more objects.
    QSet<qint64> toWrite = m_inserted + m_updated;
    PersistentStoreCoordinator::ChangeSet cs;
    for (qint64 pk : toWrite) {
        ManagedObject* o = registered(pk);
        if (!o || isDeleted(o))
            continue;
        StoredRow row;
        row.entity = o->entityName();
        // Transient attributes are never written.
        for (const AttributeDescription& a : o->m_entity->attributes())
            if (!a.transient)
                row.values.insert(a.name, o->m_values.value(a.name));
        row.relations = o->m_relations;
        cs.upserts.insert(pk, row);
        // Changed keys are sent only for rows that already exist; new rows are written whole.
        if (!m_inserted.contains(pk))
            cs.changedKeys.insert(pk, m_changedKeys.value(pk));
    }
    // Objects inserted and then deleted have no row, so they add no delete.
    for (qint64 pk : m_deleted)
        if (m_coordinator->hasRow(pk))
            cs.deletes << pk;
    // On failure every pending set is left as it was.
    if (!m_coordinator->commit(cs, error))
        return false;

    // Built before the sets are cleared below.
    QVariantMap info{{kInsertedObjectsKey, uris(objectsFor(m_inserted))},
                     {kUpdatedObjectsKey, uris(objectsFor(m_updated))},
                     {kDeletedObjectsKey, uris(objectsFor(m_deleted))}};
    const QSet<qint64> deleted = m_deleted;
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_changedKeys.clear();
    // Deleted objects become removed and are faulted only after the commit succeeds.
    for (qint64 pk : deleted)
        if (ManagedObject* o = registered(pk)) {
            o->m_removed = true;
            o->didTurnIntoFault();
        }
    NotificationCenter::defaultCenter().post(kContextDidSaveNotification, this, info);
    return true;
}

void ManagedObjectContext::rollback()
{
    checkThread();
    // Unsaved insertions are dropped and reported as deleted.
    for (qint64 pk : m_inserted)
        if (ManagedObject* o = registered(pk)) {
            o->m_removed = true;
            noteDeleted(pk);
            o->didTurnIntoFault();
        }
    // Updated and deleted objects are reset to their stored rows; transient attributes keep their
    // current values.
    for (qint64 pk : m_updated + m_deleted) {
        ManagedObject* o = registered(pk);
        if (!o)
            continue;
        const bool wasPresent = !isDeleted(o);
        if (std::optional<StoredRow> row = m_coordinator->row(pk)) {
            const QHash<QString, QVariant> values = o->m_values;
            const QHash<QString, QList<qint64>> relations = o->m_relations;
            for (const AttributeDescription& a : o->m_entity->attributes())
                if (!a.transient)
                    o->m_values.insert(a.name, row->values.value(a.name));
            o->m_relations = row->relations;
            // A deleted object that comes back is reported as inserted, and then each key that
            // differs is reported.
            if (!wasPresent)
                noteInserted(pk);
            noteDifferences(o, values, relations);
        } else {
            // The row is gone from the store, so the object is removed; it is reported as deleted
            // only if it was still present.
            o->m_removed = true;
            if (wasPresent)
                noteDeleted(pk);
        }
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_changedKeys.clear();
    // The undo history is emptied together with the pending edits.
    if (m_undo)
        m_undo->removeAllActions();
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const Notification& notification)
{
    checkThread();
    // The context's own saves are ignored.
    if (notification.object == this)
        return;
    // URIs that do not give a valid ID are skipped.
    auto pks = [this](const QVariant& list) {
        QList<qint64> out;
        for (const QVariant& v : list.toList()) {
            const ManagedObjectID id = m_coordinator->managedObjectIDForURIRepresentation(v.toUrl());
            if (id.isValid())
                out << id.primaryKey();
        }
        return out;
    };
    const QList<qint64> deleted = pks(notification.userInfo.value(kDeletedObjectsKey));
    QList<qint64> changed = pks(notification.userInfo.value(kInsertedObjectsKey));
    changed += pks(notification.userInfo.value(kUpdatedObjectsKey));

    ++m_suspend;
    // Objects the other context deleted lose all pending local state here, local edits included.
    for (qint64 pk : deleted) {
        ManagedObject* o = registered(pk);
        if (!o || o->m_removed)
            continue;
        o->m_removed = true;
        m_inserted.remove(pk);
        m_updated.remove(pk);
        m_deleted.remove(pk);
        m_changedKeys.remove(pk);
        // The merge's own notification reports it as deleted.
        m_report.inserted.remove(pk);
        m_report.updated.remove(pk);
        m_report.deleted.remove(pk);
        o->didTurnIntoFault();
    }
    // Removes every deleted primary key from the relationship lists of every registered object.
    if (!deleted.isEmpty())
        for (auto& [pk, o] : m_objects)
            for (QList<qint64>& list : o->m_relations)
                for (qint64 gone : deleted)
                    list.removeAll(gone);
    for (qint64 pk : changed) {
        ManagedObject* o = registered(pk);
        if (!o || o->m_removed)
            continue;
        const std::optional<StoredRow> row = m_coordinator->row(pk);
        if (!row)
            continue;
        // Keys edited here but not yet saved keep their local values. Example: local edits to
        // "title" keep it, while "note" saved elsewhere is refreshed.
        const QSet<QString> local = m_changedKeys.value(pk);
        for (const AttributeDescription& a : o->m_entity->attributes())
            if (!a.transient && !local.contains(a.name))
                o->m_values.insert(a.name, row->values.value(a.name));
        for (const RelationshipDescription& r : o->m_entity->relationships())
            if (!local.contains(r.name))
                o->m_relations.insert(r.name, row->relations.value(r.name));
    }
    if (!changed.isEmpty())
        repairInverses(changed);
    --m_suspend;
    // Re-posts the other save's userInfo as this context's change, with this context as the
    // sender.
    NotificationCenter::defaultCenter().post(kContextObjectsDidChangeNotification, this, notification.userInfo);
}

void ManagedObjectContext::repairInverses(const QList<qint64>& changed)
{
    // Objects the other context changed may have moved to another owner while an owner here kept a
    // local edit of its list; bring both sides together again, as this context sees them.
    const QSet<qint64> changedSet(changed.begin(), changed.end());
    // Relations come from the registered live object, else from the stored row; when neither
    // exists the entity is null and the map is empty.
    auto relationsOf = [this](qint64 pk, const EntityDescription** entity) -> QHash<QString, QList<qint64>> {
        if (ManagedObject* o = registered(pk); o && !o->m_removed) {
            *entity = o->m_entity;
            return o->m_relations;
        }
        if (std::optional<StoredRow> row = m_coordinator->row(pk)) {
            *entity = m_coordinator->managedObjectModel().entityNamed(row->entity);
            return row->relations;
        }
        *entity = nullptr;
        return {};
    };
    // First pass: every live object y drops each changed x whose inverse list no longer names y.
    for (auto& [pk, y] : m_objects) {
        if (y->m_removed)
            continue;
        for (const RelationshipDescription& r : y->m_entity->relationships()) {
            if (r.inverseName.isEmpty())
                continue;
            QList<qint64>& list = y->m_relations[r.name];
            list.removeIf([&, ypk = pk](qint64 x) {
                if (!changedSet.contains(x))
                    return false;
                const EntityDescription* xe = nullptr;
                const auto xr = relationsOf(x, &xe);
                // An x with no known entity is kept.
                return xe && !xr.value(r.inverseName).contains(ypk);
            });
        }
    }
    // Second pass: every registered live target named by a changed x gets x in its inverse list,
    // with a to-one inverse replaced outright.
    for (qint64 x : changed) {
        const EntityDescription* xe = nullptr;
        const auto xr = relationsOf(x, &xe);
        if (!xe)
            continue;
        for (const RelationshipDescription& r : xe->relationships()) {
            if (r.inverseName.isEmpty())
                continue;
            for (qint64 t : xr.value(r.name)) {
                ManagedObject* target = registered(t);
                if (!target || target->m_removed)
                    continue;
                const RelationshipDescription* inv = target->m_entity->relationshipNamed(r.inverseName);
                if (!inv)
                    continue;
                QList<qint64>& back = target->m_relations[inv->name];
                if (back.contains(x))
                    continue;
                if (inv->toMany)
                    back.append(x);
                else
                    back = {x};
            }
        }
    }
}

// Captures only the keys that like holds, each with its current value. Presence is always taken as
// it is now, and hasPresence is copied from like.
ManagedObjectContext::Snapshot ManagedObjectContext::snapshot(const ManagedObject* o, const Snapshot& like) const
{
    Snapshot s;
    s.hasPresence = like.hasPresence;
    s.present = !isDeleted(o);
    for (auto it = like.values.constBegin(); it != like.values.constEnd(); ++it)
        s.values.insert(it.key(), o->m_values.value(it.key()));
    for (auto it = like.relations.constBegin(); it != like.relations.constEnd(); ++it)
        s.relations.insert(it.key(), o->m_relations.value(it.key()));
    return s;
}

// Puts the snapshot's keys back, moves the object between the pending sets to match the restored
// presence, and reports what changed. Returns true only when an object that was removed is now
// present again.
bool ManagedObjectContext::restore(ManagedObject* o, const Snapshot& s, const std::function<bool(qint64)>& isAlive)
{
    const qint64 pk = o->m_pk;
    const bool wasPresent = !isDeleted(o);
    const bool wasGone = o->m_removed;
    const QHash<QString, QVariant> values = o->m_values;
    const QHash<QString, QList<qint64>> relations = o->m_relations;
    for (auto it = s.values.constBegin(); it != s.values.constEnd(); ++it)
        o->m_values.insert(it.key(), it.value());
    for (auto it = s.relations.constBegin(); it != s.relations.constEnd(); ++it)
        o->m_relations.insert(it.key(), it.value());
    // A snapshot without presence leaves the object's presence unchanged.
    const bool present = s.hasPresence ? s.present : wasPresent;
    const bool inStore = m_coordinator->hasRow(pk);
    // Coming back: an object with a stored row is simply no longer deleted, and one without a row
    // becomes an unsaved insertion again.
    if (s.hasPresence && present) {
        o->m_removed = false;
        m_deleted.remove(pk);
        if (inStore) {
            m_inserted.remove(pk);
        } else {
            m_inserted.insert(pk);
            m_updated.remove(pk);
        }
    } else if (s.hasPresence) {
        m_inserted.remove(pk);
        m_updated.remove(pk);
        m_changedKeys.remove(pk);
        if (inStore) {
            m_deleted.insert(pk);
            o->m_removed = false;
        } else {
            m_deleted.remove(pk);
            o->m_removed = true;
        }
    }
    // No list may name an object that is gone for good: one that comes back keeps none of those either.
    const bool comesBack = present && !wasPresent;
    for (auto it = o->m_relations.begin(); it != o->m_relations.end(); ++it)
        if (comesBack || s.relations.contains(it.key()))
            it->removeIf([&](qint64 related) { return !isAlive(related); });
    // For a live stored object the restored keys count as changed, so save writes them. When no
    // key is left, the object is dropped from the changed keys.
    if (present && inStore) {
        QSet<QString>& keys = m_changedKeys[pk];
        for (auto it = s.values.constBegin(); it != s.values.constEnd(); ++it)
            keys.insert(it.key());
        for (auto it = o->m_relations.constBegin(); it != o->m_relations.constEnd(); ++it)
            if (comesBack || s.relations.contains(it.key()))
                keys.insert(it.key());
        if (!keys.isEmpty())
            m_updated.insert(pk);
        else
            m_changedKeys.remove(pk);
    }
    // Presence changes are reported first, then the keys that differ from the values before the
    // restore.
    if (present && !wasPresent)
        noteInserted(pk);
    else if (!present && wasPresent)
        noteDeleted(pk);
    if (present)
        noteDifferences(o, values, relations);
    // A deleted object that still has its stored row was never removed, so bringing it back
    // returns false.
    return present && wasGone;
}

} // namespace tavlora::store
