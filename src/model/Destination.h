#pragma once
// Where an exported movie goes: a local folder, iTunes, YouTube, or a server reached by FTP, SFTP,
// WebDAV or secure WebDAV, optionally with a podcast feed kept on the server. Destinations form a tree
// for the destinations window: the groups "builtin" and "custom" hold the rows, and the row
// "z_separator" stands beside them.
//
// Passwords: the clear password lives on the object only ("password", transient). What is stored is
// "passwordData", the password enciphered with the pass-phrase cipher under a pass phrase made of the
// per-user secret key (DestinationPasswordKey) and the row's uuid: neither the store file nor a copy of
// the data on another row gives the password away.

#include "model/EasyFetching.h"
#include "platform/core/Error.h"
#include "platform/net/FileTransfer.h"

#include <QUrl>
#include <functional>
#include <memory>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace tavlora {

class ConnectionType;

class Destination : public store::ManagedObject, public EasyFetching<Destination> {
public:
    static constexpr const char* kEntityName = "Destination";

    // --- stored values ---
    QString uuid() const { return stringValue("uuid"); }
    QString identifier() const { return stringValue("identifier"); }
    void setIdentifier(const QString& v) { setValueForKey(v, "identifier"); }
    QString name() const { return stringValue("name"); }
    void setName(const QString& v) { setValueForKey(v, "name"); }
    QString desc() const { return stringValue("desc"); }
    void setDesc(const QString& v) { setValueForKey(v, "desc"); }
    bool isBuiltin() const { return boolValue("builtin"); }
    void setBuiltin(bool v) { setValueForKey(v, "builtin"); }
    QString initialDirectory() const { return stringValue("initialDirectory"); }
    void setInitialDirectory(const QString& v) { setValueForKey(v, "initialDirectory"); }
    QString host() const { return stringValue("host"); }
    void setHost(const QString& v) { setValueForKey(v, "host"); }
    QString port() const { return stringValue("port"); }
    void setPort(const QString& v) { setValueForKey(v, "port"); }
    QString username() const { return stringValue("username"); }
    void setUsername(const QString& v) { setValueForKey(v, "username"); }
    QByteArray passwordData() const { return dataValue("passwordData"); }
    bool publishPodcast() const { return boolValue("publishPodcast"); }
    QString podcastUrl() const { return stringValue("podcastUrl"); }
    QString podcastTitle() const { return stringValue("podcastTitle"); }
    QString podcastDescription() const { return stringValue("podcastDescription"); }
    QString podcastAuthor() const { return stringValue("podcastAuthor"); }
    QString podcastCopyright() const { return stringValue("podcastCopyright"); }
    QString podcastLanguage() const { return stringValue("podcastLanguage"); }
    QString podcastImageUrl() const { return stringValue("podcastImageUrl"); }
    QString podcastCategory() const { return stringValue("podcastCategory"); }

    ConnectionType* connectionType() const;
    // Also sets the port to the new type's default: "FTP" 21, "SFTP" 22, "WebDAV" 80, "Secure WebDAV"
    // 443; other types (such as "File") keep the port.
    void setConnectionType(ConnectionType* type);
    Destination* parent() const;
    void setParent(Destination* parent) { setObjectForRelationship("parent", parent); }
    QList<Destination*> children() const { return relatedObjects<Destination>("children"); }

    // --- the password ---
    QString password() const { return stringValue("password"); }
    // Sets the clear password and enciphers it into passwordData at once; an empty password removes the
    // data. Without the secret key the password stays on the object only (nothing is stored in the clear)
    // and the failure is logged. Stored bytes that cannot be read now are kept until a password is set.
    void setPassword(const QString& password);

    // --- derived values ---
    bool isFileDestination() const;
    bool isFTPDestination() const; // any server
    bool isSFTPDestination() const;
    bool isLeaf() const;
    unsigned connectionTabIndex() const;
    QString sortTerm() const;
    QString destinationSummary() const;
    QString destinationTypeName() const;
    QString uniqueID() const { return uuid(); }
    static bool canEdit() { return false; }
    static bool canRemove() { return false; }
    QString channelUrlString() const; // with a fresh timestamp, so no cache answers
    QString channelUrlStringWithoutTimestamp() const;
    // The server an upload goes to: protocol by connection type ("FTP", "SFTP", "WebDAV", "Secure WebDAV"),
    // host, the stored port (for every protocol; none means the protocol's usual one), user and password.
    // An error names the destination when its connection type is not a server.
    Result<net::RemoteServer> remoteServer() const;
    // The address testConnection opens: scheme from the connection type, host, port and user. The
    // password is never put into an address handed to another program.
    QUrl testConnectionUrl() const;

    // Sort position set by the seeding on its own objects only; 0 otherwise.
    unsigned sortIndex() const { return m_sortIndex; }
    void setSortIndex(unsigned v) { m_sortIndex = v; }

    // The group "custom" of context, parent of every destination the user adds: the built-in row with
    // that identifier (a user's row that merely carries it is no group). Null for a null context or none.
    static Destination* customGroup(store::ManagedObjectContext* context);

    // --- actions ---
    // A copy under "custom": its own uuid, not built in, no identifier but "sameassource" (never
    // "youtube", "itunes" or a group's), named "<name> copy", same connection type, the password
    // enciphered again for the copy.
    Destination* duplicate();

    // --- podcast feed ---
    // Brings the channel elements of a loaded feed up to date with this row's values (missing elements
    // are skipped, none is created) and points every episode's enclosure at the same file name under
    // podcastUrl. When podcastUrl is no valid address (podcast::webAddress is empty) the link is emptied
    // and the enclosures are left as they are; an enclosure whose address names no file stays too.
    // generator is the text for "rss/channel/generator".
    void updatePodcastChannelXML(pugi::xml_document& feed, const QString& generator) const;
    // The feed as last loaded (held by the object only, dropped when it turns into a fault); null when
    // none is loaded.
    std::shared_ptr<pugi::xml_document> podcastXML() const { return m_podcastXML; }
    void setPodcastXML(std::shared_ptr<pugi::xml_document> feed) { m_podcastXML = std::move(feed); }
    // The folder a folder destination keeps its feed in; empty for servers and for "same as source", whose
    // folder changes with each movie.
    QString podcastFolder() const;
    // The keywords found in the loaded feed, in feed order (held by the object only).
    QStringList podcastTags() const { return m_podcastTags; }
    void setPodcastTags(const QStringList& tags) { m_podcastTags = tags; }
    // Brings the loaded feed's channel up to date and appends a copy of item (an "item" element) to it.
    // Without a loaded feed nothing happens and the answer is false.
    bool addPodcastItemXML(const pugi::xml_node& item, const QString& generator);
    // The text of the feed's "generator" element: "Tavlora <version>, <the product's web page>".
    static QString podcastGenerator();

    // --- store life cycle ---
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willSave() override;
    void setValueForKey(const QVariant& value, const QString& key) override;
    void didTurnIntoFault() override;
    using store::ManagedObject::valueForKey;

private:
    void encipherPassword();

    unsigned m_sortIndex = 0;
    std::shared_ptr<pugi::xml_document> m_podcastXML;
    QStringList m_podcastTags;
};

} // namespace tavlora
