#pragma once
// A destination's podcast feed: an RSS 2.0 document with the iTunes podcast namespace, kept as a pugixml
// document while the program runs. This file reads a feed from downloaded text or the template among
// the resources, lists its keywords, turns its items into the rows of the manage-podcast sheet and back,
// and writes it out.
//
// Downloaded feeds are outside input: a feed is read only when its text begins with an XML declaration,
// is at most kMaxFeedBytes long, and is parsed without document type processing, so no DTD is fetched
// and no entity beyond XML's five is expanded (an entity reference stays literal text). Processing
// instructions (a stylesheet for browsers) and comments are kept, so rewriting a feed keeps them.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace tavlora::podcast {

using FeedDocument = std::shared_ptr<pugi::xml_document>;

inline constexpr qint64 kMaxFeedBytes = 16 << 20;
inline const QString kFeedFileName = QStringLiteral("podcast.xml");
inline const QString kPodcastErrorDomain = QStringLiteral("TavloraPodcast");
enum PodcastError {
    FeedNotXml = 1,
    FeedTooLarge,
    FeedMalformed,
    FeedNoChannel,
    FeedTemplateMissing,
    FeedNotFound, // the server has no feed at the destination's address
};

// The feed in text (UTF-8): an error when it does not begin with "<?xml" (a leading byte-order mark
// and white space are allowed), is too large, is not well-formed, or has no "rss/channel".
Result<FeedDocument> parseFeed(const QByteArray& text);
// A new feed from the template "podcast.xml" among the resources.
Result<FeedDocument> feedTemplate();

// The keywords of every "rss/channel/item/itunes:keywords" (split at ",", trimmed, blanks dropped),
// appended to known in feed order unless the same text is there already.
QStringList collectKeywords(const pugi::xml_document& feed, QStringList known = {});

// One row per "rss/channel/item", in document order: each child element gives a key (its name with
// ":" replaced by "_") and its text; "enclosure" holds the "url" attribute unescaped, for display, and
// kRowEnclosureAddress the attribute as written, the address to open. Every row also carries
// kRowItemIndex, the item's position, which ties rows to items that have no guid.
inline const QString kRowItemIndex = QStringLiteral("_itemIndex");
inline const QString kRowEnclosureAddress = QStringLiteral("_enclosureAddress");
QList<QVariantMap> itemRows(const pugi::xml_document& feed);
// Writes back what the manage-podcast sheet did. shownRows are the rows the sheet was given (itemRows
// when it opened), editedRows what it handed back, in any order. An item is tied to a row by "guid" when
// it has one, else by kRowItemIndex; each row ties one item, and items sharing a guid take the row with
// their own kRowItemIndex first, then the rows left over in order. An item tied to an edited row takes
// its "title", "description" and "itunes:keywords" from it where the item has that element; an item
// tied to a shown row but to no edited row was deleted in the sheet and is removed; an item tied to no
// shown row (an episode added to the feed while the sheet was open) stays as it is. The channel's other
// children keep their places.
void applyItemRows(pugi::xml_document& feed, const QList<QVariantMap>& shownRows,
                   const QList<QVariantMap>& editedRows);

// The document as indented UTF-8 XML with its declaration.
QByteArray feedBytes(const pugi::xml_document& feed);

// A web address the user typed, escaped once: escapes already in it stay as they are (a typed "%20" does
// not become "%2520"), blanks and other characters not allowed in an address are escaped. Empty when the
// text is no valid absolute address (no scheme, an http or https address without a host, a blank in the
// host, a bad port): a feed must not point at an address nobody can reach.
QString webAddress(const QString& typed);

// The public address of a file in the podcast folder: the base as webAddress gives it, one "/", then
// the name as one path segment escaped as UTF-8 (only unreserved characters stay; "/", ":", "#", "?"
// and "%" are escaped, since a file name is neither a path nor a query nor a fragment). Empty when the
// base is no valid address.
QString enclosureUrl(const QString& podcastUrl, const QString& fileName);

} // namespace tavlora::podcast
