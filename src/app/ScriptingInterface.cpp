#include "app/ScriptingInterface.h"

#include "app/AppDelegate.h"
#include "app/UserInterface.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/SeparatorRow.h"
#include "model/StoreStack.h"

#include <QDBusMetaType>
#include <QUrl>

#include <cstring>
#include <limits>

namespace tavlora {

namespace {

using scripting::Failure;

// uuids, names and object URIs; longer ones name nothing in the store.
const scripting::StringRule kIdentifierRule{.maxCharacters = 1024};
// File paths as the system takes them: absolute (the program's working folder is not the script's),
// within the system's path length.
const scripting::StringRule kPathRule{.maxUtf8Bytes = 4096, .absolutePath = true};

// The source file's own name for the command's log lines, without the build machine's folders.
const char* sourceFileName()
{
    const char* slash = std::strrchr(__FILE__, '/');
    return slash ? slash + 1 : __FILE__;
}

QString uuidOf(const store::ManagedObject* row)
{
    return row ? row->stringValue(QStringLiteral("uuid")) : QString();
}

bool isGroup(store::ManagedObject* row)
{
    if (auto* preset = dynamic_cast<tavlora::Preset*>(row))
        return preset->isFolder() || !preset->isLeaf();
    if (auto* destination = dynamic_cast<tavlora::Destination*>(row))
        return !destination->isLeaf();
    return false;
}

QVariantMap presetProperties(const tavlora::Preset* preset)
{
    return {
        {QStringLiteral("uuid"), preset->uuid()},
        {QStringLiteral("name"), preset->name()},
        {QStringLiteral("identifier"), preset->identifier()},
        {QStringLiteral("builtin"), preset->isBuiltin()},
        {QStringLiteral("summary"), preset->presetSummary().value_or(QString())},
    };
}

// What a script may read of a destination: where it delivers, never how it signs in.
QVariantMap destinationProperties(const tavlora::Destination* destination)
{
    const ConnectionType* type = destination->connectionType();
    return {
        {QStringLiteral("uuid"), destination->uuid()},
        {QStringLiteral("name"), destination->name()},
        {QStringLiteral("identifier"), destination->identifier()},
        {QStringLiteral("builtin"), destination->isBuiltin()},
        {QStringLiteral("connectionType"), type ? type->name() : QString()},
        {QStringLiteral("folder"), destination->initialDirectory()},
    };
}

QVariantMap mediaItemProperties(const tavlora::MediaItem* item)
{
    return {
        {QStringLiteral("id"), item->uniqueID()},
        {QStringLiteral("uuid"), item->uuid()},
        {QStringLiteral("infile"), item->infile()},
        {QStringLiteral("outfile"), item->outfile()},
        {QStringLiteral("durationInSeconds"), item->durationInSeconds()},
        {QStringLiteral("width"), int(item->width())},
        {QStringLiteral("height"), int(item->height())},
        {QStringLiteral("preset"), uuidOf(item->preset())},
        {QStringLiteral("destination"), uuidOf(item->destination())},
        {QStringLiteral("isInQueue"), item->isInQueue()},
    };
}

// A script is no key press: while it sets a preset or destination, an Option key the keyboard state
// still shows (held, or never seen released) must not hand the choice to every listed item.
class WithoutOptionKey {
public:
    WithoutOptionKey() : m_saved(tavlora::MediaItem::environment().optionKeyDown)
    {
        tavlora::MediaItem::Environment environment = tavlora::MediaItem::environment();
        environment.optionKeyDown = nullptr;
        tavlora::MediaItem::setEnvironment(std::move(environment));
    }
    ~WithoutOptionKey()
    {
        tavlora::MediaItem::Environment environment = tavlora::MediaItem::environment();
        environment.optionKeyDown = std::move(m_saved);
        tavlora::MediaItem::setEnvironment(std::move(environment));
    }
    WithoutOptionKey(const WithoutOptionKey&) = delete;
    WithoutOptionKey& operator=(const WithoutOptionKey&) = delete;

private:
    std::function<bool()> m_saved;
};

} // namespace

ScriptingInterface::ScriptingInterface(AppDelegate& delegate, QObject* parent)
    : ScriptableObject(kScriptingServiceName, parent), m_delegate(delegate)
{
    // The lists go out as aa{sv}; the type must be known before the object is registered.
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

ScriptingInterface::~ScriptingInterface() = default;

bool ScriptingInterface::publish(const QDBusConnection& bus, Error* error)
{
    m_service = std::make_unique<scripting::ScriptingService>(bus, kScriptingServiceName, kScriptingObjectPath);
    return m_service->publish(this, error);
}

store::ManagedObjectContext* ScriptingInterface::context() const
{
    return m_delegate.storeStack().managedObjectContext();
}

QList<store::ManagedObject*> ScriptingInterface::rows(const char* entity, bool presets)
{
    QList<store::ManagedObject*> out;
    store::ManagedObjectContext* c = context();
    if (!c)
        return out;
    const auto fetched = c->executeFetchRequest(
        store::FetchRequest(QLatin1String(entity), {},
                            presets ? StoreStack::sortDescriptorsPreset() : StoreStack::sortDescriptorsDestination()));
    if (!fetched.ok()) {
        qWarning("Scripting: the %s cannot be listed: %s", entity, qUtf8Printable(fetched.error().message));
        return out;
    }
    for (store::ManagedObject* row : fetched.value())
        if (row && !row->isDeleted() && !isSeparatorRow(row))
            out << row;
    return out;
}

store::ManagedObject* ScriptingInterface::rowWithUuid(const char* entity, const QString& uuid)
{
    store::ManagedObjectContext* c = context();
    if (!c || uuid.isEmpty())
        return nullptr;
    const auto fetched = c->executeFetchRequest(store::FetchRequest(
        QLatin1String(entity), store::Predicate::withFormat(QStringLiteral("uuid == %@"), {uuid}), {}, 1));
    if (!fetched.ok() || fetched.value().isEmpty())
        return nullptr;
    store::ManagedObject* row = store::liveAs(fetched.value().constFirst());
    return isSeparatorRow(row) ? nullptr : row;
}

store::ManagedObject* ScriptingInterface::rowNamed(const char* entity, const QString& uuidOrName)
{
    if (store::ManagedObject* row = rowWithUuid(entity, uuidOrName))
        return row;
    store::ManagedObjectContext* c = context();
    if (!c || uuidOrName.isEmpty())
        return nullptr;
    const auto fetched = c->executeFetchRequest(store::FetchRequest(
        QLatin1String(entity), store::Predicate::withFormat(QStringLiteral("name == %@"), {uuidOrName})));
    if (!fetched.ok())
        return nullptr;
    store::ManagedObject* best = nullptr;
    int bestRank = std::numeric_limits<int>::max();
    for (store::ManagedObject* row : fetched.value()) {
        if (!store::liveAs(row) || isSeparatorRow(row))
            continue;
        const int rank = (isGroup(row) ? 2 : 0) + (row->boolValue(QStringLiteral("builtin")) ? 1 : 0);
        if (rank < bestRank) {
            best = row;
            bestRank = rank;
        }
    }
    return best;
}

tavlora::MediaItem* ScriptingInterface::mediaItemForURI(const QString& uri)
{
    store::ManagedObjectContext* c = context();
    const QUrl url(uri, QUrl::StrictMode);
    return c && url.isValid() ? c->liveObjectWithURI<tavlora::MediaItem>(url) : nullptr;
}

tavlora::MediaItem* ScriptingInterface::itemArgument(const QString& item)
{
    if (!checkArgument(QStringLiteral("item"), item, kIdentifierRule))
        return nullptr;
    tavlora::MediaItem* mediaItem = mediaItemForURI(item);
    if (!mediaItem)
        fail(Failure::NoSuchObject, QStringLiteral("There is no media item \"%1\".").arg(item));
    return mediaItem;
}

// --- lists and elements -------------------------------------------------------------------------------

QList<QVariantMap> ScriptingInterface::Destinations()
{
    QList<QVariantMap> out;
    if (!callerAllowed())
        return out;
    for (store::ManagedObject* row : rows(tavlora::Destination::kEntityName, false))
        if (auto* destination = dynamic_cast<tavlora::Destination*>(row))
            out << destinationProperties(destination);
    return out;
}

QList<QVariantMap> ScriptingInterface::Presets()
{
    QList<QVariantMap> out;
    if (!callerAllowed())
        return out;
    for (store::ManagedObject* row : rows(tavlora::Preset::kEntityName, true))
        if (auto* preset = dynamic_cast<tavlora::Preset*>(row))
            out << presetProperties(preset);
    return out;
}

QList<QVariantMap> ScriptingInterface::MediaItems()
{
    QList<QVariantMap> out;
    if (!callerAllowed())
        return out;
    // The main window's list when there is one; without a window, the same list from the store.
    QList<tavlora::MediaItem*> items;
    if (UserInterface* ui = m_delegate.userInterface())
        items = ui->arrangedMediaItems();
    if (items.isEmpty())
        items = tavlora::MediaItem::fetchAllObjectsUsingPredicate({}, StoreStack::sortDescriptorsDateAdded(), context());
    for (tavlora::MediaItem* item : items)
        if (store::liveAs(item))
            out << mediaItemProperties(item);
    return out;
}

QVariantMap ScriptingInterface::Destination(const QString& uuid)
{
    if (!callerAllowed() || !checkArgument(QStringLiteral("uuid"), uuid, kIdentifierRule))
        return {};
    auto* destination = dynamic_cast<tavlora::Destination*>(rowWithUuid(tavlora::Destination::kEntityName, uuid));
    return destination ? destinationProperties(destination) : QVariantMap();
}

QVariantMap ScriptingInterface::Preset(const QString& uuid)
{
    if (!callerAllowed() || !checkArgument(QStringLiteral("uuid"), uuid, kIdentifierRule))
        return {};
    auto* preset = dynamic_cast<tavlora::Preset*>(rowWithUuid(tavlora::Preset::kEntityName, uuid));
    return preset ? presetProperties(preset) : QVariantMap();
}

QVariantMap ScriptingInterface::MediaItem(const QString& uri)
{
    if (!callerAllowed() || !checkArgument(QStringLiteral("uri"), uri, kIdentifierRule))
        return {};
    tavlora::MediaItem* item = mediaItemForURI(uri);
    return item ? mediaItemProperties(item) : QVariantMap();
}

// --- commands -----------------------------------------------------------------------------------------

void ScriptingInterface::AddMediaItem(const QString& path)
{
    if (!callerAllowed() || !checkArgument(QStringLiteral("path"), path, kPathRule))
        return;
    qInfo("SLOG: File=%s line=%d proc=%s AddMediaItemCommand performDefaultImplementation", sourceFileName(),
          __LINE__, __func__);
    // The road files handed to the program take. Before the launch has finished they wait for it, each
    // added to those already waiting.
    if (m_delegate.applicationHasFinishedLaunching())
        m_delegate.applicationOpenFiles({path});
    else
        m_delegate.setFilesToImport(m_delegate.filesToImport() << path);
    qInfo("SLOG: File=%s line=%d proc=%s The direct parameter is: '%s'", sourceFileName(), __LINE__, __func__,
          qUtf8Printable(path));
}

QString ScriptingInterface::MediaItemForFile(const QString& path)
{
    if (!callerAllowed() || !checkArgument(QStringLiteral("path"), path, kPathRule))
        return {};
    const QList<tavlora::MediaItem*> items = tavlora::MediaItem::fetchAllObjectsUsingPredicate(
        store::Predicate::withFormat(QStringLiteral("infile == %@"), {path}),
        StoreStack::sortDescriptorsDateAddedDescending(), context());
    for (tavlora::MediaItem* item : items)
        if (store::liveAs(item))
            return item->uniqueID();
    return {};
}

void ScriptingInterface::setRow(const QString& item, const char* entity, const QString& argumentName,
                                const QString& uuidOrName)
{
    if (!callerAllowed() || !checkArgument(argumentName, uuidOrName, kIdentifierRule))
        return;
    tavlora::MediaItem* mediaItem = itemArgument(item);
    if (!mediaItem)
        return;
    store::ManagedObject* row = rowNamed(entity, uuidOrName);
    if (!row)
        return fail(Failure::NoSuchObject,
                    QStringLiteral("There is no %1 with the uuid or name \"%2\".").arg(argumentName, uuidOrName));
    if (isGroup(row))
        return fail(Failure::InvalidArgument,
                    QStringLiteral("\"%1\" is a group of %2s, not one to choose.").arg(uuidOrName, argumentName));
    // As the item view's menus choose them.
    WithoutOptionKey scripted;
    if (argumentName == QLatin1String("preset")) {
        mediaItem->setPreset(row);
        mediaItem->presetSelected();
    } else {
        mediaItem->setDestination(row);
    }
}

void ScriptingInterface::SetMediaItemPreset(const QString& item, const QString& preset)
{
    setRow(item, tavlora::Preset::kEntityName, QStringLiteral("preset"), preset);
}

void ScriptingInterface::SetMediaItemDestination(const QString& item, const QString& destination)
{
    setRow(item, tavlora::Destination::kEntityName, QStringLiteral("destination"), destination);
}

void ScriptingInterface::AddToExportQueue(const QString& item)
{
    if (!callerAllowed())
        return;
    tavlora::MediaItem* mediaItem = itemArgument(item);
    if (!mediaItem)
        return;
    if (mediaItem->isInQueue())
        return fail(Failure::InvalidArgument,
                    QStringLiteral("The media item \"%1\" is already in the export queue.").arg(item));
    mediaItem->handleQueueCommand();
    if (!mediaItem->isInQueue())
        fail(Failure::InvalidArgument, QStringLiteral("The media item \"%1\" could not be queued.").arg(item));
}

} // namespace tavlora
