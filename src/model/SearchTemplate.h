#pragma once
// A subtitle search site: its title and the address template with "%@" for the search text, then
// optionally two "%d" for the season and the episode.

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

    // The title as the search pop-up lists it, marked with the kinds of video the site serves.
    QString titleWithKind() const;
    // The same exchange shape as presets and destinations: every stored attribute that has a value, and
    // its keys sorted without regard to case.
    QStringList keysForExport() const;
    QVariantMap dictionaryRepresentationForExport() const;

    // The address template filled for one movie: every "%@" becomes title, the first "%d" the season and
    // the second the episode, in decimal. Any other percent sign is plain text of the address (a site
    // may want "%F6" in its query), and so is a third "%d"; the inserted title is never read for
    // placeholders itself.
    static QString fillTemplate(const QString& urlString, const QString& title, int season, int episode);
};

} // namespace tavlora
