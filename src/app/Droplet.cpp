#include "app/Droplet.h"

#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/desktop/DesktopEntry.h"
#include "toolkit/StringUtilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace tavlora::droplet {

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(Droplet)
};

Error dropletError(DropletError code, const QString& message)
{
    return Error(kDropletErrorDomain, code, message);
}

// The movie types the launcher offers to take, as the file managers match dropped files against them.
const QStringList& movieTypes()
{
    static const QStringList types{
        QStringLiteral("video/mp4"),       QStringLiteral("video/quicktime"), QStringLiteral("video/x-matroska"),
        QStringLiteral("video/x-msvideo"), QStringLiteral("video/mpeg"),      QStringLiteral("video/x-m4v"),
        QStringLiteral("video/webm"),      QStringLiteral("video/mp2t"),      QStringLiteral("video/x-flv"),
        QStringLiteral("video/ogg"),       QStringLiteral("video/3gpp"),      QStringLiteral("video/x-ms-wmv"),
        QStringLiteral("video/x-dv"),
    };
    return types;
}

desktop::DesktopEntry launcherEntry(const QString& scriptPath, const QString& presetName,
                                    const QString& destinationName)
{
    desktop::DesktopEntry entry;
    entry.name = Texts::tr("%1 to %2").arg(presetName, destinationName);
    entry.comment = Texts::tr("Exports the movies dropped here with Tavlora");
    entry.icon = QStringLiteral("video-x-generic");
    entry.exec = {scriptPath};
    entry.fieldCode = QStringLiteral("%F");
    entry.mimeTypes = movieTypes();
    entry.categories = {QStringLiteral("AudioVideo"), QStringLiteral("Video")};
    return entry;
}

} // namespace

QString singleQuotedContent(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return quoted;
}

Result<QString> scriptText(const QString& templateText, const QString& presetName, const QString& destinationName,
                           const QString& programPath)
{
    for (const QString* text : {&presetName, &destinationName, &programPath}) {
        if (text->contains(QChar(0)))
            return dropletError(BadName, Texts::tr("A name holds a NUL character, which a script cannot hold."));
    }
    QString script = templateText;
    script.replace(QStringLiteral("<<PRESET_NAME>>"), singleQuotedContent(presetName));
    script.replace(QStringLiteral("<<DESTINATION_NAME>>"), singleQuotedContent(destinationName));
    script.replace(QStringLiteral("<<PROGRAM>>"), singleQuotedContent(programPath));
    return script;
}

QString proposedFileName(const QString& presetName, const QString& destinationName)
{
    return safeFileName(Texts::tr("%1 to %2").arg(presetName, destinationName)) + QStringLiteral(".sh");
}

Result<SavedLauncher> saveLauncher(const QString& scriptPath, const QString& presetName,
                                   const QString& destinationName, const QString& programPath)
{
    const QString templatePath = bundle::pathForResource(kTemplateResource, kTemplateType);
    if (templatePath.isEmpty())
        return dropletError(TemplateMissing, Texts::tr("The launcher template is missing from Tavlora's resources."));
    Result<QByteArray> templateBytes = files::readRegularFile(templatePath, 1 << 20);
    if (!templateBytes.ok())
        return dropletError(TemplateMissing, templateBytes.error().message);
    Result<QString> script = scriptText(QString::fromUtf8(templateBytes.value()), presetName, destinationName, programPath);
    if (!script.ok())
        return script.error();

    const QFileInfo info(scriptPath);
    const QString absoluteScript = info.absoluteFilePath();
    const auto cannotWrite = [](const QString& path) {
        return dropletError(WriteFailed, Texts::tr("The file %1 could not be saved").arg(path));
    };
    if (files::writeFileAtomically(absoluteScript, script.value().toUtf8(), 0755, QStringLiteral(".tavlora-launcher-")))
        return cannotWrite(absoluteScript);

    // Beside the script, under its name: the same entry again is replaced, anything else keeps its name.
    const desktop::DesktopEntry entry = launcherEntry(absoluteScript, presetName, destinationName);
    const QString wanted = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".desktop");
    QString entryPath = wanted;
    if (QFileInfo::exists(wanted)) {
        Result<QByteArray> existing = files::readRegularFile(wanted, 1 << 20);
        if (!existing.ok() || existing.value() != desktop::desktopEntryText(entry).toUtf8())
            entryPath = files::freePathFor(wanted);
    }
    const QFileInfo entryInfo(entryPath);
    Result<QString> written = desktop::writeDesktopEntry(entryInfo.absolutePath(), entryInfo.fileName(), entry, true);
    if (!written.ok()) {
        QFile::remove(absoluteScript);
        return cannotWrite(entryPath);
    }
    return SavedLauncher{absoluteScript, written.value()};
}

} // namespace tavlora::droplet
