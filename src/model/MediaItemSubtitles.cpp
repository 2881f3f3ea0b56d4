// The subtitle tracks of a media item: finding subtitle files beside the movie, starting their import,
// and turning the import's results into subtitle tracks.
#include "model/EditingEnvironment.h"
#include "model/Encoding.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/SubtitleObject.h"
#include "platform/movie/Movie.h"
#include "platform/text/TextEncoding.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/StringUtilities.h"
#include "toolkit/movie/MovieExtras.h"
#include "toolkit/movie/MovieSubtitleTrack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <limits>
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

// Text formats whose samples are cue texts. QuickTime 'text' is among them because that is how
// QuickTime movies (ffmpeg's among them) carry subtitle text; chapter lists, also text tracks, are
// told apart by the track's chapter flag.
bool isTextSubtitleFormat(OSType format)
{
    return format == osType("tx3g") || format == osType("text") || format == osType("SRT ")
        || format == osType("SSA ") || format == osType("ASS ");
}

// The text of one stored sample, and the encoding it was read in (UTF-8, else Mac OS Roman).
QString sampleText(const QByteArray& data, OSType format, qint64* encoding)
{
    // Timed text and QuickTime text count their text bytes; style boxes may follow.
    const QByteArray bytes = format == osType("tx3g") || format == osType("text") ? subtitleSampleTextBytes(data) : data;
    bool ok = false;
    QString text = text::decode(bytes, text::kUTF8, &ok);
    *encoding = text::kUTF8;
    if (!ok) {
        text = text::decode(bytes, text::kMacOSRoman, &ok);
        *encoding = text::kMacOSRoman;
    }
    return ok ? text : QString();
}

// An SSA/ASS sample holds one event line: its text is the ninth field onwards (commas kept); a line
// without any comma is all text; any other line holds no cue.
QString ssaEventText(const QString& text)
{
    const QString line = text.section(QLatin1Char('\n'), 0, 0);
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() >= 9)
        return fields.mid(8).join(QLatin1Char(','));
    if (fields.size() == 1)
        return line;
    return {};
}

QString cleanCueText(const QString& text)
{
    return stringByReplacingUppercaseNewline(trimWhiteSpace(flattenHTML(stripBrackets(stringByReplacingSemiColon(text)))));
}

void logAddedSubtitle(const SubtitleObject& subtitle, const QString& movie)
{
    qInfo("Added subtitles \"%s\" (%lld cues, language \"%s\") to \"%s\"", qUtf8Printable(subtitle.path()),
          qint64(subtitle.subtitlesArray().size()), qUtf8Printable(subtitle.languageTwoCharCode()),
          qUtf8Printable(movie));
}

