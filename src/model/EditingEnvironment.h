#pragma once
// What the chapter and subtitle editing of a media item needs from the controller, the preview player and
// the windows: the preview's current time, the preview's subtitle track, file panels, alerts, the error
// log and the start of a subtitle file import. The controller fills these in; every member may be empty,
// which means "no such thing here" (no preview, no window, nothing chosen).

#include "platform/core/Error.h"
#include "platform/movie/MovieTime.h"

#include <QString>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora {

class MediaItem;
class Movie;
class SubtitleItem;

struct EditingEnvironment {
    // The current time of the preview player's movie; nullopt without a preview movie.
    std::function<std::optional<MovieTime>()> previewCurrentTime;
    // Shifts the preview movie's subtitle track (its last track, when that is a subtitle track) by a
    // tenth of a second: direction below 0 earlier, else later, keeping the movie's length. False when
    // there is no preview movie or no such track.
    std::function<bool(int direction)> nudgePreviewSubtitleTrack;
    // An alert with a title, a message and an "OK" button.
    std::function<void(const QString& title, const QString& message)> showAlert;
    // Save panel in folder with a proposed name; the chosen path, or an empty text when cancelled.
    std::function<QString(const QString& folder, const QString& proposedName)> chooseSaveFile;
    // Open panel in folder for files with one of the extensions; the chosen paths, empty when cancelled.
    std::function<QStringList(const QString& folder, const QStringList& extensions)> chooseOpenFiles;
    // The controller's error log entry (message, path). Without it the item writes a Log row itself.
    std::function<void(const QString& message, const QString& path)> logError;
    // Starts reading subtitle files for the item on the operation queue; encoding nullopt means the
    // user's default. The results come back through MediaItem::addSubtitleObjects on the main thread.
    std::function<void(MediaItem* item, const QStringList& paths, std::optional<qint64> encoding)>
        importSubtitleFiles;
    // Starts reading the subtitle tracks of a Matroska file for the item on the operation queue. Results
    // arrive through MediaItem::addSubtitleObjects; `finished` is called on the main thread when the read
    // has ended (after a cancel too). Answers the function that cancels the read, or an empty function
    // when the file has no subtitle tracks (then nothing is read and `finished` is not called).
    std::function<std::function<void()>(MediaItem* item, const QString& path, std::function<void()> finished)>
        readMatroskaSubtitles;
    // Draws cues, moved later by timeOffset seconds, as a movie of subtitle bands sized for the preview
    // movie and as long as it, written to path; done runs on the main thread with a null error once the
    // movie is written.
    std::function<void(const QList<SubtitleItem>& cues, double timeOffset, std::shared_ptr<Movie> preview,
                       const QString& path, std::function<void(const Error&)> done)>
        renderPreviewSubtitles;
    // The controller's flag that the preview's subtitles are being drawn.
    std::function<void(bool rendering)> setRenderingSubtitles;
};

void setEditingEnvironment(EditingEnvironment environment);
const EditingEnvironment& editingEnvironment();

} // namespace tavlora
