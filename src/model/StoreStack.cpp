/*
 * Builds the store stack lazily: asking for the main context builds the coordinator. The
 * coordinator creates the support folder and reads the store file's metadata to set the two
 * version flags through applyStoreVersion(). Only then does it add the store, which is named after
 * the bundle. Private contexts share that coordinator, and their did-save notifications are
 * replayed into the main context on the main thread. A shared alive flag, lowered by the
 * destructor, guards that replay. Every fetch helper ends in one fetchAll() that runs a
 * FetchRequest on the main context, and the single-row lookups take the first row of a predicate
 * built from a format string.
 */
#include "model/StoreStack.h"

#include "model/ConnectionType.h"
#include "model/Encoding.h"
#include "model/ExportComponent.h"
#include "model/Font.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/SearchTemplate.h"
#include "model/YouTubeCategory.h"
#include "model/DataModel.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Dispatch.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <atomic>

namespace tavlora {

using namespace store;

namespace {

// Atomic so that shared() can be read from any thread; the destructor clears it only while it
// still names that stack.
std::atomic<StoreStack*> g_shared{nullptr};

// The leading number of a text, read the lenient way stored version texts have always been read:
// leading blanks, a sign, digits and (unless integerOnly) a fraction and exponent; 0 when there is none.
double leadingNumber(const QString& text, bool integerOnly)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i].isSpace())
        ++i;
    // start keeps the sign in the extracted text, while digitsStart marks where the digits begin,
    // so later checks can tell whether anything followed the sign.
    const int start = i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const int digitsStart = i;
    while (i < n && text[i].isDigit())
        ++i;
    if (!integerOnly) {
        if (i < n && text[i] == QLatin1Char('.')) {
            ++i;
            while (i < n && text[i].isDigit())
                ++i;
        }
        // An exponent is looked at only when a digit or point came after the sign.
        if (i > digitsStart && i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
            int j = i + 1;
            if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
                ++j;
            // The exponent is kept only when a digit follows the e and its optional sign;
            // otherwise i stays before the e, so "1e" reads as 1 and "2e+" as 2.
            if (j < n && text[j].isDigit()) {
                while (j < n && text[j].isDigit())
                    ++j;
                i = j;
            }
        }
    }
    // For "  -12.5e3x" this takes "-12.5e3", giving -12500; with integerOnly it takes "-12",
    // giving -12.
    const QString number = text.mid(start, i - start);
    if (integerOnly) {
        bool ok = false;
        // Example: "99999999999999999999" overflows qint64 and gives LLONG_MAX, and a longer
        // negative run gives LLONG_MIN. A text with neither sign nor digits gives 0.
        const qint64 v = number.toLongLong(&ok);
        if (ok)
            return double(v);
        // Too many digits: saturate like the platform's reader.
        return number.startsWith(QLatin1Char('-')) ? double(LLONG_MIN) : (i > digitsStart ? double(LLONG_MAX) : 0.0);
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    return ok ? v : 0.0;
}

// LLONG_MAX converted to double rounds up to 2^63, which qint64 cannot hold, so both ends are
// clamped before the cast back.
qint64 leadingInteger(const QString& text)
{
    const double d = leadingNumber(text, true);
    if (d >= double(LLONG_MAX))
        return LLONG_MAX;
    if (d <= double(LLONG_MIN))
        return LLONG_MIN;
    return qint64(d);
}

} // namespace

StoreStack::StoreStack() : StoreStack(bundle::applicationSupportDir()) {}

// m_alive is shared with the merge tasks queued for the main thread, so that they can tell whether
// the stack still exists.
StoreStack::StoreStack(QString supportFolder)
    : m_supportFolder(std::move(supportFolder)), m_alive(std::make_shared<bool>(true))
{
}

// The flag is lowered first so that queued merges drop out. The compare-exchange clears the shared
// pointer only when it names this stack, leaving another stack set by its owner in place.
StoreStack::~StoreStack()
{
    *m_alive = false;
    StoreStack* self = this;
    g_shared.compare_exchange_strong(self, nullptr);
}

StoreStack* StoreStack::shared() { return g_shared.load(); }
void StoreStack::setShared(StoreStack* stack) { g_shared.store(stack); }

QString StoreStack::storePath() const
{
    // The folder itself is made only in persistentStoreCoordinator().
    return QDir(m_supportFolder).filePath(bundle::name() + QStringLiteral(".xml"));
}

