/*
 * Turns subtitle cues into a 3GPP Text (tx3g) track of an MP4 file. An edited, unmuxed track hands
 * its source dictionary to muxSubtitleTrack. That function creates a bottom band sized to the
 * first video track and writes one sample per cue, filling gaps with empty samples. It then places
 * the track on the movie timeline with edits for the start offset. Each cue's b/i/u tags become
 * style runs in parseStyleTags, and tx3gSample packs the text length, the UTF-8 text and a 'styl'
 * box.
 */
#include "mp4/ZVMP4SubtitleTrack.h"

#include "toolkit/SubtitleItem.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlora {

using mp4::appendBE;
using mp4::fourcc;
using mp4::Mp4File;

ZVMP4SubtitleTrack::ZVMP4SubtitleTrack()
{
    m_name = QStringLiteral("Subtitle Track");
    m_format = QStringLiteral("3GPP Text");
    m_language = QStringLiteral("Unknown");
}

// Sets the edited flags and clears m_muxed, so the next writeToFile builds the track from dict; an
// empty language becomes English.
ZVMP4SubtitleTrack::ZVMP4SubtitleTrack(const QVariantMap& dict, qint32 timeOffsetMs, quint32 bandHeight,
                                       const QString& language)
{
    m_name = QStringLiteral("Subtitle Track");
    m_format = QStringLiteral("3GPP Text");
    m_sourcePath.clear();
    m_sourceDict = dict;
    setStartOffset(timeOffsetMs);
    trackHeight = float(bandHeight);
    setLanguage(language.isEmpty() ? QStringLiteral("English") : language);
    m_isEdited = true;
    m_isDataEdited = true;
    m_muxed = false;
}

std::shared_ptr<ZVMP4SubtitleTrack> ZVMP4SubtitleTrack::subtitleTrackFromDict(const QVariantMap& dict, qint32 timeOffsetMs,
                                                                              quint32 height, const QString& language)
{
    return std::make_shared<ZVMP4SubtitleTrack>(dict, timeOffsetMs, height, language);
}

// A track that is edited and not yet muxed is built once, then has its size and offsets read back
// from the file. Any other track only gets its common settings written and its text box resized.
bool ZVMP4SubtitleTrack::writeToFile(Mp4File* file, Error* error)
{
    if (!file)
        return setError(error, Error(kMP42ErrorDomain, 120, QStringLiteral("Failed to modify track")));
    if (m_isEdited && !m_muxed) {
        const QVariantMap dict = sourceDict();
        if (!dict.isEmpty())
            m_id = muxSubtitleTrack(*file, dict, quint32(std::max(0.0f, trackHeight)), startOffset());
        if (m_id == 0 || !file->hasTrack(m_id))
            return setError(error, Error(kMP42ErrorDomain, 110, QStringLiteral("Failed to mux subtitles into mp4 file")));
        m_muxed = true;
        enableFirstSubtitleTrack(*file);
        trackWidth = float(file->trackWidth(m_id));
        trackHeight = float(file->trackHeight(m_id));
        const auto m = file->matrix(m_id);
        // Elements 6 and 7 of the track matrix are the x and y translation in 16.16 fixed point;
        // shifting by 16 keeps the whole pixels.
        offsetX = quint32(m[6]) >> 16;
        offsetY = quint32(m[7]) >> 16;
        ZVMP4VideoTrack::writeToFile(file, error);
        return true;
    }
    ZVMP4VideoTrack::writeToFile(file, error);
    file->setTextBox(m_id, qint16(trackHeight), qint16(trackWidth));
    return true;
}

// ---------------------------------------------------------------- styles

StyledText parseStyleTags(const QString& input)
{
    StyledText result;
    QString& out = result.text;
    out.reserve(input.size());
    int bold = 0, italic = 0, underline = 0;
    qsizetype runStart = 0;
    auto flags = [&] { return quint8((bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0)); };
    // Called at every tag so a run ends wherever the style may change; text with no flags set
    // yields no run.
    auto flush = [&] {
        const qsizetype end = out.size();
        if (flags() && end > runStart)
            result.runs.push_back({quint16(std::min<qsizetype>(runStart, 0xffff)), quint16(std::min<qsizetype>(end, 0xffff)), flags()});
        runStart = end;
    };
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        const qsizetype close = c == u'<' ? input.indexOf(u'>', i + 1) : -1;
        if (close < 0) {
            out.append(c); // a lone "<" is text
            continue;
        }
        flush();
        QString tag = input.mid(i + 1, close - i - 1).trimmed().toLower();
        const bool closing = tag.startsWith(u'/');
        if (closing)
            tag = tag.mid(1).trimmed();
        const QString name = tag.section(u' ', 0, 0);
        int* counter = name == u"b" ? &bold : name == u"i" ? &italic : name == u"u" ? &underline : nullptr;
        if (counter)
            *counter = closing ? std::max(0, *counter - 1) : *counter + 1;
        i = close;
    }
    flush();
    // The line feed that ends a cue is never styled.
    const qsizetype textEnd = out.endsWith(u'\n') ? out.size() - 1 : out.size();
    std::vector<StyleRun> clipped;
    for (StyleRun r : result.runs) {
        // A run ending on the final line feed is cut back to the text before it, and a run
        // covering only that line feed is dropped.
        r.endChar = quint16(std::min<qsizetype>(r.endChar, textEnd));
        if (r.endChar > r.startChar)
            clipped.push_back(r);
    }
    result.runs = std::move(clipped);
    return result;
}

