#pragma once
// The value transformers of the metadata settings and the rating pop-ups: model values to the texts the
// interface shows, and back.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

namespace tavlora::metadata {

class MetadataHub;

class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    virtual QVariant reverseTransformedValue(const QVariant&) const { return {}; }
};

// Display names of language and country codes in a locale, from ICU. A null string when the code is
// not known.
QString languageDisplayName(const QString& code, const QString& locale = {});
QString countryDisplayName(const QString& code, const QString& locale = {});
QStringList isoLanguageCodes();
QStringList isoCountryCodes();

// "mpaa|PG-13|300" -> "PG-13", and back through the hub's rating lists.
class RatingToNameTransformer : public ValueTransformer {
public:
    explicit RatingToNameTransformer(const MetadataHub& hub) : m_hub(hub) {}
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;

private:
    const MetadataHub& m_hub;
};

// "DE" -> "Germany" (in the current locale) and back; unknown names give "US".
class CountryCodeToNameTransformer : public ValueTransformer {
public:
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
};

// "de" -> "German" (in the current locale) and back; unknown names give fallbackCode: "us" for the hub's
// settings, "en" for the interface's language lists.
class LanguageCodeToNameTransformer : public ValueTransformer {
public:
    explicit LanguageCodeToNameTransformer(QString fallbackCode = QStringLiteral("us"))
        : m_fallbackCode(std::move(fallbackCode))
    {
    }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;

private:
    QString m_fallbackCode;
};

} // namespace tavlora::metadata
