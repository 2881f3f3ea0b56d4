#pragma once
// What the subtitle search browser decides without a window: the address a filled search template is
// sent to, which responses are downloads, the name and folder a download is saved under, and which files
// of an item's download folder are offered for import.
//
// Thread contract: plain functions on values and files; any thread.

#include "platform/core/Error.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tavlora::search {

// The filled template escaped as a whole in UTF-8: letters, digits, "-_.!~*'()" and ";/?:@&=+$," stay,
// everything else (blanks, quotation marks, the percent sign, non-ASCII letters) becomes %XX. A "%F6" of
// the template therefore reaches the site as "%25F6".
QUrl subtitleSearchAddress(const QString& filledTemplate);

// The response types the browser saves instead of showing: "application/x-rar-compressed",
// "application/rar", "application/zip", "application/x-zip-compressed", "application/octet-stream" and
// "text/srt", matched exactly.
bool isDownloadedMimeType(const QString& mimeType);

// The name a download is saved under: the server's suggestion with a trailing "\"attachment" (left by a
// malformed Content-Disposition header) cut off, then made safe for a file name (no folders, no "..", no
// hidden name); "download" when nothing is left. A name that does not say what the file is (a script's
// name such as "dl.php") gets the extension of its type: ".zip", ".rar" or ".srt".
QString downloadFileName(const QString& suggestedName, const QString& mimeType,
                         const QStringList& subtitleExtensions);

// The download folder of a media item, "<scratch>/<uuid>", made private (as bundle::ensurePrivateDir)
// when missing and emptied of everything in it (each download starts clean). Fails, touching nothing,
// when the uuid is empty or is no plain file name, so a missing id can never empty the scratch folder
// itself.
Result<QString> prepareDownloadFolder(const QString& scratchFolder, const QString& itemUuid);

// What follows a finished download: an HTML file or a subtitle file (one of subtitleExtensions, the
// importer's, in any case) is offered for import as it is; anything else is unpacked first.
enum class DownloadStep { Import, Extract };
DownloadStep stepForDownload(const QString& path, const QStringList& subtitleExtensions);

// The subtitle files (subtitleExtensions in any case) in folder and the folders below it, sorted by path;
// hidden files, links and the "__MACOSX" folders that archives made on a Mac carry are left out.
QStringList subtitleFilesIn(const QString& folder, const QStringList& subtitleExtensions);

} // namespace tavlora::search