// Builds a 'styl' box: 4 bytes size, 4 bytes type and 2 bytes count make the 10, and each 12-byte
// record holds start, end, font ID 1, flags, font size and opaque white. No runs give no box at
// all.
QByteArray styleBox(const std::vector<StyleRun>& runs, quint8 fontSize)
{
    if (runs.empty())
        return {};
    const size_t n = std::min<size_t>(runs.size(), 0xffff);
    QByteArray box;
    appendBE(box, 4, 10 + 12 * n);
    appendBE(box, 4, fourcc("styl"));
    appendBE(box, 2, n);
    for (size_t i = 0; i < n; ++i) {
        appendBE(box, 2, runs[i].startChar);
        appendBE(box, 2, runs[i].endChar);
        appendBE(box, 2, 1);
        appendBE(box, 1, runs[i].flags);
        appendBE(box, 1, fontSize);
        appendBE(box, 4, 0xffffffffu);
    }
    return box;
}

QString styleBoxFromTags(const QString& cueText, QByteArray* box, quint8 fontSize)
{
    StyledText s = parseStyleTags(cueText);
    if (box)
        *box = styleBox(s.runs, fontSize);
    return s.text;
}

QByteArray tx3gSample(const QString& cueText, quint8 fontSize)
{
    StyledText s = parseStyleTags(cueText);
    QByteArray text = s.text.toUtf8();
    if (text.size() > 0xffff) {
        // The sample's length field is 16 bits: cut at a character boundary, and the runs with it.
        qsizetype cut = 0xffff;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping back over them leaves
        // cut on a lead byte, and truncating there keeps only whole characters.
        while (cut > 0 && (quint8(text[cut]) & 0xc0) == 0x80)
            --cut;
        text.truncate(cut);
        // Runs are measured in UTF-16 units, so the kept length is recounted that way. Runs
        // starting at or past it are dropped, and the others end no later than it.
        const qsizetype units = QString::fromUtf8(text).size();
        std::vector<StyleRun> kept;
        for (StyleRun r : s.runs)
            if (r.startChar < units) {
                r.endChar = quint16(std::min<qsizetype>(r.endChar, units));
                kept.push_back(r);
            }
        s.runs = std::move(kept);
    }
    QByteArray sample;
    appendBE(sample, 2, text.size());
    sample.append(text);
    sample.append(styleBox(s.runs, fontSize));
    return sample;
}

// ---------------------------------------------------------------- track writing

namespace {

// Five percent of the video height, truncated and kept within 1..255: 480 gives 24 and 1080 gives
// 54.
quint8 fontSizeFor(quint16 videoHeight)
{
    return quint8(std::clamp<double>(std::trunc(videoHeight * 0.05), 1.0, 255.0));
}

} // namespace

// Creates a tx3g track for a band of bandHeight pixels across the full width: black background,
// white text, centered horizontally and bottom-justified. Returns 0 when the track cannot be
// added.
quint32 createTx3gTrack(Mp4File& file, quint16 width, quint16 videoHeight, quint16 bandHeight, quint32 timeScale)
{
    Mp4File::TextTrackSetup s;
    s.timeScale = timeScale;
    s.width = width;
    s.height = bandHeight;
    s.horizontalJustification = 1;
    s.verticalJustification = -1;
    s.backgroundRgba = {0, 0, 0, 255};
    s.boxTop = 0;
    s.boxLeft = 0;
    s.boxBottom = qint16(bandHeight);
    s.boxRight = qint16(width);
    s.fontSize = fontSizeFor(videoHeight);
    s.textRgba = {255, 255, 255, 255};
    const quint32 id = file.addSubtitleTrack(s);
    if (!id)
        return 0;
    // At a time scale of 1000 this groups samples into chunks of 125 ms.
    file.setTrackDurationPerChunk(id, timeScale / 8);
    file.setAlternateGroup(id, 2);
    file.setLayer(id, -1);
    auto m = file.matrix(id);
    // Moves the band to the bottom of the picture: a 480-pixel video with a 60-pixel band gets a y
    // translation of 420 << 16.
    m[7] = qint32(quint32(qint32(videoHeight) - qint32(bandHeight)) << 16);
    file.setMatrix(id, m);
    return id;
}

bool writeTx3gSample(Mp4File& file, quint32 trackId, const QString& text, quint64 duration, quint8 fontSize)
{
    return file.writeSample(trackId, tx3gSample(text, fontSize), duration);
}

bool writeEmptyTx3gSample(Mp4File& file, quint32 trackId, quint64 duration)
{
    // A sample holding only a zero 16-bit length shows no text for its duration.
    return file.writeSample(trackId, QByteArray(2, '\0'), duration);
}

