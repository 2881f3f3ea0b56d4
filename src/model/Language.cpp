/*
 * Turns language codes into names in the display locale through ICU, and names back into codes.
 * name() and displayNameForLanguageCode go from code to name. setName scans ICU's list of ISO
 * language codes for one whose name matches. valueForKey and setValueForKey route the derived
 * "name" key through these rather than the store.
 */
#include "model/Language.h"

#include "platform/text/DisplayLocale.h"

#include <unicode/uloc.h>

namespace tavlora {

namespace {

QString displayName(const char* code, const QByteArray& locale)
{
    // ICU writes at most 256 UTF-16 units here and returns the length it produced; a failing
    // status or an empty result gives a null string.
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uloc_getDisplayLanguage(code, locale.constData(), buffer, 256, &status);
    if (U_FAILURE(status) || n <= 0)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n);
}

} // namespace

QString Language::displayNameForLanguageCode(const QString& code)
{
    // An empty code gives null without asking ICU for a name.
    if (code.isEmpty())
        return {};
    return displayName(code.toUtf8().constData(), text::displayLocaleName());
}

QString Language::name() const { return displayNameForLanguageCode(twoCharCode()); }

void Language::setName(const QString& name)
{
    // The locale is read once, so every candidate in the scan is named in the same locale. The
    // comparison is exact and case-sensitive, and the first match wins.
    const QByteArray locale = text::displayLocaleName();
    if (!name.isEmpty()) {
        for (const char* const* code = uloc_getISOLanguages(); code && *code; ++code) {
            if (displayName(*code, locale) == name) {
                setTwoCharCode(QString::fromLatin1(*code));
                return;
            }
        }
    }
    // An empty name and a name that no code matches both end here.
    setTwoCharCode(QStringLiteral("en"));
}

QVariant Language::valueForKey(const QString& key) const
{
    if (key == QLatin1String("name"))
        return name();
    return ManagedObject::valueForKey(key);
}

void Language::setValueForKey(const QVariant& value, const QString& key)
{
    if (key == QLatin1String("name"))
        setName(value.toString());
    else
        ManagedObject::setValueForKey(value, key);
}

} // namespace tavlora
