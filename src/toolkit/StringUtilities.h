#pragma once
// Small string and collection helpers: subtitle text clean-up between the dialects (SSA/ASS, HTML-like
// tags, Spruce STL) and the program's own form (plain text, "\n" line breaks, <i> and <b> tags), line
// splitting, a tab-separated reader, identifiers, MIME types and a safe list index.
//
// Every function returns a new string. Replacements are literal and case-sensitive.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace tavlora {

QString stringByReplacingSemiColon(const QString& text);          // ";" -> "\n"
QString stringByReplacingUppercaseNewline(const QString& text);   // the two characters "\N" -> "\n"
QString stringByReplacingDuplicateNewlines(const QString& text);  // CR LF -> "\n"; a lone CR stays
// Removes every tag "<...>" and then every brace group "{...}" found in the text, wherever it occurs.
// A "<" or "{" without a later closing character removes nothing.
QString flattenHTML(const QString& text);
// Drops brace groups, leaving one blank for each outermost group; nested groups count as one.
// A stray "}" is dropped and does not hide the text after it.
QString stripBrackets(const QString& text);
// The same with "<" and ">".
QString stripHTML(const QString& text);
QString stripSTLStyling(const QString& text);                     // drops "^B", "^I" and "^U"
// To Spruce STL: "\n" -> "|", <i> and </i> -> "^I", <b> and </b> -> "^B", then one trailing "|" removed.
QString stringForSTLExport(const QString& text);

// Splits one line into two for display: the first line is the longest run of leading words that is not
// wider than the rest (at least the last word moves down). widthOf measures a text; without it the
// system font at size 11 is used. A single word gives "" and the word.
QStringList smartWrappedLines(const QString& text, const std::function<qreal(const QString&)>& widthOf = {});

// White space and line ends removed at both ends.
QString trimWhiteSpace(const QString& text);
// True for a null or invalid value, a null QVariant (the null object), an empty string and a string of
// white space only; false for every other value.
bool stringIsEmpty(const QVariant& value);
bool stringIsEmpty(const QString& text);
// The text from index on, or "" when the index is negative or past the end.
QString substringFromIndexOrEmpty(const QString& text, qsizetype index);
// A new UUID string (upper case, no braces).
QString uniqueString();
// The MIME type for the path's extension (exact, case-sensitive): mov, mp4, m4v, pdf, mp3, m4a; any
// other extension gives "video/quicktime".
QString mimeTypeStringFromExtension(const QString& path);
// A comma-separated list of keywords ("a, b ,c"): each part trimmed, blank parts dropped, order kept.
QStringList keywordsSeparatedByCommas(const QString& text);
// Lines split at LF, CR, CR LF, U+2028 and U+2029, without their ends. "" gives one empty line; a final
// line end adds no empty last line.
QStringList componentsSeparatedByLineSeparators(const QString& text);
// The text without the blank lines (empty or white space only) at its end, nor the line end before them:
// "Hi\n" and "Hi\r\n \n" give "Hi", "\n" gives "". Line ends inside the text stay, and so does a text
// of one line, blank or not. Line ends are those of componentsSeparatedByLineSeparators.
QString withoutTrailingBlankLines(const QString& text);
// Tab-separated records: lines that are empty or begin with "#" are skipped, the first other line names
// the fields, each later line is a record holding its non-empty values; records without one are dropped.
QList<QVariantMap> arrayFromTSV(const QString& text);
// Every character of the set replaced by the substitute (one pass, so a substitute that holds such a
// character cannot loop); the text itself when it holds none.
QString stringWithSubstituteForCharactersFromSet(const QString& text, const QString& substitute,
                                                 const std::function<bool(QChar)>& inSet);
// The first n words (split at " "), joined again with " "; no ellipsis is added. n below 0 counts as 0.
QString ellipsizeAfterNWords(const QString& text, int n);
// A file name made from a row name or a movie title that stays in the folder it is written to: path
// separators ("/", "\\" and ":"), control and bidirectional-format characters become "_", every ".."
// becomes "_", a leading dot becomes "_" (never ".", ".." or a hidden file), white space is trimmed, and
// the name is cut at a whole character to at most 200 UTF-8 bytes, leaving room for an extension. An
// empty result gives `fallback`.
QString safeFileName(const QString& name, const QString& fallback = QStringLiteral("Untitled"));
// path with its last extension (the part of the file name after its last dot) replaced by extension; an
// empty extension leaves the path without one. Dots in folder names and a leading dot of a hidden file
// name do not count.
QString pathWithExtension(const QString& path, const QString& extension);
// Drops as many leading characters as the URL scheme of the text is long ("http://x" gives "://x");
// text that is no URL stays as it is.
QString stringByDeletingScheme(const QString& text);

// The element at index, or a default value (a null QVariant for QVariantList) when out of range.
template <class T>
T objectAtIndexOrNil(const QList<T>& list, qsizetype index)
{
    return index >= 0 && index < list.size() ? list.at(index) : T();
}

// Colours from and to "#RRGGBB" texts. A text that is no hexadecimal number gives black.
QColor colorFromHexRGB(const QString& hex);
QString hexColor(const QColor& color);

} // namespace tavlora
