/*
 * Builds the text of a desktop entry from a DesktopEntry and writes it into a folder.
 * writeDesktopEntry first checks the file name and every value, then makes the folder, then hands
 * the UTF-8 of desktopEntryText to files::writeFileAtomically. desktopEntryText escapes each
 * string value with escapeStringValue and each list with escapeList. It builds the Exec value
 * through execLine, which quotes every argument with quoteExecArgument. userApplicationsDir picks
 * the folder for the user's own entries from XDG_DATA_HOME or the home folder.
 */
#include "platform/desktop/DesktopEntry.h"

#include "platform/core/Files.h"
#include "platform/core/Localizable.h"
#include "platform/desktop/Desktop.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace tavlora::desktop {

namespace {

// Characters that make an Exec argument need quotes: what a shell would split at or read.
bool isReservedInExec(QChar c)
{
    // A character counts as reserved when it appears anywhere in this set. A single one of them
    // anywhere in an argument makes quoteExecArgument quote the whole argument.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Control characters the format has no way to carry (line breaks and tabs have escapes).
bool isUnwritable(QChar c)
{
    // Line feed, tab and carriage return lie below 0x20 but pass, because escapeStringValue writes
    // them as escapes. DEL (0x7f) is treated like the other control characters.
    return (c.unicode() < 0x20 && c != u'\n' && c != u'\t' && c != u'\r') || c.unicode() == 0x7f;
}

bool hasUnwritable(const QString& text)
{
    // writeDesktopEntry uses this to refuse a whole entry, while escapeStringValue silently drops
    // the same characters.
    return std::any_of(text.begin(), text.end(), isUnwritable);
}

// The string escapes of the format, after the quoting of an Exec argument or as a plain value.
QString escapeStringValue(const QString& value, bool escapeEnds)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Dropping only matters when desktopEntryText is called directly, because
        // writeDesktopEntry refuses such values before they get here.
        if (isUnwritable(c))
            continue;
        // Each character is mapped on its own, so a backslash already in the value is doubled and
        // never joins the next letter into an escape: a backslash followed by "n" becomes "\\n",
        // not a line break.
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        // Readers drop blanks around a value; written as "\s" they stay.
        else if (c == u' ' && escapeEnds && (i == 0 || i == value.size() - 1))
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString escapeList(const QStringList& values)
{
    QString out;
    for (const QString& v : values) {
        // Empty items are skipped, so no ";;" appears. A list holding only empty items gives an
        // empty string, and desktopEntryText then leaves the key out.
        if (v.isEmpty())
            continue;
        // ";" is escaped after the string escapes, so the backslash added here is not doubled
        // again. For example, "a;b" becomes "a\;b;": every item, the last one included, ends in
        // ";".
        out += escapeStringValue(v, true).replace(QLatin1Char(';'), QStringLiteral("\\;"));
        out += QLatin1Char(';');
    }
    return out;
}

Error refused(const QString& why)
{
    return Error(kDesktopErrorDomain, EntryRefused, why);
}

} // namespace

QString quoteExecArgument(const QString& argument)
{
    QString quoted;
    // An empty argument is quoted too, so it still stands as an argument: "" becomes two double
    // quotes. "/usr/bin/x" has no reserved character and is written unchanged.
    const bool needsQuotes = argument.isEmpty() || std::any_of(argument.begin(), argument.end(), isReservedInExec);
    if (needsQuotes)
        quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        // Outside quotes none of these four can occur: each one is in the reserved set and would
        // have caused quoting.
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        // "%" is doubled whether or not the argument is quoted, so "50%" is written "50%%" and
        // never reads as a field code.
        if (c == u'%')
            quoted += QLatin1Char('%');
    }
    if (needsQuotes)
        quoted += QLatin1Char('"');
    // The quotes themselves never stand at an end as blanks would, so the ends need no "\s".
    return escapeStringValue(quoted, false);
}

QString execLine(const DesktopEntry& entry)
{
    QStringList parts;
    // Arguments are quoted one by one in their order, so the program stays first.
    for (const QString& argument : entry.exec)
        parts << quoteExecArgument(argument);
    // Only a known field code is written unquoted: anything else could add arguments of its own.
    static const QStringList codes{QStringLiteral("%f"), QStringLiteral("%F"), QStringLiteral("%u"),
                                   QStringLiteral("%U"), QStringLiteral("%i"), QStringLiteral("%c"),
                                   QStringLiteral("%k")};
    // Any other fieldCode, the empty one included, is dropped without notice.
    if (codes.contains(entry.fieldCode))
        parts << entry.fieldCode;
    // With an empty exec and no code this is empty, and desktopEntryText leaves out the Exec key;
    // writeDesktopEntry refuses such an entry beforehand.
    return parts.join(QLatin1Char(' '));
}

