#pragma once
// Reading the program's own files safely, replacing them whole, moving finished files without losing them
// (and removing what a move cut short by a crash left), naming the copies of damaged files kept for the
// user, and the type hint file managers read from a file's attributes.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace tavlora::files {

inline const QString kFileErrorDomain = QStringLiteral("TavloraFile");

enum FileErrorCode {
    NotARegularFile = 1, // a folder, FIFO, socket or device: refused before anything could block on it
    CannotOpen = 2,      // missing, no permission, ...
    ReadFailed = 3,      // an I/O error while reading
    TooLarge = 4,        // larger than the caller's limit
    MoveFailed = 5,      // a move (or its copy across file systems) did not complete; the source is untouched
    TargetExists = 6,    // a move would have replaced a file
    NotFound = 7,        // (private files) nothing at the path
    NotPrivate = 8,      // (private files) another user's file, or one that others may read or write
    WriteFailed = 9,     // (private files) the file could not be written
    FolderNotMade = 10,  // a move's target folder could not be made; the file is untouched
};

// The whole contents of a regular file, or of the regular file a symbolic link leads to. Anything else
// is refused without being opened for reading in a way that could block (a FIFO with no writer would
// hang the caller). maxSize < 0: no limit. The error message names the file.
Result<QByteArray> readRegularFile(const QString& path, qint64 maxSize = -1);
// The first `bytes` bytes of a regular file (all of it when it is shorter), refused as readRegularFile()
// refuses; for telling a file's kind by its first bytes without reading a whole movie.
Result<QByteArray> readRegularFileHead(const QString& path, qint64 bytes);
// Opens a regular file for reading, or the regular file a symbolic link leads to, and fills *st from the
// opened descriptor. Anything else is refused (NotARegularFile) without an open that could block: a FIFO
// put at the path never makes the caller wait for a writer. The caller closes the descriptor. The error
// message names the file.
Result<int> openRegularFile(const QString& path, struct stat* st);
// The reason an error of these functions gives, without the path its message starts with (for a
// sentence that names the file itself).
QString reasonOf(const Error& error, const QString& path);

// The whole contents of a file only this user may read: a regular file (never followed through a symbolic
// link) owned by this user with no group or other permissions. A file open to others is refused
// (NotPrivate) before anything of it is read; a missing one is NotFound. For keys and tokens.
Result<QByteArray> readPrivateFile(const QString& path, qint64 maxSize);
// Replaces path with bytes, readable by this user only (0600), as writeFileAtomically() replaces a file.
// The folder must exist: it is the caller's to make private (bundle::privateConfigDir() for the program's
// own keys and tokens).
Result<bool> writePrivateFile(const QString& path, const QByteArray& bytes);

// Where writeFileAtomically() stopped.
struct AtomicWriteFailure {
    const char* step; // "create", "write" (the mode, the bytes and the flush), "close" or "rename"
    int error;        // the errno of that step
};
// Replaces path with bytes so that a reader sees the old contents or the new, never a part: they are
// written to a new temporary file beside it, "<path's folder>/<tempPrefix>" and six random characters
// (created exclusively, never through a link put at that name, then given `mode`), flushed to disk and
// renamed into place; the folder is flushed too, so the rename lasts. On any failure the temporary file
// is removed and path is left as it was. Answers nothing when the file was replaced.
std::optional<AtomicWriteFailure> writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode,
                                                      const QString& tempPrefix);

// Writes all n bytes to fd, going on after short writes and interrupted calls. Answers 0, or the errno
// of the write that failed.
int writeAll(int fd, const char* data, size_t n);

// Records a file's MIME type in its "user.mime_type" extended attribute, which desktop file managers
// (the shared MIME-info convention) trust before the file's name or contents. False when it cannot be
// written, as on a file system without user attributes; the type is a hint, so callers go on without it.
bool setFileMimeTypeAttribute(const QString& path, const QByteArray& mimeType);

// A path beside `path` for keeping a damaged copy that no earlier copy uses:
// "<path>.<tag>-<yyyyMMdd-HHmmss>", with "-2", "-3"... added when that name is taken.
QString unusedAsidePath(const QString& path, const QString& tag);

