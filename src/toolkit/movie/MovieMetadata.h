#pragma once
// The metadata a movie carries, in three shapes: every item per storage format (metadata), a flat
// dictionary under the program's own key names (metadataDictionary), and an XML document with technical
// facts and the same items (metadataXML); plus a one-line description.

#include "platform/movie/Movie.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tavlora {

// An item's value by its data type: bytes (0), text (1 UTF-8, 2 UTF-16, 3 Latin-1), an image
// (12, 13, 14, 27), a big-endian signed (21) or unsigned (22) integer. Types 23 and 24 and unknown types
// give an invalid QVariant; unknown types also log "Data type not supported".
QVariant objectForMetadataItem(const MetadataItem& item);

// {"mdta": {key: value}, "udta": {...}, "itms": {...}}; a storage format without items has no entry.
// A file whose metadata cannot be read gives an empty map.
QVariantMap metadata(const Movie& movie);

// "name", "copyright", "album", "artist", ... "video kind index" (see the table in MovieMetadata.cpp).
QVariantMap metadataDictionary(const Movie& movie);

// The XML document (root "movie") as text.
QString metadataXML(const Movie& movie);

// "artist - album (year): name" or "artist - album: name"; null when any of the three is missing.
QString metadataDescription(const Movie& movie);

// The same two over metadata() as data, for movies and for tests alike.
QVariantMap metadataDictionaryFrom(const QVariantMap& metadata, const QString& displayName, const QString& copyright);
QString metadataDescriptionFrom(const QVariantMap& metadata);

// A title without its file extension; only a real movie or sound file extension is taken off, so
// "Mr. Smith" and "Vol. 2" keep their text.
QString titleWithoutFileExtension(const QString& title);

} // namespace tavlora
