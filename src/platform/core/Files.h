#pragma once
// Reading the program's own files safely, and naming the copies of damaged files kept for the user.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>

namespace tavlora::files {

inline const QString kFileErrorDomain = QStringLiteral("TavloraFile");

enum FileErrorCode {
    NotARegularFile = 1, // a folder, FIFO, socket or device: refused before anything could block on it
    CannotOpen = 2,      // missing, no permission, ...
    ReadFailed = 3,      // an I/O error while reading
    TooLarge = 4,        // larger than the caller's limit
};

// The whole contents of a regular file, or of the regular file a symbolic link leads to. Anything else
// is refused without being opened for reading in a way that could block (a FIFO with no writer would
// hang the caller). maxSize < 0: no limit. The error message names the file.
Result<QByteArray> readRegularFile(const QString& path, qint64 maxSize = -1);

// A path beside `path` for keeping a damaged copy that no earlier copy uses:
// "<path>.<tag>-<yyyyMMdd-HHmmss>", with "-2", "-3"... added when that name is taken.
QString unusedAsidePath(const QString& path, const QString& tag);

} // namespace tavlora::files
