/*
 * Converts between an MP4 file's iTunes-style item list and a map of tags keyed by display names,
 * along with flag bytes, artwork and rating data. The constructor reads the items once through
 * readMetaDataFromFileHandle(). setTag(), removeTagForKey() and mergeMetadata() edit the map and
 * set the edited flags. writeMetadataWithFileHandle() starts from the file's current items,
 * replaces or removes only the items it manages and hands the list back to the file. Static tables
 * map genre numbers, rating rows, media kinds and content ratings to and from their names.
 */
#include "mp4/ZVMP4Metadata.h"

#include "platform/plist/Plist.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>

namespace tavlora {

using mp4::fourcc;
using mp4::FourCC;
using mp4::ItemValue;
using mp4::MetaItem;

namespace {

// Type codes stored with each item value: implicit, UTF-8 text, PNG image and integer.
constexpr quint32 kTypeImplicit = 0, kTypeUtf8 = 1, kTypePng = 14, kTypeInteger = 21;
// The mean string that marks the freeform "----" items this code reads and writes.
const QString kAppleMeaning = QStringLiteral("com.apple.iTunes");

struct TextTag {
    const char* name;
    FourCC code;
    // A tag whose writable is false is read but never set or cleared on write, so the file keeps
    // whatever it had for it.
    bool writable;
};

// Text tags in the order they are read; "\251" is the copyright sign of the iTunes codes.
const TextTag kTextTags[] = {
    {"Name", fourcc("\251nam"), true},        {"Artist", fourcc("\251ART"), true},
    {"Album Artist", fourcc("aART"), true},   {"Album", fourcc("\251alb"), true},
    {"Grouping", fourcc("\251grp"), true},    {"Composer", fourcc("\251wrt"), true},
    {"Comments", fourcc("\251cmt"), true},    {"Release Date", fourcc("\251day"), true},
    {"TV Show", fourcc("tvsh"), true},        {"TV Episode ID", fourcc("tven"), true},
    {"TV Network", fourcc("tvnn"), true},     {"Description", fourcc("desc"), true},
    {"Long Description", fourcc("ldes"), true}, {"Lyrics", fourcc("\251lyr"), true},
    {"Copyright", fourcc("cprt"), true},      {"Encoding Tool", fourcc("\251too"), true},
    {"Encoded By", fourcc("\251enc"), true},  {"Purchase Date", fourcc("purd"), false},
    {"iTunes Account", fourcc("apID"), false}, {"XID", fourcc("xid "), true},
};

struct IntTag {
    const char* name;
    FourCC code;
    // Width in bytes of the number when written; reading takes the value whatever its stored
    // width, up to 8 bytes.
    int bytes;
};
const IntTag kIntTags[] = {
    {"TV Season", fourcc("tvsn"), 4},
    {"TV Episode #", fourcc("tves"), 4},
    {"contentID", fourcc("cnID"), 4},
    {"Tempo", fourcc("tmpo"), 2},
};

// Standard genre names; a "gnre" number N names kGenres[N - 1], so Blues is 1 and Jazz is 9.
const char* const kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A capella", "Euro-House", "Dance Hall",
};
static_assert(std::size(kGenres) == 126, "genre IDs 1 to 126");

// Rows whose iTunes string is "--" are headings or blanks that rate nothing; a row's position in
// kRatings is the Rating Index that setTag() stores and the writer looks up.
struct RatingRow {
    const char* itunes;
    const char* name;
};
// The rating table; the display name of a rated row is the label of its iTunes string unless one is given.
const RatingRow kRatings[] = {
    {"--", "-- United States"},
    {"mpaa|NR|000|", "Not Rated"}, {"mpaa|G|100|", nullptr}, {"mpaa|PG|200|", nullptr}, {"mpaa|PG-13|300|", nullptr},
    {"mpaa|R|400|", nullptr}, {"mpaa|NC-17|500|", nullptr}, {"mpaa|Unrated|???|", nullptr},
    {"--", ""},
    {"us-tv|TV-Y|100|", nullptr}, {"us-tv|TV-Y7|200|", nullptr}, {"us-tv|TV-G|300|", nullptr},
    {"us-tv|TV-PG|400|", nullptr}, {"us-tv|TV-14|500|", nullptr}, {"us-tv|TV-MA|600|", nullptr},
    {"us-tv|Unrated|???|", nullptr},
    {"--", "-- United Kingdom"},
    {"uk-movie|NR|000|", "Not Rated"}, {"uk-movie|U|100|", nullptr}, {"uk-movie|Uc|150|", nullptr},
    {"uk-movie|PG|200|", nullptr}, {"uk-movie|12|300|", nullptr}, {"uk-movie|12A|325|", nullptr},
    {"uk-movie|15|350|", nullptr}, {"uk-movie|18|400|", nullptr}, {"uk-movie|R18|600|", nullptr},
    {"uk-movie|E|0|", "Exempt"}, {"uk-movie|Unrated|???|", nullptr},
    {"--", ""},
    {"uk-tv|Caution|500|", nullptr},
    {"--", "-- Germany"},
    {"de-movie|ab 0 Jahren|75|", nullptr}, {"de-movie|ab 6 Jahren|100|", nullptr},
    {"de-movie|ab 12 Jahren|200|", nullptr}, {"de-movie|ab 16 Jahren|500|", nullptr},
    {"de-movie|ab 18 Jahren|600|", nullptr},
    {"--", ""},
    {"de-tv|ab 0 Jahren|75|", nullptr}, {"de-tv|ab 6 Jahren|100|", nullptr}, {"de-tv|ab 12 Jahren|200|", nullptr},
    {"de-tv|ab 16 Jahren|500|", nullptr}, {"de-tv|ab 18 Jahren|600|", nullptr},
    {"--", "-- Australia"},
    {"au-movie|G|100|", nullptr}, {"au-movie|PG|200|", nullptr}, {"au-movie|M|350|", nullptr},
    {"au-movie|MA15+|375|", "MA 15+"}, {"au-movie|R18+|400|", nullptr},
    {"--", ""},
    {"au-tv|P|100|", nullptr}, {"au-tv|C|200|", nullptr}, {"au-tv|G|300|", nullptr}, {"au-tv|PG|400|", nullptr},
    {"au-tv|M|500|", nullptr}, {"au-tv|MA15+|550|", "MA 15+"}, {"au-tv|AV15+|575|", "AV 15+"},
    {"au-tv|R18+|600|", nullptr},
    {"--", "-- France"},
    {"fr-movie|Tout Public|100|", nullptr}, {"fr-movie|-10|100|", nullptr}, {"fr-movie|-12|300|", nullptr},
    {"fr-movie|-16|375|", nullptr}, {"fr-movie|-18|400|", nullptr}, {"fr-movie|Unrated|???|", nullptr},
    {"--", ""},
    {"fr-tv|-10|100|", nullptr}, {"fr-tv|-12|200|", nullptr}, {"fr-tv|-16|500|", nullptr}, {"fr-tv|-18|600|", nullptr},
    {"--", ""},
    {"--", "Unknown"},
};
static_assert(std::size(kRatings) == 71, "71 rating rows");
constexpr int kUnmatchedRatingIndex = 64;

// e.g. "mpaa|PG-13|300|" with no name gives "PG-13", its second field; headings and blanks return
// the name given in their row.
QString ratingName(const RatingRow& r)
{
    if (r.name)
        return QString::fromUtf8(r.name);
    return QString::fromUtf8(r.itunes).section(u'|', 1, 1);
}

// Names for the "stik" byte, e.g. "Movie" is 9; kContentRatings does the same for "rtng".
const std::pair<const char*, quint8> kMediaKinds[] = {
    {"Music", 1}, {"Audiobook", 2}, {"Music Video", 6}, {"Movie", 9}, {"TV Show", 10}, {"Booklet", 11}, {"Ringtone", 14},
};
const std::pair<const char*, quint8> kContentRatings[] = {{"None", 0}, {"Clean", 2}, {"Explicit", 4}};

// The people keys of the "iTunMOVI" property list and their tag names.
const std::pair<const char*, const char*> kPeople[] = {
    {"Cast", "cast"}, {"Director", "directors"}, {"Codirector", "codirectors"}, {"Producers", "producers"},
    {"Screenwriters", "screenwriters"},
};

// Reads up to the first 8 bytes as one big-endian number: 00 00 00 05 gives 5, and an empty array
// gives 0.
quint64 integerValue(const QByteArray& b)
{
    quint64 v = 0;
    for (char c : b.left(8))
        v = (v << 8) | quint8(c);
    return v;
}

QByteArray integerBytes(quint64 v, int bytes)
{
    QByteArray d;
    mp4::appendBE(d, bytes, v);
    return d;
}

// Only the first item with the code that also holds a value counts, so callers may take
// values.front().
const MetaItem* findItem(const std::vector<MetaItem>& items, FourCC code)
{
    for (const MetaItem& i : items)
        if (i.code == code && !i.values.empty())
            return &i;
    return nullptr;
}

// Every freeform item with the Apple mean and this name, in the order of the file.
std::vector<const MetaItem*> freeformItems(const std::vector<MetaItem>& items, const QString& name)
{
    std::vector<const MetaItem*> out;
    for (const MetaItem& i : items)
        if (i.code == fourcc("----") && i.mean == kAppleMeaning && i.name == name)
            out.push_back(&i);
    return out;
}

// Edits of the item list that keep the items we do not know where they are.
struct ItemList {
    std::vector<MetaItem> items;

