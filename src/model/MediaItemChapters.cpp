// The chapters of a media item: adding one at the preview position or at a fixed interval, and chapter
// text files in both directions.
#include "model/ChapterObject.h"
#include "model/EditingEnvironment.h"
#include "model/MediaItem.h"
#include "platform/core/Localizable.h"
#include "platform/movie/Movie.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <limits>

namespace tavlora {

namespace {

// Chapter files are small; anything bigger is not one and is not read into memory.
constexpr qint64 kMaximumChapterFileSize = 16 * 1024 * 1024;

// The integer at the start of a word, as a number scan reads it ("12" and "12b" give 12, "b" gives 0).
qint64 leadingNumber(const QString& word)
{
    // A leading "-" or "+" is skipped before the digits, and "-" negates the result, so "-3" gives
    // -3 and "+7" gives 7.
    qint64 n = 0;
    qsizetype i = 0;
    const bool negative = word.startsWith(u'-');
    if (negative || word.startsWith(u'+'))
        ++i;
    for (; i < word.size() && word[i] >= u'0' && word[i] <= u'9'; ++i) {
        // Stops before another digit could push n past the int maximum: "99999999999" stops after
        // nine digits and gives 999999999.
        if (n > (std::numeric_limits<int>::max() - 9) / 10)
            break; // larger numbers than a chapter title ever carries
        n = n * 10 + (word[i].unicode() - u'0');
    }
    return negative ? -n : n;
}

} // namespace

// Chapter rows marked deleted can still sit in the relationship until the next save, so they are
// filtered out here.
QList<ChapterObject*> MediaItem::chapters() const
{
    QList<ChapterObject*> out;
    for (ChapterObject* c : relatedObjects<ChapterObject>(QStringLiteral("chapters")))
        if (!c->isDeleted())
            out << c;
    return out;
}

ChapterObject* MediaItem::insertChapter(const QString& title, const MovieTime& start)
{
    store::ManagedObjectContext* context = managedObjectContext();
    // Without a context nothing is created and null is returned, so callers may count only the
    // chapters that were really made.
    if (!context)
        return nullptr;
    auto* chapter = context->insertNewObject<ChapterObject>(QLatin1String(ChapterObject::kEntityName));
    if (!chapter)
        return nullptr;
    chapter->setTitle(title);
    chapter->setStartTime(start);
    chapter->setMediaItem(this);
    return chapter;
}

QString MediaItem::nextUntitledChapterTitle() const
{
    // The new number is one more than the highest number at the end of any "Untitled Chapter"
    // title: titles ending in 2 and 5 give "Untitled Chapter 6". With no such title the result is
    // "Untitled Chapter 1".
    const QString untitled = Localizable::tr("Untitled Chapter");
    qint64 n = 0;
    for (const ChapterObject* c : chapters()) {
        const QString title = c->title();
        if (!title.startsWith(untitled))
            continue;
        const QStringList words = title.split(u' ', Qt::SkipEmptyParts);
        n = std::max(n, words.isEmpty() ? 0 : leadingNumber(words.last()));
    }
    return QStringLiteral("%1 %2").arg(untitled).arg(n + 1);
}

ChapterObject* MediaItem::addChapter()
{
    const auto& currentTime = editingEnvironment().previewCurrentTime;
    // The chapter goes at the preview's current time. Without a preview clock, or without a
    // current time, no chapter is made and null is returned.
    const std::optional<MovieTime> now = currentTime ? currentTime() : std::nullopt;
    if (!now)
        return nullptr;
    return insertChapter(nextUntitledChapterTitle(), *now);
}

QList<MovieTime> MediaItem::chapterTimesEvery(int minutes, const MovieTime& duration)
{
    QList<MovieTime> out;
    // A scale of zero or less makes no marks, just like a zero interval.
    if (minutes <= 0 || duration.scale <= 0)
        return out; // a zero interval would never reach the end
    // 64-bit: minutes x 60 x scale overflows 32 bits already at an hour in a 600 000 scale.
    const qint64 interval = qint64(minutes) * 60 * duration.scale;
    // Marks start one interval in and stay strictly before the end. For 10 minutes in a 600 scale
    // the interval is 360000. A duration of 900000 then gives 360000 and 720000, while 1080000
    // stops the loop.
    for (qint64 t = interval; t < duration.value; t += interval)
        out << MovieTime{t, duration.scale};
    return out;
}

int MediaItem::addChapterEvery(int minutes)
{
    const std::shared_ptr<Movie> m = movie();
    if (!m || minutes <= 0)
        return 0;
    const MovieTime duration = m->duration();
    const QList<MovieTime> times = chapterTimesEvery(minutes, duration);
    // The movie is no longer than one interval, so the user is told and no chapter is added.
    if (times.isEmpty()) {
        if (const auto& alert = editingEnvironment().showAlert)
            alert(Localizable::tr("Can't add chapters"),
                  Localizable::tr("The movie is to short to add chapters every %d minutes.").replace(QStringLiteral("%d"),
                                                                                               QString::number(minutes)));
        return 0;
    }
    int k = 0;
    // The chapters are named "Chapter 1", "Chapter 2" and so on in time order, and k is the count
    // of times tried.
    for (const MovieTime& t : times)
        insertChapter(Localizable::tr("Chapter %d").replace(QStringLiteral("%d"), QString::number(++k)), t);
    return k;
}

bool MediaItem::exportChapterFileWithPath(const QString& path, Error* error) const
{
    QList<ChapterFileEntry> entries;
    // The file lists the chapters in start order, whatever order the relationship keeps them in.
    for (const ChapterObject* c : ChapterObject::sortedByStartTime(chapters()))
        entries.append({c->title(), c->startTimeInMilliseconds()});
    const QByteArray bytes = ChapterObject::chapterFileText(entries).toUtf8();

    QFile file(path);
    Error failure;
    // Any of three failures ends up as one error that carries the file name and the device's
    // message: the open fails, the write is short, or the flush fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        failure = Error(kTavloraErrorDomain, 1,
                        QStringLiteral("The file \"%1\" could not be written: %2").arg(QFileInfo(path).fileName(),
                                                                                      file.errorString()));
    file.close();
    if (failure) {
        if (const auto& alert = editingEnvironment().showAlert)
            alert(Localizable::tr("Error"), failure.localizedDescription());
        return setError(error, failure);
    }
    return true;
}

