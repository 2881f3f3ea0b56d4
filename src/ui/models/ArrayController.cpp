#include "ui/models/ArrayController.h"

#include <QMetaObject>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace tavlora::ui {

using store::ManagedObject;
using store::ManagedObjectID;

StoreListModel::StoreListModel(store::ManagedObjectContext* context, store::FetchRequest request, QObject* parent)
    : QAbstractListModel(parent), m_context(context), m_request(std::move(request))
{
    if (!m_context)
        return;
    m_token = NotificationCenter::defaultCenter().addObserver(store::kContextObjectsDidChangeNotification, m_context,
                                                              [this](const Notification& n) {
                                                                  noteChanges(n.userInfo);
                                                                  scheduleRefresh();
                                                              });
    notePlacingKeys();
    m_ids = fetchIDs();
}

StoreListModel::~StoreListModel() = default;

void StoreListModel::setDisplayKeyPath(const QString& keyPath)
{
    if (keyPath == m_displayKeyPath)
        return;
    m_displayKeyPath = keyPath;
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1), {Qt::DisplayRole, Qt::EditRole});
}

void StoreListModel::setFetchRequest(store::FetchRequest request)
{
    m_request = std::move(request);
    notePlacingKeys();
    refresh();
}

int StoreListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant StoreListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    if (role == URIRole)
        return m_ids[index.row()].uriRepresentation();
    ManagedObject* o = objectAt(index.row());
    if (!o)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return o->valueForKeyPath(m_displayKeyPath);
    case ObjectRole:
        return QVariant::fromValue(o);
    default:
        return {};
    }
}

ManagedObject* StoreListModel::objectAt(int row) const
{
    if (!m_context || row < 0 || row >= m_ids.size())
        return nullptr;
    return m_context->objectWithID(m_ids[row]);
}

int StoreListModel::rowOf(const ManagedObject* object) const
{
    if (!object)
        return -1;
    return int(m_ids.indexOf(object->objectID()));
}

QList<ManagedObject*> StoreListModel::arrangedObjects() const
{
    QList<ManagedObject*> out;
    out.reserve(m_ids.size());
    for (int row = 0; row < m_ids.size(); ++row)
        if (ManagedObject* o = objectAt(row))
            out << o;
    return out;
}

bool StoreListModel::isRowReportedChanged(int row) const
{
    return m_refreshing && row >= 0 && row < m_ids.size() && m_touchedInRefresh.contains(m_ids[row].primaryKey());
}

QList<ManagedObjectID> StoreListModel::fetchIDs()
{
    if (!m_context)
        return {};
    ++m_fetchCount;
    Result<QList<ManagedObject*>> r = m_context->executeFetchRequest(m_request);
    if (!r.ok()) {
        qWarning("The list of %s cannot be fetched: %s", qPrintable(m_request.entityName),
                 qPrintable(r.error().message));
        return {};
    }
    QList<ManagedObjectID> ids;
    ids.reserve(r.value().size());
    for (ManagedObject* o : r.value())
        ids << o->objectID();
    return ids;
}

void StoreListModel::notePlacingKeys()
{
    m_placingKeys.clear();
    m_anyUpdatePlaces = false;
    m_anyChangePlaces = false;
    const store::EntityDescription* entity =
        m_context ? m_context->persistentStoreCoordinator()->managedObjectModel().entityNamed(m_request.entityName)
                  : nullptr;
    QStringList keys = m_request.predicate.keyPaths();
    for (const store::SortDescriptor& d : m_request.sortDescriptors)
        keys << d.key;
    for (const QString& key : std::as_const(keys)) {
        if (key.contains(QLatin1Char('.'))) {
            m_anyChangePlaces = true; // the value lives on another object, of whatever entity
            continue;
        }
        const store::AttributeDescription* a = entity ? entity->attributeNamed(key) : nullptr;
        // Reports name the stored attributes and relationships that changed; a derived key may read any
        // of them.
        if ((a && !a->transient) || (entity && entity->relationshipNamed(key)))
            m_placingKeys.insert(key);
        else
            m_anyUpdatePlaces = true;
    }
}

