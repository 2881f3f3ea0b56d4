#pragma once
// Track records of an MP4 file: tracks read from the file and tracks that a caller adds, written by
// ZVMP4File::updateMP4File(). Each record remembers which of its properties changed and writes only
// those (or all of them for a track whose data is not in the file yet).

#include "platform/core/Error.h"
#include "platform/mp4/Mp4File.h"
#include "toolkit/SubtitleSample.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tavlora {

class ZVMP4Track {
public:
    enum class Kind { Track, Video, Chapter, Subtitle };

    ZVMP4Track();
    // initWithFileAtPath:trackID:fileHandle: — reads the track's properties when `file` is given.
    ZVMP4Track(const QString& path, quint32 trackId, mp4::Mp4File* file);
    virtual ~ZVMP4Track();
    ZVMP4Track(const ZVMP4Track&) = delete;
    ZVMP4Track& operator=(const ZVMP4Track&) = delete;

    // The exact class of the record (the file treats chapter and subtitle tracks specially).
    virtual Kind kind() const { return Kind::Track; }

    quint32 Id() const { return m_id; }
    void setId(quint32 id) { m_id = id; }
    quint32 sourceId() const { return m_sourceId; }
    void setSourceId(quint32 id) { m_sourceId = id; }
    QString sourcePath() const;
    void setSourcePath(const QString& path);
    QVariantMap sourceDict() const;
    void setSourceDict(const QVariantMap& dict);
    QString format() const;
    void setFormat(const QString& format);

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QString& language() const { return m_language; }
    void setLanguage(const QString& language);
    const QString& languageCode() const { return m_languageCode; }
    void setLanguageCode(const QString& code) { m_languageCode = code; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    quint64 alternate_group() const { return m_alternateGroup.load(); }
    void setAlternate_group(quint64 group);
    qint64 startOffset() const { return m_startOffset.load(); }
    void setStartOffset(qint64 offset);

    bool isEdited() const { return m_isEdited; }
    void setIsEdited(bool v) { m_isEdited = v; }
    bool isDataEdited() const { return m_isDataEdited; }
    void setIsDataEdited(bool v) { m_isDataEdited = v; }
    bool muxed() const { return m_muxed; }
    void setMuxed(bool v) { m_muxed = v; }

    quint32 timescale() const { return m_timescale; }
    quint32 bitrate() const { return m_bitrate; }
    quint64 duration() const { return m_duration.load(); }
    const QVariantMap& updatedProperty() const { return m_updatedProperty; }
    // The ISO 639-2 code the file held when the track was read (kept when the name is not in the table).
    const QString& fileLanguageCode() const { return m_fileLanguageCode; }

    virtual bool writeToFile(mp4::Mp4File* file, Error* error);

protected:
    void markUpdated(const char* key);

    quint32 m_id = 0;
    quint32 m_sourceId = 0;
    mutable std::mutex m_lock; // guards the shared (atomic) properties below
    QString m_sourcePath;
    QVariantMap m_sourceDict;
    QString m_format;
    QString m_name;
    QString m_language;
    QString m_languageCode;
    QString m_fileLanguageCode;
    bool m_enabled = true;
    std::atomic<quint64> m_alternateGroup{0};
    std::atomic<qint64> m_startOffset{0};
    bool m_isEdited = false;
    bool m_isDataEdited = false;
    bool m_muxed = false;
    quint32 m_timescale = 0;
    quint32 m_bitrate = 0;
    std::atomic<quint64> m_duration{0};
    QVariantMap m_updatedProperty;
};

class ZVMP4VideoTrack : public ZVMP4Track {
public:
    ZVMP4VideoTrack();
    ZVMP4VideoTrack(const QString& path, quint32 trackId, mp4::Mp4File* file);
    Kind kind() const override { return Kind::Video; }

    quint64 width = 0, height = 0;
    float trackWidth = 0, trackHeight = 0;
    quint64 hSpacing = 0, vSpacing = 0;
    quint32 offsetX = 0, offsetY = 0;
    quint8 origProfile = 0, origLevel = 0;

    bool writeToFile(mp4::Mp4File* file, Error* error) override;
};

class ZVMP4ChapterTrack : public ZVMP4Track {
public:
    // initWithChaptersArray: — an array of ChapterDict ("startTime" seconds, "name"), or empty.
    explicit ZVMP4ChapterTrack(const QVariantList& chapterDicts = {});
    static std::shared_ptr<ZVMP4ChapterTrack> chapterTrackFromArray(const QVariantList& chapterDicts);
    Kind kind() const override { return Kind::Chapter; }

    void addChapter(const QString& title, quint64 timestamp);
    std::vector<SubtitleSample> chapters() const;
    void setChapters(const std::vector<SubtitleSample>& chapters);

    bool writeToFile(mp4::Mp4File* file, Error* error) override;

private:
    std::vector<SubtitleSample> m_chapters;
};

// ---- Functions over an open file that the track records and ZVMP4File share ----
quint32 firstVideoTrackId(const mp4::Mp4File& file);
// Where the movie ends, in milliseconds: added chapters and subtitles never play past it. 0 for a file
// without timed tracks.
quint64 movieEndMs(const mp4::Mp4File& file);
quint16 videoDisplayWidth(const mp4::Mp4File& file, quint32 trackId);
void enableTrack(mp4::Mp4File& file, quint32 trackId);
void disableTrack(mp4::Mp4File& file, quint32 trackId);
void enableFirstSubtitleTrack(mp4::Mp4File& file);
void updateNextTrackId(mp4::Mp4File& file);
void updateMovieDuration(mp4::Mp4File& file);
quint32 referencedChapterTrackId(const mp4::Mp4File& file);
QString trackNameForTrack(const mp4::Mp4File& file, quint32 trackId);
QString formatNameForTrack(const mp4::Mp4File& file, quint32 trackId);
QString languageNameForTrack(const mp4::Mp4File& file, quint32 trackId);
void samplesFromChapterArray(const QVariantList& chapterDicts, std::vector<SubtitleSample>& target);

// The names a track gets when it has none of its own; they are never written to files.
bool isDefaultTrackName(const QString& name);

} // namespace tavlora
