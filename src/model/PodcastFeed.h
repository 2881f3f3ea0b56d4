#pragma once
// A destination's podcast feed: an RSS 2.0 document with the iTunes podcast namespace, kept as a pugixml
// document while the program runs. This file reads a feed from downloaded text or the template among
// the resources, lists its keywords, turns its items into the rows of the manage-podcast sheet and back,
// and writes it out.
//
// Downloaded feeds are outside input: a feed is read only when its text begins with an XML declaration,
// is at most kMaxFeedBytes long, and is parsed without document type processing, so no DTD is fetched
// and no entity beyond XML's five is expanded (an entity reference stays literal text).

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
enum PodcastError { FeedNotXml = 1, FeedTooLarge, FeedMalformed, FeedNoChannel, FeedTemplateMissing };

// The feed in text (UTF-8): an error when it does not begin with "<?xml" (a leading byte-order mark
// and white space are allowed), is too large, is not well-formed, or has no "rss/channel".
Result<FeedDocument> parseFeed(const QByteArray& text);
// A new feed from the template "podcast.xml" among the resources.
Result<FeedDocument> feedTemplate();

// The keywords of every "rss/channel/item/itunes:keywords" (split at ",", trimmed, blanks dropped),
// appended to known in feed order unless the same text is there already.
QStringList collectKeywords(const pugi::xml_document& feed, QStringList known = {});

// One row per "rss/channel/item", in document order: each child element gives a key (its name with
// ":" replaced by "_") and its text; "enclosure" holds the unescaped "url" attribute. Every row also
// carries kRowItemIndex, the item's position, which ties rows to items that have no guid.
inline const QString kRowItemIndex = QStringLiteral("_itemIndex");
QList<QVariantMap> itemRows(const pugi::xml_document& feed);
// Keeps, in document order, the items that still have a row (matched by "guid" when the item has one,
// else by kRowItemIndex), with their "title", "description" and "itunes:keywords" taken from the row
// where the item has that element; items without a row are removed. The channel's other children
// keep their places.
void applyItemRows(pugi::xml_document& feed, const QList<QVariantMap>& rows);

// The document as indented UTF-8 XML with its declaration.
QByteArray feedBytes(const pugi::xml_document& feed);

// The public address of a file in the podcast folder: base and name joined with one "/", then
// percent-escaped once as UTF-8 (URL punctuation such as "/" and ":" stays; "#", "?" and "%" in the
// name are escaped, since a file name is not a query or a fragment).
QString enclosureUrl(const QString& podcastUrl, const QString& fileName);

} // namespace tavlora::podcast
