#include "services/metadata/MetadataTransformers.h"

#include "platform/text/DisplayLocale.h"
#include "services/metadata/MetadataHub.h"

#include <unicode/uloc.h>

namespace tavlora::metadata {

namespace {

using DisplayFn = int32_t (*)(const char*, const char*, UChar*, int32_t, UErrorCode*);

// Whether ICU has display names in this locale. For one that it lacks (the C and POSIX locales, or a
// locale it does not know) ICU answers in its own default locale, which follows the environment rather
// than the locale asked for, and marks the answer only with the same warning it gives for an unknown
// code.
bool hasDisplayNames(const QByteArray& locale)
{
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    uloc_getDisplayLanguage("en", locale.constData(), buffer, 64, &status);
    return U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING;
}

// The locale the names are given in: the one asked for (the current one by default), or English where
// that one has no names.
QByteArray displayLocale(const QString& locale)
{
    const QByteArray name = text::displayLocaleName(locale);
    // The reverse transformers ask for hundreds of names in a row, all in the same locale.
    thread_local QByteArray lastAsked, lastResolved;
    if (name != lastAsked) {
        lastAsked = name;
        lastResolved = hasDisplayNames(name) ? name : QByteArrayLiteral("en");
    }
    return lastResolved;
}

QString displayName(DisplayFn fn, const QByteArray& localeId, const QString& code, const QString& locale)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = fn(localeId.constData(), displayLocale(locale).constData(), buffer, 256, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return {};
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    if (name.compare(code, Qt::CaseInsensitive) == 0)
        return {};
    return name;
}

bool isCode(const QString& code, int minLength, int maxLength)
{
    if (code.size() < minLength || code.size() > maxLength)
        return false;
    for (QChar c : code)
        if (!(c.isLetter() && c.unicode() < 128))
            return false;
    return true;
}

} // namespace

QString languageDisplayName(const QString& code, const QString& locale)
{
    // Only plain language codes: "de", "pt-BR"/"pt_BR" also carry a region.
    QString id = code;
    id.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString language = id.section(QLatin1Char('_'), 0, 0);
    if (!isCode(language, 2, 3))
        return {};
    if (id.contains(QLatin1Char('_'))) {
        if (languageDisplayName(language, locale).isEmpty())
            return {};
        return displayName(uloc_getDisplayName, id.toLatin1(), code, locale);
    }
    return displayName(uloc_getDisplayLanguage, id.toLatin1(), code, locale);
}

QString countryDisplayName(const QString& code, const QString& locale)
{
    if (!isCode(code, 2, 3))
        return {};
    return displayName(uloc_getDisplayCountry, "und_" + code.toUpper().toLatin1(), code, locale);
}

QStringList isoLanguageCodes()
{
    QStringList out;
    for (const char* const* p = uloc_getISOLanguages(); p && *p; ++p)
        out.append(QString::fromLatin1(*p));
    return out;
}

QStringList isoCountryCodes()
{
    QStringList out;
    for (const char* const* p = uloc_getISOCountries(); p && *p; ++p)
        out.append(QString::fromLatin1(*p));
    return out;
}

QVariant RatingToNameTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    const QStringList parts = value.toString().split(QLatin1Char('|'));
    if (parts.size() > 2)
        return parts[1];
    return {};
}

QVariant RatingToNameTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QString name = value.toString();
    QVariant answer;
    // Every country is walked and the last match wins, a TV rating over a movie rating of the same country.
    for (const RatingCountry& country : m_hub.contentRatingCountriesArray()) {
        for (const QList<Rating>* list : {&country.ratingsMovie, &country.ratingsTV}) {
            for (const Rating& r : *list) {
                if (r.rating.compare(name, Qt::CaseInsensitive) == 0) {
                    answer = r.iTunesContentRatingMovie();
                    break;
                }
            }
        }
    }
    return answer;
}

QVariant CountryCodeToNameTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    const QString name = countryDisplayName(value.toString());
    return name.isEmpty() ? QVariant() : QVariant(name);
}

QVariant CountryCodeToNameTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QString name = value.toString();
    for (const QString& code : isoCountryCodes())
        if (countryDisplayName(code) == name)
            return code;
    return QStringLiteral("US");
}

QVariant LanguageCodeToNameTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    const QString name = languageDisplayName(value.toString());
    return name.isEmpty() ? QVariant() : QVariant(name);
}

QVariant LanguageCodeToNameTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QString name = value.toString();
    for (const QString& code : isoLanguageCodes())
        if (languageDisplayName(code) == name)
            return code;
    return m_fallbackCode;
}

} // namespace tavlora::metadata
