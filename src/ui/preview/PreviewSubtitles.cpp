/*
 * Copies a movie's preview subtitles into plain data and draws the cue showing at a given time as
 * an image. fromMovie walks the tracks once: it keeps the last added text track that passes the
 * tx3g check and copies each enabled overlay that has a non-empty size. It then turns that track's
 * samples into cues, building each cue's times by summing the sample durations. cueAt
 * binary-searches the cues, which stay in time order because those sums only grow. textPiece draws
 * the found cue as a band on the bottom edge and keeps the last band in a shared cache keyed by
 * picture size, cue index and appearance.
 */
#include "ui/preview/PreviewSubtitles.h"

#include "toolkit/SubtitleItem.h"
#include "toolkit/movie/MovieSubtitleTrack.h"

#include <algorithm>

namespace tavlora::ui {

namespace {

bool isPreviewTextTrack(const MovieTrack& t, const AddedTextTrack* added)
{
    // A track counts only when it is enabled, its added data has the subtitle media type and tx3g
    // samples, and its time scale is positive, because the cue times are built in that scale.
    return added && t.enabled && added->mediaType == kMediaTypeSubtitle && added->dataFormat == osType("tx3g")
        && added->timeScale > 0;
}

} // namespace

PreviewSubtitles PreviewSubtitles::fromMovie(const Movie& movie)
{
    PreviewSubtitles out;
    const AddedTextTrack* text = nullptr;
    for (const MovieTrack& t : movie.tracks()) {
        // Each later match replaces the earlier one, so the last qualifying text track is the one
        // used.
        if (const AddedTextTrack* added = movie.addedTextTrack(t.trackID); isPreviewTextTrack(t, added))
            text = added;
        if (const OverlayTrack* o = movie.overlayTrack(t.trackID); o && t.enabled && !o->size.isEmpty()) {
            PreviewOverlay overlay;
            overlay.source = MovieFrameReader::Source{o->path, o->streamIndex, 0,
                                                      movie.timeScale() > 0 ? movie.timeScale() : 600};
            overlay.size = QSizeF(o->size);
            // The matrix translation is 16.16 fixed point, so dividing by 65536 gives the offset;
            // for example, 4718592 becomes 72.0.
            overlay.top = o->matrixTy / 65536.0;
            overlay.start = o->start;
            overlay.duration = o->duration;
            out.m_overlays.push_back(overlay);
        }
    }
    if (text) {
        qint64 pos = 0;
        for (const auto& sample : text->samples) {
            // Samples of zero or negative duration are skipped without advancing pos, so they take
            // no time on the timeline.
            if (sample.duration <= 0)
                continue;
            const QString line = subtitleSampleText(sample.data);
            // Samples with empty text still advance pos and leave a gap. For example, durations
            // 600, 300 and 900 at scale 600 with text, empty, text give the cues [0,600) and
            // [900,1800).
            if (!line.isEmpty())
                out.m_cues.push_back({MovieTime{pos, text->timeScale}, MovieTime{pos + sample.duration, text->timeScale}, line});
            pos += sample.duration;
        }
    }
    return out;
}

std::optional<size_t> PreviewSubtitles::cueAt(MovieTime time) const
{
    // The last cue starting at or before the time, if it has not ended yet.
    auto after = std::upper_bound(m_cues.begin(), m_cues.end(), time,
                                  [](const MovieTime& t, const PreviewCue& c) { return t.compare(c.start) < 0; });
    if (after == m_cues.begin())
        return std::nullopt;
    const auto cue = std::prev(after);
    // Ends are exclusive: at exactly cue->end the cue is over, so the time falls in a gap unless
    // the next cue starts there.
    if (time.compare(cue->end) >= 0)
        return std::nullopt;
    return size_t(cue - m_cues.begin());
}

struct PreviewSubtitles::Cache {
    QSize picture;
    SubtitleAppearance appearance;
    size_t index = 0;
    SubtitlePiece piece;
};

std::optional<SubtitlePiece> PreviewSubtitles::textPiece(MovieTime time, QSize picture,
                                                         const SubtitleAppearance& appearance) const
{
    const auto index = cueAt(time);
    if (!index || picture.isEmpty())
        return std::nullopt;
    // A hit returns the stored band, and a change in any of the three keys redraws it. The cache
    // pointer is mutable because this method is const.
    if (m_cache && m_cache->picture == picture && m_cache->index == *index && m_cache->appearance == appearance)
        return m_cache->piece;
    const PreviewCue& cue = m_cues[*index];
    // The band is measured for this cue alone: it sits on the picture's bottom edge, so its height
    // changes nothing of where the lines are.
    QList<SubtitleItem> measured;
    if (auto item = SubtitleItem::initWithLine(cue.text, 0, 1))
        measured << *item;
    // The offset from the bottom is a share of the picture drawn, so the preview looks like the export
    // at its own size.
    const SubtitleBandRenderer renderer(appearance, picture, picture.height(), measured);
    const QImage band = renderer.drawCue(cue.text);
    if (band.isNull())
        return std::nullopt;
    auto cache = std::make_shared<Cache>();
    cache->picture = picture;
    cache->appearance = appearance;
    cache->index = *index;
    // The band sits flush with the bottom edge at x 0; for example, a 40-pixel band on a 720-pixel
    // picture gets y 680.
    cache->piece = SubtitlePiece{band, QRect(0, picture.height() - band.height(), band.width(), band.height())};
    // The cache is replaced only after a successful draw, so a null band leaves the previous entry
    // in place.
    m_cache = cache;
    return cache->piece;
}

} // namespace tavlora::ui
