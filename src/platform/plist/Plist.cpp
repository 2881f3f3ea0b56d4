/*
 * Reads and writes XML property lists as QVariant trees. read() parses with pugixml while leaving
 * entity replacement off; readValue() then walks the tree, with readDict() and readArray()
 * recursing into containers and elementText() doing its own strict reference and UTF-8 handling
 * for the scalars. Writing goes the other way through Writer, which builds a pugi document.
 * serialize() then either refuses the whole value at the first item with no property-list form
 * (strict: tryWrite, writeFile) or leaves such items out (write). Both directions stop at
 * kMaxDepth, and writeFile() replaces the target file only once the complete bytes are on disk.
 */
#include "platform/plist/Plist.h"

#include "platform/core/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QUrl>

#include <pugixml.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>

namespace tavlora::plist {
namespace {

// Deeper trees than this are refused; real property lists are a handful of levels deep, and the limit
// keeps the recursive reader and writer from exhausting the stack on hostile input.
constexpr int kMaxDepth = 256;

// Structural problems (wrong element, missing value) use FormatError; XML that does not parse, or
// text with bad references or bytes, is reported as ParseError by the callers instead.
Error formatError(const QString& message)
{
    return Error(kPlistErrorDomain, FormatError, message);
}

// Character data with its references replaced. The parser leaves references alone, so that only the five
// predefined entities and character references of characters XML allows are accepted: anything else
// ("&x;", a lone "&", "&#0;", a surrogate) makes the document malformed instead of passing through as text.
std::optional<QByteArray> unescape(const char* text)
{
    QByteArray out;
    const char* p = text;
    while (*p) {
        // Each pass copies the text before the next '&' verbatim, then consumes one whole
        // reference up to its ';'.
        const char* amp = std::strchr(p, '&');
        if (!amp) {
            out.append(p);
            break;
        }
        out.append(p, amp - p);
        const char* semi = std::strchr(amp, ';');
        // A '&' with no ';' at all, or with its ';' more than 12 bytes away, is refused; this
        // bounds the reference name, so a stray '&' followed much later by a ';' cannot swallow
        // ordinary text.
        if (!semi || semi - amp > 12)
            return std::nullopt;
        const QByteArray name(amp + 1, semi - amp - 1);
        static const std::pair<const char*, char> predefined[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        // The five names are distinct, so at most one matches and exactly one character is
        // appended.
        for (const auto& [entity, c] : predefined)
            if (name == entity) {
                out.append(c);
                known = true;
            }
        if (!known) {
            if (!name.startsWith('#') || name.size() < 2)
                return std::nullopt;
            // Only a lowercase 'x' marks hex: "&#X41;" leaves "X41" as decimal digits, which fails
            // the digit check and is refused.
            const bool hex = name[1] == 'x';
            const QByteArray digits = name.mid(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            // The explicit digit check keeps signs and spaces out, which toUInt would otherwise
            // tolerate; a number too large for uint makes toUInt clear ok, so it is refused too.
            // Example: "&#x41;" gives digits "41", code 0x41, and appends "A".
            for (char d : digits)
                ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(d)) : std::isdigit(static_cast<unsigned char>(d)));
            const uint code = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
            // Control characters are allowed: the writer escapes them this way, and reads its own files.
            const bool allowed = code >= 1 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
            if (!ok || !allowed)
                return std::nullopt;
            const char32_t ch = char32_t(code);
            // The code point is appended as UTF-8 bytes, so it joins the raw text that
            // elementText() decodes as a whole.
            out.append(QString::fromUcs4(&ch, 1).toUtf8());
        }
        p = semi + 1;
    }
    return out;
}

// The text of an element (its character data and CDATA sections), which must be valid UTF-8 with valid
// references; nullopt otherwise.
std::optional<QString> elementText(const pugi::xml_node& node, bool* hasChildElements)
{
    // Bytes from all text pieces are joined before decoding, so a multi-byte character split
    // across a CDATA boundary still decodes. CDATA is taken as written, without reference
    // replacement.
    QByteArray text;
    *hasChildElements = false;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
        case pugi::node_pcdata: {
            const std::optional<QByteArray> plain = unescape(child.value());
            if (!plain)
                return std::nullopt;
            text += *plain;
            break;
        }
        case pugi::node_cdata:
            text += child.value();
            break;
        case pugi::node_element:
            *hasChildElements = true;
            break;
        default:
            break; // comments and processing instructions carry no value
        }
    }
    // The stateless decoder reports invalid UTF-8 through hasError() instead of carrying a partial
    // sequence over, so a bad byte anywhere makes the element malformed.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

Error malformedText(const QByteArray& element)
{
    return Error(kPlistErrorDomain, ParseError,
                 QStringLiteral("The property list is malformed: a <%1> holds an unknown entity, a bad character "
                                "reference or bytes that are not UTF-8")
                     .arg(QString::fromUtf8(element)));
}

// Whitespace-only text counts as ignorable, which lets readDict(), readArray() and the <plist>
// wrapper skip the indentation between elements.
bool isIgnorable(const pugi::xml_node& node)
{
    return node.type() == pugi::node_comment || node.type() == pugi::node_pi ||
           node.type() == pugi::node_declaration || node.type() == pugi::node_doctype ||
           ((node.type() == pugi::node_pcdata) && QByteArray(node.value()).trimmed().isEmpty());
}

Result<QVariant> readValue(const pugi::xml_node& node, int depth);

// Elements must alternate <key> and value. haveKey records that a key is waiting for its value. A
// repeated key overwrites the earlier entry, so the last value wins, and an empty <dict/> gives an
// empty map.
Result<QVariant> readDict(const pugi::xml_node& node, int depth)
{
    QVariantMap map;
    QString key;
    bool haveKey = false;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (isIgnorable(child))
            continue;
        if (child.type() != pugi::node_element)
            return formatError(QStringLiteral("Unexpected text inside <dict>"));
        const QByteArray name = child.name();
        if (!haveKey) {
            if (name != "key")
                return formatError(QStringLiteral("Expected <key> inside <dict>, found <%1>").arg(QString::fromUtf8(name)));
            bool nested = false;
            const std::optional<QString> text = elementText(child, &nested);
            if (!text)
                return malformedText(name);
            key = *text;
            if (nested)
                return formatError(QStringLiteral("A <key> may hold text only"));
            haveKey = true;
            continue;
        }
        // Two keys in a row leave the first without a value, which is refused.
        if (name == "key")
            return formatError(QStringLiteral("The key \"%1\" has no value").arg(key));
        Result<QVariant> value = readValue(child, depth + 1);
        if (!value)
            return value.error();
        map.insert(key, std::move(value).value());
        haveKey = false;
    }
    // A key that is the dict's last element also has no value.
    if (haveKey)
        return formatError(QStringLiteral("The key \"%1\" has no value").arg(key));
    return QVariant(map);
}