    // Overwrites the first item with this code in place and removes any later items with the same
    // code; when there is none, a new item with empty mean and name is appended at the end.
    void set(FourCC code, quint32 type, const QByteArray& bytes)
    {
        for (MetaItem& i : items)
            if (i.code == code) {
                i.values = {ItemValue{type, 0, bytes}};
                std::erase_if(items, [&](const MetaItem& o) { return o.code == code && &o != &i; });
                return;
            }
        items.push_back(MetaItem{code, {}, {}, {ItemValue{type, 0, bytes}}});
    }
    void clear(FourCC code)
    {
        // Removes every item with the code, wherever it is.
        std::erase_if(items, [&](const MetaItem& i) { return i.code == code; });
    }
    void clearFreeform(const QString& name)
    {
        std::erase_if(items, [&](const MetaItem& i) {
            return i.code == fourcc("----") && i.mean == kAppleMeaning && i.name == name;
        });
    }
    void addFreeform(const QString& name, const QByteArray& bytes)
    {
        items.push_back(MetaItem{fourcc("----"), kAppleMeaning, name, {ItemValue{kTypeUtf8, 0, bytes}}});
    }
};

} // namespace

ZVMP4Metadata::ZVMP4Metadata(const QString& sourcePath, const mp4::Mp4File* file) : m_sourcePath(sourcePath)
{
    if (file)
        readMetaDataFromFileHandle(*file);
    // Reading never counts as an edit, so both flags are reset after it.
    m_isEdited = false;
    m_isArtworkEdited = false;
}

