#pragma once
// A font family of the system.

#include "model/EasyFetching.h"

namespace tavlora {

class Font : public store::ManagedObject, public EasyFetching<Font> {
public:
    static constexpr const char* kEntityName = "Font";

    QString name() const { return stringValue("name"); }
    void setName(const QString& v) { setValueForKey(v, "name"); }
};

} // namespace tavlora
