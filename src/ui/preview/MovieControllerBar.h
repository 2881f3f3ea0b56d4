#pragma once
// The bar under a preview, shown in place of the main window's button bar while a movie is previewed:
// a segmented control (step backward, play or pause, step forward), the current time, the scrubber, the
// time left, and the preview's own controls — a chapter pop-up, a subtitle pop-up and buttons for taking
// the poster frame, taking the artwork and going full screen. What the pop-ups hold and what the buttons
// do belong to whoever shows the preview; the bar only offers them.
//
// It looks like a button bar (same background and fixed height, following the palette into dark), its
// glyphs are template images that take the palette's text colour, and it gives the scrubber its fields
// and segments, so the scrubber keeps them up to date.
//
// Thread contract: main thread only.

#include "ui/views/BackgroundViews.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QToolButton;

namespace tavlora::ui {

class MoviePlayback;
class ScrubberSlider;

class MovieControllerBar : public ButtonBar {
    Q_OBJECT
public:
    explicit MovieControllerBar(QWidget* parent = nullptr);

    // The player the bar controls; null for none.
    void setMovieView(MoviePlayback* movieView);
    MoviePlayback* movieView() const;

    ScrubberSlider* scrubber() const { return m_scrubber; }
    // Ids 0 (step backward), 1 (play or pause), 2 (step forward).
    QButtonGroup* segmentedControl() const { return m_segments; }
    QToolButton* segmentButton(int segment) const;
    QLabel* currentTimeField() const { return m_currentTime; }
    QLabel* remainingTimeField() const { return m_remainingTime; }

    QComboBox* chapterPopUp() const { return m_chapterPopUp; }
    QComboBox* subtitlePopUp() const { return m_subtitlePopUp; }
    QToolButton* posterFrameButton() const { return m_posterFrameButton; }
    QToolButton* artworkButton() const { return m_artworkButton; }
    QToolButton* fullscreenButton() const { return m_fullscreenButton; }

signals:
    void posterFrameRequested();
    void artworkRequested();
    void fullscreenRequested();

private:
    QToolButton* addGlyphButton(const char* glyph, const QString& name);

    QButtonGroup* m_segments;
    ScrubberSlider* m_scrubber;
    QLabel* m_currentTime;
    QLabel* m_remainingTime;
    QComboBox* m_chapterPopUp;
    QComboBox* m_subtitlePopUp;
    QToolButton* m_posterFrameButton;
    QToolButton* m_artworkButton;
    QToolButton* m_fullscreenButton;
};

} // namespace tavlora::ui