// ---------------------------------------------------------------- reading

void ZVMP4Metadata::readMetaDataFromFileHandle(const mp4::Mp4File& file)
{
    const std::vector<MetaItem> items = file.items();
    // The text of the first item with this code that holds a value, or nothing when the file lacks
    // one.
    auto text = [&](FourCC code) -> std::optional<QString> {
        const MetaItem* i = findItem(items, code);
        if (!i)
            return std::nullopt;
        return stringFromMetadata(i->values.front().bytes);
    };
    for (const TextTag& t : kTextTags)
        if (auto v = text(t.code))
            m_tags.insert(QString::fromLatin1(t.name), *v);
    // A text genre takes precedence over a numeric one; a "gnre" number other than 1 to 126 or 255
    // yields an empty name, and then no Genre tag is set.
    if (auto g = text(fourcc("\251gen"))) {
        m_tags.insert(QStringLiteral("Genre"), *g);
    } else if (const MetaItem* g = findItem(items, fourcc("gnre"))) {
        const QString name = genreFromIndex(int(integerValue(g->values.front().bytes)));
        if (!name.isEmpty())
            m_tags.insert(QStringLiteral("Genre"), name);
    }
    for (const auto& [name, code] : {std::pair{"Track #", fourcc("trkn")}, std::pair{"Disk #", fourcc("disk")}}) {
        if (const MetaItem* i = findItem(items, code)) {
            const QByteArray& b = i->values.front().bytes;
            // Track and disk numbers are 16-bit fields at offsets 2 and 4; bytes 00 00 00 03 00 0C
            // give "3/12".
            m_tags.insert(QString::fromLatin1(name), QStringLiteral("%1/%2").arg(mp4::readBE(b, 2, 2)).arg(mp4::readBE(b, 4, 2)));
        }
    }
    for (const IntTag& t : kIntTags)
        if (const MetaItem* i = findItem(items, t.code))
            m_tags.insert(QString::fromLatin1(t.name), QString::number(qint64(integerValue(i->values.front().bytes))));
    // Leaves the member unchanged when the item is missing; only the low byte of the value is
    // kept.
    auto flag = [&](FourCC code, quint8& out) {
        if (const MetaItem* i = findItem(items, code))
            out = quint8(integerValue(i->values.front().bytes));
    };
    flag(fourcc("hdvd"), m_hdVideo);
    flag(fourcc("stik"), m_mediaKind);
    flag(fourcc("rtng"), m_contentRating);
    flag(fourcc("pgap"), m_gapless);
    flag(fourcc("pcst"), m_podcast);

    if (const MetaItem* covr = findItem(items, fourcc("covr"))) {
        // Only the first picture is loaded; one that cannot be decoded leaves m_artwork unchanged.
        QImage image = QImage::fromData(covr->values.front().bytes);
        if (!image.isNull())
            m_artwork = image;
    }

    for (const MetaItem* i : freeformItems(items, QStringLiteral("iTunEXTC"))) {
        for (const ItemValue& v : i->values) {
            // e.g. "mpaa|PG-13|300|Violence" stores Rating "mpaa|PG-13|300|", Rating Index 4 and
            // Rating Annotation "Violence"; with fewer than three fields only Rating Index is set,
            // to kUnmatchedRatingIndex. When there are several values, each one overwrites the
            // tags of the one before.
            const QStringList fields = QString::fromUtf8(v.bytes).split(u'|');
            int index = kUnmatchedRatingIndex;
            if (fields.size() >= 3) {
                const QString rating = QStringLiteral("%1|%2|%3|").arg(fields[0], fields[1], fields[2]);
                m_tags.insert(QStringLiteral("Rating"), rating);
                for (int r = 0; r < int(std::size(kRatings)); ++r)
                    if (rating == QLatin1String(kRatings[r].itunes))
                        index = r;
            }
            m_tags.insert(QStringLiteral("Rating Index"), index);
            if (fields.size() > 3 && !fields[3].isEmpty())
                m_tags.insert(QStringLiteral("Rating Annotation"), fields[3]);
        }
    }
    for (const MetaItem* i : freeformItems(items, QStringLiteral("iTunMOVI"))) {
        for (const ItemValue& v : i->values) {
            auto parsed = plist::read(v.bytes);
            if (!parsed)
                continue;
            const QVariantMap d = parsed->toMap();
            for (const auto& [tag, key] : kPeople) {
                // Each people list is an array of dictionaries whose "name" values are joined with
                // ", ".
                const QString joined = stringFromArray(d.value(QString::fromLatin1(key)).toList());
                if (!joined.isEmpty())
                    m_tags.insert(QString::fromLatin1(tag), joined);
            }
            const QString studio = d.value(QStringLiteral("studio")).toString();
            if (!studio.isEmpty())
                m_tags.insert(QStringLiteral("Studio"), studio);
        }
    }
}

