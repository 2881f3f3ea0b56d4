#pragma once
// One subtitle cue: its text and its begin and end time in milliseconds. Every subtitle track of the
// program is a list of these, and they travel to the export helper inside archived subtitle tracks.

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace tavlora {

class SubtitleItem {
public:
    // The cue, or nullopt for an empty text. A line feed is appended when the text does not end with one,
    // so a cue's text always ends with exactly the line feed its readers expect.
    static std::optional<SubtitleItem> initWithLine(const QString& line, quint32 start, quint32 end);

    SubtitleItem() = default;

    const QString& line() const { return m_line; }
    // Stores the text as given; decoding an archived cue goes through here without adding a line feed.
    void setLine(const QString& line) { m_line = line; }
    // The text as a viewer shows it and a text track carries it: line() without the line feed that closes
    // the cue, nor any blank lines before it. Line breaks inside the cue stay.
    QString shownText() const;

    // "\"<text without its last character>\", from <begin> s to <end> s" (both numbers are milliseconds).
    QString description() const;

    // Key-value access by field name ("line", "begin_time", "end_time"); an invalid QVariant otherwise.
    // Lists of cues are sorted by the key "begin_time".
    QVariant valueForKey(const QString& key) const;

    bool operator==(const SubtitleItem&) const = default;

    quint32 begin_time = 0;
    quint32 end_time = 0;

private:
    QString m_line;
};

// Makes archive::unarchive() know the class "SubtitleItem". Safe to call any number of times from any
// thread; every file that includes this header calls it once at start-up, so a program that can hold a
// SubtitleItem can also read one back.
void registerSubtitleItemArchiving();

namespace detail {
inline const bool kSubtitleItemArchivingRegistered = (registerSubtitleItemArchiving(), true);
} // namespace detail

} // namespace tavlora

Q_DECLARE_METATYPE(tavlora::SubtitleItem)
