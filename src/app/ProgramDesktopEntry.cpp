/*
 * Builds the program's desktop entry, writes it into an applications folder and registers it with
 * the desktop's tools. programDesktopEntry() fills in the entry's fields.
 * installProgramDesktopEntry() writes that entry first. It then runs update-desktop-database on
 * the folder and, only for the user's own applications folder, xdg-mime, both through runTool().
 * installDesktopEntryCommand() checks the command-line arguments, calls the install and turns its
 * result and warnings into output and an exit status.
 */
#include "app/ProgramDesktopEntry.h"

#include "platform/bundle/Bundle.h"
#include "platform/launcher/LauncherEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <utility>

namespace tavlora {

namespace {

// Each of runTool's two waits (start, then finish) gets this much on its own; the timeout message
// divides it by 1000 to say 30 seconds.
constexpr int kToolTimeoutMs = 30000;

// Used twice: listed in the entry's MimeType and passed to "xdg-mime default", so both name the
// same scheme.
const QString kSchemeType = QStringLiteral("x-scheme-handler/tavlora");

} // namespace

const QStringList& movieMimeTypes()
{
    // Built once on first call and shared by every later caller.
    static const QStringList types{
        QStringLiteral("video/mp4"),       QStringLiteral("video/quicktime"), QStringLiteral("video/x-m4v"),
        QStringLiteral("video/x-matroska"), QStringLiteral("video/webm"),     QStringLiteral("video/x-msvideo"),
        QStringLiteral("video/mpeg"),      QStringLiteral("video/mp2t"),      QStringLiteral("video/3gpp"),
        QStringLiteral("video/x-flv"),     QStringLiteral("video/x-ms-wmv"),  QStringLiteral("video/ogg"),
        QStringLiteral("video/dv"),
    };
    return types;
}

namespace {

Error installError(const QString& message)
{
    return Error(kTavloraErrorDomain, 1, message);
}

// Runs a tool with its arguments and waits for it; a null Error when it ended well.
Error runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    // Merges standard error into the output, so the failure message read with readAll() includes
    // what the tool printed on either stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(kToolTimeoutMs))
        return installError(QStringLiteral("%1 could not be started: %2").arg(program, process.errorString()));
    if (!process.waitForFinished(kToolTimeoutMs)) {
        // The process is killed and then reaped before the QProcess goes out of scope.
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

// Whether two spellings name one folder: the same place once made absolute and cleaned, or, when both
// exist, once links are followed.
bool isSameFolder(const QString& a, const QString& b)
{
    const QFileInfo first(a), second(b);
    // For example, "/home/u/apps/" and "/home/u/./apps" are equal here without touching the disk.
    if (QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath()))
        return true;
    const QString canonical = first.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the isEmpty check keeps two
    // missing folders from matching on two empty strings.
    return !canonical.isEmpty() && canonical == second.canonicalFilePath();
}

} // namespace

desktop::DesktopEntry programDesktopEntry(const QString& programPath)
{
    desktop::DesktopEntry entry;
    entry.name = bundle::name();
    entry.genericName = QStringLiteral("Movie Converter");
    entry.comment = QStringLiteral("Convert movies for your devices and publish them");
    // The SVG wins over the PNG when both exist; with neither, the icon stays unset.
    for (const char* type : {"svg", "png"}) {
        const QString icon = bundle::pathForResource(QStringLiteral("tavlora"), QLatin1String(type));
        if (!icon.isEmpty()) {
            entry.icon = icon;
            break;
        }
    }
    entry.exec = {QFileInfo(programPath).absoluteFilePath()};
    // %U lets the desktop hand over addresses as well as files, which the scheme handler needs.
    entry.fieldCode = QStringLiteral("%U");
    entry.mimeTypes = QStringList{kSchemeType} + movieMimeTypes();
    entry.categories = {QStringLiteral("AudioVideo"), QStringLiteral("Video")};
    entry.singleMainWindow = true;
    return entry;
}

Result<QString> installProgramDesktopEntry(const QString& programPath, const QString& folder, QStringList* warnings)
{
    const QString userFolder = desktop::userApplicationsDir();
    const QString target = folder.isEmpty() ? userFolder : folder;
    const Result<QString> written =
        desktop::writeDesktopEntry(target, launcher::kDefaultDesktopFileId, programDesktopEntry(programPath));
    // A failed write returns before any tool runs.
    if (!written.ok())
        return written.error();
    // warnings may be null, in which case warnings are dropped.
    auto warn = [warnings](const QString& text) {
        if (warnings)
            *warnings << text;
    };
    // The cache maps types and schemes to entries; where the tool is missing, desktops read the folder.
    const QString update = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (update.isEmpty())
        warn(QStringLiteral("update-desktop-database is not installed (Debian package desktop-file-utils): the "
                            "handler cache of %1 was not refreshed.")
                 .arg(target));
    else if (const Error e = runTool(update, {target}))
        return e;
    // Compared as folders, so naming the user's folder explicitly also sets the default handler.
    if (isSameFolder(target, userFolder)) {
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (xdgMime.isEmpty())
            warn(QStringLiteral("xdg-mime is not installed (Debian package xdg-utils): %1 was written, but "
                                "tavlora: links are not yet handed to Tavlora.")
                     .arg(written.value()));
        else if (const Error e = runTool(xdgMime, {QStringLiteral("default"), launcher::kDefaultDesktopFileId, kSchemeType}))
            return e;
    }
    return written.value();
}

int installDesktopEntryCommand(const QString& programPath, const QStringList& args)
{
    // One folder at most, and no option: a mistyped option must not become a folder named after it.
    if (args.size() > 1 || (!args.isEmpty() && (args.first().isEmpty() || args.first().startsWith(QLatin1Char('-'))))) {
        std::fprintf(stderr, "Tavlora: usage: tavlora --install-desktop-entry [folder]\n");
        return 2;
    }
    QStringList warnings;
    // args.value(0) is empty when no folder was given, which selects the user's applications
    // folder.
    const Result<QString> installed = installProgramDesktopEntry(programPath, args.value(0), &warnings);
    for (const QString& warning : std::as_const(warnings))
        std::fprintf(stderr, "Tavlora: warning: %s\n", qUtf8Printable(warning));
    if (!installed.ok()) {
        std::fprintf(stderr, "Tavlora: the desktop entry could not be installed: %s\n",
                     qUtf8Printable(installed.error().message));
        return 1;
    }
    std::printf("Tavlora: installed %s\n", qUtf8Printable(installed.value()));
    return 0;
}

} // namespace tavlora
