#include "app/ScriptingInterface.h"

#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/SeparatorRow.h"
#include "model/StoreStack.h"

#include <QDBusMetaType>
#include <QFileInfo>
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

QVariantMap rowProperties(const tavlora::Preset* preset)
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
QVariantMap rowProperties(const tavlora::Destination* destination)
{
    return {
        {QStringLiteral("uuid"), destination->uuid()},
        {QStringLiteral("name"), destination->name()},
        {QStringLiteral("identifier"), destination->identifier()},
        {QStringLiteral("builtin"), destination->isBuiltin()},
        {QStringLiteral("connectionType"), destination->destinationTypeName()},
        {QStringLiteral("folder"), destination->initialDirectory()},
    };
}

// The dictionaries of the rows of class Row (Preset or Destination), in their order.
template <class Row>
QList<QVariantMap> rowList(const QList<store::ManagedObject*>& rows)
{
    QList<QVariantMap> out;
    for (store::ManagedObject* row : rows)
        if (auto* typed = dynamic_cast<Row*>(row))
            out << rowProperties(typed);
    return out;
}

// The dictionary of one row; {} for none or a row of the other class.
template <class Row>
QVariantMap rowPropertiesOf(store::ManagedObject* row)
{
    auto* typed = dynamic_cast<Row*>(row);
    return typed ? rowProperties(typed) : QVariantMap();
}

const char* entityName(bool presets)
{
    return presets ? tavlora::Preset::kEntityName : tavlora::Destination::kEntityName;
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

QList<store::ManagedObject*> ScriptingInterface::rows(bool presets)
{
    QList<store::ManagedObject*> out;
    const auto fetched = m_delegate.storeStack().fetchAll(
        QLatin1String(entityName(presets)), store::Predicate(),
        presets ? StoreStack::sortDescriptorsPreset() : StoreStack::sortDescriptorsDestination());
    if (!fetched.ok()) {
        qWarning("Scripting: the %s rows cannot be listed: %s", entityName(presets),
                 qUtf8Printable(fetched.error().message));
        return out;
    }
    for (store::ManagedObject* row : fetched.value())
        if (store::liveAs(row) && !isSeparatorRow(row))
            out << row;
    return out;
}

store::ManagedObject* ScriptingInterface::rowWithUuid(bool presets, const QString& uuid)
{
    if (uuid.isEmpty()) // names nothing, not a row stored without a uuid
        return nullptr;
    StoreStack& stack = m_delegate.storeStack();
    store::ManagedObject* row =
        store::liveAs(presets ? stack.fetchPresetWithUuid(uuid) : stack.fetchDestinationWithUuid(uuid));
    return isSeparatorRow(row) ? nullptr : row;
}

store::ManagedObject* ScriptingInterface::rowNamed(bool presets, const QString& uuidOrName)
{
    if (store::ManagedObject* row = rowWithUuid(presets, uuidOrName))
        return row;
    if (uuidOrName.isEmpty())
        return nullptr;
    const auto fetched = m_delegate.storeStack().fetchAll(
        QLatin1String(entityName(presets)), store::Predicate::withFormat(QStringLiteral("name == %@"), {uuidOrName}));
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
    if (!callerAllowed())
        return {};
    return rowList<tavlora::Destination>(rows(false));
}

QList<QVariantMap> ScriptingInterface::Presets()
{
    if (!callerAllowed())
        return {};
    return rowList<tavlora::Preset>(rows(true));
}

QList<QVariantMap> ScriptingInterface::MediaItems()
{
    QList<QVariantMap> out;
    if (!callerAllowed())
        return out;
    // In the order the main window's list keeps them.
    for (tavlora::MediaItem* item :
         tavlora::MediaItem::fetchAllObjectsUsingPredicate({}, StoreStack::sortDescriptorsDateAdded(), context()))
        if (store::liveAs(item))
            out << mediaItemProperties(item);
    return out;
}

QVariantMap ScriptingInterface::Destination(const QString& uuid)
{
    if (!callerAllowed() || !checkArgument(QStringLiteral("uuid"), uuid, kIdentifierRule))
        return {};
    return rowPropertiesOf<tavlora::Destination>(rowWithUuid(false, uuid));
}

QVariantMap ScriptingInterface::Preset(const QString& uuid)
{
    if (!callerAllowed() || !checkArgument(QStringLiteral("uuid"), uuid, kIdentifierRule))
        return {};
    return rowPropertiesOf<tavlora::Preset>(rowWithUuid(true, uuid));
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
    // Success means the import takes the file: what it would never make an item of is refused here, so
    // that a script learns of it at once.
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        return fail(Failure::NoSuchObject, QStringLiteral("There is no readable file \"%1\".").arg(path));
    if (MovieImporter::moviePathsToImport({path}).isEmpty())
        return fail(Failure::InvalidArgument,
                    QStringLiteral("\"%1\" is a subtitle file, not a movie to import.").arg(path));
    qInfo("SLOG: File=%s line=%d proc=%s AddMediaItemCommand performDefaultImplementation", sourceFileName(),
          __LINE__, __func__);
    // The road of files handed to the program: before the launch has finished they wait for it.
    m_delegate.applicationOpenFiles({path});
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

void ScriptingInterface::setRow(const QString& item, bool presets, const QString& uuidOrName)
{
    const QString argumentName = presets ? QStringLiteral("preset") : QStringLiteral("destination");
    if (!callerAllowed() || !checkArgument(argumentName, uuidOrName, kIdentifierRule))
        return;
    tavlora::MediaItem* mediaItem = itemArgument(item);
    if (!mediaItem)
        return;
    store::ManagedObject* row = rowNamed(presets, uuidOrName);
    if (!row)
        return fail(Failure::NoSuchObject,
                    QStringLiteral("There is no %1 with the uuid or name \"%2\".").arg(argumentName, uuidOrName));
    if (isGroup(row))
        return fail(Failure::InvalidArgument,
                    QStringLiteral("\"%1\" is a group of %2s, not one to choose.").arg(uuidOrName, argumentName));
    // As the item view's menus choose them, for the one item named: a script is no key press, so an
    // Option key the keyboard state still shows does not hand the choice to every listed item, and it
    // works in the background, so the user's selection stays where it is.
    if (presets) {
        mediaItem->setPresetWithoutCheckingForAltKey(row);
        mediaItem->presetSelected();
    } else {
        mediaItem->setDestinationWithoutCheckingForAltKey(row);
        mediaItem->loadDestinationPodcastFeed();
    }
}

void ScriptingInterface::SetMediaItemPreset(const QString& item, const QString& preset)
{
    setRow(item, true, preset);
}

void ScriptingInterface::SetMediaItemDestination(const QString& item, const QString& destination)
{
    setRow(item, false, destination);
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
    if (!mediaItem->addToExportQueue())
        fail(Failure::InvalidArgument, QStringLiteral("The media item \"%1\" could not be queued.").arg(item));
}

} // namespace tavlora
