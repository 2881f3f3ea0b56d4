/*
 * Loads an MP4 file's tracks and tags into memory, queues edits to them and applies the whole
 * queue in one pass that opens, modifies and saves the file. initWithFile() reads through a handle
 * used only during that call. removeTracksFromSet() and addTrack() change the two track lists.
 * updateMP4File() removes queued tracks, writes edited tracks and tags, then saves, and exposes
 * the open handle through m_fileHandle only while it runs. writeToUrl() creates an empty file,
 * points m_filePath at it and runs the same update.
 */
#include "mp4/ZVMP4File.h"

#include <QFileInfo>

#include <algorithm>

namespace tavlora {

using mp4::fourcc;
using mp4::Mp4File;

namespace {

// Clears the handle when the update leaves, whichever way it leaves.
struct HandleScope {
    mp4::Mp4File*& slot;
    HandleScope(mp4::Mp4File*& s, mp4::Mp4File* f) : slot(s) { slot = f; }
    ~HandleScope() { slot = nullptr; }
};

} // namespace

ZVMP4File::ZVMP4File() = default;

std::unique_ptr<ZVMP4File> ZVMP4File::initWithFile(const QString& path, QObject* delegate, Error* error)
{
    auto opened = Mp4File::open(path, Mp4File::Mode::Read);
    if (!opened) {
        setError(error, opened.error());
        return nullptr;
    }
    Mp4File& file = *opened.value();
    std::unique_ptr<ZVMP4File> f(new ZVMP4File);
    f->m_delegate = delegate;
    f->m_filePath = path;
    f->m_hasFileRepresentation = true;
    f->m_movieHeight = 0;
    // movieHeight ends as the height of the tallest video track; profile and level come from the
    // last video track that reports them.
    for (quint32 id : file.trackIds()) {
        if (mp4::fourccToString(file.trackType(id)).compare(QLatin1String("vide"), Qt::CaseInsensitive) == 0) {
            const qint16 height = qint16(file.videoHeight(id));
            if (height > f->m_movieHeight)
                f->m_movieHeight = height;
            quint8 profile = 0, level = 0;
            if (file.h264ProfileLevel(id, &profile, &level)) {
                f->m_profile = profile;
                f->m_level = level;
            }
        }
        // Every track, video or not, gets a track object built from the open file.
        f->m_tracks.push_back(std::make_shared<ZVMP4Track>(path, id, &file));
    }
    f->m_metadata = ZVMP4Metadata(path, &file);
    return f;
}

void ZVMP4File::removeTracksFromSet(const QList<int>& indexes)
{
    // Indexes are sorted, deduplicated and range-checked, then erased from the highest down so
    // that earlier erasures do not shift later ones; e.g. {3, 1, 3, 9} on five tracks queues
    // tracks 1 and 3 and erases 3 before 1.
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.removeIf([&](int i) { return i < 0 || i >= int(m_tracks.size()); });
    for (int i : sorted)
        m_tracksToDelete.push_back(m_tracks[size_t(i)]);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        m_tracks.erase(m_tracks.begin() + *it);
}

void ZVMP4File::addTrack(const TrackPtr& track)
{
    if (!track)
        return;
    // The old id is kept as the source id and id 0 marks the track as new to the file; the edited
    // flags make updateMP4File() write it.
    track->setSourceId(track->Id());
    track->setId(0);
    track->setMuxed(false);
    track->setIsEdited(true);
    track->setIsDataEdited(true);
    track->setLanguage(track->language());
    track->setName(track->name());
    // Only one chapter track is kept: a new one replaces the first chapter track already listed.
    if (track->kind() == ZVMP4Track::Kind::Chapter) {
        auto old = std::find_if(m_tracks.begin(), m_tracks.end(),
                                [](const TrackPtr& t) { return t->kind() == ZVMP4Track::Kind::Chapter; });
        if (old != m_tracks.end())
            m_tracks.erase(old);
    }
    m_tracks.push_back(track);
}

void ZVMP4File::iTunesFriendlyTrackGroups()
{
    int sound = 0, subtitle = 0;
    // Chapters are disabled; tracks named "Sound Track" share alternate group 1 and subtitle
    // tracks share group 2, and only the first of each group is enabled. Other tracks stay as they
    // are.
    for (const TrackPtr& t : m_tracks) {
        if (t->kind() == ZVMP4Track::Kind::Chapter) {
            t->setEnabled(false);
        } else if (t->name() == QLatin1String("Sound Track")) {
            t->setEnabled(sound == 0);
            t->setAlternate_group(1);
            ++sound;
        } else if (t->kind() == ZVMP4Track::Kind::Subtitle) {
            t->setEnabled(subtitle == 0);
            t->setAlternate_group(2);
            ++subtitle;
        }
    }
}

void ZVMP4File::removeTrack(Mp4File& file, ZVMP4Track& track)
{
    // A chapter track goes with its references and the chapter list; so does an existing text track
    // that serves as the file's chapter track.
    const bool isChapterTrack = track.kind() == ZVMP4Track::Kind::Chapter
        || (track.Id() != 0 && track.Id() == referencedChapterTrackId(file)
            && file.trackType(track.Id()) == fourcc("text"));
    if (isChapterTrack)
        file.deleteChapters(mp4::ChapterKind::Any, track.Id());
    else
        file.deleteTrack(track.Id());
    // After a deletion the next track id and the movie duration are computed again, and removing a
    // subtitle enables the first subtitle track left.
    updateNextTrackId(file);
    updateMovieDuration(file);
    if (track.kind() == ZVMP4Track::Kind::Subtitle)
        enableFirstSubtitleTrack(file);
}

bool ZVMP4File::updateMP4File(Error* error)
{
    auto opened = Mp4File::open(m_filePath, Mp4File::Mode::Modify);
    if (!opened)
        return setError(error, Error(kMP42ErrorDomain, 100, QStringLiteral("Failed to open mp4 file")));
    Mp4File& file = *opened.value();
    // m_fileHandle points at the open file until this function returns, whichever path it returns
    // by.
    HandleScope scope(m_fileHandle, &file);

    for (const TrackPtr& t : m_tracksToDelete)
        removeTrack(file, *t);

    bool ok = true;
    Error failure;
    // Only edited tracks are written; the first failure stops the loop and the tags are then not
    // written.
    for (const TrackPtr& t : m_tracks) {
        if (!t->isEdited())
            continue;
        if (!t->writeToFile(&file, &failure)) {
            ok = false;
            break;
        }
    }
    if (ok && m_metadata.isEdited())
        ok = m_metadata.writeMetadataWithFileHandle(&file, &failure);
    enableFirstSubtitleTrack(file);
    if (!ok) {
        // Nothing is written: the file keeps its state from before the update.
        if (failure.isNull())
            failure = Error(kMP42ErrorDomain, 120, QStringLiteral("Failed to modify track"));
        return setError(error, failure);
    }
    Error saveError;
    if (!file.save(&saveError))
        return setError(error, saveError);
    return true;
}

bool ZVMP4File::optimize(Error* error, mp4::Mp4File::Room room)
{
    return Mp4File::optimize(m_filePath, error, room);
}

bool ZVMP4File::writeToUrl(const QString& path, quint64 flags, Error* error)
{
    Q_UNUSED(flags); // no creation options apply to our writer
    const QString ext = QFileInfo(path).suffix().toLower();
    mp4::FourCC major = fourcc("mp42");
    std::vector<mp4::FourCC> compatible{fourcc("mp42")};
    // Brands follow the lower-cased extension: "clip.M4V" gets major M4V with M4V, M4A and mp42
    // compatible, "song.m4a" gets M4A and mp42, and any other name gets mp42 alone.
    if (ext == u"m4v") {
        major = fourcc("M4V ");
        compatible = {fourcc("M4V "), fourcc("M4A "), fourcc("mp42")};
    } else if (ext == u"m4a") {
        major = fourcc("M4A ");
        compatible = {fourcc("M4A "), fourcc("mp42")};
    }
    if (!Mp4File::create(path, major, compatible, 600, error))
        return false;
    // From here the object belongs to the new file, so the update below writes the queue into it.
    m_filePath = path;
    m_hasFileRepresentation = true;
    return updateMP4File(error);
}

} // namespace tavlora
