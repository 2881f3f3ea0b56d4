/*
 * Builds a launcher for one preset and destination from the bundled template. templateText loads
 * the template, scriptText substitutes the quoted values, and saveLauncher writes a desktop entry
 * that runs the script and then the script itself. The entry is written first and removed again
 * only if it was new and the script could not be saved, so a new entry is never left naming a
 * script that was not written. Before reusing the entry's name, startsScript checks whether an
 * existing file of that name already has this launcher's Exec line.
 */
#include "app/Droplet.h"

#include "app/ProgramDesktopEntry.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/desktop/DesktopEntry.h"
#include "toolkit/StringUtilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

namespace tavlora::droplet {

namespace {

struct Texts {
    // Gives the free functions here Texts::tr(), with "Droplet" as the translation context.
    Q_DECLARE_TR_FUNCTIONS(Droplet)
};

constexpr qint64 kMaxTemplateSize = 1 << 20;

Error dropletError(DropletError code, const QString& message)
{
    return Error(kDropletErrorDomain, code, message);
}

// A name as a launcher's title shows it: on one line (an entry's values hold no control characters).
QString oneLine(const QString& text)
{
    // Example: a preset name "Web\nHD" becomes "Web HD", so the entry's Name value stays on one
    // line.
    return stringWithSubstituteForCharactersFromSet(text, QStringLiteral(" "),
                                                    [](QChar c) { return c.category() == QChar::Other_Control; });
}

desktop::DesktopEntry launcherEntry(const QString& scriptPath, const LauncherRows& rows)
{
    desktop::DesktopEntry entry;
    entry.name = oneLine(Texts::tr("%1 to %2").arg(rows.presetName, rows.destinationName));
    entry.comment = Texts::tr("Exports the movies dropped here with Tavlora");
    entry.icon = QStringLiteral("video-x-generic");
    entry.exec = {scriptPath};
    // %F has the desktop hand every dropped file to the script as its own argument.
    entry.fieldCode = QStringLiteral("%F");
    entry.mimeTypes = movieMimeTypes();
    entry.categories = {QStringLiteral("AudioVideo"), QStringLiteral("Video")};
    return entry;
}

// Whether the entry at path starts the script: its Exec line is the one the launcher's entry has.
bool startsScript(const QString& path, const desktop::DesktopEntry& entry)
{
    const Result<QByteArray> existing = files::readRegularFile(path, kMaxTemplateSize);
    if (!existing.ok())
        return false;
    // The Exec line must appear as a whole line, byte for byte. A file that cannot be read or is
    // too large counts as not starting the script, so it is never overwritten.
    return existing.value().split('\n').contains((QStringLiteral("Exec=") + desktop::execLine(entry)).toUtf8());
}

} // namespace

Result<QString> templateText()
{
    const QString path = bundle::pathForResource(kTemplateResource, kTemplateType);
    if (path.isEmpty())
        return dropletError(TemplateMissing, Texts::tr("The launcher template is missing from Tavlora's resources."));
    Result<QByteArray> bytes = files::readRegularFile(path, kMaxTemplateSize);
    if (!bytes.ok())
        return dropletError(TemplateMissing, bytes.error().message);
    return QString::fromUtf8(bytes.value());
}

QString singleQuotedContent(const QString& text)
{
    QString quoted = text;
    // Example: "Bob's" becomes "Bob'\''s". Inside single quotes the shell ends the quote, reads an
    // escaped quote and reopens, giving back "Bob's".
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return quoted;
}

Result<QString> scriptText(const QString& templateText, const LauncherRows& rows, const QString& programPath)
{
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("PRESET_NAME"), rows.presetName},
        {QStringLiteral("PRESET_UUID"), rows.presetUuid},
        {QStringLiteral("DESTINATION_NAME"), rows.destinationName},
        {QStringLiteral("DESTINATION_UUID"), rows.destinationUuid},
        {QStringLiteral("PROGRAM"), programPath},
    };
    for (const auto& [key, value] : values) {
        // Every value is checked before any substitution, so a bad name yields no partial script.
        if (value.contains(QChar(0)))
            return dropletError(BadName, Texts::tr("A name holds a NUL character, which a script cannot hold."));
    }
    static const QRegularExpression placeholder(
        QStringLiteral("<<(PRESET_NAME|PRESET_UUID|DESTINATION_NAME|DESTINATION_UUID|PROGRAM)>>"));
    QString script;
    qsizetype from = 0;
    // Only the template is scanned. Inserted values are never searched again, so a value
    // containing "<<PROGRAM>>" is copied as it stands.
    for (auto it = placeholder.globalMatch(templateText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the template text from the previous match's end to this match's start unchanged.
        script += QStringView(templateText).mid(from, m.capturedStart() - from);
        for (const auto& [key, value] : values) {
            // The pattern accepts only the five keys listed, so exactly one pair matches each
            // placeholder.
            if (key == m.captured(1))
                script += singleQuotedContent(value);
        }
        from = m.capturedEnd();
    }
    // Appends the text after the last placeholder, or the whole template when it has none.
    script += QStringView(templateText).mid(from);
    return script;
}

QString proposedFileName(const QString& presetName, const QString& destinationName)
{
    return safeFileName(Texts::tr("%1 to %2").arg(presetName, destinationName)) + QStringLiteral(".sh");
}

Result<SavedLauncher> saveLauncher(const QString& templateText, const QString& scriptPath, const LauncherRows& rows,
                                   const QString& programPath)
{
    Result<QString> script = scriptText(templateText, rows, programPath);
    if (!script.ok())
        return script.error();

    const QFileInfo info(scriptPath);
    const QString absoluteScript = info.absoluteFilePath();
    const desktop::DesktopEntry entry = launcherEntry(absoluteScript, rows);
    // Example: "/home/u/Web to Site.sh" gives "/home/u/Web to Site.desktop". completeBaseName
    // drops only the last suffix, so "a.b.sh" gives "a.b.desktop".
    const QString wanted = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".desktop");
    const bool replacing = QFileInfo::exists(wanted) && startsScript(wanted, entry);
    // An existing file of that name that does not start this script is kept, and the entry goes to
    // the path files::freePathFor returns instead.
    const QString entryPath = !QFileInfo::exists(wanted) || replacing ? wanted : files::freePathFor(wanted);
    const QFileInfo entryInfo(entryPath);

    // The entry first: what it refuses (a path it cannot hold) is known before the chosen file is touched.
    Result<QString> written = desktop::writeDesktopEntry(entryInfo.absolutePath(), entryInfo.fileName(), entry, true);
    if (!written.ok())
        return dropletError(WriteFailed, Texts::tr("The file %1 could not be saved: %2").arg(entryPath, written.error().message));
    if (const auto failed = files::writeFileAtomically(absoluteScript, script.value().toUtf8(), 0755,
                                                       QStringLiteral(".tavlora-launcher-"))) {
        // A replaced entry already started this script path, so it stays. Only an entry this call
        // created is removed.
        if (!replacing)
            QFile::remove(written.value());
        return dropletError(WriteFailed, Texts::tr("The file %1 could not be saved: %2")
                                             .arg(absoluteScript, QString::fromLocal8Bit(std::strerror(failed->error))));
    }
    return SavedLauncher{absoluteScript, written.value()};
}

} // namespace tavlora::droplet
