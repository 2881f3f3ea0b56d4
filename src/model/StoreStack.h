#pragma once
// The store stack the controller owns: the model, the coordinator over "Tavlora.xml" in the support
// folder, the main context, the version flags read from the store's metadata, the merging of private
// contexts' saves, and the controller's fetch and create helpers and sort descriptor sets.
//
// Nothing is built until the main context (or the coordinator) is first asked for. Every member except
// backgroundContextDidSave() and newPrivateContext() is for the main thread. The fetch, create and delete
// helpers never save.

#include "platform/core/Error.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"

#include <QString>
#include <functional>
#include <memory>

namespace tavlora {

class ConnectionType;
class Encoding;
class ExportComponent;
class Language;
class SearchTemplate;

class StoreStack {
public:
    // The store lives in bundle::applicationSupportDir().
    StoreStack();
    // The store lives in supportFolder (tests, or a folder of the caller's choice).
    explicit StoreStack(QString supportFolder);
    ~StoreStack();
    StoreStack(const StoreStack&) = delete;
    StoreStack& operator=(const StoreStack&) = delete;

    // The stack of the running controller; entity classes reach the main context through it. Set by the
    // owner (the application controller, or a test), cleared with nullptr.
    static StoreStack* shared();
    static void setShared(StoreStack* stack);

    // Shows an error to the user (the interface sets it); without one, errors are logged only.
    void setErrorPresenter(std::function<void(const Error&)> presenter) { m_presentError = std::move(presenter); }

    QString applicationSupportFolder() const { return m_supportFolder; }
    QString storePath() const;

    std::shared_ptr<const store::ManagedObjectModel> managedObjectModel() const;
    // Made once; null while the support folder cannot be created (the next request tries again).
    std::shared_ptr<store::PersistentStoreCoordinator> persistentStoreCoordinator();
    // The main context; null while there is no coordinator.
    store::ManagedObjectContext* managedObjectContext();
    // Why the store file could not be opened (it exists but cannot be read); null when it opened. The
    // file is then left as it is and saves fail, so that nothing the user has is replaced.
    Error openError() const { return m_openError; }
    // Removes what saves cut short left beside the store file. For the owner of the running instance,
    // before the store is first saved.
    int removeStaleSaveFiles() const;
    store::UndoManager* windowWillReturnUndoManager();

    // Raised while the coordinator is built from the version of the model that last saved the store.
    bool deleteAllBuiltInPresets() const { return m_deleteAllBuiltInPresets; }
    bool updateCustomPresetsForNewFFMPEGVersion() const { return m_updateCustomPresetsForNewFFMPEGVersion; }
    // The rule behind the two flags, for one stored version identifier (a text, or anything else when
    // the store has none). updateCustom is only ever raised, never lowered.
    static void applyStoreVersion(const QVariant& identifier, bool* deleteAllBuiltIn, bool* updateCustom);

    // A context for a worker thread (no undo manager, same coordinator), owned by the caller and used on
    // the thread that called this. Its owner must finish with it (and with savePrivateContext) before
    // the stack is destroyed: the save calls back into the stack on the worker thread. Merges still
    // queued for the main thread when the stack goes are dropped.
    std::unique_ptr<store::ManagedObjectContext> newPrivateContext();
    // Saves a private context and has its changes merged into the main context on the main thread.
    bool savePrivateContext(store::ManagedObjectContext* context, Error* error = nullptr);
    // Observer of a private context's did-save notification: hands it to the main thread (not waiting)
    // and merges it there; the main context's own saves are not merged again.
    void backgroundContextDidSave(const Notification& notification);
    void updateContext(const Notification& notification);

    // Saves the main context; false with the error on failure.
    bool save(Error* error = nullptr);

    // --- fetch and create helpers on the main context ---
    QList<store::ManagedObject*> fetchAll(const QString& entity);
    QList<store::ManagedObject*> fetchAll(const QString& entity, const QString& sortKey, bool ascending);
    // Fail (with the error) where the fetch fails.
    Result<QList<store::ManagedObject*>> fetchAll(const QString& entity, const store::Predicate& predicate);
    Result<QList<store::ManagedObject*>> fetchAll(const QString& entity, const store::Predicate& predicate,
                                                  const QString& sortKey, bool ascending);
    Result<QList<store::ManagedObject*>> fetchAll(const QString& entity, const store::Predicate& predicate,
                                                  const store::SortDescriptors& sortDescriptors);
    store::ManagedObject* createNewObjectForEntity(const QString& entity);
    void removeAllObjectsForEntity(const QString& entity);

    // The first match, or null when there is none or the fetch fails.
    ExportComponent* fetchExportComponentWithManufacturer(qint64 manufacturer, qint64 subtype);
    store::ManagedObject* fetchDestinationWithIdentifier(const QString& identifier);
    store::ManagedObject* fetchDestinationWithName(const QString& name);
    store::ManagedObject* fetchDestinationWithUuid(const QString& uuid);
    store::ManagedObject* fetchPresetWithIdentifier(const QString& identifier);
    QList<store::ManagedObject*> fetchPresetsWithIdentifier(const QString& identifier);
    store::ManagedObject* fetchPresetWithName(const QString& name);
    store::ManagedObject* fetchBuiltinPresetWithName(const QString& name);
    store::ManagedObject* fetchPresetWithUuid(const QString& uuid);
    store::ManagedObject* fetchMediaItemWithUuid(const QString& uuid);
    Encoding* fetchEncodingWithNumber(qint64 encoding);
    Encoding* fetchEncodingWithName(const QString& name);
    ConnectionType* fetchConnectionTypeWithName(const QString& name);
    Language* fetchLanguageWithTwoCharCode(const QString& code);
    SearchTemplate* fetchSearchTemplateWithTitle(const QString& title);
    SearchTemplate* fetchSearchTemplateWithURLString(const QString& urlString);

    // --- sort descriptor sets the interface binds to ---
    static store::SortDescriptors sortDescriptorsName();
    static store::SortDescriptors sortDescriptorsTitle();
    static store::SortDescriptors sortDescriptorsLabel();
    static store::SortDescriptors sortDescriptorsTime();
    static store::SortDescriptors sortDescriptorsTimeDescending();
    static store::SortDescriptors sortDescriptorsStartTime();
    static store::SortDescriptors sortDescriptorsTrackID();
    static store::SortDescriptors sortDescriptorsDateAdded();
    static store::SortDescriptors sortDescriptorsDateAddedDescending();
    static store::SortDescriptors sortDescriptorsMacCode();
    static store::SortDescriptors sortDescriptorsPreset();
    static store::SortDescriptors sortDescriptorsDestination();

private:
    store::ManagedObject* fetchFirst(const QString& entity, const QString& format, const QVariantList& args);
    void presentError(const Error& error);

    QString m_supportFolder;
    std::function<void(const Error&)> m_presentError;
    Error m_openError;
    std::shared_ptr<store::PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<store::ManagedObjectContext> m_context;
    bool m_deleteAllBuiltInPresets = false;
    bool m_updateCustomPresetsForNewFFMPEGVersion = false;
    std::shared_ptr<bool> m_alive;
};

} // namespace tavlora
