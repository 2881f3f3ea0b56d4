/*
 * Reads a movie's metadata items into maps grouped by storage format, then reshapes them for the
 * rest of the program. metadata() decodes each item through objectForMetadataItem() and files it
 * under the text of its storage format. metadataDictionaryFrom() walks the kRows table over the
 * mdta, udta and itms maps to build one flat map under the program's key names. metadataXML()
 * writes technical facts taken from the MovieExtras functions, then the table rows flagged for
 * XML. metadataDescriptionFrom() builds one line from artist, album, name and year. The table and
 * the three format strings are read by all of these, and nothing is kept between calls.
 */
#include "toolkit/movie/MovieMetadata.h"

#include "toolkit/FourCharCode.h"
#include "toolkit/movie/MovieExtras.h"

#include <QDebug>
#include <QImage>
#include <QSet>
#include <QXmlStreamWriter>

namespace tavlora {

namespace {

// Lookups into metadata()'s map use these strings, so they must equal the text that
// osTypeToString() makes of each storage format.
const QString kMdta = QStringLiteral("mdta");
const QString kUdta = QStringLiteral("udta");
const QString kItms = QStringLiteral("itms");

// One row of the flat dictionary: its key, the item key in each storage format (null when that format
// has none), and which storage formats also give an XML element of the same name.
struct Row {
    const char* key;
    const char* mdta;
    const char* udta; // UTF-8; "\xC2\xA9" is the copyright sign
    const char* itms;
    bool xmlMdta, xmlUdta, xmlItms;
};

// Each row gives one output key. Its xml flags pick the formats whose maps write an element of
// that name in metadataXML(), so "album" can appear up to three times, once for each format
// present.
const Row kRows[] = {
    {"name", nullptr, "\xC2\xA9nam", "\xC2\xA9nam", false, false, false},
    {"album", "com.apple.quicktime.album", "\xC2\xA9" "alb", "\xC2\xA9" "alb", true, true, true},
    {"artist", "com.apple.quicktime.artist", "\xC2\xA9" "ART", "\xC2\xA9" "ART", true, true, true},
    {"author", "com.apple.quicktime.author", "\xC2\xA9" "aut", "\xC2\xA9" "aut", true, true, true},
    {"comment", "com.apple.quicktime.comment", "\xC2\xA9" "cmt", "\xC2\xA9" "cmt", true, true, true},
    {"composer", nullptr, "\xC2\xA9" "com", "\xC2\xA9" "com", false, true, true},
    {"desc", "com.apple.quicktime.description", "\xC2\xA9" "des", "\xC2\xA9" "des", true, true, true},
    {"director", nullptr, "\xC2\xA9" "dir", "\xC2\xA9" "dir", false, true, true},
    {"genre", nullptr, "\xC2\xA9" "gen", "\xC2\xA9" "gen", false, true, true},
    {"information", "com.apple.quicktime.information", "\xC2\xA9" "inf", "\xC2\xA9" "inf", true, true, true},
    {"keywords", "com.apple.quicktime.keywords", "\xC2\xA9" "key", "\xC2\xA9" "key", true, true, true},
    {"performers", nullptr, "\xC2\xA9" "prf", "\xC2\xA9" "prf", false, true, true},
    {"producer", "com.apple.quicktime.producer", "\xC2\xA9" "prd", "\xC2\xA9" "prd", true, true, true},
    {"year", "com.apple.quicktime.year", nullptr, "\xC2\xA9" "day", false, false, false},
    {"show", nullptr, nullptr, "tvsh", false, false, false},
    {"season", nullptr, nullptr, "tvsn", false, false, false},
    {"episode", nullptr, nullptr, "tves", false, false, false},
    {"episode_id", nullptr, nullptr, "tven", false, false, false},
    {"video kind", nullptr, nullptr, "stik", false, false, false},
    {"hd video", nullptr, nullptr, "hdvd", false, false, false},
    {"artwork", nullptr, nullptr, "covr", false, false, false},
    {"content rating", nullptr, nullptr, "rtng", false, false, false},
    {"podcast", nullptr, nullptr, "pcst", false, false, false},
};

const char* rowKeyFor(const Row& r, const QString& storage)
{
    // Any storage string other than mdta or udta reads as itms. The only callers pass the three
    // constants.
    return storage == kMdta ? r.mdta : storage == kUdta ? r.udta : r.itms;
}
bool rowHasXml(const Row& r, const QString& storage)
{
    return storage == kMdta ? r.xmlMdta : storage == kUdta ? r.xmlUdta : r.xmlItms;
}

// Text of a number as the platform prints numbers: whole values without a fraction.
QString numberText(double v, int digits = 16)
{
    // 'g' drops a zero fraction, so 2.0 prints as "2". Floats use 7 digits, so 29.97f prints as
    // "29.97" instead of its longer double expansion.
    return QString::number(v, 'g', digits);
}

QString valueText(const QVariant& v)
{
    // An invalid QVariant (an item that is absent) falls to toString() and gives empty text, as an
    // image does.
    switch (v.typeId()) {
    case QMetaType::Double: return numberText(v.toDouble());
    case QMetaType::Float: return numberText(v.toDouble(), 7);
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toBase64());
    case QMetaType::QImage: return QString();
    default: return v.toString();
    }
}

} // namespace