void StoreListModel::noteChanges(const QVariantMap& userInfo)
{
    store::PersistentStoreCoordinator* coordinator = m_context->persistentStoreCoordinator();
    // A context's own reports tell which keys of an updated object changed; a merged save does not.
    const QVariantMap updatedKeys = userInfo.value(store::kUpdatedKeysKey).toMap();
    for (const QString& list : {store::kInsertedObjectsKey, store::kUpdatedObjectsKey, store::kDeletedObjectsKey})
        for (const QVariant& uri : userInfo.value(list).toList()) {
            const ManagedObjectID id = coordinator->managedObjectIDForURIRepresentation(uri.toUrl());
            if (!id.isValid())
                continue;
            if (m_anyChangePlaces)
                m_fetchNeeded = true;
            if (id.entityName() != m_request.entityName) {
                m_otherEntitiesTouched = true;
                continue;
            }
            m_touched.insert(id.primaryKey());
            if (m_fetchNeeded)
                continue;
            if (list != store::kUpdatedObjectsKey || m_anyUpdatePlaces) {
                m_fetchNeeded = true;
                continue;
            }
            const QVariant keys = updatedKeys.value(uri.toUrl().toString());
            if (!keys.isValid()) {
                m_fetchNeeded = true;
                continue;
            }
            const QStringList changed = keys.toStringList();
            m_fetchNeeded = std::any_of(changed.begin(), changed.end(),
                                        [this](const QString& key) { return m_placingKeys.contains(key); });
        }
}

void StoreListModel::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued on this object, so the call goes with the model if it is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            applyChanges();
        },
        Qt::QueuedConnection);
}

void StoreListModel::refresh()
{
    m_fetchNeeded = true;
    applyChanges();
}

void StoreListModel::applyChanges()
{
    if (m_refreshing)
        return; // a view reading the rows cannot start another refresh in the middle of this one
    // Without a fetch the rows stay what they are, and only their values are repainted.
    const bool fetch = std::exchange(m_fetchNeeded, false);
    const QList<ManagedObjectID> fresh = fetch ? fetchIDs() : QList<ManagedObjectID>();
    m_touchedInRefresh = std::exchange(m_touched, {});
    const bool othersTouched = std::exchange(m_otherEntitiesTouched, false);

    m_refreshing = true;
    bool changed = false;
    if (fetch)
        changed |= dropAndReorderRows(fresh);
    changed |= repaintRows(othersTouched);
    if (fetch) {
        changed |= insertNewRows(fresh);
        Q_ASSERT(m_ids == fresh);
    }
    m_refreshing = false;
    m_touchedInRefresh.clear();
    if (changed)
        emit arrangedObjectsChanged();
}

bool StoreListModel::dropAndReorderRows(const QList<ManagedObjectID>& fresh)
{
    QSet<qint64> freshKeys;
    for (const ManagedObjectID& id : fresh)
        freshKeys.insert(id.primaryKey());
    bool changed = false;

    // Rows that went, in runs, from the bottom up so the rows above keep their numbers.
    for (int last = int(m_ids.size()) - 1; last >= 0;) {
        if (freshKeys.contains(m_ids[last].primaryKey())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !freshKeys.contains(m_ids[first - 1].primaryKey()))
            --first;
        beginRemoveRows({}, first, last);
        m_ids.remove(first, last - first + 1);
        endRemoveRows();
        changed = true;
        last = first - 1;
    }

    // The rows that stayed, in their new order: a layout change moves them, and the persistent indexes
    // (selections, the current row) with them.
    QSet<qint64> kept;
    for (const ManagedObjectID& id : std::as_const(m_ids))
        kept.insert(id.primaryKey());
    QList<ManagedObjectID> keptInNewOrder;
    for (const ManagedObjectID& id : fresh)
        if (kept.contains(id.primaryKey()))
            keptInNewOrder << id;
    if (keptInNewOrder != m_ids) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QHash<qint64, int> newRow;
        for (int row = 0; row < keptInNewOrder.size(); ++row)
            newRow.insert(keptInNewOrder[row].primaryKey(), row);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from)
            to << index(newRow.value(m_ids[i.row()].primaryKey()), i.column());
        m_ids = keptInNewOrder;
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        changed = true;
    }
    return changed;
}

bool StoreListModel::repaintRows(bool othersTouched)
{
    // A change of another entity may show through a key path ("preset.name"), so it counts for every
    // row.
    if (m_ids.isEmpty())
        return false;
    if (othersTouched) {
        emit dataChanged(index(0), index(int(m_ids.size()) - 1));
        return true;
    }
    const QSet<qint64>& touched = m_touchedInRefresh;
    bool changed = false;
    for (int first = 0; first < m_ids.size() && !touched.isEmpty();) {
        if (!touched.contains(m_ids[first].primaryKey())) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < m_ids.size() && touched.contains(m_ids[last + 1].primaryKey()))
            ++last;
        emit dataChanged(index(first), index(last));
        changed = true;
        first = last + 1;
    }
    return changed;
}

