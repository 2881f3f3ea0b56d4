#pragma once
// One subtitle track of a media item: its cues (times in milliseconds), language, the text encoding its
// file was read with, a time offset for the export, and whether it is the item's enabled track.
//
// Rules kept here: at most one enabled track per item; no two tracks of an item share a language (a
// taken code falls back to the codes of QuickTime languages 0, 1, 2, ... : English, French, German...);
// a new encoding re-reads the track's file. The track can be written as SubRip or Spruce STL.

#include "model/EasyFetching.h"
#include "platform/core/Error.h"
#include "toolkit/SubtitleItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tavlora {

class MediaItem;

class SubtitleObject : public store::ManagedObject, public EasyFetching<SubtitleObject> {
public:
    static constexpr const char* kEntityName = "Subtitle";
    // Frames per second of the SMPTE times in Spruce STL files.
    static constexpr int kStlFramesPerSecond = 25;

    // The localized path of tracks taken from the source movie.
    static QString embeddedPath();

    void awakeFromInsert() override;

    QString uuid() const { return stringValue(QStringLiteral("uuid")); }
    QString path() const { return stringValue(QStringLiteral("path")); }
    void setPath(const QString& path) { ManagedObject::setValueForKey(path, QStringLiteral("path")); }
    MediaItem* mediaItem() const;
    void setMediaItem(store::ManagedObject* item) { setObjectForRelationship(QStringLiteral("mediaItem"), item); }

    QList<SubtitleItem> subtitlesArray() const { return cuesFromVariant(ManagedObject::valueForKey(kCuesKey)); }
    void setSubtitlesArray(const QList<SubtitleItem>& cues);

    // --- language ---
    QString languageTwoCharCode() const { return stringValue(QStringLiteral("languageTwoCharCode")); }
    // Stores code, or when another track of the item has it, the first free fallback code.
    void setLanguageTwoCharCode(const QString& code);
    // The QuickTime code of the store's Language row with this track's code; invalid when there is none.
    QVariant languageQTCode() const;
    // The current locale's name of the language.
    QString languageName() const;

    // --- enabled track ---
    bool isEnabled() const { return boolValue(QStringLiteral("enabled")); }
    // Enabling leaves this the item's only enabled track; disabling leaves none enabled.
    void setEnabled(bool enabled);
    void setDisabled() { ManagedObject::setValueForKey(false, QStringLiteral("enabled")); }

    // --- encoding ---
    qint64 encoding() const { return integerValue(QStringLiteral("encoding")); }
    // Remembers the current encoding as oldEncoding, stores the new one and asks the item to read the file
    // again with it. The item puts oldEncoding back when that read fails.
    void setEncoding(qint64 encoding);
    // Stores the number only (what the import does with the encoding it used).
    void storeEncoding(qint64 encoding) { ManagedObject::setValueForKey(encoding, QStringLiteral("encoding")); }
    qint64 oldEncoding() const { return m_oldEncoding; }
    void setOldEncoding(qint64 encoding) { m_oldEncoding = encoding; }

    // --- the rest of the record ---
    double timeOffset() const { return doubleValue(QStringLiteral("timeOffset")); }
    void setTimeOffset(double seconds) { ManagedObject::setValueForKey(seconds, QStringLiteral("timeOffset")); }
    qint64 trackID() const { return integerValue(QStringLiteral("trackID")); }
    void setTrackID(qint64 id) { ManagedObject::setValueForKey(id, QStringLiteral("trackID")); }
    QDateTime dateAdded() const { return dateValue(QStringLiteral("dateAdded")); }
    void setDateAdded(const QDateTime& date) { ManagedObject::setValueForKey(date, QStringLiteral("dateAdded")); }
    // Held by the object only: the track came from the source movie rather than from a subtitle file.
    bool embedded() const { return m_embedded; }
    void setEmbedded(bool embedded) { m_embedded = embedded; }

    // --- timing nudge in the preview ---
    // Shifts the preview's subtitle track by a tenth of a second (direction below 0: earlier) and keeps
    // timeOffset in step, at one decimal. Nothing happens without a preview subtitle track to shift.
    void nudgeSubtitlesInTime(int direction);
    void nudgeSubtitlesForwardInTime() { nudgeSubtitlesInTime(1); }
    void nudgeSubtitlesBackwardsInTime() { nudgeSubtitlesInTime(-1); }

    // --- export ---
    // Asks for a file (proposed name "<base>.<language>.srt" / ".stl" beside the subtitle file, or beside
    // the movie for embedded tracks) and writes it; a failed write is shown as a warning.
    void exportToSRT();
    void exportToSTL();
    QString proposedExportFileName(const QString& extension) const;
    QString exportFolder() const;
    // Write the file atomically, UTF-8; nothing is left behind on failure.
    bool doExportToSRT(const QString& path, Error* error = nullptr) const;
    bool doExportToSTL(const QString& path, Error* error = nullptr) const;

    // The file texts. Cues are written in list order; a cue that ends before it begins is left out.
    // SRT: every cue is followed by one empty line; empty lines inside a cue's text are dropped, since an
    // empty line ends a cue. STL: times are SMPTE at 25 frames per second, whole frames, from the exact
    // milliseconds; text commas are kept (readers take the rest of the line as the text).
    static QString srtText(const QList<SubtitleItem>& cues);
    static QString stlText(const QList<SubtitleItem>& cues, const QString& languageName);

    // Cue lists as the store and the import keep them: a QVariantList of SubtitleItem values (or a
    // QList<SubtitleItem> inside a QVariant) both read; writing always makes the QVariantList form.
    static QList<SubtitleItem> cuesFromVariant(const QVariant& value);
    static QVariant variantFromCues(const QList<SubtitleItem>& cues);

    // Derived keys "languageQTCode", "languageName"; "enabled", "languageTwoCharCode" and "encoding" set
    // by key follow the rules above ("languageName" set by key is ignored).
    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;

private:
    static inline const QString kCuesKey = QStringLiteral("subtitlesArray");
    qint64 m_oldEncoding = 0;
    bool m_embedded = false;
};

} // namespace tavlora
