/*
 * One escaping routine backs the helpers below: query values keep commas, path segments do not.
 * encodeQuery escapes each name and value on its own and joins the pairs, and buildUrl assembles
 * the base, the path and that query, then parses the result strictly.
 */
#include "platform/net/UrlQuery.h"

namespace tavlora::net {

namespace {

// Every UTF-8 byte outside the kept set becomes "%" and two uppercase hex digits, so "é" (bytes C3
// A9) becomes "%C3%A9".
QString escape(const QString& text, bool keepComma, bool blanksAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    // Worst case is three characters per byte.
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || (keepComma && c == ',');
        // The blank is tested before the kept set. A "+" of the text is never kept, so it still
        // becomes "%2B".
        if (blanksAsPlus && c == ' ') {
            out.append(QLatin1Char('+'));
        } else if (keep) {
            out.append(QChar(c));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 15]));
        }
    }
    return out;
}

} // namespace

QString escapeQueryValue(const QString& text, bool blanksAsPlus)
{
    // A comma separates nothing inside a query value, and lists such as "credits,releases" read better.
    return escape(text, true, blanksAsPlus);
}

QString escapePathSegment(const QString& text)
{
    return escape(text, false, false);
}

QString encodeQuery(const QList<QPair<QString, QString>>& pairs, bool blanksAsPlus)
{
    QString text;
    for (const auto& [name, value] : pairs) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        // Names never use blanksAsPlus, so a blank in a name becomes "%20".
        text += escapeQueryValue(name);
        text += QLatin1Char('=');
        text += escapeQueryValue(value, blanksAsPlus);
    }
    return text;
}

QUrl buildUrl(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query,
              bool blanksAsPlus)
{
    QString text = base;
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    text += path;
    if (!query.isEmpty())
        text += QLatin1Char('?') + encodeQuery(query, blanksAsPlus);
    // With StrictMode the text is not repaired, so a malformed base or path gives an invalid QUrl.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

} // namespace tavlora::net
