/*
 * Implements the Destination entity class: values derived from the connection type's name (server
 * protocol, summary, tab index, sort term, test address), the password's life cycle, duplication
 * and podcast feed editing. The clear password sits in the transient "password" key; setPassword
 * and willSave encipher it into passwordData under the DestinationPasswordKey pass phrase for the
 * row's uuid, and awakeFromFetch deciphers it back. setValueForKey sends "password" and
 * "connectionType" through their setters, so generic key-value writes get the same side effects.
 * The loaded feed and tags live on the object only and are dropped in didTurnIntoFault.
 */
#include "model/Destination.h"

#include "model/ConnectionType.h"
#include "model/DestinationPasswordKey.h"
#include "model/PodcastFeed.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "toolkit/PasswordCipher.h"
#include "toolkit/StringUtilities.h"

#include <QtDebug>

#include <pugixml.hpp>

namespace tavlora {

namespace {

// The file name an enclosure address points at: the last segment of its path, unescaped once. The
// path is split while still escaped, so an escaped "/" stays inside the name; a query or a fragment is
// no part of it. A value QUrl cannot read is cut at its fragment and query by hand.
QString enclosureFileName(const char* address)
{
    const QString text = QString::fromUtf8(address);
    const QUrl url(text, QUrl::TolerantMode);
    const QString path = url.isValid() ? url.path(QUrl::FullyEncoded)
                                       : text.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
    return QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
}

// pugixml takes char strings, and QString::toStdString encodes as UTF-8, which is what the feed
// text needs.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace

ConnectionType* Destination::connectionType() const
{
    return relatedObject<ConnectionType>("connectionType");
}

Destination* Destination::parent() const
{
    return relatedObject<Destination>("parent");
}

void Destination::setConnectionType(ConnectionType* type)
{
    // The relationship is set before the port is chosen; a null type gives an empty name that
    // matches no branch, so the port is kept. The port is overwritten on every call, even when the
    // same type is set again.
    setObjectForRelationship("connectionType", type);
    const QString name = type ? type->name() : QString();
    if (name == QLatin1String("FTP"))
        setPort(QStringLiteral("21"));
    else if (name == QLatin1String("SFTP"))
        setPort(QStringLiteral("22"));
    else if (name == QLatin1String("WebDAV"))
        setPort(QStringLiteral("80"));
    else if (name == QLatin1String("Secure WebDAV"))
        setPort(QStringLiteral("443"));
}

QString Destination::destinationTypeName() const
{
    const ConnectionType* type = connectionType();
    return type ? type->name() : QString();
}

Result<net::RemoteServer> Destination::remoteServer() const
{
    // The first entry whose name equals the type name wins; "File", iTunes or YouTube rows and
    // rows without a type fall through to error 41.
    static const QList<std::pair<QLatin1String, net::RemoteProtocol>> protocols = {
        {QLatin1String("FTP"), net::RemoteProtocol::Ftp},
        {QLatin1String("SFTP"), net::RemoteProtocol::Sftp},
        {QLatin1String("WebDAV"), net::RemoteProtocol::WebDav},
        {QLatin1String("Secure WebDAV"), net::RemoteProtocol::SecureWebDav},
    };
    const QString typeName = destinationTypeName();
    for (const auto& [name, protocol] : protocols) {
        if (typeName != name)
            continue;
        net::RemoteServer server;
        server.protocol = protocol;
        server.host = host();
        // toInt gives 0 for an empty or non-numeric port.
        server.port = port().toInt();
        server.username = username();
        server.password = password();
        return server;
    }
    return Error(kTavloraErrorDomain, 41, Localizable::tr("The destination %1 names no server.").arg(name()));
}

bool Destination::isFileDestination() const
{
    return destinationTypeName() == QLatin1String("File");
}

bool Destination::isFTPDestination() const
{
    const QString n = destinationTypeName();
    return n == QLatin1String("FTP") || n == QLatin1String("SFTP") || n == QLatin1String("WebDAV") ||
           n == QLatin1String("Secure WebDAV");
}

bool Destination::isSFTPDestination() const
{
    return destinationTypeName() == QLatin1String("SFTP");
}

bool Destination::isLeaf() const
{
    // The "custom" group stays a non-leaf even with no children, so it is still treated as a
    // group.
    if (identifier() == QLatin1String("custom"))
        return false;
    return objectsForRelationship("children").isEmpty();
}

// Built-in "youtube" gives 3, any other built-in row 0, a user's server 2, any other user row
// (such as "File") 1.
unsigned Destination::connectionTabIndex() const
{
    if (isBuiltin())
        return identifier() == QLatin1String("youtube") ? 3 : 0;
    return isFTPDestination() ? 2 : 1;
}

QString Destination::sortTerm() const
{
    // Rows under a group sort as "builtin_<name>" or "custom_<name>"; top-level rows get folder
    // terms, "custom" its own and every other top-level row "builtin_folder".
    if (parent())
        return (isBuiltin() ? QStringLiteral("builtin_%1") : QStringLiteral("custom_%1")).arg(name());
    return identifier() == QLatin1String("custom") ? QStringLiteral("custom_folder")
                                                   : QStringLiteral("builtin_folder");
}

QString Destination::destinationSummary() const
{
    if (isFileDestination())
        return QStringLiteral("file://") + initialDirectory();
    // SFTP is tested before isFTPDestination, which is also true for SFTP rows; types that are
    // neither file nor server give the bare directory.
    if (isSFTPDestination())
        return QStringLiteral("sftp://") + host() + initialDirectory();
    if (isFTPDestination())
        return QStringLiteral("ftp://") + host() + initialDirectory();
    return initialDirectory();
}

QString Destination::channelUrlStringWithoutTimestamp() const
{
    const QString base = podcastUrl();
    return base.endsWith(QLatin1Char('/')) ? base + podcast::kFeedFileName
                                           : base + QLatin1Char('/') + podcast::kFeedFileName;
}

QString Destination::podcastFolder() const
{
    return isFileDestination() && identifier() != QLatin1String("sameassource") ? initialDirectory() : QString();
}

QString Destination::channelUrlString() const
{
    // uniqueString gives a new value on each call, so two calls never give the same address.
    return channelUrlStringWithoutTimestamp() + QStringLiteral("?timestamp=") + uniqueString();
}

QUrl Destination::testConnectionUrl() const
{
    const QString type = destinationTypeName();
    // "FTP" becomes "ftp" and "SFTP" "sftp"; a row without a type gets an empty scheme.
    QString scheme = type.toLower();
    if (type == QLatin1String("WebDAV"))
        scheme = QStringLiteral("http");
    else if (type == QLatin1String("Secure WebDAV"))
        scheme = QStringLiteral("https");
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host());
    bool ok = false;
    const int p = port().toInt(&ok);
    // Only ports 1 to 65535 are set; an empty, zero or out-of-range port leaves the address
    // without one.
    if (ok && p > 0 && p < 65536)
        url.setPort(p);
    if (!username().isEmpty())
        url.setUserName(username());
    return url;
}

// ---------------------------------------------------------------------------------------------------
// Password

void Destination::setPassword(const QString& password)
{
    // The base setter is used because the override would route "password" back here.
    store::ManagedObject::setValueForKey(password, QStringLiteral("password"));
    if (password.isEmpty()) {
        // passwordData is written only when it is not already nil.
        if (!isNilValue(QStringLiteral("passwordData")))
            store::ManagedObject::setValueForKey(QVariant(), QStringLiteral("passwordData"));
        return;
    }
    encipherPassword();
}

void Destination::encipherPassword()
{
    const QString clear = password();
    // No password on the object: the stored bytes stay as they are. (They may be unreadable only for
    // now, say while the key file is being repaired; saving the row must not throw them away.)
    if (clear.isEmpty())
        return;
    // Already enciphered for this password: leave the stored bytes alone.
    Result<QString> phrase = DestinationPasswordKey::passphraseForUuid(uuid());
    // With a clear password but no key, the old bytes are cleared too, so the row neither keeps
    // data for another password nor stores the new one in the clear.
    if (!phrase.ok()) {
        qWarning("The password of a destination cannot be stored: %s", qPrintable(phrase.error().message));
        store::ManagedObject::setValueForKey(QVariant(), QStringLiteral("passwordData"));
        return;
    }
    const QByteArray current = passwordData();
    if (!current.isEmpty()) {
        // Deciphering the current bytes and comparing them with the clear text means a save of a
        // row whose password did not change leaves passwordData untouched.
        const std::optional<QByteArray> old = dataDecryptedWithPassword(current, phrase.value());
        if (old && *old == clear.toUtf8())
            return;
    }
    const QByteArray sealed = dataEncryptedWithPassword(clear.toUtf8(), phrase.value());
    // An empty result is taken as failure and clears the stored data.
    if (sealed.isEmpty()) {
        qWarning("The password of a destination could not be enciphered; it is not stored.");
        store::ManagedObject::setValueForKey(QVariant(), QStringLiteral("passwordData"));
        return;
    }
    store::ManagedObject::setValueForKey(sealed, QStringLiteral("passwordData"));
}

void Destination::awakeFromInsert()
{
    // Each inserted row gets its own uuid and so its own pass phrase; the base setter skips the
    // overrides' side effects.
    store::ManagedObject::setValueForKey(uniqueString(), QStringLiteral("uuid"));
    store::ManagedObject::setValueForKey(QStringLiteral("/"), QStringLiteral("initialDirectory"));
}

void Destination::awakeFromFetch()
{
    // password is always written, empty when there are no bytes, no key or no readable plaintext;
    // a later willSave then finds no clear password and keeps the stored bytes.
    QString clear;
    const QByteArray data = passwordData();
    if (!data.isEmpty()) {
        Result<QString> phrase = DestinationPasswordKey::passphraseForUuid(uuid());
        if (!phrase.ok())
            qWarning("The password of a destination cannot be read: %s", qPrintable(phrase.error().message));
        else if (const std::optional<QByteArray> plain = dataDecryptedWithPassword(data, phrase.value()))
            clear = QString::fromUtf8(*plain);
    }
    store::ManagedObject::setValueForKey(clear, QStringLiteral("password"));
}

void Destination::willSave()
{
    // A deleted row is not enciphered, so no key is looked up for a row going away.
    if (!isDeleted())
        encipherPassword();
}

void Destination::setValueForKey(const QVariant& value, const QString& key)
{
    if (key == QLatin1String("password")) {
        setPassword(value.toString());
        return;
    }
    if (key == QLatin1String("connectionType")) {
        // A value that is no ConnectionType casts to null, which clears the relationship and keeps
        // the port.
        setConnectionType(dynamic_cast<ConnectionType*>(value.value<store::ManagedObject*>()));
        return;
    }
    store::ManagedObject::setValueForKey(value, key);
}

// ---------------------------------------------------------------------------------------------------
// Actions

Destination* Destination::duplicate()
{
    store::ManagedObjectContext* context = managedObjectContext();
    // A row outside a context, or a failed insert, gives null and no copy.
    if (!context)
        return nullptr;
    auto* copy = context->insertNewObject<Destination>(QLatin1String(kEntityName));
    if (!copy)
        return nullptr;
    static const QStringList skipped = {QStringLiteral("uuid"), QStringLiteral("builtin"),
                                        QStringLiteral("identifier"), QStringLiteral("password"),
                                        QStringLiteral("passwordData")};
    for (const store::AttributeDescription& a : entity().attributes()) {
        if (skipped.contains(a.name))
            continue;
        // Values are read and written through the base accessors; nil values are skipped, so the
        // copy keeps its awakeFromInsert defaults (uuid, initialDirectory "/") where the source
        // has none.
        const QVariant v = store::ManagedObject::valueForKey(a.name);
        if (v.isValid() && !v.isNull())
            copy->store::ManagedObject::setValueForKey(v, a.name);
    }
    // The relationship is set directly, not through setConnectionType, so the port copied above is
    // not reset to the type's default.
    copy->setObjectForRelationship(QStringLiteral("connectionType"), connectionType());
    copy->setBuiltin(false);
    // Of the fixed identifiers only "same as source" is a rule the copy can follow on its own (its file
    // goes beside the movie). The others name one row: a group, the YouTube or iTunes route, or a folder
    // whose copy may well point elsewhere while the default-destination setting still finds it by name.
    if (identifier() == QLatin1String("sameassource"))
        copy->setIdentifier(identifier());
    copy->setName(Localizable::tr("%1 copy").arg(name()));
    // The copy has its own uuid, so the password is enciphered again under it.
    copy->setPassword(password());
    // customGroup may be null; the copy then has no parent.
    copy->setParent(customGroup(context));
    return copy;
}

Destination* Destination::customGroup(store::ManagedObjectContext* context)
{
    return fetchCustomGroup(context);
}

// ---------------------------------------------------------------------------------------------------
// Podcast channel

void Destination::updatePodcastChannelXML(pugi::xml_document& feed, const QString& generator) const
{
    auto node = [&](const char* path) { return feed.first_element_by_path(path); };
    auto setText = [&](const char* path, const QString& value) {
        // A missing element is skipped; an existing one loses all its children and gets the value
        // as its only text, or none when the value is empty.
        pugi::xml_node n = node(path);
        if (!n)
            return;
        while (n.first_child())
            n.remove_child(n.first_child());
        if (!value.isEmpty())
            n.append_child(pugi::node_pcdata).set_value(utf8(value).c_str());
    };
    auto clearAttributes = [](pugi::xml_node n) {
        while (n.first_attribute())
            n.remove_attribute(n.first_attribute());
    };

    setText("rss/channel/title", podcastTitle());
    // An invalid podcastUrl makes webAddress empty, which empties the link.
    setText("rss/channel/link", podcast::webAddress(podcastUrl()));
    setText("rss/channel/description", podcastDescription());
    setText("rss/channel/generator", generator);
    setText("rss/channel/language", podcastLanguage());
    setText("rss/channel/copyright", podcastCopyright());
    setText("rss/channel/itunes:author", podcastAuthor());

    if (pugi::xml_node image = node("rss/channel/itunes:image")) {
        setText("rss/channel/itunes:image", QString());
        clearAttributes(image);
        // The href is added only for a valid image address; otherwise the element keeps no
        // attributes.
        if (const QString href = podcast::webAddress(podcastImageUrl()); !href.isEmpty())
            image.append_attribute("href").set_value(utf8(href).c_str());
    }

    if (pugi::xml_node category = node("rss/channel/itunes:category")) {
        setText("rss/channel/itunes:category", QString()); // also drops a nested category of an earlier update
        clearAttributes(category);
        // "Arts -> Design" gives text="Arts" and a nested category with text="Design"; parts after
        // the second are dropped.
        const QStringList parts = podcastCategory().isEmpty()
                                      ? QStringList()
                                      : podcastCategory().split(QStringLiteral(" -> "));
        if (!parts.isEmpty())
            category.append_attribute("text").set_value(utf8(parts.at(0)).c_str());
        if (parts.size() >= 2)
            category.append_child("itunes:category").append_attribute("text").set_value(utf8(parts.at(1)).c_str());
    }

    // Without a valid base the episodes keep the addresses they have: better an old address than none.
    const QString base = podcastUrl();
    if (podcast::webAddress(base).isEmpty())
        return;
    for (pugi::xpath_node x : feed.select_nodes("rss/channel/item/enclosure")) {
        pugi::xml_attribute url = x.node().attribute("url");
        if (!url)
            continue;
        const QString fileName = enclosureFileName(url.value());
        if (!fileName.isEmpty())
            url.set_value(utf8(podcast::enclosureUrl(base, fileName)).c_str());
    }
}

bool Destination::addPodcastItemXML(const pugi::xml_node& item, const QString& generator)
{
    if (!m_podcastXML)
        return false;
    updatePodcastChannelXML(*m_podcastXML, generator);
    // A feed without "rss/channel" gets no item, yet the answer is still true.
    if (pugi::xml_node channel = m_podcastXML->first_element_by_path("rss/channel"))
        channel.append_copy(item);
    return true;
}

QString Destination::podcastGenerator()
{
    // Name, version and web site address come from the bundle.
    return QStringLiteral("%1 %2, %3").arg(bundle::name(), bundle::version(), bundle::webSiteAddress());
}

void Destination::didTurnIntoFault()
{
    // The feed and tags are released before the base class handles the fault, so a refetched
    // object starts without them.
    m_podcastXML.reset();
    m_podcastTags.clear();
    store::ManagedObject::didTurnIntoFault();
}

} // namespace tavlora