std::shared_ptr<const ManagedObjectModel> StoreStack::managedObjectModel() const { return dataModel(); }

void StoreStack::presentError(const Error& error)
{
    // Without a presenter the error only reaches the log.
    if (m_presentError)
        m_presentError(error);
    else
        qWarning("%s", qPrintable(error.toString()));
}

void StoreStack::applyStoreVersion(const QVariant& identifier, bool* deleteAllBuiltIn, bool* updateCustom)
{
    // Anything but a text clears deleteAllBuiltIn and leaves updateCustom as it was. This includes
    // the null variant used when the store has no file or no version.
    if (identifier.metaType().id() != QMetaType::QString) {
        *deleteAllBuiltIn = false;
        return;
    }
    // Worked values: "2.3" raises updateCustom and keeps deleteAllBuiltIn false (integer part 2).
    // "1.5" raises both, and "3" neither. "abc" reads as 0 and raises both. "-1" wraps to a huge
    // unsigned value and does not delete. "2.4" itself becomes a float slightly above 2.4, so it
    // does not count as below.
    const QString text = identifier.toString();
    // The stored identifier is read as a single-precision number, as it always was.
    if (double(float(leadingNumber(text, false))) < 2.4)
        *updateCustom = true;
    *deleteAllBuiltIn = quint64(leadingInteger(text)) <= 1;
}

std::shared_ptr<PersistentStoreCoordinator> StoreStack::persistentStoreCoordinator()
{
    // A null result, when the folder could not be made, is not cached, so the next call tries
    // again.
    if (m_coordinator)
        return m_coordinator;
    const QString path = storePath();
    if (!QFileInfo(m_supportFolder).isDir() && !QDir().mkpath(m_supportFolder)) {
        presentError(Error(kTavloraErrorDomain, 30,
                           QStringLiteral("The folder %1 could not be created.").arg(m_supportFolder)));
        return nullptr;
    }
    // The version is read before the store is added, so the flags come from the model that last
    // saved the file. A missing or unreadable file leaves version null.
    QVariant version;
    if (Result<QVariantMap> md = PersistentStoreCoordinator::metadataForPersistentStore(path); md.ok()) {
        const QStringList versions = md.value().value(kStoreModelVersionIdentifiersKey).toStringList();
        if (!versions.isEmpty())
            version = versions.first();
    }
    applyStoreVersion(version, &m_deleteAllBuiltInPresets, &m_updateCustomPresetsForNewFFMPEGVersion);

    // The coordinator is cached even when adding the store fails. Later calls return it without
    // retrying, and the failure is kept in m_openError.
    m_coordinator = std::make_shared<PersistentStoreCoordinator>(managedObjectModel());
    Error error;
    if (!m_coordinator->addPersistentStore(path, &error)) {
        qWarning("error: %s", qPrintable(error.message));
        m_openError = error;
        presentError(error);
    } else if (const QString aside = m_coordinator->movedAsidePath(); !aside.isEmpty()) {
        presentError(Error(kTavloraErrorDomain, 31,
                           QStringLiteral("The store could not be read. It was kept as %1 and a new store was "
                                          "started.")
                               .arg(aside)));
    }
    return m_coordinator;
}

int StoreStack::removeStaleSaveFiles() const
{
    return PersistentStoreCoordinator::removeStaleSaveFiles(storePath());
}

ManagedObjectContext* StoreStack::managedObjectContext()
{
    if (m_context)
        return m_context.get();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    // The main context is built with true, while newPrivateContext() passes false for the
    // undo-less worker context.
    m_context = std::make_unique<ManagedObjectContext>(coordinator, true);
    return m_context.get();
}

UndoManager* StoreStack::windowWillReturnUndoManager()
{
    ManagedObjectContext* c = managedObjectContext();
    return c ? c->undoManager() : nullptr;
}

std::unique_ptr<ManagedObjectContext> StoreStack::newPrivateContext()
{
    // This reads m_coordinator without building it, so it gives null until the coordinator or main
    // context has been asked for. The shared_ptr copy keeps the coordinator alive for the new
    // context.
    std::shared_ptr<PersistentStoreCoordinator> coordinator = m_coordinator;
    if (!coordinator)
        return nullptr;
    return std::make_unique<ManagedObjectContext>(coordinator, false);
}

