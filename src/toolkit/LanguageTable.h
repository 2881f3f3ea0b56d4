#pragma once
// The ISO 639 language table: English name, native name, two- and three-letter codes and the classic
// Macintosh (QuickTime) language code of each language, with lookups by any of them.

#include <QStringView>
#include <QtGlobal>

namespace tavlora {

struct Iso639Language {
    const char* englishName; // UTF-8; empty only in the end row
    const char* nativeName;  // UTF-8; empty for most rows
    const char* iso6391;     // two lower-case letters, empty when none
    const char* iso6392;     // three lower-case letters (terminology code)
    const char* iso6392B;    // bibliographic code where it differs, else empty
    qint16 qtLang;           // QuickTime language code, -1 when none
};

// Number of language rows (row 0 "Unknown" included), not counting the end row.
inline constexpr int kIso639LanguageCount = 186;

// The table: kIso639LanguageCount rows followed by an end row (empty names and codes, QuickTime code -1).
// Row 0 ("Unknown", "und", QuickTime code 32767) is what every lookup answers when it finds nothing.
extern const Iso639Language iso639Languages[kIso639LanguageCount + 1];

// Lookups. Each returns a row of the table, never a dangling reference; row 0 when nothing matches.
// Compares the first two characters, lower-cased, with the two-letter codes ("EN", "en" and "eng" give English).
const Iso639Language& languageForIso6391Code(QStringView code);
const Iso639Language& languageForIso6391Code(const char* code);
// Compares the first three characters, lower-cased, with the terminology and the bibliographic codes.
const Iso639Language& languageForIso6392Code(QStringView code);
const Iso639Language& languageForIso6392Code(const char* code);
// The first row with this QuickTime code (-1 gives the first row that has none).
const Iso639Language& languageForQuickTimeCode(int code);
// Exact, case-sensitive comparison with the English name.
const Iso639Language& languageForEnglishName(QStringView name);
const Iso639Language& languageForEnglishName(const char* name);

// Index of a row in the table (0 to kIso639LanguageCount - 1).
int indexOfLanguage(const Iso639Language& row);

} // namespace tavlora
