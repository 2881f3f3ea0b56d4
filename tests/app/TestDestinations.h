#pragma once
// Destinations the user could have made, for tests that deliver to them or check them: one of a
// connection type with its folder, or a server on 127.0.0.1 with its port, user and password.
#include "model/Destination.h"
#include "model/StoreStack.h"

namespace tavlora::test {

// A new destination named "Test <typeName>" of the connection type typeName ("File", "FTP", "WebDAV"...),
// under parent when one is given (the "custom" group, where the user's own go).
inline Destination* testDestination(StoreStack& stack, const QString& typeName, const QString& folder,
                                    Destination* parent = nullptr)
{
    auto* dest = stack.managedObjectContext()->insertNewObject<Destination>(QLatin1String(Destination::kEntityName));
    dest->setName(QStringLiteral("Test ") + typeName);
    if (parent)
        dest->setParent(parent);
    dest->setConnectionType(stack.fetchConnectionTypeWithName(typeName));
    dest->setInitialDirectory(folder);
    return dest;
}

// The same for a server on this machine.
inline Destination* testServerDestination(StoreStack& stack, const QString& typeName, int port, const QString& user,
                                          const QString& password, const QString& folder)
{
    Destination* dest = testDestination(stack, typeName, folder);
    dest->setHost(QStringLiteral("127.0.0.1"));
    dest->setPort(QString::number(port));
    dest->setUsername(user);
    dest->setPassword(password);
    return dest;
}

} // namespace tavlora::test
