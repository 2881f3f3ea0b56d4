#pragma once
// The program's scripting interface: its object model on the session bus, for scripts (gdbus, dbus-send,
// a saved droplet script) to list the destinations, presets and media items, add a movie file, give an
// item a preset and a destination and queue it.
//
// Service "org.tavlora.Tavlora", object "/org/tavlora/Tavlora", interface "org.tavlora.Tavlora":
//   property Version (s, read-only): the empty string
//   Destinations(), Presets(), MediaItems() -> aa{sv}   the lists the windows show, in their stored order
//                                                        (media items by the date they were added)
//   Destination(s uuid), Preset(s uuid) -> a{sv}        one row by uuid; {} when none matches
//   MediaItem(s uri) -> a{sv}                            one item by its object-ID URI; {} when gone
//   AddMediaItem(s path)                                 imports a movie file (asynchronously); refused
//                                                        with NoSuchObject unless the path is a readable
//                                                        regular file, with InvalidArgument for a file
//                                                        the import leaves out (a subtitle file)
//   MediaItemForFile(s path) -> s                        URI of the newest item of that file, or ""
//   SetMediaItemPreset(s item, s preset), SetMediaItemDestination(s item, s destination)
//                                                        preset/destination by uuid, else exact name;
//                                                        for that one item, the window's selection left
//                                                        as it is
//   AddToExportQueue(s item)
// Every call is refused unless the caller runs as this program's user, and every argument is checked
// (uuids, names and URIs at most 1024 characters, paths absolute and at most 4096 bytes, no control
// characters). Refusals are the error replies "org.tavlora.Tavlora.Error.AccessDenied",
// ".InvalidArgument" and ".NoSuchObject", and ".TryAgain" when the bus could not say who the caller is
// just then; a refused call changes nothing. The caller check never waits for the bus (a caller's first
// call is answered once the bus has said who it is), so a burst of calls holds up nothing else.
//
// Element dictionaries: a preset has "uuid", "name", "identifier", "builtin" (b), "summary"; a destination
// "uuid", "name", "identifier", "builtin" (b), "connectionType", "folder" (never a password or key); a
// media item "id" (its URI), "uuid", "infile", "outfile", "durationInSeconds" (d), "width", "height" (i),
// "preset" and "destination" (their uuids, "" for none) and "isInQueue" (b).
//
// Thread contract: main thread only; the bus delivers the calls there. Everything works on the
// controller's main context.

#include "platform/scripting/ScriptingService.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace tavlora {

class AppDelegate;
class MediaItem;
namespace store {
class ManagedObject;
class ManagedObjectContext;
} // namespace store

inline const QString kScriptingServiceName = QStringLiteral("org.tavlora.Tavlora");
inline const QString kScriptingObjectPath = QStringLiteral("/org/tavlora/Tavlora");
inline const QString kScriptingInterfaceName = QStringLiteral("org.tavlora.Tavlora");

class ScriptingInterface : public scripting::ScriptableObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tavlora.Tavlora")
    // What introspection shows, so that tools list the results by name too (Qt would call them "arg_0").
    // It must match the slots below: the scripting test compares the two.
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.tavlora.Tavlora\">\n"
                "    <property name=\"Version\" type=\"s\" access=\"read\"/>\n"
                "    <method name=\"Destinations\"><arg name=\"destinations\" type=\"aa{sv}\" direction=\"out\"/>"
                "<annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QList&lt;QVariantMap&gt;\"/></method>\n"
                "    <method name=\"Presets\"><arg name=\"presets\" type=\"aa{sv}\" direction=\"out\"/>"
                "<annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QList&lt;QVariantMap&gt;\"/></method>\n"
                "    <method name=\"MediaItems\"><arg name=\"mediaItems\" type=\"aa{sv}\" direction=\"out\"/>"
                "<annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QList&lt;QVariantMap&gt;\"/></method>\n"
                "    <method name=\"Destination\"><arg name=\"uuid\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"destination\" type=\"a{sv}\" direction=\"out\"/>"
                "<annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QVariantMap\"/></method>\n"
                "    <method name=\"Preset\"><arg name=\"uuid\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"preset\" type=\"a{sv}\" direction=\"out\"/>"
                "<annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QVariantMap\"/></method>\n"
                "    <method name=\"MediaItem\"><arg name=\"uri\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"mediaItem\" type=\"a{sv}\" direction=\"out\"/>"
                "<annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QVariantMap\"/></method>\n"
                "    <method name=\"AddMediaItem\"><arg name=\"path\" type=\"s\" direction=\"in\"/></method>\n"
                "    <method name=\"MediaItemForFile\"><arg name=\"path\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"uri\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"SetMediaItemPreset\"><arg name=\"item\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"preset\" type=\"s\" direction=\"in\"/></method>\n"
                "    <method name=\"SetMediaItemDestination\"><arg name=\"item\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"destination\" type=\"s\" direction=\"in\"/></method>\n"
                "    <method name=\"AddToExportQueue\"><arg name=\"item\" type=\"s\" direction=\"in\"/></method>\n"
                "  </interface>\n")
    Q_PROPERTY(QString Version READ version)
public:
    explicit ScriptingInterface(AppDelegate& delegate, QObject* parent = nullptr);
    ~ScriptingInterface() override;

    // Publishes the interface on bus (see ScriptingService::publish): false, after one log line, when
    // there is no bus or another program owns the name.
    bool publish(const QDBusConnection& bus, Error* error = nullptr);
    bool isPublished() const { return m_service && m_service->isPublished(); }

    QString version() const { return {}; }

public slots:
    Q_SCRIPTABLE QList<QVariantMap> Destinations();
    Q_SCRIPTABLE QList<QVariantMap> Presets();
    Q_SCRIPTABLE QList<QVariantMap> MediaItems();
    Q_SCRIPTABLE QVariantMap Destination(const QString& uuid);
    Q_SCRIPTABLE QVariantMap Preset(const QString& uuid);
    Q_SCRIPTABLE QVariantMap MediaItem(const QString& uri);
    Q_SCRIPTABLE void AddMediaItem(const QString& path);
    Q_SCRIPTABLE QString MediaItemForFile(const QString& path);
    Q_SCRIPTABLE void SetMediaItemPreset(const QString& item, const QString& preset);
    Q_SCRIPTABLE void SetMediaItemDestination(const QString& item, const QString& destination);
    Q_SCRIPTABLE void AddToExportQueue(const QString& item);

private:
    store::ManagedObjectContext* context() const;
    // Presets (presets true) or destinations as the windows sort them, without the separator row.
    QList<store::ManagedObject*> rows(bool presets);
    // The live preset or destination with that uuid (not the separator); null when none.
    store::ManagedObject* rowWithUuid(bool presets, const QString& uuid);
    // The row a script names: its uuid, else its exact name, where a row the user made wins over a
    // built-in one and a row to choose over a group; the separator never matches.
    store::ManagedObject* rowNamed(bool presets, const QString& uuidOrName);
    tavlora::MediaItem* mediaItemForURI(const QString& uri);
    // The item of a Set*/AddToExportQueue call; null, after the refusal, when the argument is bad or
    // names no live item.
    tavlora::MediaItem* itemArgument(const QString& item);
    // The shared body of SetMediaItemPreset and SetMediaItemDestination.
    void setRow(const QString& item, bool presets, const QString& uuidOrName);

    AppDelegate& m_delegate;
    std::unique_ptr<scripting::ScriptingService> m_service;
};

} // namespace tavlora