// Returns the new track's ID, or 0 when the track cannot be created or any sample fails, in which
// case the half-written track is deleted. Without a video track the band is placed on a 640x480
// frame.
quint32 muxSubtitleTrack(Mp4File& file, const QVariantMap& dict, quint32 bandHeight, qint64 startOffsetMs)
{
    std::vector<SubtitleItem> cues;
    for (const QVariant& v : dict.value(QStringLiteral("subtitlesArray")).toList())
        if (v.canConvert<SubtitleItem>())
            cues.push_back(v.value<SubtitleItem>());

    // Cues never play past the picture as it is shown (its edit list applied), or without a picture past
    // the movie's end; only a file with nothing timed in it takes them at their full length.
    quint16 width = 640, videoHeight = 480;
    std::optional<quint64> videoEnd;
    if (const quint32 video = firstVideoTrackId(file)) {
        width = videoDisplayWidth(file, video);
        videoHeight = file.videoHeight(video);
        videoEnd = file.trackEditedDurationMs(video);
    } else if (const quint64 end = movieEndMs(file)) {
        videoEnd = end;
    }
    // The band is never taller than the video; with a video height of zero, bandHeight is used as
    // given.
    const quint16 band = quint16(std::min<quint32>(bandHeight, videoHeight ? videoHeight : bandHeight));
    // A time scale of 1000 makes sample durations equal cue times in milliseconds.
    const quint32 track = createTx3gTrack(file, width, videoHeight, band, 1000);
    if (!track)
        return 0;
    const quint8 fontSize = fontSizeFor(videoHeight);

    // Cues are cut where the movie ends, in the track's own time: an earlier start (a negative offset)
    // shows the track that much later into its media, so its cues run that much further.
    std::optional<quint64> mediaEnd = videoEnd;
    if (mediaEnd && startOffsetMs < 0)
        *mediaEnd += quint64(-qint64(startOffsetMs));

    quint64 lastEnd = 0;
    quint64 total = 0;
    bool ok = true;
    for (size_t i = 0; i < cues.size() && ok; ++i) {
        quint64 b = cues[i].begin_time;
        quint64 e = cues[i].end_time;
        if (e < b)
            continue; // a cue that ends before it begins has no place on the timeline
        // Example: cues 0–2000 and 1500–3000 become 0–1500 and 1500–3000, so only one cue shows at
        // a time.
        if (i + 1 < cues.size() && cues[i + 1].begin_time < e && cues[i + 1].begin_time >= b)
            e = cues[i + 1].begin_time; // overlapping cues: cut at the next one
        if (mediaEnd && b > *mediaEnd)
            break;
        if (mediaEnd && e > *mediaEnd)
            e = *mediaEnd;
        if (b < lastEnd)
            b = lastEnd; // out of order: never move backwards
        if (e <= b)
            continue;
        // Gaps become empty samples: with lastEnd 3000 and a cue at 5000, a 2000 ms blank comes
        // first.
        if (b != lastEnd) {
            ok = writeEmptyTx3gSample(file, track, b - lastEnd);
            total += b - lastEnd;
        }
        // The line feed that closes a stored cue is no part of what is shown: kept in the sample, players
        // would show an empty line under the text.
        ok = ok && writeTx3gSample(file, track, cues[i].shownText(), e - b, fontSize);
        total += e - b;
        lastEnd = e;
    }
    // A short closing blank follows the last cue, so its text does not stay on screen after its
    // end.
    ok = ok && writeEmptyTx3gSample(file, track, 10);
    total += 10;
    if (!ok) {
        file.deleteTrack(track);
        return 0;
    }

    // The track's place on the timeline: delayed by an empty stretch, or started later in its media, and
    // cut where the movie ends (the closing empty sample, or a delay, would otherwise lengthen it).
    const quint64 mts = file.movieTimeScale() ? file.movieTimeScale() : 1000;
    const quint64 limit = videoEnd ? *videoEnd : std::numeric_limits<quint64>::max();
    // Edit durations are in movie time scale, hence the mts/1000 factor. Example: offset 2000,
    // video end 60000, total 70000 gives a 2000 ms empty edit, then 58000 ms of media from 0.
    if (startOffsetMs > 0) {
        const quint64 delay = std::min<quint64>(quint64(startOffsetMs), limit);
        const quint64 shown = std::min(total, limit - delay);
        file.addTrackEdit(track, -1, delay * mts / 1000);
        if (shown)
            file.addTrackEdit(track, 0, shown * mts / 1000);
    } else if (startOffsetMs < 0) {
        // Media times are in the track's time scale of 1000, so skip counts milliseconds. Example:
        // offset -3000 with 20000 ms of samples shows media from 3000 for 17000 ms.
        const quint64 skip = quint64(-startOffsetMs);
        if (skip < total)
            file.addTrackEdit(track, qint64(skip), std::min(total - skip, limit) * mts / 1000);
        else
            file.addTrackEdit(track, -1, std::min(total, limit) * mts / 1000); // everything is skipped
    } else if (total > limit) {
        file.addTrackEdit(track, 0, limit * mts / 1000);
    }
    return track;
}

} // namespace tavlora
