#pragma once
// A kind of transfer a destination can use: "File" (a local folder) or a server protocol.

#include "model/EasyFetching.h"

namespace tavlora {

class ConnectionType : public store::ManagedObject, public EasyFetching<ConnectionType> {
public:
    static constexpr const char* kEntityName = "ConnectionType";

    QString name() const { return stringValue("name"); }
    void setName(const QString& v) { setValueForKey(v, "name"); }
    bool isFileConnection() const { return name() == QLatin1String("File"); }

    QList<store::ManagedObject*> destinations() const { return objectsForRelationship("destinations"); }
    void addDestinationsObject(store::ManagedObject* destination) { addObject("destinations", destination); }
    void removeDestinationsObject(store::ManagedObject* destination) { removeObject("destinations", destination); }
};

} // namespace tavlora
