#pragma once
// One assignable YouTube category: the term sent with an upload and its display label.

#include "model/EasyFetching.h"

namespace tavlora {

class YouTubeCategory : public store::ManagedObject, public EasyFetching<YouTubeCategory> {
public:
    static constexpr const char* kEntityName = "YouTubeCategory";

    QString term() const { return stringValue("term"); }
    void setTerm(const QString& v) { setValueForKey(v, "term"); }
    QString label() const { return stringValue("label"); }
    void setLabel(const QString& v) { setValueForKey(v, "label"); }
};

} // namespace tavlora
