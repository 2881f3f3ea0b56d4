#pragma once
// Soft subtitles of an MP4 file: 3GPP timed-text tracks ('tx3g' sample entry, 'sbtl' handler) written
// from a SubtitleTrackDict, one sample per cue and per gap, the band placed at the bottom of the picture.

#include "mp4/ZVMP4Track.h"

#include <QByteArray>
#include <QString>

namespace tavlora {

class ZVMP4SubtitleTrack : public ZVMP4VideoTrack {
public:
    ZVMP4SubtitleTrack();
    // initWithSubtitleDict:timeOffset:height:language: — `language` is an English language name; empty
    // gives "English".
    ZVMP4SubtitleTrack(const QVariantMap& subtitleTrackDict, qint32 timeOffsetMs, quint32 height,
                       const QString& language);
    static std::shared_ptr<ZVMP4SubtitleTrack> subtitleTrackFromDict(const QVariantMap& subtitleTrackDict,
                                                                     qint32 timeOffsetMs, quint32 height,
                                                                     const QString& language);
    Kind kind() const override { return Kind::Subtitle; }

    bool writeToFile(mp4::Mp4File* file, Error* error) override;
};

// One styled run of a cue: [startChar, endChar) in UTF-16 units of the text without tags.
struct StyleRun {
    quint16 startChar = 0;
    quint16 endChar = 0;
    quint8 flags = 0; // bold 1, italic 2, underline 4
    bool operator==(const StyleRun&) const = default;
};

struct StyledText {
    QString text;              // the cue text without its tags
    std::vector<StyleRun> runs;
};

// Removes the cue's tags and collects the runs of <b>, <i> and <u> (nested counts; other tags are
// removed and change nothing). A final line feed, when the text has one, is never covered by a run.
StyledText parseStyleTags(const QString& cueText);
// The 'styl' box for the runs (empty when there are none), with font ID 1, the given font size and white.
QByteArray styleBox(const std::vector<StyleRun>& runs, quint8 fontSize);
// styleBoxFromTags: the text without its tags, and the 'styl' box in `box`.
QString styleBoxFromTags(const QString& cueText, QByteArray* box, quint8 fontSize);
// A whole timed-text sample: 16-bit length, UTF-8 text, optional 'styl' box.
QByteArray tx3gSample(const QString& cueText, quint8 fontSize);

quint32 createTx3gTrack(mp4::Mp4File& file, quint16 width, quint16 videoHeight, quint16 bandHeight, quint32 timeScale);
bool writeTx3gSample(mp4::Mp4File& file, quint32 trackId, const QString& text, quint64 duration, quint8 fontSize);
bool writeEmptyTx3gSample(mp4::Mp4File& file, quint32 trackId, quint64 duration);
// Creates the track, writes the cues of dict["subtitlesArray"] (SubtitleItem values) and the edits for
// the start offset; returns the new track's ID, 0 on failure.
quint32 muxSubtitleTrack(mp4::Mp4File& file, const QVariantMap& dict, quint32 bandHeight, qint64 startOffsetMs);

} // namespace tavlora
