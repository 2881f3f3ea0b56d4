/*
 * Converts an object ID to and from its URI form. fromURI accepts only that shape: our scheme, a
 * host, exactly two path parts and a positive number after "p".
 */
#include "platform/store/ManagedObjectID.h"

namespace tavlora::store {

QUrl ManagedObjectID::uriRepresentation() const
{
    if (!isValid())
        return {};
    QUrl url;
    url.setScheme(kObjectURIScheme);
    // Lowercased; managedObjectIDForURIRepresentation compares this part case-insensitively.
    url.setHost(m_store.toLower());
    url.setPath(QStringLiteral("/%1/p%2").arg(m_entity).arg(m_pk));
    return url;
}

ManagedObjectID ManagedObjectID::fromURI(const QUrl& uri)
{
    if (!uri.isValid() || uri.scheme() != kObjectURIScheme || uri.host().isEmpty())
        return {};
    const QStringList parts = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2 || !parts[1].startsWith(QLatin1Char('p')))
        return {};
    bool ok = false;
    // For "/Item/p12" this yields 12; "p0", "p-3" or "pX" give an invalid ID.
    const qint64 pk = parts[1].mid(1).toLongLong(&ok);
    if (!ok || pk <= 0)
        return {};
    return ManagedObjectID(uri.host(), parts[0], pk);
}

} // namespace tavlora::store
