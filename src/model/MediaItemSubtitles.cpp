// The subtitle tracks of a media item: finding subtitle files beside the movie, starting their import,
// and turning the import's results into subtitle tracks.
#include "model/EditingEnvironment.h"
#include "model/Encoding.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/SubtitleObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>

namespace tavlora {

namespace {

const QString kFilePathKey = QStringLiteral("filePath");
const QString kFileNameKey = QStringLiteral("fileName");
const QString kSubtitlesArrayKey = QStringLiteral("subtitlesArray");
const QString kLanguageKey = QStringLiteral("languageTwoCharCode");
const QString kEncodingUsedKey = QStringLiteral("encodingUsed");
const QString kErrorKey = QStringLiteral("error");

QString errorText(const QVariant& error)
{
    if (error.metaType() == QMetaType::fromType<Error>())
        return error.value<Error>().localizedDescription();
    return error.toString();
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

const QStringList& MediaItem::subtitleFileExtensions()
{
    static const QStringList extensions{QStringLiteral("srt"), QStringLiteral("sub"), QStringLiteral("ass"),
                                        QStringLiteral("ssa"), QStringLiteral("stl")};
    return extensions;
}

QList<SubtitleObject*> MediaItem::subtitles() const
{
    QList<SubtitleObject*> out;
    for (SubtitleObject* s : relatedObjects<SubtitleObject>(QStringLiteral("subtitles")))
        if (!s->isDeleted())
            out << s;
    return out;
}

QStringList MediaItem::subtitleFilesBesideMovie() const
{
    const QString movie = infile();
    if (movie.isEmpty())
        return {};
    const QFileInfo info(movie);
    const QDir folder = info.absoluteDir();
    const QString base = info.completeBaseName();
    const QString pathWithoutExtension = folder.filePath(base);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);

    QStringList found;
    for (const QString& extension : subtitleFileExtensions()) {
        const QString twin = pathWithoutExtension + u'.' + extension;
        if (QFileInfo(twin).isFile()) {
            found << twin;
            continue;
        }
        for (const QFileInfo& entry : entries)
            if (entry.suffix() == extension && entry.fileName().contains(base, Qt::CaseInsensitive))
                found << entry.absoluteFilePath();
    }
    return found;
}

void MediaItem::checkFolderForSubtitleFiles()
{
    const QStringList found = subtitleFilesBesideMovie();
    if (!found.isEmpty())
        importSubtitleFiles(found);
}

void MediaItem::chooseSubtitlesFile()
{
    const auto& choose = editingEnvironment().chooseOpenFiles;
    if (!choose)
        return;
    const QStringList paths = choose(QFileInfo(infile()).absolutePath(), subtitleFileExtensions());
    if (!paths.isEmpty())
        importSubtitleFiles(paths);
}

void MediaItem::importSubtitleFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const auto& start = editingEnvironment().importSubtitleFiles;
    if (!start) {
        qWarning().noquote() << QStringLiteral("No subtitle import is set up; %1 files not read.").arg(paths.size());
        return;
    }
    start(this, paths, std::nullopt);
}

void MediaItem::changeSubtitleEncoding(SubtitleObject* subtitle)
{
    if (!subtitle)
        return;
    const QString path = subtitle->path();
    // Tracks taken from a movie have no file of their own to read again: the encoding goes back.
    const auto& start = editingEnvironment().importSubtitleFiles;
    if (subtitle->embedded() || path.isEmpty() || path == SubtitleObject::embeddedPath()
        || !QFileInfo(path).isAbsolute() || !start) {
        subtitle->storeEncoding(subtitle->oldEncoding());
        return;
    }
    start(this, {path}, subtitle->encoding());
}

void MediaItem::checkMKVMovieForEmbeddedSubtitleTracks()
{
    if (cancelMatroskaParser) {
        auto cancel = std::move(cancelMatroskaParser);
        cancelMatroskaParser = nullptr;
        cancel();
    }
    const auto& read = editingEnvironment().readMatroskaSubtitles;
    if (!read)
        return;
    // The read's end clears the loading state only while it is still this item's current read: a read
    // that was cancelled, replaced or outlived its item (the item cancels it when it goes) touches nothing.
    auto current = std::make_shared<bool>(true);
    MediaItem* self = this;
    std::function<void()> cancel = read(this, infile(), [current, self] {
        if (!*current)
            return;
        *current = false;
        self->cancelMatroskaParser = nullptr;
        self->subtitlesAreLoading = false;
    });
    if (!cancel)
        return; // no subtitle tracks in the file
    cancelMatroskaParser = [current, cancel] {
        *current = false;
        cancel();
    };
    subtitlesAreLoading = true;
}

void MediaItem::stopLoadingEmbeddedSubtitles()
{
    if (!cancelMatroskaParser)
        return;
    auto cancel = std::move(cancelMatroskaParser);
    cancelMatroskaParser = nullptr;
    cancel();
    subtitlesAreLoading = false;
}

void MediaItem::logSubtitleError(const QString& message, const QString& path)
{
    if (const auto& log = editingEnvironment().logError) {
        log(message, path);
        return;
    }
    store::ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    if (store::ManagedObject* row = context->insertNewObjectForEntityForName(QLatin1String(Log::kEntityName))) {
        row->setValueForKey(message, QStringLiteral("message"));
        row->setValueForKey(path, QStringLiteral("path"));
        row->setValueForKey(QDateTime::currentDateTime(), QStringLiteral("time"));
    }
}

void MediaItem::addSubtitleObjects(const QVariantList& results)
{
    if (!onMainThread()) {
        qWarning("%s: Not on the main thread!", "MediaItem");
        return;
    }
    store::ManagedObjectContext* context = managedObjectContext();
    if (!context || isDeleted())
        return;

    for (const QVariant& r : results) {
        const QVariantMap result = r.toMap();
        const bool isTrack = !result.contains(kFilePathKey);
        const QString path = isTrack ? result.value(kFileNameKey).toString() : result.value(kFilePathKey).toString();
        const qint64 encodingUsed = result.value(kEncodingUsedKey).toLongLong();

        // The encoding that was used is offered in the encoding menus from now on.
        const QList<Encoding*> encodings = Encoding::fetchAllObjectsUsingPredicate(
            store::Predicate::withFormat(QStringLiteral("encoding == %@"), {encodingUsed}), context);
        if (!encodings.isEmpty())
            encodings.first()->setActive(true);

        SubtitleObject* existing = nullptr;
        if (!isTrack) {
            for (SubtitleObject* s : subtitles())
                if (s->path() == path) {
                    existing = s;
                    break;
                }
        }

        if (result.contains(kErrorKey)) {
            logSubtitleError(errorText(result.value(kErrorKey)), path);
            if (existing)
                existing->storeEncoding(existing->oldEncoding());
            continue;
        }

        const QList<SubtitleItem> cues = SubtitleObject::cuesFromVariant(result.value(kSubtitlesArrayKey));
        if (existing) {
            existing->storeEncoding(encodingUsed);
            existing->setSubtitlesArray(cues);
            continue;
        }

        auto* subtitle = context->insertNewObject<SubtitleObject>(QLatin1String(SubtitleObject::kEntityName));
        if (!subtitle)
            continue;
        subtitle->setMediaItem(this);
        subtitle->setPath(path);
        subtitle->setLanguageTwoCharCode(result.value(kLanguageKey).toString());
        subtitle->setEnabled(true);
        subtitle->setDateAdded(QDateTime::currentDateTime());
        subtitle->setEmbedded(isTrack);
        subtitle->storeEncoding(encodingUsed);
        subtitle->setSubtitlesArray(cues);
    }
}

} // namespace tavlora