// ---------------------------------------------------------------- writing

bool ZVMP4Metadata::writeMetadataWithFileHandle(mp4::Mp4File* file, Error* error)
{
    if (!file)
        return setError(error, Error(kMP42ErrorDomain, 120, QStringLiteral("Failed to write tags: the file is not open")));
    // Starts from the file's current items, so items this code does not manage keep their place.
    ItemList list{file->items()};
    auto str = [&](const char* key) { return m_tags.value(QString::fromLatin1(key)).toString(); };
    // A tag that is present but empty counts as absent, and its item is removed.
    auto has = [&](const char* key) { return m_tags.contains(QString::fromLatin1(key)) && !str(key).isEmpty(); };

    for (const TextTag& t : kTextTags) {
        if (!t.writable)
            continue;
        if (has(t.name))
            list.set(t.code, kTypeUtf8, str(t.name).toUtf8());
        else
            list.clear(t.code);
    }
    // A standard genre name or "none" is written as a "gnre" number and any text genre is removed;
    // any other name is written as text. e.g. "Comedy" is written as 58, "Drama" as text.
    const int genre = has("Genre") ? genreIndexFromString(str("Genre")) : 0;
    if (genre) {
        list.clear(fourcc("\251gen"));
        list.set(fourcc("gnre"), kTypeImplicit, integerBytes(quint64(genre), 2));
    } else {
        list.clear(fourcc("gnre"));
        if (has("Genre"))
            list.set(fourcc("\251gen"), kTypeUtf8, str("Genre").toUtf8());
        else
            list.clear(fourcc("\251gen"));
    }
    // A leading number, one of "/", "-" or a space, then a second number: "3/12" and "3-12" match,
    // while "3" alone does not and removes the item.
    static const QRegularExpression pair(QStringLiteral("^\\s*(\\d+)[/\\- ](\\d+)"));
    for (const auto& [name, code, size] : {std::tuple{"Track #", fourcc("trkn"), 8}, std::tuple{"Disk #", fourcc("disk"), 6}}) {
        const auto m = pair.match(str(name));
        if (has(name) && m.hasMatch()) {
            QByteArray b(size, '\0');
            // Each number is cut to 16 bits, so 70000 is stored as 4464.
            mp4::writeBE(b, 2, 2, m.captured(1).toUInt() & 0xffff);
            mp4::writeBE(b, 4, 2, m.captured(2).toUInt() & 0xffff);
            list.set(code, kTypeImplicit, b);
        } else {
            list.clear(code);
        }
    }
    for (const IntTag& t : kIntTags) {
        bool ok = false;
        // Text that is not a number removes the item; e.g. " 120 " for Tempo is written as a
        // 2-byte 120.
        const qint64 v = str(t.name).trimmed().toLongLong(&ok);
        if (has(t.name) && ok)
            list.set(t.code, kTypeInteger, integerBytes(quint64(v), t.bytes));
        else
            list.clear(t.code);
    }
    // A zero value removes the item unless always is set; rtng is always written, even as 0
    // ("None").
    auto flag = [&](FourCC code, quint8 v, bool always) {
        if (v || always)
            list.set(code, kTypeInteger, integerBytes(v, 1));
        else
            list.clear(code);
    };
    flag(fourcc("stik"), m_mediaKind, false);
    flag(fourcc("hdvd"), m_hdVideo, false);
    flag(fourcc("pgap"), m_gapless, false);
    flag(fourcc("pcst"), m_podcast, false);
    flag(fourcc("rtng"), m_contentRating, true);

    // Artwork is changed only after setArtworkFromFilePath() or mergeMetadata() has marked it
    // edited.
    if (m_isArtworkEdited) {
        if (!m_artwork.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!m_artwork.save(&buffer, "PNG"))
                return setError(error, Error(kMP42ErrorDomain, 120, QStringLiteral("Failed to write the artwork")));
            // Replace the first picture, keep any further ones.
            bool replaced = false;
            // Only the first value of the first covr item is replaced; any further pictures are
            // kept.
            for (MetaItem& i : list.items)
                if (i.code == fourcc("covr") && !replaced) {
                    if (i.values.empty())
                        i.values.push_back({});
                    i.values.front() = ItemValue{kTypePng, 0, png};
                    replaced = true;
                }
            if (!replaced)
                list.set(fourcc("covr"), kTypePng, png);
        } else {
            // Cleared artwork removes only the first picture, then every covr item left without
            // values.
            for (MetaItem& i : list.items)
                if (i.code == fourcc("covr") && !i.values.empty()) {
                    i.values.erase(i.values.begin());
                    break;
                }
            std::erase_if(list.items, [](const MetaItem& i) { return i.code == fourcc("covr") && i.values.empty(); });
        }
    }

    // Any existing rating is dropped first; it is then built again from the tags or left out.
    list.clearFreeform(QStringLiteral("iTunEXTC"));
    QString rating = str("Rating");
    bool isRow = false;
    // e.g. Rating "5" becomes "mpaa|R|400|"; a Rating read from the file is not a number and is
    // written unchanged.
    const int row = rating.toInt(&isRow);
    if (isRow) {
        // setTag() keeps a rating chosen by its name as its row in the table; the file wants the row's
        // iTunes string, and headings, blanks and rows outside the table rate nothing.
        rating = ratingStringFromIndex(row);
        if (rating == u"--")
            rating.clear();
    }
    if (!rating.isEmpty()) {
        const QString annotation = str("Rating Annotation");
        if (!annotation.isEmpty()) {
            // The annotation is a field of its own.
            if (!rating.endsWith(u'|'))
                rating += u'|';
            // e.g. "mpaa|R|400|" with the annotation "Gore" becomes "mpaa|R|400|Gore".
            rating += annotation;
        }
        list.addFreeform(QStringLiteral("iTunEXTC"), rating.toUtf8());
    }

    // The property list holds more than the people and studio we edit (copy warnings, asset details...);
    // those keys are kept as they are.
    QVariantMap movie;
    // All existing iTunMOVI dictionaries are merged, and keys of later items replace those of
    // earlier ones; values that do not parse to a dictionary are skipped.
    for (const MetaItem* i : freeformItems(list.items, QStringLiteral("iTunMOVI"))) {
        for (const ItemValue& v : i->values) {
            const auto parsed = plist::read(v.bytes);
            if (parsed && parsed->typeId() == QMetaType::QVariantMap)
                movie.insert(parsed->toMap());
        }
    }
    list.clearFreeform(QStringLiteral("iTunMOVI"));
    // Each people tag that is set replaces its key; an absent or empty tag leaves the key removed.
    for (const auto& [tag, key] : kPeople) {
        movie.remove(QString::fromLatin1(key));
        if (has(tag))
            movie.insert(QString::fromLatin1(key), dictArrayFromString(str(tag)));
    }
    movie.remove(QStringLiteral("studio"));
    if (has("Studio"))
        movie.insert(QStringLiteral("studio"), str("Studio"));
    // When nothing is left, no iTunMOVI item is written.
    if (!movie.isEmpty())
        list.addFreeform(QStringLiteral("iTunMOVI"), plist::write(movie));

    // The list reaches the disk only when the caller saves; ZVMP4File::updateMP4File() saves only
    // after every part has succeeded.
    file->setItems(list.items);
    return true;
}

