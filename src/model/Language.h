#pragma once
// A language row: QuickTime language code, ISO 639-1 and 639-2 codes, and whether it is offered.

#include "model/EasyFetching.h"

namespace tavlora {

class Language : public store::ManagedObject, public EasyFetching<Language> {
public:
    static constexpr const char* kEntityName = "Language";

    qint64 macCode() const { return integerValue("macCode"); }
    void setMacCode(qint64 v) { setValueForKey(v, "macCode"); }
    QString twoCharCode() const { return stringValue("twoCharCode"); }
    void setTwoCharCode(const QString& v) { setValueForKey(v, "twoCharCode"); }
    QString threeCharCode() const { return stringValue("threeCharCode"); }
    void setThreeCharCode(const QString& v) { setValueForKey(v, "threeCharCode"); }
    bool isActive() const { return boolValue("active"); }
    void setActive(bool v) { setValueForKey(v, "active"); }

    // The display name of twoCharCode in the current locale (QLocale()); the code itself when the locale
    // knows no name for it, null without a code.
    QString name() const;
    // Sets twoCharCode to the first ISO language code whose display name in the current locale is name;
    // "en" when none is.
    void setName(const QString& name);

    // "name" is derived; every other key is stored.
    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;

    static QString displayNameForLanguageCode(const QString& code);
};

} // namespace tavlora
