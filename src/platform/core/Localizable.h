#pragma once
// Texts the user sees, looked up in the program's default string table (the translation context
// "Localizable"); an untranslated text shows as written. Literals are written as Localizable::tr("...") so
// the translation tools collect them; localized() takes a text that is held elsewhere (a constant, a table).

#include <QCoreApplication>
#include <QString>

namespace tavlora {

struct Localizable {
    Q_DECLARE_TR_FUNCTIONS(Localizable)
};

inline QString localized(const char* text)
{
    return Localizable::tr(text);
}

} // namespace tavlora