// ---------------------------------------------------------------- tables

const QStringList& ZVMP4Metadata::availableMetadata()
{
    // Every tag name the editor shows, in display order.
    static const QStringList names{
        "Name", "Artist", "Album Artist", "Album", "Grouping", "Composer", "Comments", "Genre", "Release Date",
        "Track #", "Disk #", "Tempo", "TV Show", "TV Episode #", "TV Network", "TV Episode ID", "TV Season",
        "Description", "Long Description", "Rating", "Rating Annotation", "Studio", "Cast", "Director",
        "Codirector", "Producers", "Screenwriters", "Lyrics", "Copyright", "Encoding Tool", "Encoded By",
        "contentID", "XID"};
    return names;
}

const QStringList& ZVMP4Metadata::writableMetadata()
{
    // The tags that may be written; mergeMetadata() copies only these.
    static const QStringList names{
        "Name", "Artist", "Album Artist", "Album", "Grouping", "Composer", "Comments", "Genre", "Release Date",
        "Track #", "Disk #", "Tempo", "TV Show", "TV Episode #", "TV Network", "TV Episode ID", "TV Season", "Cast",
        "Director", "Codirector", "Producers", "Screenwriters", "Studio", "Description", "Long Description",
        "Rating", "Rating Annotation", "Lyrics", "Copyright", "Encoding Tool", "Encoded By", "contentID", "XID"};
    return names;
}