QVariant objectForMetadataItem(const MetadataItem& item)
{
    const QByteArray& b = item.value;
    switch (item.dataType) {
    case 0: return b;
    case 1: return QString::fromUtf8(b);
    // The pairs are read as big-endian, and an odd last byte is dropped. Bytes 00 41 00 42 give
    // "AB". A leading FE FF becomes U+FEFF and is removed.
    case 2: {
        QString s;
        for (qsizetype i = 0; i + 1 < b.size(); i += 2)
            s += QChar(ushort((quint8(b[i]) << 8) | quint8(b[i + 1])));
        if (s.startsWith(QChar(0xFEFF)))
            s.remove(0, 1);
        return s;
    }
    case 3: return QString::fromLatin1(b);
    case 12:
    case 13:
    case 14:
    case 27: {
        // An image that Qt cannot decode gives an invalid QVariant, so metadata() leaves its key
        // out.
        QImage img = QImage::fromData(b);
        return img.isNull() ? QVariant() : QVariant(img);
    }
    case 21:
    case 22: {
        // The signed flag is true only for type 21. A read that fails gives an invalid QVariant.
        auto n = numberWithBytes(b, kByteOrderBigEndian, item.dataType == 21);
        return n.ok() ? n.value() : QVariant();
    }
    case 23:
    case 24: return {};
    default:
        qInfo().noquote() << "Data type not supported";
        return {};
    }
}

QVariantMap metadata(const Movie& movie)
{
    QVariantMap out;
    auto items = movie.metadataItems();
    // If the item list cannot be read, the result is the empty map.
    if (!items)
        return out;
    for (const MetadataItem& item : items.value()) {
        const QString storage = osTypeToString(item.storageFormat);
        // value() returns a copy, so the format's map is taken out, changed, and stored back at
        // the end of each pass.
        QVariantMap dict = out.value(storage).toMap();
        const QVariant v = objectForMetadataItem(item);
        if (v.isValid())
            dict.insert(item.key, v); // a repeated key keeps the last value
        else
            dict.remove(item.key);
        out.insert(storage, dict);
    }
    return out;
}

QString titleWithoutFileExtension(const QString& title)
{
    static const QSet<QString> kExtensions = {
        "mov", "qt", "mp4", "m4v", "m4a", "m4b", "mkv", "mka", "avi", "divx", "mpg", "mpeg", "m2v", "vob", "ts",
        "mts", "m2ts", "wmv", "asf", "flv", "f4v", "webm", "ogv", "ogg", "ogm", "3gp", "3g2", "dv", "rm", "rmvb",
        "mp3", "aac", "wav", "aif", "aiff", "caf", "flac", "mxf", "srt"};
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0, as in ".mov", keeps the whole title.
    if (dot <= 0)
        return title;
    // Only the last part is checked, and without regard to case: "Clip.MOV" gives "Clip",
    // "a.srt.mov" gives "a.srt", and "Vol. 2" stays as it is because " 2" is not in the set.
    if (!kExtensions.contains(title.mid(dot + 1).toLower()))
        return title;
    return title.left(dot);
}

QVariantMap metadataDictionary(const Movie& movie)
{
    return metadataDictionaryFrom(metadata(movie), movie.displayName(), movie.copyright());
}

QVariantMap metadataDictionaryFrom(const QVariantMap& raw, const QString& displayName, const QString& copyright)
{
    QVariantMap d;
    if (!displayName.isEmpty())
        d.insert(QStringLiteral("name"), displayName);
    if (!copyright.isEmpty())
        d.insert(QStringLiteral("copyright"), copyright);
    // Formats are applied in the order mdta, udta, itms, so for the same row itms overrides udta
    // and udta overrides mdta. A string name from udta or itms replaces the display name inserted
    // above.
    for (const QString& storage : {kMdta, kUdta, kItms}) {
        if (!raw.contains(storage))
            continue;
        const QVariantMap items = raw.value(storage).toMap();
        for (const Row& r : kRows) {
            const char* itemKey = rowKeyFor(r, storage);
            if (!itemKey)
                continue;
            const QVariant v = items.value(QString::fromUtf8(itemKey));
            // A storage format without the item leaves what an earlier one gave.
            if (!v.isValid())
                continue;
            // Only a string name loses its extension. A name of another type is stored as it is.
            if (qstrcmp(r.key, "name") == 0 && v.typeId() == QMetaType::QString)
                d.insert(QStringLiteral("name"), titleWithoutFileExtension(v.toString()));
            else
                d.insert(QString::fromLatin1(r.key), v);
        }
    }
    // The key exists only when the itms map held "stik". A value of 10 gives index 1, 6 gives 2,
    // and anything else 0. A value that toInt() cannot read becomes 9 and so also gives 0.
    const QString kind = QStringLiteral("video kind");
    if (d.contains(kind)) {
        bool ok = false;
        int value = d.value(kind).toInt(&ok);
        if (!ok)
            value = 9;
        d.insert(QStringLiteral("video kind index"), value == 10 ? 1 : value == 6 ? 2 : 0);
    }
    return d;
}

