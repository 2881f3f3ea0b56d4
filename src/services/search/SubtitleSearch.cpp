/*
 * Works out, without a window, what the subtitle search browser does with a search and its
 * downloads: the address a filled template is sent to, which responses are saved, and under what
 * file name and folder. It also lists the subtitle files a download folder then holds.
 * downloadFileName uses stepForDownload and FileUnarchiver to tell whether a name already says
 * what the file is. prepareDownloadFolder empties the folder, so it comes before a download is
 * saved there; subtitleFilesIn then lists what an unpacked archive left behind.
 */
#include "services/search/SubtitleSearch.h"

#include "platform/bundle/Bundle.h"
#include "services/unarchive/FileUnarchiver.h"
#include "toolkit/StringUtilities.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tavlora::search {

namespace {

// Codes used here are 1 for an unusable identifier and 4 for an entry that could not be removed;
// other failures come straight from ensurePrivateDir.
const QString kErrorDomain = QStringLiteral("SubtitleSearch");

} // namespace

QUrl subtitleSearchAddress(const QString& filledTemplate)
{
    const QByteArray escaped = QUrl::toPercentEncoding(filledTemplate, QByteArrayLiteral("-_.!~*'();/?:@&=+$,"));
    return QUrl::fromEncoded(escaped, QUrl::StrictMode);
}

bool isDownloadedMimeType(const QString& mimeType)
{
    static const QStringList types = {
        QStringLiteral("application/x-rar-compressed"), QStringLiteral("application/rar"),
        QStringLiteral("application/zip"),              QStringLiteral("application/x-zip-compressed"),
        QStringLiteral("application/octet-stream"),     QStringLiteral("text/srt"),
    };
    return types.contains(mimeType);
}

QString downloadFileName(const QString& suggestedName, const QString& mimeType, const QStringList& subtitleExtensions)
{
    static const QString kAttachment = QStringLiteral("\"attachment");
    QString name = suggestedName;
    // The quotation mark is part of the cut suffix, so `subs.zip"attachment` becomes `subs.zip`.
    if (name.endsWith(kAttachment))
        name.chop(kAttachment.size());
    name = safeFileName(name, QStringLiteral("download"));
    // A name already ending in "html", a subtitle extension or an archive extension is kept as it
    // is; "dl.php" sent as "application/zip" becomes "dl.php.zip".
    if (stepForDownload(name, subtitleExtensions) == DownloadStep::Import ||
        FileUnarchiver::kindForFileName(name) != FileUnarchiver::Kind::None)
        return name;
    // A substring test, so "application/x-zip-compressed" and "application/zip" both get ".zip";
    // "application/octet-stream" gets nothing added.
    if (mimeType.contains(QLatin1String("zip")))
        return name + QStringLiteral(".zip");
    if (mimeType.contains(QLatin1String("rar")))
        return name + QStringLiteral(".rar");
    if (mimeType == QLatin1String("text/srt"))
        return name + QStringLiteral(".srt");
    return name;
}

Result<QString> prepareDownloadFolder(const QString& scratchFolder, const QString& itemUuid)
{
    // Any uuid that safeFileName would change, such as one holding a slash, is refused before any
    // folder is created or emptied.
    if (scratchFolder.isEmpty() || itemUuid.isEmpty() || safeFileName(itemUuid, QString()) != itemUuid)
        return Error(kErrorDomain, 1, QStringLiteral("The movie has no usable identifier for its download folder"));
    Result<QString> folder = bundle::ensurePrivateDir(QDir(scratchFolder).filePath(itemUuid));
    if (!folder)
        return folder;
    // Links inside are removed, never followed.
    const QDir dir(*folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder goes through QFile::remove, which deletes the link itself;
        // removeRecursively is used only on real folders.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        // Stops at the first entry that cannot be removed; entries already removed stay removed.
        if (!removed)
            return Error(kErrorDomain, 4, QStringLiteral("\"%1\" could not be removed").arg(entry.filePath()));
    }
    return folder;
}

DownloadStep stepForDownload(const QString& path, const QStringList& subtitleExtensions)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    // The suffix is lowercased, so subtitleExtensions must hold lowercase entries to match "SRT"
    // or "srt".
    return extension == QLatin1String("html") || subtitleExtensions.contains(extension) ? DownloadStep::Import
                                                                                        : DownloadStep::Extract;
}

QStringList subtitleFilesIn(const QString& folder, const QStringList& subtitleExtensions)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(folder).relativeFilePath(path);
        // The "__MACOSX/" prefix catches that folder at the top level, and "/__MACOSX/" catches it
        // at any depth below.
        if (!info.isFile() || info.isSymLink() || relative.startsWith(QLatin1String("__MACOSX/")) ||
            relative.contains(QLatin1String("/__MACOSX/")) || info.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (subtitleExtensions.contains(info.suffix().toLower()))
            files << path;
    }
    // Plain QString ordering compares UTF-16 code units, so "B.srt" sorts before "a.srt".
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace tavlora::search
