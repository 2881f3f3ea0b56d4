// A media item as a podcast episode: its keywords, the completions the destination's feed offers, and
// the feed item that announces the published file.
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/PodcastFeed.h"
#include "toolkit/MailDates.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"

#include <QFileInfo>

#include <pugixml.hpp>

namespace tavlora {

namespace {

// Key under which the keyword list is stored on the item, read by podcastKeywords and written by
// setPodcastKeywords.
const QString kKeywordsKey = QStringLiteral("podcastKeywords");
// Joins the keyword list into one line for display and for the itunes:keywords element, for
// example ["jazz", "live"] becomes "jazz, live".
const QString kKeywordSeparator = QStringLiteral(", ");

// The element is appended even when the text is empty, so every item gets the same child elements,
// some of them possibly empty.
void appendTextElement(pugi::xml_node parent, const char* name, const QString& text)
{
    pugi::xml_node element = parent.append_child(name);
    if (!text.isEmpty())
        element.text().set(text.toUtf8().constData());
}

} // namespace

QStringList MediaItem::podcastKeywords() const
{
    // The attribute is transformable: older rows may hold a variant list rather than a string list.
    const QVariant stored = valueForKey(kKeywordsKey);
    // A stored string list is returned as is; any other stored value goes through toList, and each
    // element is converted with toString.
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    QStringList keywords;
    for (const QVariant& v : stored.toList())
        keywords.append(v.toString());
    return keywords;
}

void MediaItem::setPodcastKeywords(const QStringList& keywords)
{
    setValueForKey(keywords, kKeywordsKey);
}

QString MediaItem::podcastKeywordsString() const
{
    return podcastKeywords().join(kKeywordSeparator);
}

void MediaItem::setPodcastKeywordsString(const QString& text)
{
    setPodcastKeywords(keywordsSeparatedByCommas(text));
}

// Adds the keyword after trimming, but only if it is not empty and not already present (exact,
// case-sensitive match). For example, " jazz " adds "jazz" unless "jazz" is already listed.
void MediaItem::podcastKeywordSelected(const QString& keyword)
{
    const QString chosen = keyword.trimmed();
    if (chosen.isEmpty())
        return;
    QStringList keywords = podcastKeywords();
    if (keywords.contains(chosen))
        return;
    keywords.append(chosen);
    setPodcastKeywords(keywords);
}

// Prefix match against the destination's podcast tags, case-sensitive, so an empty typed string
// returns every tag. With no destination there are no completions.
QStringList MediaItem::podcastKeywordCompletions(const QString& typed) const
{
    const auto* dest = destination();
    if (!dest)
        return {};
    QStringList completions;
    for (const QString& tag : dest->podcastTags())
        if (tag.startsWith(typed, Qt::CaseSensitive))
            completions.append(tag);
    return completions;
}

std::unique_ptr<pugi::xml_document> MediaItem::podcastItemXML(const QString& localPath, const QString& publishedName,
                                                             const QDateTime& now) const
{
    const auto* dest = destination();
    // An episode nobody can download is no episode: without a valid podcast address there is no item.
    const QString url = podcast::enclosureUrl(dest ? dest->podcastUrl() : QString(), publishedName);
    if (url.isEmpty())
        return nullptr;
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node item = doc->append_child("item");

    appendTextElement(item, "title", stringValue(QStringLiteral("podcastTitle")));
    appendTextElement(item, "description", stringValue(QStringLiteral("podcastDescription")));

    pugi::xml_node enclosure = item.append_child("enclosure");
    enclosure.append_attribute("url").set_value(url.toUtf8().constData());
    // The length is the byte size of the local file, not of the published copy.
    enclosure.append_attribute("length").set_value(QByteArray::number(QFileInfo(localPath).size()).constData());
    enclosure.append_attribute("type").set_value(mimeTypeStringFromExtension(publishedName).toUtf8().constData());

    pugi::xml_node guid = item.append_child("guid");
    // The item's uuid serves as the guid; isPermaLink is false because it is not a URL.
    guid.text().set(uuid().toUtf8().constData());
    guid.append_attribute("isPermaLink").set_value("false");

    // The date comes from the caller; generatePodcastItemXML passes the current time.
    appendTextElement(item, "pubDate", RFC2822StringFromDate(now));
    appendTextElement(item, "itunes:duration", hrsMinSecString(durationInSeconds()));
    appendTextElement(item, "itunes:keywords", podcastKeywordsString());
    return doc;
}

bool MediaItem::generatePodcastItemXML(const QString& localPath, const QString& publishedName)
{
    auto* dest = destination();
    if (!dest)
        return false;
    const std::unique_ptr<pugi::xml_document> doc =
        podcastItemXML(localPath, publishedName, QDateTime::currentDateTime());
    // If no document was built, this returns false without calling the destination; otherwise it
    // hands over the item node, the document's first child.
    return doc && dest->addPodcastItemXML(doc->first_child(), Destination::podcastGenerator());
}

void MediaItem::setupPodcast()
{
    // The podcast setup hook is optional; with none set, nothing happens.
    if (environment().setupPodcast)
        environment().setupPodcast(this);
}

} // namespace tavlora