int MediaItem::importChapterFileWithPath(const QString& path, Error* error)
{
    QFile file(path);
    const QFileInfo info(path);
    // The size is checked before opening, so a large file or a folder is refused without reading
    // it.
    if (!info.isFile() || info.size() > kMaximumChapterFileSize || !file.open(QIODevice::ReadOnly)) {
        setError(error, Error(kTavloraErrorDomain, 1,
                              QStringLiteral("The chapter file \"%1\" could not be read.").arg(info.fileName())));
        return 0;
    }
    // The read is capped at one byte over the limit, so a file that grew after the check still
    // stays bounded.
    const QString text = ChapterObject::decodeChapterFileBytes(file.read(kMaximumChapterFileSize + 1));
    int skipped = 0;
    const QList<ChapterFileEntry> entries = ChapterObject::entriesFromChapterFileText(text, &skipped);
    if (skipped > 0)
        qInfo().noquote() << QStringLiteral("Skipped %1 lines without a chapter in \"%2\".").arg(skipped).arg(path);
    int added = 0;
    for (const ChapterFileEntry& e : entries)
        if (insertChapter(e.title, MovieTime{e.milliseconds, 1000}))
            ++added;
    return added;
}

void MediaItem::exportChapters()
{
    const auto& choose = editingEnvironment().chooseSaveFile;
    if (!choose)
        return;
    const QFileInfo source(infile());
    // The suggested file sits beside the source: "/m/trip.final.mp4" gives
    // "trip.final.chapters.txt" in "/m".
    const QString path = choose(source.absolutePath(), source.completeBaseName() + QStringLiteral(".chapters.txt"));
    if (!path.isEmpty())
        exportChapterFileWithPath(path);
}

void MediaItem::importChapters()
{
    const auto& choose = editingEnvironment().chooseOpenFiles;
    if (!choose)
        return;
    const QStringList paths = choose(QFileInfo(infile()).absolutePath(), {QStringLiteral("txt")});
    // Only the first chosen file is imported.
    if (!paths.isEmpty())
        importChapterFileWithPath(paths.first());
}

} // namespace tavlora
