#pragma once
// A text encoding offered for subtitle import; encoding -1 stands for guessing.

#include "model/EasyFetching.h"

namespace tavlora {

class Encoding : public store::ManagedObject, public EasyFetching<Encoding> {
public:
    static constexpr const char* kEntityName = "Encoding";

    qint64 encoding() const { return integerValue("encoding"); }
    void setEncoding(qint64 v) { setValueForKey(v, "encoding"); }
    QString name() const { return stringValue("name"); }
    void setName(const QString& v) { setValueForKey(v, "name"); }
    bool isActive() const { return boolValue("active"); }
    void setActive(bool v) { setValueForKey(v, "active"); }
};

} // namespace tavlora
