#pragma once
// An MP4 file opened for reading or for in-place modification.
//
// The movie box is read into memory and edited there. Saving never overwrites the movie box the file
// plays with: the new sample data goes to the end of the file and the new movie box into free space next
// to the old one (the room left at the front by the writer, or by an earlier save), or at the end of the
// file. Both are synced before a single header write at the front of the old box's free space makes the
// new one the file's movie box; a save that fails on the way truncates the file back to its old length.
// Existing media data never moves, so the cost of an edit follows the size of the movie box and of the
// new samples, not the size of the file.
//
// Track IDs are the handles of tracks, as in the file. Functions that take an unknown ID do nothing and
// return 0, empty or false.

#include "platform/core/Error.h"
#include "platform/mp4/Atom.h"
#include "platform/mp4/BoxReader.h"

#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavlora::mp4 {

struct Chapter {
    QString title;
    quint64 startMs = 0;
};

// One value of an iTunes-style item ('data' box): its well-known type and its bytes.
struct ItemValue {
    quint32 type = 1; // 0 implicit, 1 UTF-8, 13 JPEG, 14 PNG, 21 signed big-endian integer, ...
    quint32 locale = 0;
    QByteArray bytes;
};

// One item of the 'ilst' list: a four-character code, or '----' with a meaning and name (freeform).
struct MetaItem {
    FourCC code = 0;
    QString mean; // freeform only
    QString name; // freeform only
    std::vector<ItemValue> values;
};

enum class ChapterKind { QuickTime = 1, Nero = 2, Any = 3 };

class Mp4File {
public:
    enum class Mode { Read, Modify };

    static Result<std::unique_ptr<Mp4File>> open(const QString& path, Mode mode = Mode::Read);
    ~Mp4File();

    QString path() const { return m_path; }

    // --- movie ---
    quint32 movieTimeScale() const;
    quint64 movieDuration() const;
    void setMovieDuration(quint64 duration);
    quint32 nextTrackId() const;
    void setNextTrackId(quint32 id);
    void updateNextTrackId();     // greatest track ID + 1 (1 without tracks)
    void updateMovieDuration();   // greatest track duration, 0 without tracks

    // --- tracks ---
    std::vector<quint32> trackIds() const; // in file order
    bool hasTrack(quint32 id) const;
    FourCC trackType(quint32 id) const;        // handler type: 'vide', 'soun', 'sbtl', 'text', ...
    FourCC mediaDataName(quint32 id) const;    // code of the first sample entry: 'avc1', 'mp4a', 'tx3g', ...
    bool hasTrackName(quint32 id) const;
    QString trackName(quint32 id) const;       // udta 'name', UTF-8
    void setTrackName(quint32 id, const QString& name);
    QString trackLanguage(quint32 id) const;   // ISO 639-2/T, "und" when unset
    void setTrackLanguage(quint32 id, const QString& code);
    quint32 trackTimeScale(quint32 id) const;
    quint64 trackMediaDuration(quint32 id) const; // in the track's time scale
    quint64 trackDurationMs(quint32 id) const;    // of its media, untrimmed
    // How long the track plays on the movie's timeline: its edit list's length, or without one its media's.
    quint64 trackEditedDurationMs(quint32 id) const;
    quint64 movieDurationMs() const;
    quint64 trackHeaderDuration(quint32 id) const; // tkhd duration, movie time scale
    quint32 trackBitRate(quint32 id) const;    // bits per second over the track's samples
    quint32 trackFlags(quint32 id) const;
    void setTrackFlags(quint32 id, quint32 flags);
    quint16 alternateGroup(quint32 id) const;
    void setAlternateGroup(quint32 id, quint16 group);
    qint16 layer(quint32 id) const;
    void setLayer(quint32 id, qint16 layer);
    double trackWidth(quint32 id) const; // tkhd, 16.16
    double trackHeight(quint32 id) const;
    void setTrackSize(quint32 id, double width, double height);
    std::array<qint32, 9> matrix(quint32 id) const;
    void setMatrix(quint32 id, const std::array<qint32, 9>& m);
    quint16 videoWidth(quint32 id) const;  // from the visual sample entry
    quint16 videoHeight(quint32 id) const;
    bool hasPixelAspectRatio(quint32 id) const;
    std::pair<quint32, quint32> pixelAspectRatio(quint32 id) const; // hSpacing, vSpacing; 0,0 when absent
    void setPixelAspectRatio(quint32 id, quint32 hSpacing, quint32 vSpacing); // adds 'pasp' when missing
    bool h264ProfileLevel(quint32 id, quint8* profile, quint8* level) const;
    std::vector<quint32> trackReferences(quint32 id, FourCC kind) const; // e.g. 'chap'
    quint32 referencedChapterTrackId() const; // first track with tref/chap: its first entry; 0 when none
    quint32 firstTrackOfType(FourCC handler) const;

    void deleteTrack(quint32 id); // also drops references to it

    // --- new timed-text tracks ---
    struct TextTrackSetup {
        quint32 timeScale = 1000;
        quint16 width = 640;
        quint16 height = 72;
        qint8 horizontalJustification = 1;
        qint8 verticalJustification = -1;
        std::array<quint8, 4> backgroundRgba = {0, 0, 0, 255};
        qint16 boxTop = 0, boxLeft = 0, boxBottom = 72, boxRight = 640;
        quint8 fontSize = 24;
        std::array<quint8, 4> textRgba = {255, 255, 255, 255};
    };
    quint32 addSubtitleTrack(const TextTrackSetup& setup); // 'sbtl' handler, 'tx3g' entry; returns the ID
    void setTrackDurationPerChunk(quint32 id, quint64 duration);
    // Sample data is kept in memory until save() and written at the end of the file.
    bool writeSample(quint32 id, const QByteArray& sample, quint64 duration);
    // An edit: media time (track time scale; -1 for an empty edit), duration in the movie time scale.
    bool addTrackEdit(quint32 id, qint64 mediaTime, quint64 duration, bool dwell = false);
    // tx3g sample entry fields of an existing track
    void setTextBox(quint32 id, qint16 bottom, qint16 right);

