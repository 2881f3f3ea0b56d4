/*
 * Finds the library folder from the user's setting, or a default under the videos folder, and
 * moves files into its per-kind subfolders through files::moveIntoFolder.
 */
#include "platform/medialibrary/MediaLibrary.h"

#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace tavlora {

QString MediaLibrary::libraryFolder()
{
    QString folder = UserDefaults::standardUserDefaults().stringForKey(kFolderKey);
    if (folder.isEmpty())
        return bundle::moviesDir() + QStringLiteral("/Tavlora");
    // A folder typed by hand in the settings is read as a shell would read it.
    if (folder == QLatin1String("~"))
        folder = QDir::homePath();
    else if (folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    // cleanPath drops a trailing slash and resolves dots, so "~/Videos/../Films/" becomes the home
    // folder plus "/Films"; a "~name" form stays as typed.
    return QDir::cleanPath(folder);
}

QString MediaLibrary::folderForKind(Kind kind)
{
    return libraryFolder() + (kind == Kind::TVShow ? QStringLiteral("/TV Shows") : QStringLiteral("/Movies"));
}

Result<QString> MediaLibrary::addFile(const QString& path, Kind kind, const files::MoveOptions& options)
{
    const QString folder = folderForKind(kind);
    Result<QString> moved = files::moveIntoFolder(path, folder, options);
    // Only a folder that could not be made gets this fuller message naming the file and the
    // folder; any other error is passed on unchanged.
    if (!moved.ok() && moved.error().code == files::FolderNotMade)
        return Error(files::kFileErrorDomain, files::MoveFailed,
                     QStringLiteral("“%1” could not be added to the media library: the folder %2 could not be made.")
                         .arg(QFileInfo(path).fileName(), folder));
    return moved;
}

} // namespace tavlora
