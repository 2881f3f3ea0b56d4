#pragma once
// One entry of the export queue: a media item waiting for, going through or finished with one export.
// The queue drives its status through the marks; the queue row's actions abort it, remove it once
// complete and reveal its files.

#include "model/EasyFetching.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace tavlora {

class ExportTask : public store::ManagedObject, public EasyFetching<ExportTask> {
public:
    static constexpr const char* kEntityName = "ExportTask";

    // Where the task is. Stored beside the older attributes (timeStarted, complete, abort), which the
    // marks keep as they were. The numbers are stored: never renumber.
    enum class Status {
        Waiting = 0,
        Preparing = 1,
        RenderingSubtitles = 2,
        Running = 3,
        PostProcessing = 4,
        Uploading = 5,
        Done = 6,
        Failed = 7,
        Aborted = 8, // stopped before it ran; a running task asked to stop keeps its status until it ends
    };
    Status status() const;

    // --- stored ---
    QDateTime dateAdded() const { return dateValue("dateAdded"); }
    void setDateAdded(const QDateTime& v) { setValueForKey(v, "dateAdded"); }
    QDateTime timeStarted() const { return dateValue("timeStarted"); }
    void setTimeStarted(const QDateTime& v) { setValueForKey(v, "timeStarted"); }
    double percentDone() const { return doubleValue("percentDone"); }
    void setPercentDone(double v) { setValueForKey(v, "percentDone"); }
    // Seconds since timeStarted (0 before the task started).
    double secondsSinceStart() const;
    // Moves the bar forward to fraction; false (and nothing changes) when that is not forward.
    bool advanceTo(double fraction);
    // Whole seconds left at fraction done, at the pace so far; nothing before anything is done.
    std::optional<double> remainingSecondsAt(double fraction) const;
    bool isComplete() const { return boolValue("complete"); }
    void setComplete(bool v) { setValueForKey(v, "complete"); }
    bool isAbortRequested() const { return boolValue("abort"); }
    void setAbort(bool v) { setValueForKey(v, "abort"); }
    QString statusMessage() const { return stringValue("statusMessage"); }
    void setStatusMessage(const QString& v) { setValueForKey(v, "statusMessage"); }
    QString infilePath() const { return stringValue("infilePath"); }
    void setInfilePath(const QString& v) { setValueForKey(v, "infilePath"); }
    QString outfilePath() const { return stringValue("outfilePath"); }
    void setOutfilePath(const QString& v) { setValueForKey(v, "outfilePath"); }
    QByteArray exporterSettingsAsData() const { return dataValue("exporterSettingsAsData"); }
    void setExporterSettingsAsData(const QByteArray& v) { setValueForKey(nilIfEmpty(v), "exporterSettingsAsData"); }
    QByteArray exporterSettingsTurboAsData() const { return dataValue("exporterSettingsTurboAsData"); }
    void setExporterSettingsTurboAsData(const QByteArray& v)
    {
        setValueForKey(nilIfEmpty(v), "exporterSettingsTurboAsData");
    }
    QByteArray subtitleTracksData() const { return dataValue("subtitleTracksData"); }
    void setSubtitleTracksData(const QByteArray& v) { setValueForKey(nilIfEmpty(v), "subtitleTracksData"); }
    QByteArray chaptersAsData() const { return dataValue("chaptersAsData"); }
    void setChaptersAsData(const QByteArray& v) { setValueForKey(nilIfEmpty(v), "chaptersAsData"); }
    QByteArray metadataAsData() const { return dataValue("metadataAsData"); }
    void setMetadataAsData(const QByteArray& v) { setValueForKey(nilIfEmpty(v), "metadataAsData"); }
    QByteArray artworkData() const { return dataValue("artworkData"); }
    void setArtworkData(const QByteArray& v) { setValueForKey(nilIfEmpty(v), "artworkData"); }
    double movieNaturalWidth() const { return doubleValue("movieNaturalWidth"); }
    void setMovieNaturalWidth(double v) { setValueForKey(v, "movieNaturalWidth"); }
    double movieNaturalHeight() const { return doubleValue("movieNaturalHeight"); }
    void setMovieNaturalHeight(double v) { setValueForKey(v, "movieNaturalHeight"); }
    qint64 framesToEncode() const { return integerValue("framesToEncode"); }
    void setFramesToEncode(qint64 v) { setValueForKey(v, "framesToEncode"); }
    QString ffmpegArguments() const { return stringValue("ffmpegArguments"); }
    void setFfmpegArguments(const QString& v) { setValueForKey(v.isNull() ? QVariant() : QVariant(v), "ffmpegArguments"); }
    store::ManagedObject* mediaItem() const { return objectForRelationship("mediaItem"); }
    void setMediaItem(store::ManagedObject* item) { setObjectForRelationship("mediaItem", item); }

    // Waiting for the queue (and not asked to stop).
    bool isWaiting() const { return status() == Status::Waiting; }
    // Picked by the queue and not finished: preparing, exporting, post-processing or uploading. Only one
    // task runs at a time.
    bool isRunning() const;

    // --- held by the object only ---
    bool inIndeterminateMode = false;
    bool doAnimate = false;
    bool addToItunes = false;
    bool usingTurbo = false;
    bool usingTurboHD = false;
    bool useSoftSubtitles = false;
    float posterFrameTimeInSeconds = -1.0f;
    QString iTunesFilePath;
    // The name the file went under on a server, which may differ from its own when the name was taken there.
    QString uploadedName;

    // The name of the file the task makes and, once it is delivered, the name it was delivered under (a
    // free name such as "movie_1.m4v" when its own was taken): the uploaded name, else that of the file in
    // the media library, else that of outfilePath, which a save into a folder moves to the saved file.
    QString outputFileName() const;

    // --- status marks ---
    void markAsPreparing();
    void markAsStarted();
    void markAsRenderingSubtitles();
    void markAsPostprocessing(); // nothing at all once complete
    void markAsConnecting();
    void markAsDone();
    void markAsFailed(const QString& message);

    // --- actions of the queue row ---
    // A first press asks a waiting or running task to stop; a second press, or a press on a complete
    // task, deletes it. The badge is updated in every case.
    // A running task is removed by its export's end, never here: a second press while it runs does
    // nothing, so the queue's one-export rule holds until the export has really stopped.
    void abort();
    void deleteIfComplete();
    // With revealSource (the modifier held), the source file; otherwise the file in the media library
    // when it went there, else the output file.
    void showInFinder(bool revealSource);
    // Shows the file in the media library in the file manager; nothing when it did not go there.
    void revealInItunes();

    // The dock badge update of the export queue, called after abort().
    static void setBadgeUpdater(std::function<void()> updater);

    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;

private:
    void commonAwake();
    void setStatus(Status s) { setValueForKey(qint64(s), "status"); }
    static QVariant nilIfEmpty(const QByteArray& v) { return v.isNull() ? QVariant() : QVariant(v); }
};

} // namespace tavlora