const QStringList& ZVMP4Metadata::availableGenres()
{
    // Text genres offered for video; all of them except "Comedy", which is standard genre 58, are
    // written as text.
    static const QStringList genres{"Animation", "Classic TV", "Comedy", "Drama", "Fitness & Workout", "Kids",
                                    "Non-Fiction", "Reality TV", "Sci-Fi & Fantasy", "Sports"};
    return genres;
}

QStringList ZVMP4Metadata::availableRatings()
{
    QStringList out;
    // Positions in this list equal row indexes, so a chosen position can be passed to
    // ratingStringFromIndex().
    for (const RatingRow& r : kRatings)
        out << ratingName(r);
    return out;
}

bool ZVMP4Metadata::setMediaKindFromString(const QString& name)
{
    // An unknown name leaves the kind unchanged and returns false.
    for (const auto& [n, v] : kMediaKinds)
        if (name == QLatin1String(n)) {
            m_mediaKind = v;
            return true;
        }
    return false;
}

bool ZVMP4Metadata::setContentRatingFromString(const QString& name)
{
    for (const auto& [n, v] : kContentRatings)
        if (name == QLatin1String(n)) {
            m_contentRating = v;
            return true;
        }
    return false;
}

bool ZVMP4Metadata::setArtworkFromFilePath(const QString& path)
{
    // An empty path clears the artwork, which the writer turns into removing the first picture; a
    // file that cannot be read as an image changes nothing and returns false.
    if (path.isEmpty()) {
        m_artwork = QImage();
    } else {
        QImage image(path);
        if (image.isNull())
            return false;
        m_artwork = image;
    }
    m_isEdited = true;
    m_isArtworkEdited = true;
    return true;
}