// Items keep their document order; an empty <array/> gives an empty list.
Result<QVariant> readArray(const pugi::xml_node& node, int depth)
{
    QVariantList list;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (isIgnorable(child))
            continue;
        if (child.type() != pugi::node_element)
            return formatError(QStringLiteral("Unexpected text inside <array>"));
        Result<QVariant> value = readValue(child, depth + 1);
        if (!value)
            return value.error();
        list.append(std::move(value).value());
    }
    return QVariant(list);
}

// Special values are matched case-insensitively after trimming, so "NaN", "+Infinity" and the
// writer's own "nan" and "-infinity" all read back. A sign on NaN is not kept. Everything else
// goes through the C locale, so the decimal point is always '.' whatever the user's locale.
std::optional<double> parseReal(const QString& raw)
{
    const QString t = raw.trimmed().toLower();
    if (t == u"nan" || t == u"+nan" || t == u"-nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (t == u"inf" || t == u"+inf" || t == u"infinity" || t == u"+infinity")
        return std::numeric_limits<double>::infinity();
    if (t == u"-inf" || t == u"-infinity")
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return d;
}

Result<QVariant> readValue(const pugi::xml_node& node, int depth)
{
    // The root value is read at depth 0 and each container adds one. A value more than kMaxDepth
    // levels below the root is refused before any further recursion.
    if (depth > kMaxDepth)
        return formatError(QStringLiteral("The property list is nested too deeply"));
    const QByteArray name = node.name();
    if (name == "dict")
        return readDict(node, depth);
    if (name == "array")
        return readArray(node, depth);
    if (name == "true" || name == "false") {
        // An empty element, or one whose first child is whitespace or a comment, reads as the
        // bool; text such as "<true>yes</true>" is refused.
        if (node.first_child() && !isIgnorable(node.first_child()))
            return formatError(QStringLiteral("<%1/> must be empty").arg(QString::fromUtf8(name)));
        return QVariant(name == "true");
    }

    bool nested = false;
    const std::optional<QString> readText = elementText(node, &nested);
    if (!readText)
        return malformedText(name);
    const QString& text = *readText;
    if (nested)
        return formatError(QStringLiteral("<%1> may hold text only").arg(QString::fromUtf8(name)));

    if (name == "string")
        return QVariant(text.isNull() ? QString(QLatin1String("")) : text);
    if (name == "integer") {
        const QString t = text.trimmed();
        bool ok = false;
        // Signed parsing comes first; only values above the qint64 range fall through to quint64.
        // Example: "18446744073709551615" fails toLongLong, passes toULongLong and is returned
        // unsigned, while "-1" has already succeeded as signed.
        const qint64 v = t.toLongLong(&ok, 10);
        if (ok)
            return QVariant(v);
        const quint64 u = t.toULongLong(&ok, 10);
        if (ok && !t.startsWith(u'-'))
            return QVariant(u);
        return formatError(QStringLiteral("\"%1\" is not an integer").arg(t));
    }
    if (name == "real") {
        if (const auto d = parseReal(text))
            return QVariant(*d);
        return formatError(QStringLiteral("\"%1\" is not a real number").arg(text.trimmed()));
    }
    if (name == "date") {
        const QString t = text.trimmed();
        QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        // Strings shorter than ten characters are refused even when Qt's ISO parser accepts them,
        // so a bare year or year-month is not taken for a full date.
        if (!dt.isValid() || t.size() < 10)
            return formatError(QStringLiteral("\"%1\" is not a date").arg(t));
        if (dt.timeSpec() == Qt::LocalTime)
            dt.setTimeSpec(Qt::UTC); // a date without a zone is read as UTC, the same on every machine
        return QVariant(dt.toUTC());
    }
    if (name == "data") {
        QByteArray compact;
        // Characters outside Latin-1 do not survive toLatin1() as base64 characters, so they make
        // the decode fail. Whitespace is dropped first because writers wrap base64 across lines
        // and indent it.
        const QByteArray raw = text.toLatin1();
        compact.reserve(raw.size());
        for (char c : raw)
            if (!std::isspace(static_cast<unsigned char>(c)))
                compact.append(c);
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return formatError(QStringLiteral("A <data> element holds invalid base64"));
        return QVariant(*decoded);
    }
    return formatError(QStringLiteral("Unknown property list element <%1>").arg(QString::fromUtf8(name)));
}

// ---- writing

struct Writer {
    // Only the first problem is kept, so the error names the earliest value without a
    // property-list form.
    QString problem; // the first value that has no property-list form

    void fail(const QString& what)
    {
        if (problem.isEmpty())
            problem = what;
    }

    // Callers check a child before writing anything for it, so in the lenient mode an unwritable
    // map entry leaves no <key> behind without its value. An invalid QVariant and an invalid
    // QDateTime both count as unwritable.
    bool canWrite(const QVariant& v) const
    {
        if (!v.isValid())
            return false;
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
        case QMetaType::QString:
        case QMetaType::QUrl:
        case QMetaType::QByteArray:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        case QMetaType::QDateTime:
            return v.toDateTime().isValid();
        default:
            return false;
        }
    }

    void writeValue(pugi::xml_node parent, const QVariant& v, int depth)
    {
        // The same limit as the reader, so a tree within it can be read back.
        if (depth > kMaxDepth) {
            fail(QStringLiteral("The value is nested too deeply"));
            return;
        }
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
        // A QVariantHash is converted to a QVariantMap, so its keys also come out sorted and the
        // output does not depend on hash order.
        case QMetaType::QVariantHash: {
            pugi::xml_node dict = parent.append_child("dict");
            QVariantMap map = v.toMap(); // a QVariantMap iterates in key order
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!canWrite(it.value())) {
                    fail(QStringLiteral("The value for \"%1\" has no property-list form (%2)")
                             .arg(it.key(), QString::fromLatin1(it.value().typeName())));
                    continue;
                }
                dict.append_child("key").text().set(it.key().toUtf8().constData());
                writeValue(dict, it.value(), depth + 1);
            }
            return;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            pugi::xml_node array = parent.append_child("array");
            // A QStringList converts to a list of string variants, each written as <string>.
            const QVariantList list = v.toList();
            for (const QVariant& item : list) {
                if (!canWrite(item)) {
                    fail(QStringLiteral("An array item has no property-list form (%1)")
                             .arg(QString::fromLatin1(item.typeName())));
                    continue;
                }
                writeValue(array, item, depth + 1);
            }
            return;
        }
        case QMetaType::QString:
            parent.append_child("string").text().set(v.toString().toUtf8().constData());
            return;
        case QMetaType::QUrl:
            // A URL is written in its fully encoded string form and reads back as a plain QString,
            // not as a QUrl.
            parent.append_child("string").text().set(v.toUrl().toString(QUrl::FullyEncoded).toUtf8().constData());
            return;
        case QMetaType::QByteArray:
            parent.append_child("data").text().set(v.toByteArray().toBase64().constData());
            return;
        case QMetaType::Bool:
            // Booleans are the empty elements <true/> and <false/>, matching what readValue()
            // accepts.
            parent.append_child(v.toBool() ? "true" : "false");
            return;
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            // Unsigned types go through toULongLong, so values above the qint64 maximum keep their
            // value and readValue() returns them as quint64.
            parent.append_child("integer").text().set(QByteArray::number(v.toULongLong()).constData());
            return;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            parent.append_child("integer").text().set(QByteArray::number(v.toLongLong()).constData());
            return;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            QByteArray text;
            // NaN and the infinities are spelled the way parseReal() reads them. Finite values use
            // the shortest text that converts back to the same double. A Float is widened first,
            // so 0.1f is written as "0.10000000149011612".
            if (std::isnan(d))
                text = "nan";
            else if (std::isinf(d))
                text = d > 0 ? "+infinity" : "-infinity";
            else
                text = QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
            parent.append_child("real").text().set(text.constData());
            return;
        }
        case QMetaType::QDateTime:
            // Dates are always written in UTC with a 'Z' and whole seconds, so milliseconds are
            // not kept.
            parent.append_child("date").text().set(
                v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toUtf8().constData());
            return;
        default:
            fail(QStringLiteral("A value has no property-list form (%1)").arg(QString::fromLatin1(v.typeName())));
        }
    }
};

