#pragma once
// A live list of store objects for the views, with a selection: the rows of one entity in the main context
// that match a predicate, in the order of the sort descriptors. The list follows the store: inserts,
// deletions and edits made anywhere (this context's own changes, and other contexts' saves merged into it)
// show up after the context reports them, without a manual refresh.
//
// Rows are kept as object IDs and resolved on each read, so a row whose object was deleted and saved
// away never hands out a dangling pointer (it reads as null until the next refresh removes it).
//
// The model listens to the context's kContextObjectsDidChangeNotification (its own changes, reported at
// the end of each event, and merged saves of other contexts) and refreshes once per burst, on the next
// turn of the event loop. A save needs no notice of its own: object IDs stay the same across it.
//
// Fetching and sorting again is what costs, and most reports change no row's place: a progress tick of
// an export, an edit of a value that is neither sorted on nor tested. So the model fetches only when a
// report inserts or deletes an object of its entity, or changes a key of one that its sort descriptors
// or predicate read (any key when they read a derived key, any object when they read a key path through
// a relationship, and any updated object when the report does not tell the keys, as a merged save does
// not). Otherwise it repaints the reported rows only, or every row for a change of another entity,
// which the delegates may read through the row (a media item's preset and destination).
//
// Thread contract: main thread only, like the main context, which must outlive the model.

#include "platform/store/ManagedObjectContext.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QStringList>

namespace tavlora::ui {

class StoreListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The object itself (a store::ManagedObject*, as a pointer in a QVariant: see objectAt()).
    static constexpr int ObjectRole = Qt::UserRole + 1;
    // The object's URI (QUrl).
    static constexpr int URIRole = Qt::UserRole + 2;

    StoreListModel(store::ManagedObjectContext* context, store::FetchRequest request, QObject* parent = nullptr);
    ~StoreListModel() override;

    // The key path whose value is the row's Qt::DisplayRole ("name" by default).
    void setDisplayKeyPath(const QString& keyPath);
    void setFetchRequest(store::FetchRequest request);
    const store::FetchRequest& fetchRequest() const { return m_request; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    store::ManagedObjectContext* context() const { return m_context; }

    // Null for a row out of range and for a row whose object is gone (deleted, not refreshed yet).
    store::ManagedObject* objectAt(int row) const;
    template <class T>
    T* objectAt(int row) const
    {
        return dynamic_cast<T*>(objectAt(row));
    }
    int rowOf(const store::ManagedObject* object) const; // -1 when not listed
    QList<store::ManagedObject*> arrangedObjects() const;

    // Fetches again now and reports the differences as row removals, a layout change when the order of
    // kept rows changed (persistent indexes, and so selections, follow their objects), value changes
    // (dataChanged) and row inserts. After the context reports changes the model does the same by
    // itself, coalesced, and without the fetch when no row can have come, gone or moved.
    void refresh();
    // How many times the rows were fetched, so tests can tell that a change left the list as it was.
    int fetchCount() const { return m_fetchCount; }
    // True while refresh() reports its differences.
    bool isRefreshing() const { return m_refreshing; }
    // While refreshing: whether the row's own object was reported changed (its dataChanged may also
    // come from a change of another entity that a key path reaches).
    bool isRowReportedChanged(int row) const;

signals:
    // After every refresh that changed the rows or their values.
    void arrangedObjectsChanged();

private:
    void scheduleRefresh();
    // Which keys of the request place the rows (see the top of the file).
    void notePlacingKeys();
    void noteChanges(const QVariantMap& userInfo);
    QList<store::ManagedObjectID> fetchIDs();
    // A refresh with the fetch when one is needed, and its steps; each says whether it reported anything.
    void applyChanges();
    bool dropAndReorderRows(const QList<store::ManagedObjectID>& fresh);
    bool repaintRows(bool othersTouched);
    bool insertNewRows(const QList<store::ManagedObjectID>& fresh);

    store::ManagedObjectContext* m_context;
    store::FetchRequest m_request;
    QString m_displayKeyPath = QStringLiteral("name");
    QList<store::ManagedObjectID> m_ids;
    NotificationCenter::Token m_token;
    bool m_refreshPending = false;
    bool m_refreshing = false;
    // Reported since the last refresh: primary keys of changed objects of the listed entity, and
    // whether objects of other entities changed (key paths may reach them).
    QSet<qint64> m_touched;
    bool m_otherEntitiesTouched = false;
    QSet<qint64> m_touchedInRefresh; // m_touched, while refresh() reports it
    bool m_fetchNeeded = false;      // a report since the last refresh may have moved rows
    // What places the rows: keys of the listed entity that the request reads; whether it reads a derived
    // key (any update of a listed object may move it); whether it reads a key path through a
    // relationship (any change may).
    QSet<QString> m_placingKeys;
    bool m_anyUpdatePlaces = false;
    bool m_anyChangePlaces = false;
    int m_fetchCount = 0;
};

// The model with a selection, as the windows use it: what is selected, selecting by object, and the
// first selected object.
class ArrayController : public QObject {
    Q_OBJECT
public:
    ArrayController(store::ManagedObjectContext* context, store::FetchRequest request, QObject* parent = nullptr);

    StoreListModel* model() const { return m_model; }
    QItemSelectionModel* selectionModel() const { return m_selection; }

    QList<store::ManagedObject*> arrangedObjects() const { return m_model->arrangedObjects(); }
    QList<store::ManagedObject*> selectedObjects() const; // in row order
    store::ManagedObject* firstSelectedObject() const;    // null without a selection
    // Objects that are not listed are left out; the model is refreshed first when one of them is new to it.
    void setSelectedObjects(const QList<store::ManagedObject*>& objects);
    void selectOnly(store::ManagedObject* object) { setSelectedObjects({object}); }
    // Deletes every arranged object from the context, as one undo step; the rows go at once.
    void removeAllArrangedObjects();

signals:
    // The selection changed, or a selected object changed or went away. Once per refresh of the model.
    void selectionChanged();
    void arrangedObjectsChanged();

private:
    QList<store::ManagedObjectID> selectedIDs() const;
    void checkSelection();

    StoreListModel* m_model;
    QItemSelectionModel* m_selection;
    QList<store::ManagedObjectID> m_reportedSelection; // as selectionChanged() last told it
    bool m_selectedObjectChanged = false;
};

} // namespace tavlora::ui