QString ZVMP4Metadata::genreFromIndex(int index)
{
    if (index >= 1 && index <= 126)
        return QString::fromLatin1(kGenres[index - 1]);
    // 255 is the number for the name "none", and genreIndexFromString() maps that name back to it.
    if (index == 255)
        return QStringLiteral("none");
    return {};
}

int ZVMP4Metadata::genreIndexFromString(const QString& name)
{
    // 0 means no standard genre, so the writer keeps the name as text.
    int found = 0;
    for (int i = 0; i < 126; ++i)
        if (name == QLatin1String(kGenres[i]))
            found = i + 1;
    if (name == u"none")
        found = 255;
    return found;
}

QString ZVMP4Metadata::ratingFromIndex(int index)
{
    if (index < 0 || index >= int(std::size(kRatings)))
        return {};
    return ratingName(kRatings[index]);
}

QString ZVMP4Metadata::ratingStringFromIndex(int index)
{
    if (index < 0 || index >= int(std::size(kRatings)))
        return {};
    return QString::fromUtf8(kRatings[index].itunes);
}

int ZVMP4Metadata::ratingIndexFromString(const QString& displayName)
{
    // The last row with that display name wins, and an unknown name gives 0: "PG" names rows 3,
    // 20, 44 and 52 and resolves to 52, and "Not Rated" resolves to 17.
    int found = 0;
    for (int i = 0; i < int(std::size(kRatings)); ++i)
        if (ratingName(kRatings[i]) == displayName)
            found = i;
    return found;
}

QString ZVMP4Metadata::stringFromArray(const QVariantList& dicts)
{
    QStringList names;
    // A dictionary without a "name" adds an empty entry.
    for (const QVariant& v : dicts)
        names << v.toMap().value(QStringLiteral("name")).toString();
    return names.join(QStringLiteral(", "));
}

