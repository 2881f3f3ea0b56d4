#include "app/ProgramDesktopEntry.h"

#include "platform/bundle/Bundle.h"
#include "platform/launcher/LauncherEntry.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tavlora {

namespace {

constexpr int kToolTimeoutMs = 30000;

const QString kSchemeType = QStringLiteral("x-scheme-handler/tavlora");

// The movie containers the import reads (a fixed list: the entry should not change with the machine's
// MIME database).
const QStringList& movieTypes()
{
    static const QStringList types{
        QStringLiteral("video/mp4"),       QStringLiteral("video/quicktime"), QStringLiteral("video/x-m4v"),
        QStringLiteral("video/x-matroska"), QStringLiteral("video/webm"),     QStringLiteral("video/x-msvideo"),
        QStringLiteral("video/mpeg"),      QStringLiteral("video/mp2t"),      QStringLiteral("video/3gpp"),
        QStringLiteral("video/x-flv"),     QStringLiteral("video/x-ms-wmv"),  QStringLiteral("video/ogg"),
        QStringLiteral("video/dv"),
    };
    return types;
}

Error installError(const QString& message)
{
    return Error(kTavloraErrorDomain, 1, message);
}

// Runs a tool with its arguments and waits for it; a null Error when it ended well.
Error runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(kToolTimeoutMs))
        return installError(QStringLiteral("%1 could not be started: %2").arg(program, process.errorString()));
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return installError(QStringLiteral("%1 did not finish within %2 seconds").arg(program).arg(kToolTimeoutMs / 1000));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return installError(QStringLiteral("%1 failed (exit status %2): %3")
                                .arg(program)
                                .arg(process.exitCode())
                                .arg(QString::fromLocal8Bit(process.readAll()).trimmed()));
    return {};
}

} // namespace

desktop::DesktopEntry programDesktopEntry(const QString& programPath)
{
    desktop::DesktopEntry entry;
    entry.name = bundle::name();
    entry.genericName = QStringLiteral("Movie Converter");
    entry.comment = QStringLiteral("Convert movies for your devices and publish them");
    for (const char* type : {"svg", "png"}) {
        const QString icon = bundle::pathForResource(QStringLiteral("tavlora"), QLatin1String(type));
        if (!icon.isEmpty()) {
            entry.icon = icon;
            break;
        }
    }
    entry.exec = {QFileInfo(programPath).absoluteFilePath()};
    entry.fieldCode = QStringLiteral("%U");
    entry.mimeTypes = QStringList{kSchemeType} + movieTypes();
    entry.categories = {QStringLiteral("AudioVideo"), QStringLiteral("Video")};
    entry.singleMainWindow = true;
    return entry;
}

Result<QString> installProgramDesktopEntry(const QString& programPath)
{
    const QString folder = desktop::userApplicationsDir();
    const Result<QString> written =
        desktop::writeDesktopEntry(folder, launcher::kDefaultDesktopFileId, programDesktopEntry(programPath));
    if (!written.ok())
        return written.error();
    // The cache maps types and schemes to entries; where the tool is missing, desktops read the folder.
    const QString update = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!update.isEmpty())
        if (const Error e = runTool(update, {folder}))
            return e;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return installError(QStringLiteral("xdg-mime is not installed (Debian package xdg-utils): %1 was written, but "
                                           "tavlora: links are not yet handed to Tavlora.")
                                .arg(written.value()));
    if (const Error e = runTool(xdgMime, {QStringLiteral("default"), launcher::kDefaultDesktopFileId, kSchemeType}))
        return e;
    return written.value();
}

} // namespace tavlora
