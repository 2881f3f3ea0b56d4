/*
 * Converts subtitle text between its dialects and the program's own form, and offers small helpers
 * for lines, paths, file names, MIME types and colours. Every function is free and keeps no state.
 * flattenHTML, stripBrackets and stripHTML share two private passes: one deletes whole delimited
 * groups, and the other drops text by nesting depth. arrayFromTSV reads its lines through
 * componentsSeparatedByLineSeparators, and withoutTrailingBlankLines recognises the same four line
 * ends, so the two agree on where a line stops.
 */
#include "toolkit/StringUtilities.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QUrl>
#include <QUuid>

namespace tavlora {

QString stringByReplacingSemiColon(const QString& text)
{
    // Every semicolon becomes a line feed, even one inside a word: "a;b" gives two lines.
    return QString(text).replace(u';', u'\n');
}

QString stringByReplacingUppercaseNewline(const QString& text)
{
    return QString(text).replace(QStringLiteral("\\N"), QStringLiteral("\n"));
}

QString stringByReplacingDuplicateNewlines(const QString& text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

namespace {

// One pass of flattenHTML: walks the unchanged input; each group from an opening character up to the
// next closing character is removed from the working copy wherever it occurs.
QString removeGroups(const QString& input, QChar open, QChar close)
{
    // Matches are searched in input but removed from work, so a removal never shifts the positions
    // that later indexOf calls use.
    QString work = input;
    qsizetype pos = 0;
    while (pos < input.size()) {
        const qsizetype start = input.indexOf(open, pos);
        if (start < 0)
            break;
        const qsizetype end = input.indexOf(close, start);
        if (end < 0)
            break; // an unclosed group removes nothing
        // QString::remove deletes every occurrence of the group text. A repeated tag is therefore
        // gone after its first visit, and "<i>a</i><i>b</i>" gives "ab".
        work.remove(input.mid(start, end - start + 1));
        pos = end;
    }
    return work;
}

QString stripGroups(const QString& text, QChar open, QChar close)
{
    QString out;
    out.reserve(text.size());
    // depth counts the opening characters not yet closed, and only characters seen at depth 0 are
    // copied. "a{b}c" gives "a c", and "{x{y}}z" gives " z", because only the close at depth 1
    // adds the blank.
    int depth = 0;
    for (const QChar c : text) {
        if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 1)
                out.append(u' ');
            if (depth > 0)
                --depth;
            // A closing character at depth 0 is stray: it is dropped and the depth stays 0, so the
            // text after it is kept.
        } else if (depth == 0) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

QString flattenHTML(const QString& text)
{
    // Tags go first, and the brace pass reads the text already without them: "{\i1}<b>Hi</b>"
    // becomes "{\i1}Hi" and then "Hi".
    return removeGroups(removeGroups(text, u'<', u'>'), u'{', u'}');
}

QString stripBrackets(const QString& text)
{
    return stripGroups(text, u'{', u'}');
}

QString stripHTML(const QString& text)
{
    return stripGroups(text, u'<', u'>');
}

QString stripSTLStyling(const QString& text)
{
    return QString(text)
        .remove(QStringLiteral("^B"))
        .remove(QStringLiteral("^I"))
        .remove(QStringLiteral("^U"));
}

QString stringForSTLExport(const QString& text)
{
    // Opening and closing tags map to the same toggle, so "<i>Hi</i>\n" gives "^IHi^I|" and then
    // "^IHi^I".
    QString s = QString(text)
                    .replace(u'\n', u'|')
                    .replace(QStringLiteral("<i>"), QStringLiteral("^I"))
                    .replace(QStringLiteral("</i>"), QStringLiteral("^I"))
                    .replace(QStringLiteral("<b>"), QStringLiteral("^B"))
                    .replace(QStringLiteral("</b>"), QStringLiteral("^B"));
    if (s.endsWith(u'|'))
        s.chop(1);
    return s;
}

QStringList smartWrappedLines(const QString& text, const std::function<qreal(const QString&)>& widthOf)
{
    std::function<qreal(const QString&)> measure = widthOf;
    if (!measure) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(11.0);
        const QFontMetricsF metrics(font);
        measure = [metrics](const QString& s) { return metrics.horizontalAdvance(s); };
    }
    // The loop moves words from the end of first to the front of second while first is still
    // wider. With a widthOf that counts characters, "a bb ccc" moves "ccc" (4 > 3) and then "bb"
    // (1 < 6 stops), which gives "a" and "bb ccc".
    QStringList first = text.split(u' ');
    QStringList second;
    do {
        // The do-while always moves one word first, so "" gives "" and "".
        second.prepend(first.takeLast());
    } while (!first.isEmpty() && measure(first.join(u' ')) > measure(second.join(u' ')));
    return {first.join(u' '), second.join(u' ')};
}

QString trimWhiteSpace(const QString& text)
{
    return text.trimmed();
}

bool stringIsEmpty(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool stringIsEmpty(const QVariant& value)
{
    // An invalid or null variant counts as empty before its type is checked. Only a QString is
    // then trimmed and tested, so a number such as 0 gives false.
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return stringIsEmpty(value.toString());
    return false;
}

QString substringFromIndexOrEmpty(const QString& text, qsizetype index)
{
    if (index < 0 || index > text.size())
        return QStringLiteral("");
    return text.mid(index);
}

QString uniqueString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString mimeTypeStringFromExtension(const QString& path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 leaves a name like ".mp4" without an extension. section keeps only the name after
    // the last "/", and "clip.tar.mp4" yields "mp4".
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    static const std::pair<const char16_t*, const char*> types[] = {
        {u"mov", "video/quicktime"}, {u"mp4", "video/mp4"},  {u"m4v", "video/x-m4v"},
        {u"pdf", "application/pdf"}, {u"mp3", "audio/mpeg"}, {u"m4a", "audio/x-m4a"},
    };
    for (const auto& [ext, type] : types) {
        if (extension == QStringView(ext))
            return QString::fromLatin1(type);
    }
    return QStringLiteral("video/quicktime");
}

QStringList keywordsSeparatedByCommas(const QString& text)
{
    QStringList keywords;
    for (const QString& part : text.split(QLatin1Char(',')))
        if (const QString keyword = part.trimmed(); !keyword.isEmpty())
            keywords.append(keyword);
    return keywords;
}

QStringList componentsSeparatedByLineSeparators(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    do {
        qsizetype end = start;
        while (end < text.size()) {
            const char16_t c = text.at(end).unicode();
            if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029)
                break;
            ++end;
        }
        lines.append(text.mid(start, end - start));
        qsizetype next = end;
        if (next < text.size()) {
            // CR LF is stepped over as one line end, so "a\r\nb\n" gives "a" and "b" with no empty
            // line between them.
            if (text.at(next) == u'\r' && next + 1 < text.size() && text.at(next + 1) == u'\n')
                next += 2;
            else
                next += 1;
        }
        start = next;
    } while (start < text.size());
    return lines;
}

QString withoutTrailingBlankLines(const QString& text)
{
    auto isLineEnd = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
    };
    qsizetype end = text.size();
    // Walks back one line at a time: start finds where the last remaining line begins, and a blank
    // line is cut together with the line end before it. For "Hi\r\n \n", the empty line after the
    // final LF goes first, then " " with its CR LF.
    while (end > 0) {
        qsizetype start = end;
        while (start > 0 && !isLineEnd(text.at(start - 1)))
            --start;
        if (start == 0 || !QStringView(text).sliced(start, end - start).trimmed().isEmpty())
            break; // the first line, or one with something to show
        end = start - 1; // the blank line goes with the line end before it
        if (text.at(end) == u'\n' && end > 0 && text.at(end - 1) == u'\r')
            --end;
    }
    return text.left(end);
}

QList<QVariantMap> arrayFromTSV(const QString& text)
{
    QList<QVariantMap> records;
    QStringList names;
    bool haveHeader = false;
    for (const QString& line : componentsSeparatedByLineSeparators(text)) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (!haveHeader) {
            names = fields;
            haveHeader = true;
            continue;
        }
        QVariantMap record;
        // Only columns present in both the header and the line are read. Extra values are ignored,
        // a repeated field name keeps the later value, and values stay strings.
        for (qsizetype i = 0; i < names.size() && i < fields.size(); ++i) {
            if (!fields[i].isEmpty())
                record.insert(names[i], fields[i]);
        }
        if (!record.isEmpty())
            records.append(record);
    }
    return records;
}