// Collects pugixml's output in memory, so serialize() can return the document as bytes.
struct ByteWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), qsizetype(size)); }
};

Result<QByteArray> serialize(const QVariant& root, bool strict)
{
    Writer w;
    // The root is checked in both modes: even the lenient write() produces nothing for a root with
    // no property-list form.
    if (!w.canWrite(root))
        return Error(kPlistErrorDomain, UnsupportedValue,
                     QStringLiteral("The root value has no property-list form (%1)")
                         .arg(QString::fromLatin1(root.isValid() ? root.typeName() : "null")));
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node plistNode = doc.append_child("plist");
    plistNode.append_attribute("version") = "1.0";
    w.writeValue(plistNode, root, 0);
    // In the lenient mode the problem is ignored and the document keeps every value that could be
    // written.
    if (strict && !w.problem.isEmpty())
        return Error(kPlistErrorDomain, UnsupportedValue, w.problem);
    ByteWriter bytes;
    doc.save(bytes, "\t", pugi::format_default, pugi::encoding_utf8);
    return bytes.out;
}

} // namespace

Result<QVariant> read(const QByteArray& xml)
{
    // Input that is empty or only whitespace is refused before pugixml is called.
    if (xml.trimmed().isEmpty())
        return Error(kPlistErrorDomain, ParseError, QStringLiteral("The property list is empty"));
    pugi::xml_document doc;
    // No parse_eol: a carriage return written into a string comes back as written. Whitespace-only text
    // is kept when it is an element's only content, so "<string> </string>" reads as a space.
    // No parse_escapes: references are replaced by elementText(), which refuses unknown ones.
    const unsigned options =
        (pugi::parse_default & ~(pugi::parse_eol | pugi::parse_escapes)) | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.constData(), size_t(xml.size()), options);
    if (!parsed)
        return Error(kPlistErrorDomain, ParseError,
                     QStringLiteral("The property list is not well-formed XML: %1 at offset %2")
                         .arg(QString::fromUtf8(parsed.description()))
                         .arg(qint64(parsed.offset)));
    pugi::xml_node root = doc.document_element();
    if (!root)
        return Error(kPlistErrorDomain, FormatError, QStringLiteral("The property list has no root element"));
    // A root other than <plist> is read directly as the value, so a bare <dict> document is
    // accepted. The wrapper's version attribute is not checked.
    if (QByteArray(root.name()) == "plist") {
        pugi::xml_node value;
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (isIgnorable(child))
                continue;
            // Text or a second element beside the value is refused; comments and whitespace have
            // already been skipped.
            if (child.type() != pugi::node_element || value)
                return formatError(QStringLiteral("<plist> must hold exactly one value"));
            value = child;
        }
        if (!value)
            return formatError(QStringLiteral("<plist> holds no value"));
        return readValue(value, 0);
    }
    return readValue(root, 0);
}

