#pragma once
// Reads the text subtitle tracks of a Matroska (or WebM) file in the background and hands one
// subtitleImportResult per track to its delegate on the main thread, the way SubtitleImportOperation does
// for subtitle files.
//
// Creating the operation opens the file and lists its subtitle tracks; main() then reads every subtitle
// track in one pass over the file. Picture subtitles (VobSub, PGS, DVB) are listed but give no cues.
//
// A result is a QVariantMap:
//   "fileName"            QString, the localized "Embedded"
//   "subtitlesArray"      QList<SubtitleItem> in the order of the frames in the file (neither sorted nor clipped)
//   "languageTwoCharCode" QString, the track's ISO 639-1 code, empty when its language is unknown
//   "encodingUsed"        qint64(4): Matroska text is UTF-8
//
// Threads: create the operation on the main thread, run main() once on one other thread (or on the main
// thread in tests); cancel() may be called from any thread. The file stays open until the operation is
// destroyed.

#include "mp4/ZVMP4SubtitleTrack.h"
#include "platform/core/Dispatch.h"
#include "services/subtitles/SubtitleImportOperation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace tavlora::subtitles {

namespace keys {
inline const QString kFileName = QStringLiteral("fileName");
} // namespace keys

class MatroskaParserOperation : public std::enable_shared_from_this<MatroskaParserOperation> {
public:
    // Frames with more text than this are not subtitles: they are skipped and counted as oversized.
    static constexpr int kMaximumFrameSize = 1024 * 1024;

    // What one run met besides its cues.
    struct FrameCounts {
        qint64 frames = 0;    // subtitle frames read
        qint64 broken = 0;    // read errors and frames the reader marked as damaged or without a time
        qint64 oversized = 0; // frames over kMaximumFrameSize
    };

    // Opens the file and lists its subtitle tracks. Null, with the log line "The movie could not be opened.
    // The file is not a matroska file.", when the path is not a regular file holding Matroska or WebM; null
    // too when the file has no subtitle track. The delegate is not owned; when it is (or lives in) a QObject,
    // pass that object as guard: results are then dropped instead of delivered once it has been destroyed.
    static std::shared_ptr<MatroskaParserOperation> initWithDelegate(SubtitleImportDelegate* delegate,
                                                                     const QString& path, QObject* guard = nullptr);
    ~MatroskaParserOperation();
    MatroskaParserOperation(const MatroskaParserOperation&) = delete;
    MatroskaParserOperation& operator=(const MatroskaParserOperation&) = delete;

    const QString& path() const { return m_path; }
    // One record per subtitle track, in file order: format (readable codec name), Id 0, sourceId (the
    // track's stream index), name (when the file names the track), language (English name) and languageCode
    // (ISO 639-1; "Unknown" and empty when the language is not known).
    const QList<std::shared_ptr<ZVMP4SubtitleTrack>>& tracksArray() const { return m_tracksArray; }

    // Queues the operation (it keeps itself alive until it has run).
    void addTo(OperationQueue& queue = OperationQueue::shared());

    // Reads the subtitle tracks, makes one result per track with cues, and hands them to the delegate on
    // the main thread without waiting. Runs once; later calls do nothing.
    void main();

    // Thread-safe. Checked before each frame and before each track's result: a cancelled run stops
    // reading and makes no more results, but still delivers the ones it has made.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // The results main() made, in track order.
    QVariantList results() const { return m_results; }
    FrameCounts frameCounts() const { return m_counts; }

    // Called on the reading thread with the share of the file read so far (0 to 1) each time it passes
    // another whole percent, and with 1 when the pass ends without a cancel: at most 101 calls a run.
    void setProgressHandler(std::function<void(double)> handler) { m_progressHandler = std::move(handler); }
    // Called on the reading thread with each result as soon as it is made, before the delivery.
    void setResultHandler(std::function<void(const QVariantMap&)> handler) { m_resultHandler = std::move(handler); }

    // The text of an SSA/ASS event as Matroska stores it ("ReadOrder,Layer,Style,Name,MarginL,MarginR,
    // MarginV,Effect,Text"): the ninth field onwards, with the italic, bold and underline overrides made
    // <i> </i> <b> </b> <u> </u>, every other override removed, and "\N" and "\n" made line feeds.
    static QString stripSSALine(const QString& line);
    // The readable name of a Matroska codec ID; the ID itself when it has none, "Unknown" for an empty ID.
    static QString matroskaCodecIDToHumanReadableName(const QString& codecID);

private:
    struct TrackSlot;

    MatroskaParserOperation(SubtitleImportDelegate* delegate, QString path, QObject* guard);
    bool open();
    void readAllTracks(std::vector<TrackSlot>& trackSlots);
    void takeFrame(const AVPacket& packet, TrackSlot& slot);
    void reportProgress(int& lastPercent, bool done);

    DelegateHandle m_delegate;
    QString m_path;
    AVFormatContext* m_input = nullptr;
    QList<std::shared_ptr<ZVMP4SubtitleTrack>> m_tracksArray;
    QList<QString> m_codecIDs; // the Matroska codec ID of each listed track
    std::atomic<bool> m_cancelled{false};
    bool m_ran = false;
    QVariantList m_results;
    FrameCounts m_counts;
    std::function<void(double)> m_progressHandler;
    std::function<void(const QVariantMap&)> m_resultHandler;
};

} // namespace tavlora::subtitles
