#pragma once
// The media library: where finished movies are kept for watching, in place of the music-library
// application of other systems. It is a folder (the "mediaLibraryFolder" setting; by default "Tavlora"
// in the user's videos folder) with one subfolder per kind, "Movies" and "TV Shows", which media
// players and file managers can be pointed at.

#include "platform/core/Error.h"
#include "platform/core/Files.h"

#include <QString>

namespace tavlora {

class MediaLibrary {
public:
    enum class Kind { Movie, TVShow };
    // The kind for an iTunes-style media kind number: 10 is a TV show, anything else a movie.
    static Kind kindForMediaKind(int mediaKind) { return mediaKind == 10 ? Kind::TVShow : Kind::Movie; }

    inline static const QString kFolderKey = QStringLiteral("mediaLibraryFolder");

    // The library folder: the setting when it is set, else the videos folder plus "Tavlora".
    static QString libraryFolder();
    // The kind's folder inside it: "Movies" or "TV Shows".
    static QString folderForKind(Kind kind);

    // Adds a file: moves it into the kind's folder (made when missing) under its own name, or a free
    // "<name>_<n>.<ext>" when that is taken; across file systems it is copied, checked and only then
    // removed (options: the mode the file gets there, and who is told of a copy; see files::moveFile()).
    // Answers the path in the library. On failure the file is where it was.
    // Blocking: runs on a worker thread for large files.
    static Result<QString> addFile(const QString& path, Kind kind, const files::MoveOptions& options = {});
};

} // namespace tavlora