bool StoreStack::savePrivateContext(ManagedObjectContext* context, Error* error)
{
    if (!context)
        return setError(error, Error(kTavloraErrorDomain, 32, QStringLiteral("There is no context to save")));
    // The observer is registered for this context only, and before the save, so the did-save
    // notification the save posts reaches backgroundContextDidSave().
    auto token = NotificationCenter::defaultCenter().addObserver(
        kContextDidSaveNotification, context, [this](const Notification& n) { backgroundContextDidSave(n); });
    return context->save(error);
}

void StoreStack::backgroundContextDidSave(const Notification& notification)
{
    // On a worker thread the notification is posted to the main thread without waiting. The weak
    // alive flag lets the queued task skip the merge when the stack was destroyed in between.
    if (!isMainThread()) {
        std::weak_ptr<bool> alive = m_alive;
        runOnMain(
            [this, alive, notification] {
                if (auto a = alive.lock(); a && *a)
                    backgroundContextDidSave(notification);
            },
            false);
        return;
    }
    // The main context's own saves need no merge.
    if (m_context && notification.object == m_context.get())
        return;
    updateContext(notification);
}

void StoreStack::updateContext(const Notification& notification)
{
    if (ManagedObjectContext* c = managedObjectContext())
        c->mergeChangesFromContextDidSaveNotification(notification);
}

bool StoreStack::save(Error* error)
{
    ManagedObjectContext* c = managedObjectContext();
    if (!c)
        return setError(error, Error(kTavloraErrorDomain, 33, QStringLiteral("The store is not open")));
    return c->save(error);
}

QList<ManagedObject*> StoreStack::fetchAll(const QString& entity) { return fetchAll(entity, QString(), true); }

QList<ManagedObject*> StoreStack::fetchAll(const QString& entity, const QString& sortKey, bool ascending)
{
    // A failed fetch and an empty result both give an empty list here.
    Result<QList<ManagedObject*>> r = fetchAll(entity, Predicate(), sortKey, ascending);
    return r.ok() ? r.value() : QList<ManagedObject*>{};
}

Result<QList<ManagedObject*>> StoreStack::fetchAll(const QString& entity, const Predicate& predicate)
{
    return fetchAll(entity, predicate, QString(), true);
}

Result<QList<ManagedObject*>> StoreStack::fetchAll(const QString& entity, const Predicate& predicate,
                                                   const QString& sortKey, bool ascending)
{
    SortDescriptors sds;
    // An empty key fetches unsorted.
    if (!sortKey.isEmpty())
        sds << SortDescriptor(sortKey, ascending, Comparator::Compare);
    return fetchAll(entity, predicate, sds);
}

Result<QList<ManagedObject*>> StoreStack::fetchAll(const QString& entity, const Predicate& predicate,
                                                   const SortDescriptors& sortDescriptors)
{
    ManagedObjectContext* c = managedObjectContext();
    if (!c)
        return Error(kTavloraErrorDomain, 33, QStringLiteral("The store is not open"));
    return c->executeFetchRequest(FetchRequest(entity, predicate, sortDescriptors));
}

ManagedObject* StoreStack::createNewObjectForEntity(const QString& entity)
{
    ManagedObjectContext* c = managedObjectContext();
    return c ? c->insertNewObjectForEntityForName(entity) : nullptr;
}

void StoreStack::removeAllObjectsForEntity(const QString& entity)
{
    ManagedObjectContext* c = managedObjectContext();
    if (!c)
        return;
    // The objects are deleted in the main context only; nothing is saved here.
    for (ManagedObject* o : fetchAll(entity))
        c->deleteObject(o);
}

ManagedObject* StoreStack::fetchFirst(const QString& entity, const QString& format, const QVariantList& args)
{
    // The fetch is unsorted, so when several rows match, which one comes first depends on the
    // store.
    Result<QList<ManagedObject*>> r = fetchAll(entity, Predicate::withFormat(format, args));
    return r.ok() && !r.value().isEmpty() ? r.value().first() : nullptr;
}

ExportComponent* StoreStack::fetchExportComponentWithManufacturer(qint64 manufacturer, qint64 subtype)
{
    // dynamic_cast gives null when the matching row is not of that class, as well as when nothing
    // matched.
    return dynamic_cast<ExportComponent*>(
        fetchFirst("ExportComponent", "manufacturer == %@ && subtype == %@", {manufacturer, subtype}));
}

ManagedObject* StoreStack::fetchDestinationWithIdentifier(const QString& identifier)
{
    return fetchFirst("Destination", "identifier == %@", {identifier});
}

ManagedObject* StoreStack::fetchDestinationWithName(const QString& name)
{
    return fetchFirst("Destination", "name == %@", {name});
}

