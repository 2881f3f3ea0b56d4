#pragma once
// One chapter of a media item: a title and a start time in the time scale it was made in (the preview
// movie's, the source movie's, or 1000 for chapter files). Also the chapter text file format, both ways:
//
//   CHAPTER01=00:00:00.000        the start as hh:mm:ss.mmm, numbered from 1, at least two digits
//   CHAPTER01NAME=Opening         the title, everything after the first "="
//
// and, on reading only, the plain list "hh:mm:ss.mmm<one separator character><title>".
//
// Chapters from different scales are ordered by the instant they start at, never by their raw values:
// 10 s in scale 600 (6000) must come after 5 s in scale 90000 (450000).

#include "model/EasyFetching.h"
#include "platform/core/Error.h"
#include "platform/movie/MovieTime.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

class MediaItem;

// One entry of a chapter text file.
struct ChapterFileEntry {
    QString title;
    qint64 milliseconds = 0;
    bool operator==(const ChapterFileEntry&) const = default;
};

class ChapterObject : public store::ManagedObject, public EasyFetching<ChapterObject> {
public:
    static constexpr const char* kEntityName = "Chapter";

    QString title() const { return stringValue(QStringLiteral("title")); }
    void setTitle(const QString& title) { setValueForKey(title, QStringLiteral("title")); }

    MediaItem* mediaItem() const;
    void setMediaItem(store::ManagedObject* item) { setObjectForRelationship(QStringLiteral("mediaItem"), item); }

    bool hasStartTime() const;
    // The start time, or the zero time when there is none (startTimeAsQTTime).
    MovieTime startTime() const;
    void setStartTime(MovieTime time);
    // The raw time value, 0 without a start time.
    qint64 startTimeValue() const { return startTime().value; }
    // The start in seconds; 0 without a start time or with a broken scale.
    double startTimeInSeconds() const { return startTime().seconds(); }
    // The start rounded to the nearest millisecond; 0 without a start time.
    qint64 startTimeInMilliseconds() const;
    // The sort key of chapter lists ("startTimeAsNumber"): the start in seconds, so chapters of
    // different time scales sort by when they start. 0 without a start time, so those come first.
    double startTimeAsNumber() const { return startTimeInSeconds(); }

    // Derived keys "startTimeAsNumber", "startTimeInSeconds" and "startTimeInMilliseconds".
    QVariant valueForKey(const QString& key) const override;

    // Whether a starts before b, across time scales; a chapter without a start time starts at 0.
    static bool startsBefore(const ChapterObject* a, const ChapterObject* b);
    // The chapters ordered by start, stable for equal starts.
    static QList<ChapterObject*> sortedByStartTime(QList<ChapterObject*> chapters);

    // --- chapter text files ---
    // "hh:mm:ss.fff" to milliseconds: two or three digits of hours, two of minutes and seconds (each
    // below 60), three of milliseconds. nullopt for anything else, so a time cut short is never read as
    // an earlier one.
    static std::optional<qint64> millisecondsFromTimeText(QStringView text);
    // The file text for the entries in the order given, every line ended by a line feed.
    static QString chapterFileText(const QList<ChapterFileEntry>& entries);
    // Reads either form. Lines that carry no valid chapter (blank lines, broken times, unknown keys) are
    // skipped and counted in *skipped. The pair form is chosen when the first non-blank line is a
    // "CHAPTERnn=" line; its titles come from the "CHAPTERnnNAME=" line of the same number.
    static QList<ChapterFileEntry> entriesFromChapterFileText(const QString& text, int* skipped = nullptr);
    // Reads a chapter file's bytes: a byte-order mark decides, else UTF-8 when the bytes are valid
    // UTF-8, else Windows Latin-1 (which decodes every byte).
    static QString decodeChapterFileBytes(const QByteArray& bytes);
};

} // namespace tavlora
