/*
 * Guesses from a file name whether it names a TV episode or a movie, and pulls out the title with
 * either season and episode or a year. guessFromFileName turns " - " and underscores into spaces
 * and deletes quality and device tokens. It then tries a season-episode pattern, a bare
 * three-digit pattern and a four-digit year in that order, and the first that matches decides the
 * result. The helpers wrap ICU matching and tidy the pieces.
 */
#include "services/metadata/FileNameGuess.h"

#include "platform/text/Regex.h"

namespace tavlora::metadata {

namespace {

// The leftmost match, in ICU's syntax.
RegexMatch firstMatch(const QString& pattern, const QString& text, bool ignoreCase = false)
{
    return Regex(pattern, ignoreCase ? Regex::CaseInsensitive : Regex::NoOptions).match(text);
}

// Leading decimal digits as a number ("05." -> 5).
int leadingInteger(const QString& text)
{
    int value = 0;
    for (QChar c : text) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

// Dots become spaces and outer blanks go: "The.Show." gives "The Show".
QString cleaned(QString text)
{
    return text.replace(QLatin1Char('.'), QLatin1Char(' ')).trimmed();
}

// The text before a match, without the separator just before it; all of text when the match is at the start.
QString beforeMatch(const QString& text, qsizetype start)
{
    return start > 0 ? text.left(start - 1) : text;
}

} // namespace

// Each pattern runs on the already shortened text and cuts it one character before its match,
// dropping that separator. A match at position 0 leaves the text alone. For "Title xvid dvdrip",
// xvid matches at 6 and leaves "Title"; dvdrip then no longer matches.
QString trimMovieTitle(const QString& title)
{
    QString out = title;
    for (const char* pattern : {"\\b\\w+sub\\b", "\\bxvid", "\\bdvdrip"}) {
        const auto m = firstMatch(QString::fromLatin1(pattern), out, true);
        if (m.hasMatch() && m.start() > 0)
            out = out.left(m.start() - 1);
    }
    return out;
}

FileNameGuess guessFromFileName(const QString& name)
{
    QString s = name;
    s.replace(QStringLiteral(" - "), QStringLiteral(" "));
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Every occurrence is removed, case-sensitively and inside words too, so "720P" stays.
    for (const char* token : {"480p", "m480", "720p", "1080p", "x264", "LiMiTED", "ipod", "iphone", "ipad",
                              "passthru", "appletv"})
        s.remove(QString::fromLatin1(token), Qt::CaseSensitive);

    FileNameGuess guess;

    // "Show.S02E05", "Show.2x05"
    const auto episodeA = firstMatch(QStringLiteral("[sS]{0,1}[0-9]{1,2}[eExX][0-9]{1,2}"), s);
    if (episodeA.hasMatch() && episodeA.length() > 0) {
        const QString m = episodeA.captured();
        guess.isTVShow = true;
        // Trace "The.Show.s02e05": the match "s02e05" starts at 9, and beforeMatch keeps
        // "The.Show", which cleaned turns into "The Show". The first digits "02" give season 2 and
        // the last "05" give episode 5.
        guess.title = cleaned(beforeMatch(s, episodeA.start()));
        guess.season = QString::number(leadingInteger(firstMatch(QStringLiteral("[0-9]{1,2}"), m).captured()));
        guess.episode = QString::number(leadingInteger(firstMatch(QStringLiteral("[0-9]{1,2}$"), m).captured()));
        return guess;
    }

    // "Show.205.HDTV": season 2, episode 05
    const auto episodeB = firstMatch(QStringLiteral("\\D[0-9][0-9][0-9]\\D"), s);
    if (episodeB.hasMatch() && episodeB.length() > 0) {
        // A match at 0 means the name starts with a non-digit then three digits. It is then taken
        // as a movie titled from the unnormalized name, with no year.
        if (episodeB.start() == 0) {
            guess.title = trimMovieTitle(name);
            return guess;
        }
        const QString m = episodeB.captured();
        guess.isTVShow = true;
        guess.title = cleaned(s.left(episodeB.start()));
        // The non-digits around the match keep four-digit runs such as years out of this branch.
        guess.episode = QString::number(leadingInteger(firstMatch(QStringLiteral("[0-9]{1,2}.$"), m).captured()));
        guess.season = QString::number(leadingInteger(firstMatch(QStringLiteral("[0-9]"), m).captured()));
        return guess;
    }

    // Trace "Some Movie (1999)": the match starts at 12, beforeMatch drops the "(", and cleaned
    // gives "Some Movie" with year "1999".
    const auto year = firstMatch(QStringLiteral("[0-9][0-9][0-9][0-9]"), s);
    if (year.hasMatch() && year.length() > 0) {
        const QString y = year.captured();
        guess.title = cleaned(beforeMatch(s, year.start()));
        // This happens only when the year leads the name: "2012.Movie" gives title "2012 Movie"
        // and year set to an empty text, not left unset.
        guess.year = (guess.title == y || guess.title.startsWith(y)) ? QString() : y;
    } else {
        guess.title = cleaned(s);
    }
    guess.title = trimMovieTitle(guess.title);
    return guess;
}

} // namespace tavlora::metadata