// The mode this process gives a new file: 0666 without the bits of its umask (0644 under the usual 022).
// Files handed to the user (deliveries) get it, whatever mode the program's private copy had.
mode_t newFileMode();

// A path beside path for one of its side files: its name with the last extension replaced ("movie.jpg"
// for "movie.mp4" and "jpg"; "movie.orig.png" for "orig.png").
QString sidePathFor(const QString& path, const QString& extension);

// A name for putting a file at target without replacing anything: target itself when it is free, else
// "<target without extension>_<n>.<extension>" for the first free n of 1, 2, ... maxSuffix. When all are
// taken the last candidate is answered (and a move to it fails with TargetExists).
QString freePathFor(const QString& target, int maxSuffix = 256);
// The same for a file that goes with side files: the first of those names for which the name and each
// of its side paths (sidePathFor() with each of sideExtensions) are all free, so "movie.mp4" with
// "movie.jpg" become "movie_1.mp4" with "movie_1.jpg" when either name is taken.
QString freeGroupPathFor(const QString& target, const QStringList& sideExtensions, int maxSuffix = 256);

// What a move or copy does beside putting the file in place.
struct MoveOptions {
    // The mode the file gets in its new place (newFileMode() for a file handed to the user); without one
    // it keeps its own.
    std::optional<mode_t> mode;
    // Told `to` before a copy across file systems writes its hidden partial copy beside it, and again once
    // that copy is gone (put in place or removed): a record that outlives a crash can name what a killed
    // copy left (see isPartialCopyName()). Called on the thread that moves.
    std::function<void(const QString& to)> copyBegins;
    std::function<void(const QString& to)> copyEnded;
};

// Moves a file to `to`, never replacing a file there. Within one file system it is renamed; across file
// systems it is copied to a hidden partial copy beside `to`, flushed to disk, its size checked, put in
// place, and only then is `from` removed. On any failure `from` is left as it was and nothing is left at
// `to`; the error names both paths.
Result<bool> moveFile(const QString& from, const QString& to, const MoveOptions& options = {});
// Copies a file to `to` as moveFile() copies across file systems (a checked partial copy put in place
// without replacing anything), leaving `from` as it is.
Result<bool> copyFile(const QString& from, const QString& to, const MoveOptions& options = {});

// Moves a file to a free name for target (see freePathFor()) and answers the path used. Another process
// may take that name between the choice and the move: the move then fails with TargetExists, and the
// next free name is tried, up to three names in all. Errors are moveFile()'s.
Result<QString> moveToFreePath(const QString& from, const QString& target, int maxSuffix = 256,
                               const MoveOptions& options = {});
// The same with the name chosen for the file and its side files together (freeGroupPathFor()); the side
// files are the caller's to move next, to sidePathFor() of the answer.
Result<QString> moveToFreeGroupPath(const QString& from, const QString& target, const QStringList& sideExtensions,
                                    const MoveOptions& options = {});

// Moves a file into folder, under its own name or the next free one (see moveToFreePath()), and answers
// where it is now. The folder, and any missing folder above it, is made first; when it cannot be made the
// error (FolderNotMade) names it and the file stays where it was. Other errors are moveFile()'s.
Result<QString> moveIntoFolder(const QString& from, const QString& folder, const MoveOptions& options = {});

// Whether fileName is the name of a partial copy that a copy to a file named targetName writes beside it:
// "." + targetName + ".partial-" and six letters or digits.
bool isPartialCopyName(const QString& fileName, const QString& targetName);
// What removing the partial copies a killed copy to target left found.
struct PartialCopyCleanup {
    QStringList removed; // the paths removed
    QStringList failed;  // "<path>: <reason>" for each that could not be removed
};
// Removes the partial copies of target left by a copy that was cut short (the program was killed): the
// regular files of this user in target's folder named as isPartialCopyName() says. A symbolic link, a
// folder or another user's file of such a name is left alone, and no link is followed.
PartialCopyCleanup removePartialCopiesOf(const QString& target);

} // namespace tavlora::files