    // --- chapters ---
    // A QuickTime chapter text track referenced from the first video track (or else the first sound
    // track, or else the first other track) and/or a Nero
    // chapter list; each chapter lasts until the next one, the last until `endMs`. Existing chapters of
    // the given kinds are replaced.
    bool setChapters(const std::vector<Chapter>& chapters, quint64 endMs, ChapterKind kind, Error* error = nullptr);
    void deleteChapters(ChapterKind kind, quint32 chapterTrackId = 0);
    std::vector<Chapter> neroChapters() const;

    // --- iTunes-style items ---
    std::vector<MetaItem> items() const;
    void setItems(const std::vector<MetaItem>& items);

    // --- writing ---
    // Writes the changes (Modify mode). Failure leaves the original file as it was, byte for byte, unless
    // even undoing the write failed (the error says so; the file still plays as before).
    bool save(Error* error = nullptr);
    bool isModified() const { return m_modified; }

    // How much room a rewrite leaves after the movie box: enough for later edits, or, for a file that is
    // finished (about to be delivered), no more than kMaxFreeShare of the file.
    enum class Room { ForLaterEdits, Finished };
    // Puts the movie box of `path` before the media data. A file whose movie box already comes before
    // every media data box is left alone, unless it is Finished and its free boxes are more than
    // kMaxFreeShare of it; any other is rewritten through a temporary file in the same folder that
    // replaces the original only after success, with the room after the movie box that `room` says.
    static bool optimize(const QString& path, Error* error = nullptr, Room room = Room::ForLaterEdits);
    // Whether the movie box of `path` comes before every media data box; false when it cannot be read.
    static bool hasMovieBoxFirst(const QString& path);

    // The most empty room a finished file may keep, as a share of its size: beyond it the room is not worth
    // what it costs a small file, and a file is rather written without it and its header put first after.
    static constexpr double kMaxFreeShare = 0.02;
    static quint64 maxFreeBytesFor(quint64 bytes) { return quint64(double(bytes) * kMaxFreeShare); }
    // Whether `room` bytes of header room are worth reserving in a file expected to be `expectedBytes`
    // long: the room must stay within kMaxFreeShare of it.
    static bool headerRoomWorthReserving(quint64 room, quint64 expectedBytes)
    {
        return room > 0 && room <= maxFreeBytesFor(expectedBytes);
    }

    // Bytes a writer should reserve at the front for a file that will hold about `samples` samples in all
    // tracks together, so that later edits can write their movie box there (two copies take turns)
    // without moving media: enough for every sample table entry such a file can need, tags and a few
    // added tracks.
    static quint64 headerRoomForSamples(quint64 samples);
    // The same for a file of `seconds` (and a second more, for the encoders' last packets) with pictures
    // and sound packets at the given rates (0: none), whose tables the writer keeps compact, and
    // `extraSamples` of text tracks and chapters. Each stream's count is rounded down on its own.
    static quint64 headerRoomFor(double seconds, double framesPerSecond, double audioPacketsPerSecond,
                                 quint64 extraSamples);

    // Creates a file holding only a file type box and an empty movie (no tracks). An existing file at
    // `path` is refused.
    static bool create(const QString& path, FourCC majorBrand, const std::vector<FourCC>& compatibleBrands,
                       quint32 timeScale, Error* error = nullptr);

    const Atom& moov() const { return m_moov; }

private:
    Mp4File() = default;
    // The room for a movie box of about `movieBoxBytes` and the spare that lets two copies take turns.
    static quint64 headerRoom(quint64 movieBoxBytes);
    Atom* trak(quint32 id);
    const Atom* trak(quint32 id) const;
    quint32 trackIdOf(const Atom& trak) const;
    quint32 newTrackId();
    Atom makeTrak(quint32 id, FourCC handler, const QString& handlerName, quint32 timeScale, Atom sampleEntry,
                  Atom mediaHeader, quint32 flags);

    struct PendingTrack {
        quint64 durationPerChunk = 0;
        std::vector<QByteArray> samples;
        std::vector<quint64> durations;
    };

    // Where the top-level boxes that a save touches lie.
    struct Span {
        quint64 offset = 0, size = 0;
        quint32 headerSize = 8;
        quint64 end() const { return offset + size; }
    };
    struct Layout {
        quint64 fileSize = 0;
        Span moov;
        std::optional<Span> freeBefore; // a free box right before the movie box
        std::optional<Span> freeAfter;  // a free box right after it
        bool moovLast = false;          // nothing but free boxes after the movie box
        bool lastBoxSizeZero = false;   // the last box runs to the end of the file (size field 0)
        quint64 lastBoxOffset = 0;
    };
    static Layout layoutOf(const BoxReader& reader, const Box& moovBox);
    // Builds the sample tables of the new tracks for their samples (dataBytes in all) stored from
    // `dataStart` on, in the order pendingSampleBytes() gives them.
    void layOutPendingSamples(quint64 dataStart, quint64 dataBytes);
    QByteArray pendingSampleBytes() const;
    quint64 pendingBytes() const; // of the new samples
    bool readLayout(Error* error);

    QString m_path;
    Mode m_mode = Mode::Read;
    Layout m_layout;
    Atom m_moov;
    std::map<quint32, PendingTrack> m_pending;
    bool m_modified = false;
};

} // namespace tavlora::mp4
