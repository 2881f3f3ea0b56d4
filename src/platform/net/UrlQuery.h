#pragma once
// Building request addresses from outside text. Each query value is escaped on its own, so characters
// that mean something in a query ("&", "=", "+", "#", "%") arrive at the server as part of the value.

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace tavlora::net {

// Percent-escapes the UTF-8 bytes of text, keeping only letters, digits, "-._~" and ",". With
// blanksAsPlus a blank becomes "+" (the form encoding), and a "+" of the text is escaped as ever.
QString escapeQueryValue(const QString& text, bool blanksAsPlus = false);

// name=value pairs joined by "&" in the given order, names and values escaped on their own (blanksAsPlus
// applies to the values): a query, or the body of a form.
QString encodeQuery(const QList<QPair<QString, QString>>& pairs, bool blanksAsPlus = false);

// base + path + "?" + name=value pairs in the given order. base is used as given (a trailing "/" is
// dropped); path must start with "/" and is not escaped, so callers pass only trusted path text or
// escape segments with escapePathSegment().
QUrl buildUrl(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query,
              bool blanksAsPlus = false);

// Percent-escapes a path segment, so "/" and "?" inside outside text cannot change the path.
QString escapePathSegment(const QString& text);

} // namespace tavlora::net