ManagedObject* StoreStack::fetchDestinationWithUuid(const QString& uuid)
{
    return fetchFirst("Destination", "uuid == %@", {uuid});
}

ManagedObject* StoreStack::fetchPresetWithIdentifier(const QString& identifier)
{
    return fetchFirst("Preset", "identifier == %@", {identifier});
}

QList<ManagedObject*> StoreStack::fetchPresetsWithIdentifier(const QString& identifier)
{
    Result<QList<ManagedObject*>> r = fetchAll("Preset", Predicate::withFormat("identifier == %@", {identifier}));
    return r.ok() ? r.value() : QList<ManagedObject*>{};
}

ManagedObject* StoreStack::fetchPresetWithName(const QString& name)
{
    return fetchFirst("Preset", "name == %@", {name});
}

ManagedObject* StoreStack::fetchBuiltinPresetWithName(const QString& name)
{
    return fetchFirst("Preset", "name == %@ AND builtin == %@", {name, true});
}

ManagedObject* StoreStack::fetchPresetWithUuid(const QString& uuid)
{
    return fetchFirst("Preset", "uuid == %@", {uuid});
}

ManagedObject* StoreStack::fetchMediaItemWithUuid(const QString& uuid)
{
    return fetchFirst("MediaItem", "uuid == %@", {uuid});
}

Encoding* StoreStack::fetchEncodingWithNumber(qint64 encoding)
{
    return dynamic_cast<Encoding*>(fetchFirst("Encoding", "encoding == %@", {encoding}));
}

Encoding* StoreStack::fetchEncodingWithName(const QString& name)
{
    return dynamic_cast<Encoding*>(fetchFirst("Encoding", "name == %@", {name}));
}

ConnectionType* StoreStack::fetchConnectionTypeWithName(const QString& name)
{
    return dynamic_cast<ConnectionType*>(fetchFirst("ConnectionType", "name == %@", {name}));
}

Language* StoreStack::fetchLanguageWithTwoCharCode(const QString& code)
{
    return dynamic_cast<Language*>(fetchFirst("Language", "twoCharCode == %@", {code}));
}

SearchTemplate* StoreStack::fetchSearchTemplateWithTitle(const QString& title)
{
    return dynamic_cast<SearchTemplate*>(fetchFirst("SearchTemplate", "title == %@", {title}));
}

SearchTemplate* StoreStack::fetchSearchTemplateWithURLString(const QString& urlString)
{
    return dynamic_cast<SearchTemplate*>(fetchFirst("SearchTemplate", "urlString == %@", {urlString}));
}

SortDescriptors StoreStack::sortDescriptorsName() { return {{"name", true, Comparator::CaseInsensitiveCompare}}; }
SortDescriptors StoreStack::sortDescriptorsTitle() { return {{"title", true, Comparator::CaseInsensitiveCompare}}; }
SortDescriptors StoreStack::sortDescriptorsLabel() { return {{"label", true, Comparator::CaseInsensitiveCompare}}; }
SortDescriptors StoreStack::sortDescriptorsTime() { return {{"time", true}}; }
SortDescriptors StoreStack::sortDescriptorsTimeDescending() { return {{"time", false}}; }
SortDescriptors StoreStack::sortDescriptorsStartTime() { return {{"startTimeAsNumber", true}}; }
SortDescriptors StoreStack::sortDescriptorsTrackID() { return {{"trackID", true}}; }
SortDescriptors StoreStack::sortDescriptorsDateAdded() { return {{"dateAdded", true}}; }
SortDescriptors StoreStack::sortDescriptorsDateAddedDescending() { return {{"dateAdded", false}}; }
SortDescriptors StoreStack::sortDescriptorsMacCode() { return {{"macCode", true}}; }

SortDescriptors StoreStack::sortDescriptorsPreset()
{
    // Descending on the flag puts built-in presets (true) before custom ones. Each group is then
    // ordered by its display name with localized comparison.
    return {{"builtin", false}, {"nameWithFolderNameAndResolution", true, Comparator::LocalizedCompare}};
}

SortDescriptors StoreStack::sortDescriptorsDestination()
{
    // sortIndex decides first; within equal indexes, built-in rows come first, then rows are
    // ordered by name ignoring case.
    return {{"sortIndex", true}, {"builtin", false}, {"name", true, Comparator::CaseInsensitiveCompare}};
}

} // namespace tavlora
