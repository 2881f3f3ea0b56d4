#pragma once
// The helper's exporter: one whole export of a movie with a preset of our own export components (every
// preset that is not an ffmpeg command line). It opens the source, takes its subtitle tracks out, adds
// the job's subtitles (soft, or drawn into the picture), writes the output with the hardware encoder when
// one is connected or else with the preset's settings, gives an MP4 result its subtitle tracks,
// chapters, tags and artwork, and writes the poster and podcast pictures beside it.
//
// Files: everything is written inside the scratch folder, and the output only when the job's output
// path names a file directly in it. Writers make their file beside the target and move it into place on
// success, so a failed or cancelled export leaves no output behind.
//
// Runs on the helper's one thread; progress goes to the application through the ExportHelperApp.

#include "helper/ExportHelperApp.h"
#include "export/ExportPayloads.h"
#include "services/render/SubtitleRenderer.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <functional>

namespace tavlora {

class Movie;

class MovieExporter : public Exporter {
public:
    // scratchDir: the folder shared with the application, where outputs are made. appearance: how
    // burned-in subtitles look (read afresh for every export; default: the user's settings).
    explicit MovieExporter(QString scratchDir, std::function<SubtitleAppearance()> appearance = {});

    ExportOutcome exportMovie(const ExportJob& job, ExportHelperApp& helper) override;

    // Draws the cues of `track` (none: a transparent band) into an overlay movie at overlayPath and lays
    // it over the movie's picture, at the bottom, for the movie's whole length. False (logged) when the
    // overlay cannot be made; the export then goes on without it.
    bool renderSubtitleTrackForMovie(Movie& movie, const SubtitleTrackPayload* track, const QString& overlayPath);

    // The least time between two progress reports the application follows directly; the start and the
    // end are always reported. Tests set 0 to see every report.
    void setProgressInterval(std::chrono::milliseconds interval) { m_progressInterval = interval; }

private:
    QString m_scratchDir;
    std::function<SubtitleAppearance()> m_appearance;
    std::chrono::milliseconds m_progressInterval{100};
};

// The image redrawn to fit inside `size` with its aspect kept and no margins (720 x 576 into 128 x 72
// gives 90 x 72); an image already of that size is kept. A null image gives a null image.
QImage imageByScalingProportionallyToSize(const QImage& image, QSizeF size);

} // namespace tavlora