QString metadataXML(const Movie& movie)
{
    QString text;
    QXmlStreamWriter w(&text);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("movie"));
    const MovieTime d = movie.duration();
    w.writeTextElement(QStringLiteral("durationInSeconds"), numberText(durationInSeconds(&movie)));
    w.writeTextElement(QStringLiteral("duration"), numberText(double(d.value)));
    w.writeTextElement(QStringLiteral("timeScale"), numberText(double(d.scale)));
    w.writeTextElement(QStringLiteral("fileSize"), QString::number(movie.dataSize()));
    // dataRate() gives a float, which valueText() prints with 7 digits, or the integer 0, which
    // prints as "0".
    w.writeTextElement(QStringLiteral("dataRate"), valueText(dataRate(movie)));
    // The size is narrowed to float so that it prints with 7 significant digits, like the fps
    // element.
    w.writeTextElement(QStringLiteral("width"), numberText(float(movie.naturalSize().width()), 7));
    w.writeTextElement(QStringLiteral("height"), numberText(float(movie.naturalSize().height()), 7));
    w.writeTextElement(QStringLiteral("created"), movie.creationTime().toString(Qt::ISODate));
    w.writeTextElement(QStringLiteral("modified"), movie.modificationTime().toString(Qt::ISODate));
    w.writeTextElement(QStringLiteral("format"), format(movie));
    w.writeTextElement(QStringLiteral("fps"), numberText(fps(movie), 7));
    w.writeTextElement(QStringLiteral("name"), movie.displayName());
    w.writeTextElement(QStringLiteral("copyright"), movie.copyright());
    const QVariantMap raw = metadata(movie);
    for (const QString& storage : {kMdta, kUdta, kItms}) {
        if (!raw.contains(storage))
            continue;
        const QVariantMap items = raw.value(storage).toMap();
        for (const Row& r : kRows) {
            if (!rowHasXml(r, storage))
                continue;
            // A flagged row writes its element even when the format lacks the item, with empty
            // text. The set of elements therefore depends only on which formats are present.
            w.writeTextElement(QString::fromLatin1(r.key), valueText(items.value(QString::fromUtf8(rowKeyFor(r, storage)))));
        }
    }
    w.writeEndElement();
    w.writeEndDocument();
    return text;
}

QString metadataDescription(const Movie& movie)
{
    return metadataDescriptionFrom(metadata(movie));
}

QString metadataDescriptionFrom(const QVariantMap& raw)
{
    QVariant artist, name, album;
    // Artist, name and album come from mdta when that format is present, otherwise from udta; itms
    // is never read. mdta's name comes from its displayname key, not from a table row.
    if (raw.contains(kMdta)) {
        const QVariantMap m = raw.value(kMdta).toMap();
        artist = m.value(QStringLiteral("com.apple.quicktime.artist"));
        name = m.value(QStringLiteral("com.apple.quicktime.displayname"));
        album = m.value(QStringLiteral("com.apple.quicktime.album"));
    } else if (raw.contains(kUdta)) {
        const QVariantMap m = raw.value(kUdta).toMap();
        artist = m.value(QStringLiteral("\u00A9ART"));
        name = m.value(QStringLiteral("\u00A9nam"));
        album = m.value(QStringLiteral("\u00A9alb"));
    } else {
        return {};
    }
    // The year is always read from udta, even when mdta supplied the other three.
    const QVariant year = raw.value(kUdta).toMap().value(QStringLiteral("\u00A9day"));
    // With mdta present but missing one of the three, udta is not tried and the result is null.
    if (!artist.isValid() || !name.isValid() || !album.isValid())
        return {};
    if (year.isValid())
        return QStringLiteral("%1 - %2 (%3): %4").arg(valueText(artist), valueText(album), valueText(year), valueText(name));
    return QStringLiteral("%1 - %2: %3").arg(valueText(artist), valueText(album), valueText(name));
}

} // namespace tavlora
