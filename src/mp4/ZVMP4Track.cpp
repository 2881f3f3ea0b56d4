/*
 * Reads track properties from an open MP4 file into track records and writes changed ones back. A
 * record built from a file copies its format, name, language, bitrate, duration, time scale,
 * enabled bit and alternate group. Setters store the new value and, through markUpdated, add that
 * property's key to m_updatedProperty. writeToFile writes every property for a record whose
 * m_muxed is false and only the keyed ones otherwise. The video record adds its size, matrix
 * offsets and pixel aspect ratio after the base write, and the chapter record rebuilds the file's
 * chapters before it. The free functions wrap Mp4File queries that the records and the file-level
 * code share.
 */
#include "mp4/ZVMP4Track.h"

#include "toolkit/LanguageTable.h"

#include <QCoreApplication>

#include <cmath>

namespace tavlora {

using mp4::fourcc;
using mp4::Mp4File;

namespace {

// The one error that track writes report when the file or the track is not there; the chapter-mux
// failure below uses the same domain and code.
Error trackError()
{
    return Error(kMP42ErrorDomain, 120, QStringLiteral("Failed to modify track"));
}

} // namespace

// ---------------------------------------------------------------- functions

quint32 firstVideoTrackId(const Mp4File& file)
{
    return file.firstTrackOfType(fourcc("vide"));
}

quint64 movieEndMs(const Mp4File& file)
{
    // A nonzero movie-header duration wins outright; only zero falls through to the scan of the
    // tracks.
    if (const quint64 ms = file.movieDurationMs())
        return ms;
    quint64 longest = 0; // a movie header without a duration: the longest track decides
    for (quint32 id : file.trackIds())
        longest = std::max(longest, file.trackEditedDurationMs(id));
    return longest;
}

quint16 videoDisplayWidth(const Mp4File& file, quint32 trackId)
{
    // Worked example: a stored width of 720 with a pixel aspect ratio of 32:27 gives trunc(720 /
    // 27 * 32) = trunc(853.33) = 853.
    const quint16 width = file.videoWidth(trackId);
    if (file.hasPixelAspectRatio(trackId)) {
        const auto [h, v] = file.pixelAspectRatio(trackId);
        // A zero term in the ratio would divide by zero or give a width of 0, so the stored width
        // is returned instead.
        if (h && v)
            return quint16(std::trunc(double(width) / double(v) * double(h)));
    }
    return width;
}

void enableTrack(Mp4File& file, quint32 trackId)
{
    // Flags 3 set bit 1, which the constructor reads back as enabled, together with bit 2;
    // disableTrack's 2 keeps bit 2 and clears bit 1.
    file.setTrackFlags(trackId, 3);
}

void disableTrack(Mp4File& file, quint32 trackId)
{
    file.setTrackFlags(trackId, 2);
}

void enableFirstSubtitleTrack(Mp4File& file)
{
    // Tracks are visited in trackIds() order, so with three 'sbtl' tracks the first gets flags 3
    // and the other two get 2, whatever they had before.
    bool first = true;
    for (quint32 id : file.trackIds()) {
        if (file.trackType(id) != fourcc("sbtl"))
            continue;
        file.setTrackFlags(id, first ? 3 : 2);
        first = false;
    }
}

void updateNextTrackId(Mp4File& file)
{
    file.updateNextTrackId();
}

void updateMovieDuration(Mp4File& file)
{
    file.updateMovieDuration();
}

quint32 referencedChapterTrackId(const Mp4File& file)
{
    return file.referencedChapterTrackId();
}

QString trackNameForTrack(const Mp4File& file, quint32 trackId)
{
    // A name stored in the file wins; otherwise the handler type picks a default, and an unlisted
    // type gives "Unknown Track".
    if (file.hasTrackName(trackId))
        return file.trackName(trackId);
    const mp4::FourCC type = file.trackType(trackId);
    // QT_TRANSLATE_NOOP only marks the English text for extraction; it is translated in the same
    // context at the return.
    const char* text = QT_TRANSLATE_NOOP("ZVMP4Track", "Unknown Track");
    if (type == fourcc("soun"))
        text = QT_TRANSLATE_NOOP("ZVMP4Track", "Sound Track");
    else if (type == fourcc("vide"))
        text = QT_TRANSLATE_NOOP("ZVMP4Track", "Video Track");
    else if (type == fourcc("text"))
        text = QT_TRANSLATE_NOOP("ZVMP4Track", "Text Track");
    else if (type == fourcc("sbtl"))
        text = QT_TRANSLATE_NOOP("ZVMP4Track", "Subtitle Track");
    else if (type == fourcc("clcp"))
        text = QT_TRANSLATE_NOOP("ZVMP4Track", "Closed Caption Track");
    else if (type == fourcc("odsm"))
        text = QT_TRANSLATE_NOOP("ZVMP4Track", "MPEG-4 ODSM Track");
    else if (type == fourcc("sdsm"))
        text = QT_TRANSLATE_NOOP("ZVMP4Track", "MPEG-4 SDSM Track");
    return QCoreApplication::translate("ZVMP4Track", text);
}

QString formatNameForTrack(const Mp4File& file, quint32 trackId)
{
    const mp4::FourCC code = file.mediaDataName(trackId);
    // A zero code means the file gives no sample-entry name for the track.
    if (!code)
        return QStringLiteral("Unknown");
    static const std::pair<mp4::FourCC, const char*> names[] = {
        {fourcc("avc1"), "H.264"}, {fourcc("mp4a"), "AAC"},       {fourcc("ac-3"), "AC-3"},
        {fourcc("mp4v"), "MPEG-4 Visual"}, {fourcc("text"), "Text"}, {fourcc("tx3g"), "3GPP Text"},
        {fourcc("c608"), "CEA-608"}, {fourcc("c708"), "CEA-708"}, {fourcc("samr"), "AMR Narrow Band"},
        {fourcc("rtp "), "Hint"},
    };
    for (const auto& [c, n] : names)
        if (c == code)
            return QString::fromLatin1(n);
    // A code missing from the table is returned as its four-character text rather than a friendly
    // name.
    return mp4::fourccToString(code);
}

QString languageNameForTrack(const Mp4File& file, quint32 trackId)
{
    // The file's ISO 639-2 code is looked up in the language table and its English name returned,
    // so the record holds names, not codes.
    return QString::fromUtf8(languageForIso6392Code(file.trackLanguage(trackId)).englishName);
}

void samplesFromChapterArray(const QVariantList& chapterDicts, std::vector<SubtitleSample>& target)
{
    for (const QVariant& v : chapterDicts) {
        const QVariantMap d = v.toMap();
        SubtitleSample s;
        const float seconds = d.value(QStringLiteral("startTime")).toFloat();
        // Seconds are rounded to the nearest millisecond: 1.5 gives 1500.5, truncated to 1500.
        // Zero, negative and NaN start times all give 0.
        s.timestamp = seconds > 0 ? quint64(double(seconds) * 1000.0 + 0.5) : 0;
        s.title = d.value(QStringLiteral("name")).toString();
        target.push_back(s);
    }
}

bool isDefaultTrackName(const QString& name)
{
    static const QStringList defaults{"Video Track", "Sound Track", "Subtitle Track", "Text Track", "Chapter Track",
                                      "Unknown Track"};
    return defaults.contains(name);
}

// ---------------------------------------------------------------- ZVMP4Track

ZVMP4Track::ZVMP4Track() = default;

ZVMP4Track::ZVMP4Track(const QString& path, quint32 trackId, Mp4File* file)
{
    m_sourcePath = path;
    m_id = trackId;
    // Without a file only the path and ID are set; every other field keeps its default.
    if (!file)
        return;
    m_format = formatNameForTrack(*file, trackId);
    m_name = trackNameForTrack(*file, trackId);
    m_language = languageNameForTrack(*file, trackId);
    m_fileLanguageCode = file->trackLanguage(trackId);
    m_bitrate = file->trackBitRate(trackId);
    m_duration = file->trackDurationMs(trackId);
    m_timescale = file->trackTimeScale(trackId);
    // Only bit 1 of the track flags counts as enabled.
    m_enabled = file->trackFlags(trackId) & 1;
    m_alternateGroup = file->alternateGroup(trackId);
}

ZVMP4Track::~ZVMP4Track() = default;

QString ZVMP4Track::sourcePath() const
{
    // m_lock guards the source path, source dictionary and format only; the name, language and
    // other plain fields are read and written without it.
    std::lock_guard g(m_lock);
    return m_sourcePath;
}

void ZVMP4Track::setSourcePath(const QString& path)
{
    std::lock_guard g(m_lock);
    m_sourcePath = path;
}

QVariantMap ZVMP4Track::sourceDict() const
{
    std::lock_guard g(m_lock);
    return m_sourceDict;
}

void ZVMP4Track::setSourceDict(const QVariantMap& dict)
{
    std::lock_guard g(m_lock);
    m_sourceDict = dict;
}

QString ZVMP4Track::format() const
{
    std::lock_guard g(m_lock);
    return m_format;
}

void ZVMP4Track::setFormat(const QString& format)
{
    std::lock_guard g(m_lock);
    m_format = format;
}

void ZVMP4Track::markUpdated(const char* key)
{
    // Only the key's presence is checked in writeToFile; the stored value is never read.
    m_isEdited = true;
    m_updatedProperty.insert(QString::fromLatin1(key), QStringLiteral("True"));
}

void ZVMP4Track::setName(const QString& name)
{
    m_name = name;
    markUpdated("name");
}

void ZVMP4Track::setLanguage(const QString& language)
{
    m_language = language;
    markUpdated("language");
}

void ZVMP4Track::setEnabled(bool enabled)
{
    m_enabled = enabled;
    markUpdated("enabled");
}

void ZVMP4Track::setAlternate_group(quint64 group)
{
    m_alternateGroup = group;
    markUpdated("alternate_group");
}

void ZVMP4Track::setStartOffset(qint64 offset)
{
    m_startOffset = offset;
    markUpdated("start_offset");
}

bool ZVMP4Track::writeToFile(Mp4File* file, Error* error)
{
    // The file must be open, the record must have a nonzero ID, and that ID must exist in the
    // file.
    if (!file || m_id == 0 || !file->hasTrack(m_id))
        return setError(error, trackError());
    // A record not yet muxed has never been written, so every property goes out; a muxed one
    // writes only the keys markUpdated recorded.
    const bool all = !m_muxed;
    // Default names are skipped, so renaming a track to "Video Track" leaves whatever name the
    // file already holds.
    if ((all || m_updatedProperty.contains("name")) && !m_name.isEmpty() && !isDefaultTrackName(m_name))
        file->setTrackName(m_id, m_name);
    if (all || m_updatedProperty.contains("alternate_group"))
        file->setAlternateGroup(m_id, quint16(m_alternateGroup.load()));
    if (all || m_updatedProperty.contains("language")) {
        const Iso639Language& row = languageForEnglishName(m_language);
        // A language the table does not know keeps the code the file already has.
        if (indexOfLanguage(row) != 0 || m_fileLanguageCode.isEmpty())
            file->setTrackLanguage(m_id, QString::fromLatin1(row.iso6392));
    }
    if (all || m_updatedProperty.contains("enabled")) {
        if (m_enabled)
            enableTrack(*file, m_id);
        else
            disableTrack(*file, m_id);
    }
    return true;
}

// ---------------------------------------------------------------- ZVMP4VideoTrack

ZVMP4VideoTrack::ZVMP4VideoTrack()
{
    m_name = QStringLiteral("Video Track");
    m_language = QStringLiteral("Unknown");
}

ZVMP4VideoTrack::ZVMP4VideoTrack(const QString& path, quint32 trackId, Mp4File* file)
    : ZVMP4Track(path, trackId, file)
{
    if (!file)
        return;
    height = file->videoHeight(trackId);
    width = file->videoWidth(trackId);
    trackWidth = float(file->trackWidth(trackId));
    trackHeight = float(file->trackHeight(trackId));
    const auto m = file->matrix(trackId);
    // The matrix translation is 16.16 fixed point; shifting keeps the integer part, so 0x000A8000
    // (10.5) becomes 10.
    offsetX = quint32(m[6]) >> 16;
    offsetY = quint32(m[7]) >> 16;
    if (file->hasPixelAspectRatio(trackId)) {
        const auto [h, v] = file->pixelAspectRatio(trackId);
        hSpacing = h;
        vSpacing = v;
    } else {
        // A track without a pixel aspect ratio is treated as square, 1:1.
        hSpacing = vSpacing = 1;
    }
}

bool ZVMP4VideoTrack::writeToFile(Mp4File* file, Error* error)
{
    if (!file)
        return setError(error, trackError());
    // A zero ID returns false without filling in `error`, unlike the null-file case above.
    if (m_id == 0)
        return false;
    ZVMP4Track::writeToFile(file, error);
    // Size, offsets and aspect ratio are written only when both track dimensions are nonzero.
    if (trackWidth != 0 && trackHeight != 0) {
        file->setTrackSize(m_id, trackWidth, trackHeight);
        auto m = file->matrix(m_id);
        // Writing back clears the fraction: offset 10 becomes 10 << 16 = 655360.
        m[6] = qint32(offsetX << 16);
        m[7] = qint32(offsetY << 16);
        file->setMatrix(m_id, m);
        if ((m_updatedProperty.contains("hSpacing") || m_updatedProperty.contains("vSpacing")) && hSpacing && vSpacing)
            file->setPixelAspectRatio(m_id, quint32(hSpacing), quint32(vSpacing));
    }
    return true;
}

// ---------------------------------------------------------------- ZVMP4ChapterTrack

ZVMP4ChapterTrack::ZVMP4ChapterTrack(const QVariantList& chapterDicts)
{
    m_name = QStringLiteral("Chapter Track");
    m_format = QStringLiteral("Text");
    m_language = QStringLiteral("English");
    // A new chapter record is disabled, marked as data-edited and not muxed, so its first
    // writeToFile rebuilds the chapters and then writes every base property, including the
    // disabled flags.
    m_enabled = false;
    m_isEdited = true;
    m_isDataEdited = true;
    m_muxed = false;
    samplesFromChapterArray(chapterDicts, m_chapters);
}

std::shared_ptr<ZVMP4ChapterTrack> ZVMP4ChapterTrack::chapterTrackFromArray(const QVariantList& chapterDicts)
{
    return std::make_shared<ZVMP4ChapterTrack>(chapterDicts);
}

void ZVMP4ChapterTrack::addChapter(const QString& title, quint64 timestamp)
{
    std::lock_guard g(m_lock);
    m_chapters.push_back({timestamp, title});
}

std::vector<SubtitleSample> ZVMP4ChapterTrack::chapters() const
{
    std::lock_guard g(m_lock);
    return m_chapters;
}

void ZVMP4ChapterTrack::setChapters(const std::vector<SubtitleSample>& chapters)
{
    std::lock_guard g(m_lock);
    m_chapters = chapters;
}

bool ZVMP4ChapterTrack::writeToFile(Mp4File* file, Error* error)
{
    // Chapters that did not change need only the base properties; a record that was never given an
    // ID has nothing in the file to update.
    if (!m_isDataEdited) {
        if (m_id == 0)
            return true;
        return ZVMP4Track::writeToFile(file, error);
    }
    if (!file)
        return setError(error, trackError());
    // Every existing chapter of any kind is removed first, and the next track ID is recomputed
    // before a new chapter track can be added.
    file->deleteChapters(mp4::ChapterKind::Any, m_id);
    updateNextTrackId(*file);

    // The chapters cover the movie as it plays (its edit lists applied), never more.
    const quint64 end = movieEndMs(*file);
    std::vector<mp4::Chapter> list;
    for (const SubtitleSample& s : chapters())
        list.push_back({s.title, s.timestamp});
    Error inner;
    file->setChapters(list, end, mp4::ChapterKind::Any, &inner);
    // The new chapter track's ID is read back from the movie's chapter reference; 0 means no
    // chapter track was made.
    m_id = referencedChapterTrackId(*file);
    if (m_id == 0)
        return setError(error, Error(kMP42ErrorDomain, 120, QStringLiteral("Failed to mux chapters into mp4 file")));
    // The base write then gives the new chapter track its name, language and enabled flags.
    return ZVMP4Track::writeToFile(file, error);
}

} // namespace tavlora
