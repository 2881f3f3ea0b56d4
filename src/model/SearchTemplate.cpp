/*
 * Gives subtitle search sites a list title marked with the video kinds they serve, an export form
 * with keys sorted regardless of case, and a search address. The address is built from the site's
 * template by a single left-to-right scan.
 */
#include "model/SearchTemplate.h"

#include "model/ExchangeFormat.h"
#include "platform/core/Localizable.h"

#include <algorithm>

namespace tavlora {

QString SearchTemplate::titleWithKind() const
{
    const QString name = title();
    if (forMovies() && forTVShows())
        return Localizable::tr("%1 - (TV Shows & Movies)").arg(name);
    if (forMovies())
        return Localizable::tr("%1 - (Movies)").arg(name);
    if (forTVShows())
        return Localizable::tr("%1 - (TV Shows)").arg(name);
    return name;
}

QStringList SearchTemplate::keysForExport() const
{
    QStringList keys = dictionaryRepresentationForExport().keys();
    // Compared without case, "Title" and "enabled" sort as "enabled", "Title".
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return keys;
}

QVariantMap SearchTemplate::dictionaryRepresentationForExport() const
{
    return exchange::exportSelection(*this);
}

QString SearchTemplate::fillTemplate(const QString& urlString, const QString& title, int season, int episode)
{
    const int numbers[] = {season, episode};
    int numbersUsed = 0;
    QString out;
    out.reserve(urlString.size() + title.size() + 8);
    // "q=%@&s=%d&e=%d" with "Lost", 2, 5 gives "q=Lost&s=2&e=5". Each placeholder that is matched
    // skips its second character. A trailing lone "%" sees a null next character and is copied as
    // it is.
    for (qsizetype i = 0; i < urlString.size(); ++i) {
        const QChar c = urlString.at(i);
        const QChar next = i + 1 < urlString.size() ? urlString.at(i + 1) : QChar();
        if (c == u'%' && next == u'@') {
            // The title goes into the output and is never scanned, so a title containing "%d" uses
            // up no number.
            out += title;
            ++i;
        } else if (c == u'%' && next == u'd' && numbersUsed < 2) {
            out += QString::number(numbers[numbersUsed++]);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tavlora