Result<QVariant> readFile(const QString& path)
{
    // Reading failures become FileError; errors from parsing keep their own domain and code, with
    // the path put in front of the message.
    Result<QByteArray> data = files::readRegularFile(path);
    if (!data)
        return Error(kPlistErrorDomain, FileError,
                     QStringLiteral("Cannot read the property list %1").arg(data.error().message));
    Result<QVariant> r = read(data.value());
    if (!r)
        return Error(r.error().domain, r.error().code, QStringLiteral("%1: %2").arg(path, r.error().message));
    return r;
}

QByteArray write(const QVariant& root)
{
    // Lenient: items with no property-list form are left out, and an empty byte array means the
    // root itself could not be written.
    Result<QByteArray> r = serialize(root, false);
    return r ? std::move(r).value() : QByteArray();
}

Result<QByteArray> tryWrite(const QVariant& root)
{
    return serialize(root, true);
}

bool writeFile(const QString& path, const QVariant& root, Error* err, QFileDevice::Permissions permissions)
{
    // Serialization is strict and comes first, so an unsupported value fails before anything is
    // created on disk.
    Result<QByteArray> bytes = tryWrite(root);
    if (!bytes)
        return setError(err, bytes.error());

    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    // QTemporaryFile creates its file readable by the owner only, so nothing can read a private file
    // while it is being written; the final permissions are set before the rename makes it visible.
    QTemporaryFile temp(dir + QLatin1Char('/') + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return setError(err, Error(kPlistErrorDomain, FileError,
                                   QStringLiteral("Cannot write the property list \"%1\": %2").arg(path, temp.errorString())));
    const auto fail = [&](const QString& why) {
        return setError(err, Error(kPlistErrorDomain, FileError,
                                   QStringLiteral("Cannot write the property list \"%1\": %2").arg(path, why)));
    };
    if (temp.write(*bytes) != bytes->size() || !temp.flush())
        return fail(temp.errorString());
    // The data is forced to disk before the rename, so a crash cannot leave the target name
    // pointing at an incomplete file.
    if (::fsync(temp.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!temp.setPermissions(permissions))
        return fail(temp.errorString());
    temp.close();
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(info.absoluteFilePath());
    // std::rename replaces an existing target in a single step on POSIX, whereas QFile::rename
    // refuses a target that already exists.
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // After the rename the temporary name no longer exists; auto-removal is turned off so the
    // destructor does not try to delete it.
    temp.setAutoRemove(false);
    return true;
}

} // namespace tavlora::plist