QVariantList ZVMP4Metadata::dictArrayFromString(const QString& names)
{
    // Splits only at a comma followed by whitespace: "A, B,C" gives "A" and "B,C".
    static const QRegularExpression separator(QStringLiteral(",\\s+"));
    QVariantList out;
    for (const QString& n : names.split(separator))
        out << QVariantMap{{QStringLiteral("name"), n}};
    return out;
}

QString ZVMP4Metadata::stringFromMetadata(const QByteArray& bytes)
{
    QByteArray b = bytes;
    const qsizetype nul = b.indexOf('\0');
    // Text ends at the first NUL unless the bytes look like UTF-16 with a byte-order mark, which
    // may hold NUL bytes; e.g. "Abc\0x" reads as "Abc".
    if (nul >= 0 && !(b.size() % 2 == 0 && b.size() >= 2 && (b.startsWith("\xfe\xff") || b.startsWith("\xff\xfe"))))
        b.truncate(nul);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(b);
    if (!utf8.hasError())
        return s;
    // Invalid UTF-8 of even length is tried as UTF-16 on the untruncated bytes; anything else
    // gives an empty string.
    if (bytes.size() % 2 == 0) {
        // Big-endian unless a byte-order mark says otherwise; the mark itself is not part of the text.
        const bool little = bytes.startsWith("\xff\xfe");
        QStringDecoder utf16(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        s = utf16.decode(bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff") ? bytes.mid(2) : bytes);
        if (!utf16.hasError())
            return s;
    }
    return {};
}

// ---------------------------------------------------------------- generic edits

bool ZVMP4Metadata::setTag(const QVariant& value, const QString& key)
{
    // Any text in which the pattern finds a match, such as "YES" or "1", stores 1; empty or other
    // text stores 0.
    if (key == u"HD Video" || key == u"Gapless") {
        static const QRegularExpression yes(QStringLiteral("YES|Yes|yes|1"));
        const QString s = value.toString();
        const quint8 v = !s.isEmpty() && yes.match(s).hasMatch() ? 1 : 0;
        (key == u"HD Video" ? m_hdVideo : m_gapless) = v;
        m_isEdited = true;
        return true;
    }
    // Both of these keys mark the tags edited even when the name is unknown and false is returned.
    if (key == u"Content Rating") {
        m_isEdited = true;
        return setContentRatingFromString(value.toString());
    }
    if (key == u"Media Kind") {
        m_isEdited = true;
        return setMediaKindFromString(value.toString());
    }
    if (key == u"Artwork")
        return setArtworkFromFilePath(value.toString());
    // Setting the value that is already stored changes nothing and returns false.
    if (m_tags.contains(key) && m_tags.value(key) == value)
        return false;
    QVariant stored = value;
    // A rating given by its display name is kept as its row index, e.g. "PG-13" becomes "4"; text
    // that is already a number is kept as given.
    if (key == u"Rating" && value.typeId() == QMetaType::QString) {
        bool isNumber = false;
        value.toString().toLongLong(&isNumber);
        if (!isNumber)
            stored = QString::number(ratingIndexFromString(value.toString()));
    }
    m_tags.insert(key, stored);
    m_isEdited = true;
    return true;
}

void ZVMP4Metadata::removeTagForKey(const QString& key)
{
    // Marks the tags edited even when the key was absent.
    m_tags.remove(key);
    m_isEdited = true;
}

bool ZVMP4Metadata::mergeMetadata(const ZVMP4Metadata& other)
{
    // Only keys missing here are filled from other; values already present, even empty ones, are
    // kept.
    for (const QString& key : writableMetadata())
        if (!m_tags.contains(key) && other.m_tags.contains(key))
            m_tags.insert(key, other.m_tags.value(key));
    // Artwork is taken only when this object has none, and it is then marked for writing.
    if (m_artwork.isNull() && !other.m_artwork.isNull()) {
        m_artwork = other.m_artwork;
        m_isArtworkEdited = true;
    }
    // The media kind is always taken from other.
    m_mediaKind = other.m_mediaKind;
    m_isEdited = true;
    return true;
}

} // namespace tavlora
