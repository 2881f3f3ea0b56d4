/*
 * Holds one static table of languages, each row giving an English name, a second name that most
 * rows leave empty, the ISO 639-1 code, the ISO 639-2 terminology and bibliographic codes and a
 * QuickTime language code, and looks rows up by each of these keys. Every lookup walks the rows in
 * order from row 0 until the end row, returns a reference to the first match and otherwise returns
 * row 0, so callers always get a row of the table, never a null. Code lookups ignore ASCII case
 * and compare only a fixed number of leading characters, while name lookups are exact.
 * indexOfLanguage turns any returned reference back into its row number.
 */
#include "toolkit/LanguageTable.h"

#include <QString>

#include <cstring>

namespace tavlora {

// Rows in a fixed order: lookups return the first match, so where two rows share a code (Norwegian
// Bokmål and Norwegian both have QuickTime code 9) the earlier row wins.
// Malay's bibliographic code is "may" and Kalaallisut's QuickTime code is 149 (langGreenlandic).
// Moldavian (mo/mol) and the bibliographic codes scc/scr of Serbian and Croatian have been withdrawn
// from ISO 639 but still turn up in older files, so they stay here as aliases.
const Iso639Language iso639Languages[kIso639LanguageCount + 1] = {
    {"Unknown", "", "", "und", "", 32767}, // 0
    {"Afar", "", "aa", "aar", "", -1}, // 1
    {"Abkhazian", "", "ab", "abk", "", -1}, // 2
    {"Afrikaans", "", "af", "afr", "", 141}, // 3
    {"Akan", "", "ak", "aka", "", -1}, // 4
    {"Albanian", "", "sq", "sqi", "alb", 36}, // 5
    {"Amharic", "", "am", "amh", "", 85}, // 6
    {"Arabic", "", "ar", "ara", "", 12}, // 7
    {"Aragonese", "", "an", "arg", "", -1}, // 8
    {"Armenian", "", "hy", "hye", "arm", 51}, // 9
    {"Assamese", "", "as", "asm", "", 68}, // 10
    {"Avaric", "", "av", "ava", "", -1}, // 11
    {"Avestan", "", "ae", "ave", "", -1}, // 12
    {"Aymara", "", "ay", "aym", "", 134}, // 13
    {"Azerbaijani", "", "az", "aze", "", 49}, // 14
    {"Bashkir", "", "ba", "bak", "", -1}, // 15
    {"Bambara", "", "bm", "bam", "", -1}, // 16
    {"Basque", "", "eu", "eus", "baq", 129}, // 17
    {"Belarusian", "", "be", "bel", "", -1}, // 18
    {"Bengali", "", "bn", "ben", "", 67}, // 19
    {"Bihari", "", "bh", "bih", "", -1}, // 20
    {"Bislama", "", "bi", "bis", "", -1}, // 21
    {"Bosnian", "", "bs", "bos", "", -1}, // 22
    {"Breton", "", "br", "bre", "", 142}, // 23
    {"Bulgarian", "", "bg", "bul", "", 44}, // 24
    {"Burmese", "", "my", "mya", "bur", 77}, // 25
    {"Catalan", "", "ca", "cat", "", 130}, // 26
    {"Chamorro", "", "ch", "cha", "", -1}, // 27
    {"Chechen", "", "ce", "che", "", -1}, // 28
    {"Chinese", "", "zh", "zho", "chi", 19}, // 29
    {"Church Slavic", "", "cu", "chu", "", -1}, // 30
    {"Chuvash", "", "cv", "chv", "", -1}, // 31
    {"Cornish", "", "kw", "cor", "", -1}, // 32
    {"Corsican", "", "co", "cos", "", -1}, // 33
    {"Cree", "", "cr", "cre", "", -1}, // 34
    {"Czech", "", "cs", "ces", "cze", 38}, // 35
    {"Danish", "Dansk", "da", "dan", "", 7}, // 36
    {"Divehi", "", "dv", "div", "", -1}, // 37
    {"Dutch", "Nederlands", "nl", "nld", "dut", 4}, // 38
    {"Dzongkha", "", "dz", "dzo", "", 137}, // 39
    {"English", "English", "en", "eng", "", 0}, // 40
    {"Esperanto", "", "eo", "epo", "", 94}, // 41
    {"Estonian", "", "et", "est", "", 27}, // 42
    {"Ewe", "", "ee", "ewe", "", -1}, // 43
    {"Faroese", "", "fo", "fao", "", 30}, // 44
    {"Fijian", "", "fj", "fij", "", -1}, // 45
    {"Finnish", "Suomi", "fi", "fin", "", 13}, // 46
    {"French", "Francais", "fr", "fra", "fre", 1}, // 47
    {"Western Frisian", "", "fy", "fry", "", -1}, // 48
    {"Fulah", "", "ff", "ful", "", -1}, // 49
    {"Georgian", "", "ka", "kat", "geo", 52}, // 50
    {"German", "Deutsch", "de", "deu", "ger", 2}, // 51
    {"Gaelic (Scots)", "", "gd", "gla", "", 144}, // 52
    {"Irish", "", "ga", "gle", "", 35}, // 53
    {"Galician", "", "gl", "glg", "", 140}, // 54
    {"Manx", "", "gv", "glv", "", -1}, // 55
    {"Greek, Modern", "", "el", "ell", "gre", 14}, // 56
    {"Guarani", "", "gn", "grn", "", 133}, // 57
    {"Gujarati", "", "gu", "guj", "", 69}, // 58
    {"Haitian", "", "ht", "hat", "", -1}, // 59
    {"Hausa", "", "ha", "hau", "", -1}, // 60
    {"Hebrew", "", "he", "heb", "", 10}, // 61
    {"Herero", "", "hz", "her", "", -1}, // 62
    {"Hindi", "", "hi", "hin", "", 21}, // 63
    {"Hiri Motu", "", "ho", "hmo", "", -1}, // 64
    {"Hungarian", "Magyar", "hu", "hun", "", 26}, // 65
    {"Igbo", "", "ig", "ibo", "", -1}, // 66
    {"Icelandic", "Islenska", "is", "isl", "ice", 15}, // 67
    {"Ido", "", "io", "ido", "", -1}, // 68
    {"Sichuan Yi", "", "ii", "iii", "", -1}, // 69
    {"Inuktitut", "", "iu", "iku", "", 143}, // 70
    {"Interlingue", "", "ie", "ile", "", -1}, // 71
    {"Interlingua", "", "ia", "ina", "", -1}, // 72
    {"Indonesian", "", "id", "ind", "", 81}, // 73
    {"Inupiaq", "", "ik", "ipk", "", -1}, // 74
    {"Italian", "Italiano", "it", "ita", "", 3}, // 75
    {"Javanese", "", "jv", "jav", "", 138}, // 76
    {"Japanese", "", "ja", "jpn", "", 11}, // 77
    {"Kalaallisut (Greenlandic)", "", "kl", "kal", "", 149}, // 78
    {"Kannada", "", "kn", "kan", "", 73}, // 79
    {"Kashmiri", "", "ks", "kas", "", 61}, // 80
    {"Kanuri", "", "kr", "kau", "", -1}, // 81
    {"Kazakh", "", "kk", "kaz", "", 48}, // 82
    {"Central Khmer", "", "km", "khm", "", 78}, // 83
    {"Kikuyu", "", "ki", "kik", "", -1}, // 84
    {"Kinyarwanda", "", "rw", "kin", "", 90}, // 85
    {"Kirghiz", "", "ky", "kir", "", 54}, // 86
    {"Komi", "", "kv", "kom", "", -1}, // 87
    {"Kongo", "", "kg", "kon", "", -1}, // 88
    {"Korean", "", "ko", "kor", "", 23}, // 89
    {"Kuanyama", "", "kj", "kua", "", -1}, // 90
    {"Kurdish", "", "ku", "kur", "", 60}, // 91
    {"Lao", "", "lo", "lao", "", 79}, // 92
    {"Latin", "", "la", "lat", "", 131}, // 93
    {"Latvian", "", "lv", "lav", "", 28}, // 94
    {"Limburgan", "", "li", "lim", "", -1}, // 95
    {"Lingala", "", "ln", "lin", "", -1}, // 96
    {"Lithuanian", "", "lt", "lit", "", 24}, // 97
    {"Luxembourgish", "", "lb", "ltz", "", -1}, // 98
    {"Luba-Katanga", "", "lu", "lub", "", -1}, // 99
    {"Ganda", "", "lg", "lug", "", -1}, // 100
    {"Macedonian", "", "mk", "mkd", "mac", 43}, // 101
    {"Marshallese", "", "mh", "mah", "", -1}, // 102
    {"Malayalam", "", "ml", "mal", "", 72}, // 103
    {"Maori", "", "mi", "mri", "mao", -1}, // 104
    {"Marathi", "", "mr", "mar", "", 66}, // 105
    {"Malay", "", "ms", "msa", "may", -1}, // 106
    {"Malagasy", "", "mg", "mlg", "", 93}, // 107
    {"Maltese", "", "mt", "mlt", "", 16}, // 108
    {"Moldavian", "", "mo", "mol", "", 53}, // 109
    {"Mongolian", "", "mn", "mon", "", 57}, // 110
    {"Nauru", "", "na", "nau", "", -1}, // 111
    {"Navajo", "", "nv", "nav", "", -1}, // 112
    {"Ndebele, South", "", "nr", "nbl", "", -1}, // 113
    {"Ndebele, North", "", "nd", "nde", "", -1}, // 114
    {"Ndonga", "", "ng", "ndo", "", -1}, // 115
    {"Nepali", "", "ne", "nep", "", 64}, // 116
    {"Norwegian Nynorsk", "", "nn", "nno", "", 151}, // 117
    {"Norwegian Bokmål", "", "nb", "nob", "", 9}, // 118
    {"Norwegian", "Norsk", "no", "nor", "", 9}, // 119
    {"Chichewa; Nyanja", "", "ny", "nya", "", 92}, // 120
    {"Occitan (post 1500); Provençal", "", "oc", "oci", "", -1}, // 121
    {"Ojibwa", "", "oj", "oji", "", -1}, // 122
    {"Oriya", "", "or", "ori", "", 71}, // 123
    {"Oromo", "", "om", "orm", "", 87}, // 124
    {"Ossetian; Ossetic", "", "os", "oss", "", -1}, // 125
    {"Panjabi", "", "pa", "pan", "", 70}, // 126
    {"Persian", "", "fa", "fas", "per", 31}, // 127
    {"Pali", "", "pi", "pli", "", -1}, // 128
    {"Polish", "", "pl", "pol", "", 25}, // 129
    {"Portuguese", "Portugues", "pt", "por", "", 8}, // 130
    {"Pushto", "", "ps", "pus", "", -1}, // 131
    {"Quechua", "", "qu", "que", "", 132}, // 132
    {"Romansh", "", "rm", "roh", "", -1}, // 133
    {"Romanian", "", "ro", "ron", "rum", 37}, // 134
    {"Rundi", "", "rn", "run", "", 91}, // 135
    {"Russian", "", "ru", "rus", "", 32}, // 136
    {"Sango", "", "sg", "sag", "", -1}, // 137
    {"Sanskrit", "", "sa", "san", "", 65}, // 138
    {"Serbian", "", "sr", "srp", "scc", 42}, // 139
    {"Croatian", "Hrvatski", "hr", "hrv", "scr", 18}, // 140
    {"Sinhala", "", "si", "sin", "", 76}, // 141
    {"Slovak", "", "sk", "slk", "slo", 39}, // 142
    {"Slovenian", "", "sl", "slv", "", 40}, // 143
    {"Northern Sami", "", "se", "sme", "", 29}, // 144
    {"Samoan", "", "sm", "smo", "", -1}, // 145
    {"Shona", "", "sn", "sna", "", -1}, // 146
    {"Sindhi", "", "sd", "snd", "", 62}, // 147
    {"Somali", "", "so", "som", "", 88}, // 148
    {"Sotho, Southern", "", "st", "sot", "", -1}, // 149
    {"Spanish", "Espanol", "es", "spa", "", 6}, // 150
    {"Sardinian", "", "sc", "srd", "", -1}, // 151
    {"Swati", "", "ss", "ssw", "", -1}, // 152
    {"Sundanese", "", "su", "sun", "", 139}, // 153
    {"Swahili", "", "sw", "swa", "", 89}, // 154
    {"Swedish", "Svenska", "sv", "swe", "", 5}, // 155
    {"Tahitian", "", "ty", "tah", "", -1}, // 156
    {"Tamil", "", "ta", "tam", "", 74}, // 157
    {"Tatar", "", "tt", "tat", "", 135}, // 158
    {"Telugu", "", "te", "tel", "", 75}, // 159
    {"Tajik", "", "tg", "tgk", "", 55}, // 160
    {"Tagalog", "", "tl", "tgl", "", 82}, // 161
    {"Thai", "", "th", "tha", "", 22}, // 162
    {"Tibetan", "", "bo", "bod", "tib", 63}, // 163
    {"Tigrinya", "", "ti", "tir", "", 86}, // 164
    {"Tonga (Tonga Islands)", "", "to", "ton", "", 147}, // 165
    {"Tswana", "", "tn", "tsn", "", -1}, // 166
    {"Tsonga", "", "ts", "tso", "", -1}, // 167
    {"Turkmen", "", "tk", "tuk", "", 56}, // 168
    {"Turkish", "", "tr", "tur", "", 17}, // 169
    {"Twi", "", "tw", "twi", "", -1}, // 170
    {"Uighur", "", "ug", "uig", "", 136}, // 171
    {"Ukrainian", "", "uk", "ukr", "", 45}, // 172
    {"Urdu", "", "ur", "urd", "", 20}, // 173
    {"Uzbek", "", "uz", "uzb", "", 47}, // 174
    {"Venda", "", "ve", "ven", "", -1}, // 175
    {"Vietnamese", "", "vi", "vie", "", 80}, // 176
    {"Volapük", "", "vo", "vol", "", -1}, // 177
    {"Welsh", "", "cy", "cym", "wel", 128}, // 178
    {"Walloon", "", "wa", "wln", "", -1}, // 179
    {"Wolof", "", "wo", "wol", "", -1}, // 180
    {"Xhosa", "", "xh", "xho", "", -1}, // 181
    {"Yiddish", "", "yi", "yid", "", 41}, // 182
    {"Yoruba", "", "yo", "yor", "", -1}, // 183
    {"Zhuang", "", "za", "zha", "", -1}, // 184
    {"Zulu", "", "zu", "zul", "", -1}, // 185
    {"", "", "", "", "", -1}, // end row
};

namespace {

// Only the English name is checked: every real row has one, so each loop that stops here visits
// every real row and never treats the end row as data.
bool isEndRow(const Iso639Language& row)
{
    return row.englishName[0] == '\0';
}

// Lower-cases A to Z only, so code comparison ignores ASCII case: "EN" and "en" both find English.
char asciiLower(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char(c - u'A' + 'a');
    // Other ASCII characters, digits and punctuation among them, pass through unchanged and fail
    // against the lower-case letters of the table codes.
    if (c < 0x80)
        return char(c);
    return '\x7f'; // a non-ASCII character matches no code
}

// The first n characters of code, ASCII lower-cased, compared like strncmp(lowered, tableCode, n).
bool codePrefixEquals(QStringView code, const char* tableCode, qsizetype n)
{
    // Stops at the first difference or when both sides end together; a table terminator meeting a
    // non-zero character is a difference, so tableCode is never read past its terminator.
    // Characters of code beyond n are never looked at, so with n = 2 the input "eng" matches "en"
    // just as "en" does, while "e" fails against "en" because its missing second character reads
    // as zero.
    for (qsizetype i = 0; i < n; ++i) {
        const char a = i < code.size() ? asciiLower(code.at(i).unicode()) : '\0';
        const char b = tableCode[i];
        if (a != b)
            return false;
        // Both strings ended at the same place; an empty code against an empty table code returns
        // true here at once.
        if (a == '\0')
            return true;
    }
    // All n characters agreed, and every table code is at most n characters long, so the whole
    // table code matched.
    return true;
}

} // namespace

// Returns the first row whose two-letter code equals the first two characters of code, case aside;
// an empty code matches row 0's empty code, and a code no row has falls back to row 0 as well.
const Iso639Language& languageForIso6391Code(QStringView code)
{
    for (const Iso639Language* row = iso639Languages; !isEndRow(*row); ++row) {
        if (codePrefixEquals(code, row->iso6391, 2))
            return *row;
    }
    return iso639Languages[0];
}

// A null pointer becomes an empty string and so ends at row 0; the returned reference points into
// the static table, so it outlives the temporary string built here.
const Iso639Language& languageForIso6391Code(const char* code)
{
    return languageForIso6391Code(code ? QString::fromUtf8(code) : QString());
}

// Tries each row's terminology code before its bibliographic one, so "fra" and "fre" both give
// French. Three characters are compared, so a longer input such as "engl" still matches "eng". An
// empty code matches no row, since row 0's terminology code is not empty and empty bibliographic
// codes are skipped, and so it falls back to row 0.
const Iso639Language& languageForIso6392Code(QStringView code)
{
    for (const Iso639Language* row = iso639Languages; !isEndRow(*row); ++row) {
        if (codePrefixEquals(code, row->iso6392, 3))
            return *row;
        // Rows without a bibliographic code are skipped; without the test an empty input would
        // match the first row whose bibliographic code is empty.
        if (row->iso6392B[0] != '\0' && codePrefixEquals(code, row->iso6392B, 3))
            return *row;
    }
    return iso639Languages[0];
}

// A null pointer becomes an empty string and so ends at row 0.
const Iso639Language& languageForIso6392Code(const char* code)
{
    return languageForIso6392Code(code ? QString::fromUtf8(code) : QString());
}

// Compares the exact int with no range check; row 0 is returned both for its own code and for any
// code no row carries.
const Iso639Language& languageForQuickTimeCode(int code)
{
    for (const Iso639Language* row = iso639Languages; !isEndRow(*row); ++row) {
        if (row->qtLang == code)
            return *row;
    }
    return iso639Languages[0];
}

// Exact, case-sensitive comparison against each row's name decoded from UTF-8, so names with
// non-ASCII letters such as the Bokmål row compare as characters; "english" matches nothing and
// gives row 0. An empty name also gives row 0, since the loop stops at the end row before
// comparing it.
const Iso639Language& languageForEnglishName(QStringView name)
{
    for (const Iso639Language* row = iso639Languages; !isEndRow(*row); ++row) {
        // A new QString is decoded for every row visited, so each call costs one conversion per
        // row up to the match.
        if (name == QString::fromUtf8(row->englishName))
            return *row;
    }
    return iso639Languages[0];
}

const Iso639Language& languageForEnglishName(const char* name)
{
    // A null pointer returns row 0 before strcmp could read through it.
    if (!name)
        return iso639Languages[0];
    for (const Iso639Language* row = iso639Languages; !isEndRow(*row); ++row) {
        // Compares bytes, so the caller's name must be in the same UTF-8 bytes as the table;
        // nothing is case-folded or decoded here.
        if (std::strcmp(row->englishName, name) == 0)
            return *row;
    }
    return iso639Languages[0];
}

// A pointer difference into the array: English gives 40 and the fallback row gives 0. The row must
// be an element of iso639Languages, as every lookup here returns; a copy of a row is not one.
int indexOfLanguage(const Iso639Language& row)
{
    return int(&row - iso639Languages);
}

} // namespace tavlora
