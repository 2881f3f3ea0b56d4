#pragma once
// The locale the user reads, as ICU names locales: the one that names of languages and countries are
// given in, and whose language the metadata lookups start with.

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace tavlora::text {

// The locale asked for ("de_DE"; the current one when empty), or English for the C and POSIX locales,
// which have no language of their own.
inline QByteArray displayLocaleName(const QString& locale = {})
{
    const QByteArray name = (locale.isEmpty() ? QLocale().name() : locale).toLatin1();
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return QByteArrayLiteral("en");
    return name;
}

} // namespace tavlora::text