bool StoreListModel::insertNewRows(const QList<ManagedObjectID>& fresh)
{
    // Every row still listed is one the fetch kept, already in its new order.
    QSet<qint64> kept;
    for (const ManagedObjectID& id : std::as_const(m_ids))
        kept.insert(id.primaryKey());
    bool changed = false;
    // New rows, in runs, top down: every row before a run is already in place.
    for (int first = 0; first < fresh.size();) {
        if (kept.contains(fresh[first].primaryKey())) {
            ++first;
            continue;
        }
        int end = first;
        while (end < fresh.size() && !kept.contains(fresh[end].primaryKey()))
            ++end;
        beginInsertRows({}, first, end - 1);
        for (int row = first; row < end; ++row)
            m_ids.insert(row, fresh[row]);
        endInsertRows();
        changed = true;
        first = end;
    }
    return changed;
}

// ---------------------------------------------------------------------------------------------------

ArrayController::ArrayController(store::ManagedObjectContext* context, store::FetchRequest request, QObject* parent)
    : QObject(parent),
      m_model(new StoreListModel(context, std::move(request), this)),
      m_selection(new QItemSelectionModel(m_model, this))
{
    // Inside a refresh the selection may change several times (rows go, rows move); it is told once,
    // when the refresh is over.
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_model->isRefreshing())
            checkSelection();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft,
                                                                     const QModelIndex& bottomRight) {
        // Only a selected object's own change counts; not a new display key path, nor a change of
        // another entity that merely shows through the rows.
        for (int row = topLeft.row(); row <= bottomRight.row() && !m_selectedObjectChanged; ++row)
            m_selectedObjectChanged = m_model->isRowReportedChanged(row) && m_selection->isRowSelected(row);
    });
    connect(m_model, &StoreListModel::arrangedObjectsChanged, this, [this] {
        checkSelection();
        emit arrangedObjectsChanged();
    });
}

QList<ManagedObjectID> ArrayController::selectedIDs() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_selection->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<ManagedObjectID> ids;
    for (int row : rows)
        if (ManagedObject* o = m_model->objectAt(row))
            ids << o->objectID();
    return ids;
}

void ArrayController::checkSelection()
{
    QList<ManagedObjectID> ids = selectedIDs();
    const bool objectChanged = std::exchange(m_selectedObjectChanged, false);
    if (ids == m_reportedSelection && !objectChanged)
        return;
    m_reportedSelection = std::move(ids);
    emit selectionChanged();
}

QList<ManagedObject*> ArrayController::selectedObjects() const
{
    QList<ManagedObject*> out;
    store::ManagedObjectContext* c = m_model->context();
    if (!c)
        return out;
    for (const ManagedObjectID& id : selectedIDs())
        if (ManagedObject* o = c->objectWithID(id))
            out << o;
    return out;
}

ManagedObject* ArrayController::firstSelectedObject() const
{
    const QList<ManagedObject*> selected = selectedObjects();
    return selected.isEmpty() ? nullptr : selected.first();
}

void ArrayController::setSelectedObjects(const QList<ManagedObject*>& objects)
{
    // An object made a moment ago is not listed until the model hears of it at the end of the event.
    const bool unlisted = std::any_of(objects.begin(), objects.end(), [this](ManagedObject* o) {
        return o && o->managedObjectContext() == m_model->context() && !o->isDeleted() && m_model->rowOf(o) < 0;
    });
    if (unlisted)
        m_model->refresh();
    QItemSelection selection;
    int firstRow = -1;
    for (ManagedObject* o : objects) {
        const int row = m_model->rowOf(o);
        if (row < 0)
            continue;
        selection.select(m_model->index(row), m_model->index(row));
        if (firstRow < 0 || row < firstRow)
            firstRow = row;
    }
    if (selection.isEmpty()) {
        m_selection->clearSelection();
    } else {
        m_selection->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_selection->setCurrentIndex(m_model->index(firstRow), QItemSelectionModel::NoUpdate);
    }
}

void ArrayController::removeAllArrangedObjects()
{
    store::ManagedObjectContext* c = m_model->context();
    if (!c)
        return;
    for (ManagedObject* o : m_model->arrangedObjects())
        c->deleteObject(o);
    // Reported now, as one undo step: a report still pending would fold an undo made before it into
    // "nothing happened", and the rows that went here would not come back.
    c->processPendingChanges();
    m_model->refresh();
}

} // namespace tavlora::ui