// value / scale seconds in whole milliseconds, rounded down, without overflowing on outsized values.
qint64 toMilliseconds(qint64 value, qint64 scale)
{
    if (scale == 1000 || scale <= 0)
        return value;
    return value / scale * 1000 + value % scale * 1000 / scale;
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

SubtitleObject* MediaItem::enabledSubtitle() const
{
    for (SubtitleObject* s : subtitles())
        if (s->isEnabled())
            return s;
    return nullptr;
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
    stopLoadingEmbeddedSubtitles();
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

QString MediaItem::languageForMovieTrack(const MovieTrack& track) const
{
    store::ManagedObjectContext* context = managedObjectContext();
    const QList<Language*> rows = Language::fetchAllObjectsInContext(context);
    if (track.macLanguageCode >= 0) {
        for (Language* row : rows)
            if (row->macCode() == track.macLanguageCode)
                return row->twoCharCode();
    } else if (track.language.size() == 3 && track.language != QLatin1String("und")) {
        // Files carry the terminology code ("deu") or the bibliographic one ("ger"); the catalogue
        // keeps one of them.
        const Iso639Language& known = languageForIso6392Code(track.language);
        const QStringList codes{track.language, QString::fromLatin1(known.iso6392), QString::fromLatin1(known.iso6392B)};
        for (const QString& code : codes) {
            if (code.size() != 3)
                continue;
            for (Language* row : rows)
                if (row->threeCharCode().startsWith(code, Qt::CaseInsensitive))
                    return row->twoCharCode();
        }
    }
    const QString preferred = userDefault(QStringLiteral("defaultLanguage")).toString();
    if (!preferred.isEmpty())
        for (Language* row : rows)
            if (row->twoCharCode() == preferred)
                return row->twoCharCode();
    for (Language* row : rows)
        if (row->macCode() == 0)
            return row->twoCharCode();
    return {};
}

int MediaItem::checkMovieForEmbeddedSubtitleTracks()
{
    const std::shared_ptr<Movie> movie = m_movie;
    store::ManagedObjectContext* context = managedObjectContext();
    // Only MP4 and QuickTime files: their index lets a text track be read without reading the movie.
    // Other containers would be read whole, here on the main thread.
    if (!movie || !context || isDeleted() || !movie->isIsoFile())
        return 0;
    std::vector<MovieTrack> candidates;
    for (const MovieTrack& track : movie->tracks()) {
        if (track.streamIndex >= 0 && !track.isChapterTrack && isTextSubtitleFormat(track.dataFormat))
            candidates.push_back(track);
    }

    int made = 0;
    for (const MovieTrack& track : candidates) {
        auto samples = movie->trackSamples(track.trackID);
        if (!samples) {
            logSubtitleError(samples.error().localizedDescription(), infile());
            continue;
        }
        const bool isSSA = track.dataFormat == osType("SSA ") || track.dataFormat == osType("ASS ");
        qint64 encoding = text::kUTF8;
        QList<SubtitleItem> cues;
        for (const TrackSample& sample : *samples) {
            QString text = sampleText(sample.data, track.dataFormat, &encoding);
            if (isSSA)
                text = ssaEventText(text);
            text = cleanCueText(text);
            if (text.isEmpty() || text == QLatin1String("\n"))
                continue;
            const qint64 begin = toMilliseconds(sample.time, track.mediaTimeScale);
            const qint64 end = toMilliseconds(sample.time + sample.duration, track.mediaTimeScale);
            if (begin < 0 || end > std::numeric_limits<quint32>::max())
                continue;
            if (auto cue = SubtitleItem::initWithLine(text, quint32(begin), quint32(std::max(begin, end))))
                cues.append(std::move(*cue));
        }
        if (cues.isEmpty())
            continue; // nothing readable: the track stays in the movie

        if (!insertSubtitle(SubtitleObject::embeddedPath(), languageForMovieTrack(track), true, encoding, cues,
                            track.trackID))
            break;
        // The text now travels as the item's subtitle: the movie no longer carries it as a track too.
        movie->removeTrack(track.trackID);
        ++made;
    }
    return made;
}

bool MediaItem::handleSubtitleRenderingForPreviewMovie(const std::shared_ptr<Movie>& preview)
{
    if (!preview)
        return false;
    SubtitleObject* enabled = enabledSubtitle();
    if (!enabled)
        return false;
    removeSubtitleTracks(*preview);
    const QList<SubtitleItem> cues = enabled->subtitlesArray();
    const double offset = enabled->isNilValue(QStringLiteral("timeOffset")) ? 0.0 : enabled->timeOffset();
    const store::ManagedObject* presetRow = preset();
    if (presetRow && presetRow->boolValue("useSoftSubtitles")) {
        const float height = std::floor(float(preview->naturalSize().height()) * 0.15f);
        Error error;
        if (!addTrackFromArrayOfSubtitleDictionaries(*preview, cues, height, float(offset), 0, &error))
            logSubtitleError(error.localizedDescription(), enabled->path());
        return true;
    }

    const auto& env = editingEnvironment();
    if (!env.renderPreviewSubtitles)
        return true; // no drawing here: the preview shows no subtitles
    const QString path = QDir(scratchFolder()).filePath(QStringLiteral("subtitles_preview.mov"));
    QFile::remove(path);
    if (env.setRenderingSubtitles)
        env.setRenderingSubtitles(true);
    // The item is found again by its URI when the drawing ends: it may be gone by then.
    const QUrl uri = uriRepresentation();
    store::ManagedObjectContext* context = managedObjectContext();
    env.renderPreviewSubtitles(cues, offset, preview, path, [uri, context, preview, path](const Error& error) {
        if (const auto& flag = editingEnvironment().setRenderingSubtitles)
            flag(false);
        if (MediaItem* item = forURI(uri, context))
            item->finishedRenderingSubtitleMovie(preview, path, error);
    });
    return true;
}

void MediaItem::finishedRenderingSubtitleMovie(const std::shared_ptr<Movie>& preview, const QString& subtitleMoviePath,
                                               const Error& error)
{
    if (!preview)
        return;
    if (!error.isNull()) {
        logSubtitleError(error.localizedDescription(), subtitleMoviePath);
        return;
    }
    const double rate = preview->rate();
    const MovieTime now = preview->currentTime();
    preview->setEditable(true);
    removeSubtitleTracks(*preview);
    Error overlayError;
    const int track = preview->addOverlayTrack(subtitleMoviePath, &overlayError);
    if (!track) {
        logSubtitleError(overlayError.localizedDescription(), subtitleMoviePath);
        return;
    }
    preview->setTrackName(track, kSubtitleTrackName);
    preview->setCurrentTime(now);
    preview->setRate(rate == 1.0 ? 1.0 : preview->rate());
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

        insertSubtitle(path, result.value(kLanguageKey).toString(), isTrack, encodingUsed, cues);
    }
}

SubtitleObject* MediaItem::insertSubtitle(const QString& path, const QString& language, bool embedded, qint64 encoding,
                                          const QList<SubtitleItem>& cues, std::optional<qint64> trackID)
{
    store::ManagedObjectContext* context = managedObjectContext();
    auto* subtitle =
        context ? context->insertNewObject<SubtitleObject>(QLatin1String(SubtitleObject::kEntityName)) : nullptr;
    if (!subtitle)
        return nullptr;
    subtitle->setMediaItem(this);
    subtitle->setPath(path);
    subtitle->setLanguageTwoCharCode(language); // through the rule that keeps the item's languages apart
    if (trackID)
        subtitle->setTrackID(*trackID);
    subtitle->setEnabled(true); // the newest subtitle is the enabled one
    subtitle->setDateAdded(QDateTime::currentDateTime());
    subtitle->setEmbedded(embedded);
    subtitle->storeEncoding(encoding);
    subtitle->setSubtitlesArray(cues);
    logAddedSubtitle(*subtitle, infile());
    return subtitle;
}

} // namespace tavlora