QString stringWithSubstituteForCharactersFromSet(const QString& text, const QString& substitute,
                                                 const std::function<bool(QChar)>& inSet)
{
    QString out;
    bool changed = false;
    for (const QChar c : text) {
        // A null inSet matches nothing, so the text is returned as given.
        if (inSet && inSet(c)) {
            out.append(substitute);
            changed = true;
        } else {
            out.append(c);
        }
    }
    return changed ? out : text;
}

QString ellipsizeAfterNWords(const QString& text, int n)
{
    const QStringList words = text.split(u' ');
    return words.mid(0, qMax(0, n)).join(u' ');
}

QString pathWithExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype nameStart = slash + 1;
    // In "dir.v2/file" the last dot is at 3, before the name start at 7, so nothing is cut and the
    // extension is simply appended.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    QString base = path;
    // A dot that starts the name hides the file; it is no extension.
    if (dot > nameStart)
        base.truncate(dot);
    if (extension.isEmpty())
        return base;
    return base + QLatin1Char('.') + extension;
}

QString stringByDeletingScheme(const QString& text)
{
    // Text that is malformed under StrictMode comes back whole. A valid URL without a scheme has
    // an empty scheme and keeps every character.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return text;
    return text.mid(url.scheme().size());
}

QString safeFileName(const QString& name, const QString& fallback)
{
    constexpr qsizetype kMaxBytes = 200;
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Joiners stay: they are part of emoji and of some scripts' words.
        const bool format = c.category() == QChar::Other_Format && u != 0x200c && u != 0x200d;
        if (u == '/' || u == '\\' || u == ':' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 ||
            u == 0x2029 || format)
            out += QLatin1Char('_');
        else
            out += c;
    }
    // The replacement repeats until no pair is left: "..." becomes "_." in one pass.
    while (out.contains(QStringLiteral("..")))
        out.replace(QStringLiteral(".."), QStringLiteral("_"));
    out = out.trimmed();
    if (out.startsWith(QLatin1Char('.')))
        out[0] = QLatin1Char('_');
    qsizetype bytes = 0, end = 0;
    // Counts UTF-8 bytes one whole character at a time, taking a surrogate pair as one step, so
    // the cut never splits a character. With 199 bytes used, a two-byte "é" is left out.
    while (end < out.size()) {
        const qsizetype step = out.at(end).isHighSurrogate() && end + 1 < out.size() ? 2 : 1;
        const qsizetype size = QStringView(out).mid(end, step).toUtf8().size();
        if (bytes + size > kMaxBytes)
            break;
        bytes += size;
        end += step;
    }
    out.truncate(end);
    // The cut can leave a trailing blank, so the name is trimmed again before the fallback test.
    out = out.trimmed();
    return out.isEmpty() ? fallback : out;
}

QColor colorFromHexRGB(const QString& hex)
{
    QString digits = hex.trimmed();
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    else if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    // Read the leading hexadecimal digits, as a scanner would.
    qsizetype n = 0;
    // At most eight leading hex digits are read and the rest is ignored. "#FF8000" gives red 1,
    // green 128/255 and blue 0, while "zz" gives 0 and so black.
    while (n < digits.size() && n < 8 && isxdigit(digits.at(n).toLatin1()))
        ++n;
    const uint value = n > 0 ? digits.left(n).toUInt(nullptr, 16) : 0;
    return QColor::fromRgbF(((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, (value & 0xFF) / 255.0f,
                            1.0f);
}

QString hexColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    const auto component = [](float v) {
        // Components are truncated, not rounded: 0.5 gives 127, written "7F". rightJustified pads
        // a value of 10 to "0A".
        return QString::number(int(v * 255.0f), 16).toUpper().rightJustified(2, u'0');
    };
    return u'#' + component(rgb.redF()) + component(rgb.greenF()) + component(rgb.blueF());
}

} // namespace tavlora
