#pragma once
// An existing MP4 file read and changed by both programs: the track list and tags are read when the
// object is made; the caller edits in memory (tracks to delete, new subtitle and chapter tracks, tags,
// track flags) and updateMP4File() writes everything in one pass. The file is never held open between
// calls.

#include "mp4/ZVMP4Metadata.h"
#include "mp4/ZVMP4SubtitleTrack.h"
#include "mp4/ZVMP4Track.h"
#include "platform/mp4/Mp4File.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace tavlora {

class ZVMP4File {
public:
    using TrackPtr = std::shared_ptr<ZVMP4Track>;

    // initWithFile:andDelegate: — null when the file cannot be read as MP4 (the reason in `error`).
    static std::unique_ptr<ZVMP4File> initWithFile(const QString& path, QObject* delegate = nullptr, Error* error = nullptr);
    ZVMP4File();

    const std::vector<TrackPtr>& tracks() const { return m_tracks; }
    const std::vector<TrackPtr>& tracksToDelete() const { return m_tracksToDelete; }
    ZVMP4Metadata& metadata() { return m_metadata; }
    const ZVMP4Metadata& metadata() const { return m_metadata; }
    bool hasFileRepresentation() const { return m_hasFileRepresentation; }
    qint16 movieHeight() const { return m_movieHeight; }
    quint8 profile() const { return m_profile; }
    quint8 level() const { return m_level; }
    QString filePath() const { return m_filePath; }
    QObject* delegate() const { return m_delegate; }

    // Moves the tracks at these indexes of tracks() to the deletion list.
    void removeTracksFromSet(const QList<int>& indexes);
    void addTrack(const TrackPtr& track);
    void iTunesFriendlyTrackGroups();
    // Writes every queued change. All or nothing: when a part fails the file is left as it was and the
    // error says which part.
    bool updateMP4File(Error* error = nullptr);
    // Puts the movie box in front: nothing to do for a file written with room for it there (the update
    // writes its movie box into that room), unless `room` is Finished and that room is more than a
    // finished file keeps; any other file is rewritten. Failure leaves the file as it was.
    bool optimize(Error* error = nullptr, mp4::Mp4File::Room room = mp4::Mp4File::Room::ForLaterEdits);
    // Creates a new file at `path` (brands by extension, movie time scale 600) and writes the queued
    // tracks and tags into it.
    bool writeToUrl(const QString& path, quint64 flags, Error* error = nullptr);

private:
    void removeTrack(mp4::Mp4File& file, ZVMP4Track& track);

    mp4::Mp4File* m_fileHandle = nullptr; // valid only inside updateMP4File()
    QString m_filePath;
    QPointer<QObject> m_delegate;
    std::vector<TrackPtr> m_tracksToDelete;
    bool m_hasFileRepresentation = false;
    qint16 m_movieHeight = 0;
    quint8 m_profile = 0;
    quint8 m_level = 0;
    std::vector<TrackPtr> m_tracks;
    ZVMP4Metadata m_metadata;
};

} // namespace tavlora
