#pragma once
// The preview's scrubber: a slider that follows the playing movie, shows how much of it is loaded and how
// much is played, and moves it when the user drags the knob, clicks the bar or uses the keys.
//
// ScrubberSlider keeps the movie it is given (setMovieView; it keeps it until given another or none),
// polls it four times a second while the slider is on screen and the player is idling, and keeps the
// two time fields and the play/pause segment it is given up to date. Its value runs over the integer range
// 0..kValueRange, which stands for the fraction 0..1 of the movie. Every change of the value that the
// movie did not cause — a drag, a click, a key, the wheel, setValue from outside — moves the movie.
//
// ScrubberSliderCell holds what the slider draws with (one set of the bar's images, HUD or textured)
// and the state of a drag: a playing movie pauses while the knob is held and plays again on release
// (unless let go at the very end, where playing would start it over); a paused one stays paused. A drag
// cut short — the slider hidden, another movie given — ends without moving or playing anything.
//
// Thread contract: main thread only.

#include "ui/preview/MoviePlayback.h"
#include "ui/preview/ScrubberGeometry.h"
#include "ui/preview/ScrubberImages.h"

#include <QPixmap>
#include <QPointer>
#include <QSlider>
#include <QTimer>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPainter;

namespace tavlora::ui {

class ScrubberSliderCell {
public:
    explicit ScrubberSliderCell(ScrubberLook look = ScrubberLook::Textured);

    ScrubberLook look() const { return m_look; }
    void setLook(ScrubberLook look);
    // The images are drawn for this many device pixels a point; the slider passes its own ratio.
    void setDevicePixelRatio(qreal dpr);
    qreal devicePixelRatio() const { return m_dpr; }

    const QPixmap& knob() const { return m_images[0]; }
    const QPixmap& knobActive() const { return m_images[1]; }
    QSize knobSize() const;
    ScrubberBarMetrics barMetrics() const;

    // --- a drag -----------------------------------------------------------------------------------------
    // The knob was taken: a playing movie pauses until stopTracking. movie may be null.
    void startTracking(MoviePlayback* movie);
    // The knob was let go: the movie plays again when it was playing at startTracking and is not at its end.
    void stopTracking(MoviePlayback* movie);
    // The drag is over without the knob being let go: nothing plays.
    void cancelTracking();
    bool isUserDraggingSlider() const { return m_userIsDraggingSlider; }
    bool continuesPlayingAfterDrag() const { return m_continuePlayingAfterDrag; }

    // --- drawing (images composited source-over at the given opacity) --------------------------------
    // The active knob while a drag lasts, the plain one otherwise, placed by scrubberKnobImageRect.
    void drawKnob(QPainter& painter, const QRectF& knobRect, qreal opacity) const;
    // The track, the part not yet loaded and the part played, placed by scrubberBarPieces.
    void drawBarInside(QPainter& painter, const QRectF& rect, double loaded, double played, qreal opacity) const;

private:
    void loadImages();

    ScrubberLook m_look;
    qreal m_dpr = 1.0;
    // knob, knobActive, then left/fill/right of the track, of the part loading and of the part played.
    QPixmap m_images[11];
    bool m_userIsDraggingSlider = false;
    bool m_continuePlayingAfterDrag = false;
};

class ScrubberSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kValueRange = 10000;
    static constexpr int kPlaybackTimerInterval = 250; // milliseconds

    explicit ScrubberSlider(QWidget* parent = nullptr);
    ~ScrubberSlider() override;

    // The player the slider follows and moves; null for none. Its rate, end and change of movie are
    // observed from here on; the fractions start afresh.
    MoviePlayback* movieView() const { return m_movieView; }
    void setMovieView(MoviePlayback* movieView);

    // The fields and the segmented control the slider keeps up to date (any may be null). Segment 0 of
    // the group steps backward, 1 plays or pauses (its image, tool tip and name follow the rate), 2 steps
    // forward.
    void setTimeFields(QLabel* currentTime, QLabel* remainingTime);
    void setSegmentedControl(QButtonGroup* segments);

    // Ends a drag in progress as if it had never been: the knob is no longer held and the movie is not
    // played again. Hiding the slider and another movie (given, or loaded by the player) do this.
    void cancelDrag();

    ScrubberSliderCell& cell() { return m_cell; }
    const ScrubberSliderCell& cell() const { return m_cell; }

    // 0..1; percentPlayed is -1 until the movie's time has first been read.
    double percentLoaded() const { return m_percentLoaded; }
    double percentPlayed() const { return m_percentPlayed; }
    // The knob's position as a fraction 0..1.
    double fraction() const { return double(sliderPosition()) / kValueRange; }

    // --- the timer --------------------------------------------------------------------------------------
    // It runs while the slider is shown (started and stopped by show and hide events).
    void startPlaybackTimer();
    void stopPlaybackTimer();
    bool isPlaybackTimerActive() const { return m_playbackTimer.isActive(); }
    // One tick: reads the loaded and played fractions and the time, when the slider is visible and the
    // player has a movie and is idling. Redraws only when a fraction changed; leaves the knob alone while
    // the user holds it.
    void playbackTimerPing();

    // --- actions ----------------------------------------------------------------------------------------
    // Moves the movie to the slider's fraction (the slider's own action).
    void adjustMovieTime();
    void handleSegmentedController(int segment);
    void togglePlay();
    void stepBackward();
    void stepForward();
    void gotoBeginning();
    void gotoEnd();
    void muteVolume();
    void fullVolume();
    // Puts the knob at the end, without moving the movie.
    void movieDidEnd();
    void updateCurrentAndRemainingTimeTextFields();

    // 1 while the window is the active one, 0.75 otherwise.
    qreal drawingOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followRate(double rate);
    void resetForNewMovie();
    // Sets the value the movie's time calls for, without moving the movie back.
    void setValueFromMovie(double fraction);
    void onValueChanged();
    int valueAt(double x) const;

    QPointer<MoviePlayback> m_movieView;
    QList<QMetaObject::Connection> m_movieConnections;
    QPointer<QLabel> m_currentTimeField;
    QPointer<QLabel> m_remainingTimeField;
    QPointer<QButtonGroup> m_segments;
    QTimer m_playbackTimer;
    ScrubberSliderCell m_cell;
    double m_percentLoaded = 0.0;
    double m_percentPlayed = -1.0;
    bool m_settingValueFromMovie = false;
    bool m_playing = false;
    // Where in the knob the mouse took it, from the knob's centre, so a drag does not make it jump.
    double m_grabOffset = 0.0;
};

} // namespace tavlora::ui