QString desktopEntryText(const DesktopEntry& entry)
{
    // The header and these two keys are always written, whatever the entry holds.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.4\n");
    // A key is left out when its value is empty after escaping; for example, a comment made only
    // of control characters disappears.
    auto line = [&text](const char* key, const QString& value) {
        if (!value.isEmpty())
            text += QLatin1String(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    line("Name", escapeStringValue(entry.name, true));
    line("GenericName", escapeStringValue(entry.genericName, true));
    line("Comment", escapeStringValue(entry.comment, true));
    line("Icon", escapeStringValue(entry.icon, true));
    line("Exec", execLine(entry));
    // Terminal is always written, since its value is never empty.
    line("Terminal", entry.terminal ? QStringLiteral("true") : QStringLiteral("false"));
    if (entry.noDisplay)
        line("NoDisplay", QStringLiteral("true"));
    if (entry.singleMainWindow)
        line("X-GNOME-SingleWindow", QStringLiteral("true"));
    line("MimeType", escapeList(entry.mimeTypes));
    line("Categories", escapeList(entry.categories));
    return text;
}

QString userApplicationsDir()
{
    // XDG_DATA_HOME counts only when it is set, non-empty and absolute; a relative value is
    // ignored like an unset one.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = !dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)
                             ? dataHome
                             : QDir::homePath() + QStringLiteral("/.local/share");
    // cleanPath removes a trailing or doubled slash: an XDG_DATA_HOME of "/data/" gives
    // "/data/applications".
    return QDir::cleanPath(base + QStringLiteral("/applications"));
}

Result<QString> writeDesktopEntry(const QString& folder, const QString& fileName, const DesktopEntry& entry,
                                  bool executable)
{
    const QString suffix = QStringLiteral(".desktop");
    // The checks, in order: no "/", ends in ".desktop", more than just ".desktop", no control
    // character, and not hidden. "x.desktop" passes, while ".desktop" fails on its length and
    // ".x.desktop" fails on the leading dot.
    if (fileName.contains(QLatin1Char('/')) || !fileName.endsWith(suffix) || fileName.size() == suffix.size()
        || std::any_of(fileName.begin(), fileName.end(), [](QChar c) { return c.category() == QChar::Other_Control; })
        || fileName.startsWith(QLatin1Char('.')))
        return refused(Localizable::tr("\"%1\" is no name for a desktop entry: it must be a plain name ending in "
                                       "\".desktop\".")
                           .arg(fileName.left(200)));
    // The name needs at least one non-blank character. exec.first() is the program, and an empty
    // one is refused even when arguments follow.
    if (entry.name.trimmed().isEmpty() || entry.exec.isEmpty() || entry.exec.first().isEmpty())
        return refused(Localizable::tr("A desktop entry needs a name and a program."));
    // fieldCode is not checked here, since execLine writes it only when it is one of the known
    // codes.
    QStringList values{entry.name, entry.genericName, entry.comment, entry.icon};
    values += entry.exec;
    values += entry.mimeTypes;
    values += entry.categories;
    if (std::any_of(values.begin(), values.end(), hasUnwritable))
        return refused(Localizable::tr("The desktop entry \"%1\" holds control characters.").arg(fileName));

    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return Error(kDesktopErrorDomain, EntryNotWritten,
                     Localizable::tr("The folder %1 could not be made.").arg(folder));
    const QString path = QDir(folder).filePath(fileName);
    // The temporary name starts with a dot: the desktop's folder watchers skip it until it is complete.
    if (const std::optional<files::AtomicWriteFailure> failed = files::writeFileAtomically(
            path, desktopEntryText(entry).toUtf8(), executable ? 0755 : 0644, QLatin1Char('.') + fileName + QStringLiteral(".new-")))
        return Error(kDesktopErrorDomain, EntryNotWritten,
                     Localizable::tr("%1 could not be written (%2: %3).")
                         .arg(path, QString::fromLatin1(failed->step), QString::fromLocal8Bit(std::strerror(failed->error))));
    // The answer is the folder joined with the file name by QDir::filePath.
    return path;
}

} // namespace tavlora::desktop
