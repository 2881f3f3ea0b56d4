#pragma once
// A subtitle search site: its title and the address template with "%@" for the search text.

#include "model/EasyFetching.h"

namespace tavlora {

class SearchTemplate : public store::ManagedObject, public EasyFetching<SearchTemplate> {
public:
    static constexpr const char* kEntityName = "SearchTemplate";

    QString title() const { return stringValue("title"); }
    void setTitle(const QString& v) { setValueForKey(v, "title"); }
    QString urlString() const { return stringValue("urlString"); }
    void setUrlString(const QString& v) { setValueForKey(v, "urlString"); }
    bool forMovies() const { return boolValue("for_movies"); }
    void setForMovies(bool v) { setValueForKey(v, "for_movies"); }
    bool forTVShows() const { return boolValue("for_tvshows"); }
    void setForTVShows(bool v) { setValueForKey(v, "for_tvshows"); }
    bool isEnabled() const { return boolValue("enabled"); }
    QString language() const { return stringValue("language"); }
};

} // namespace tavlora
