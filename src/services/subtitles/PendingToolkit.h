#pragma once
// Temporary stand-ins for the toolkit's subtitle text helpers until they are available; removed then.

#include <QString>
#include <QStringList>

namespace tavlora::subtitles::pending {

inline QString stringByReplacingUppercaseNewline(const QString& s)
{
    QString r = s;
    return r.replace(QLatin1String("\\N"), QLatin1String("\n"));
}

inline QString trimWhiteSpace(const QString& s) { return s.trimmed(); }

inline QString stripSTLStyling(const QString& s)
{
    QString r = s;
    return r.remove(QLatin1String("^B")).remove(QLatin1String("^I")).remove(QLatin1String("^U"));
}

// An empty string gives one empty line. CR LF counts as one break, and a lone CR, LF, U+2028 or
// U+2029 counts as one each. A final break adds no empty line, so "a\n" gives ["a"].
inline QStringList componentsSeparatedByLineSeparators(const QString& s)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = s.size();
    do {
        qsizetype i = start;
        while (i < n && s[i] != u'\n' && s[i] != u'\r' && s[i] != QChar(0x2028) && s[i] != QChar(0x2029))
            ++i;
        lines.append(s.mid(start, i - start));
        if (i < n && s[i] == u'\r' && i + 1 < n && s[i + 1] == u'\n')
            ++i;
        start = i + 1;
    } while (start < n);
    return lines;
}

} // namespace tavlora::subtitles::pending
