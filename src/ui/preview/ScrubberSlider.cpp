/*
 * Draws and drives a movie scrubber. A cell holds the eleven images of one look at one device
 * pixel ratio, paints the bar and knob where ScrubberGeometry places them, and remembers whether a
 * drag paused the movie. The slider's integer value 0..kValueRange stands for a fraction of the
 * movie: a change of value made by the user seeks the movie, while a timer that runs while the
 * slider is shown reads the movie's loaded and current times and moves the knob through
 * setValueFromMovie, which does not seek. Movie signals keep the play/pause segment current and
 * reset the state when the movie changes.
 */
#include "ui/preview/ScrubberSlider.h"

#include "platform/core/Localizable.h"
#include "ui/images/NamedImages.h"
#include "ui/preview/MoviePlayback.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace tavlora::ui {

namespace {

// The positions of the names that scrubberImageSetNames returns, so m_images[i] holds the image
// named names[i]; ImageCount is their number.
enum ImageIndex {
    Knob,
    KnobActive,
    Left,
    Fill,
    Right,
    LeftLoading,
    FillLoading,
    RightLoading,
    LeftPlaying,
    FillPlaying,
    RightPlaying,
    ImageCount
};

// deviceIndependentSize divides the pixel size by the pixmap's ratio: a knob 24 pixels wide at
// ratio 2 is 12 points wide.
QSize logicalSize(const QPixmap& pixmap)
{
    return pixmap.deviceIndependentSize().toSize();
}

// Empty rectangles (a fill with no width) and null images are skipped; the source is the whole
// pixmap in device pixels, scaled into the logical rectangle.
void drawAt(QPainter& painter, const QRectF& rect, const QPixmap& pixmap)
{
    if (!rect.isEmpty() && !pixmap.isNull())
        painter.drawPixmap(rect, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
}

} // namespace

// --- the cell -------------------------------------------------------------------------------------------

ScrubberSliderCell::ScrubberSliderCell(ScrubberLook look) : m_look(look)
{
    // Loaded at once so knobSize and barMetrics have sizes before the first paint.
    loadImages();
}

void ScrubberSliderCell::setLook(ScrubberLook look)
{
    if (look == m_look)
        return;
    m_look = look;
    loadImages();
}

void ScrubberSliderCell::setDevicePixelRatio(qreal dpr)
{
    // A ratio that is not positive (NaN included) is ignored; an unchanged one keeps the images.
    if (!(dpr > 0) || qFuzzyCompare(dpr, m_dpr))
        return;
    m_dpr = dpr;
    loadImages();
}

void ScrubberSliderCell::loadImages()
{
    const QStringList names = scrubberImageSetNames(m_look);
    // Ties the enum to the eleven names; a missing name gives value(i) an empty string and
    // scrubberImage a null pixmap.
    static_assert(ImageCount == 11);
    for (int i = 0; i < ImageCount; ++i)
        m_images[i] = scrubberImage(names.value(i), m_dpr);
}

QSize ScrubberSliderCell::knobSize() const
{
    return logicalSize(m_images[Knob]);
}

// Read from the loaded images, so the placement follows the look and ratio in use.
ScrubberBarMetrics ScrubberSliderCell::barMetrics() const
{
    ScrubberBarMetrics m;
    m.left = logicalSize(m_images[Left]);
    m.fill = logicalSize(m_images[Fill]);
    m.right = logicalSize(m_images[Right]);
    m.leftLoading = logicalSize(m_images[LeftLoading]);
    m.fillLoading = logicalSize(m_images[FillLoading]);
    m.rightLoading = logicalSize(m_images[RightLoading]);
    m.leftPlaying = logicalSize(m_images[LeftPlaying]);
    m.fillPlaying = logicalSize(m_images[FillPlaying]);
    m.rightPlaying = logicalSize(m_images[RightPlaying]);
    return m;
}

void ScrubberSliderCell::startTracking(MoviePlayback* movie)
{
    // Without a movie the rate is 0, so nothing is paused and nothing resumes later.
    const double rate = movie ? movie->rate() : 0.0;
    m_userIsDraggingSlider = true;
    m_continuePlayingAfterDrag = false;
    if (rate != 0.0) {
        m_continuePlayingAfterDrag = true;
        movie->pause();
    }
}

void ScrubberSliderCell::stopTracking(MoviePlayback* movie)
{
    // Read before cancelTracking clears the flag.
    const bool resume = m_continuePlayingAfterDrag && movie;
    cancelTracking();
    // Playing from the very end starts the movie over: a knob let go there leaves it at the end instead.
    if (resume && scrubberPlayedFraction(movie->currentTime(), movie->duration()) < 1.0)
        movie->play();
}

// Clears the drag without touching the movie, so a drag ended this way never resumes playback.
void ScrubberSliderCell::cancelTracking()
{
    m_userIsDraggingSlider = false;
    m_continuePlayingAfterDrag = false;
}

void ScrubberSliderCell::drawKnob(QPainter& painter, const QRectF& knobRect, qreal opacity) const
{
    // The darker active knob shows while the user holds it.
    const QPixmap& image = m_userIsDraggingSlider ? m_images[KnobActive] : m_images[Knob];
    // save/restore leaves the caller's opacity and composition mode as they were.
    painter.save();
    painter.setOpacity(opacity);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawAt(painter, scrubberKnobImageRect(knobRect, logicalSize(image)), image);
    painter.restore();
}

void ScrubberSliderCell::drawBarInside(QPainter& painter, const QRectF& rect, double loaded, double played,
                                       qreal opacity) const
{
    const ScrubberBarPieces pieces = scrubberBarPieces(rect, loaded, played, barMetrics());
    painter.save();
    painter.setOpacity(opacity);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Stretching the one-point fill must not blur its ends into its neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Drawn track first, then the part loading, then the part played, so each layer covers the one
    // beneath.
    drawAt(painter, pieces.left, m_images[Left]);
    drawAt(painter, pieces.right, m_images[Right]);
    drawAt(painter, pieces.fill, m_images[Fill]);
    if (pieces.leftLoading) {
        drawAt(painter, *pieces.leftLoading, m_images[LeftLoading]);
        drawAt(painter, *pieces.fillLoading, m_images[FillLoading]);
        drawAt(painter, *pieces.rightLoading, m_images[RightLoading]);
    }
    if (pieces.leftPlaying) {
        drawAt(painter, *pieces.leftPlaying, m_images[LeftPlaying]);
        drawAt(painter, *pieces.fillPlaying, m_images[FillPlaying]);
        // The played part may come without a right end; its left end and fill are drawn
        // regardless.
        if (pieces.rightPlaying)
            drawAt(painter, *pieces.rightPlaying, m_images[RightPlaying]);
    }
    painter.restore();
}

// --- the slider -----------------------------------------------------------------------------------------

ScrubberSlider::ScrubberSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_cell(scrubberLookFor(palette()))
{
    setObjectName(QStringLiteral("movieScrubberSlider"));
    setRange(0, kValueRange);
    // A hundredth of the movie a key press, a tenth a page.
    setSingleStep(kValueRange / 100);
    setPageStep(kValueRange / 10);
    // With tracking on, valueChanged fires while the knob moves, so the movie seeks during the
    // drag.
    setTracking(true);
    // A click must leave the keyboard with the preview, where Space plays and the arrows step; the keys
    // reach the scrubber when it is tabbed to.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(Localizable::tr("Movie Position"));

    m_playbackTimer.setInterval(kPlaybackTimerInterval);
    connect(&m_playbackTimer, &QTimer::timeout, this, &ScrubberSlider::playbackTimerPing);
    // Fires for both the user's changes and setValueFromMovie; onValueChanged tells them apart.
    connect(this, &QAbstractSlider::valueChanged, this, &ScrubberSlider::onValueChanged);
    // However a drag starts (the mouse here, or setSliderDown from outside), the movie pauses for it.
    connect(this, &QAbstractSlider::sliderPressed, this, [this] {
        m_cell.startTracking(m_movieView);
        update();
    });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        m_cell.stopTracking(m_movieView);
        update();
    });
    // With no movie and no fields yet this does nothing visible; it runs again when the fields are
    // set.
    updateCurrentAndRemainingTimeTextFields();
}

ScrubberSlider::~ScrubberSlider()
{
    stopPlaybackTimer();
    // The connections to the movie are made with this as receiver but are dropped here explicitly.
    for (const QMetaObject::Connection& c : std::as_const(m_movieConnections))
        disconnect(c);
}

void ScrubberSlider::setMovieView(MoviePlayback* movieView)
{
    if (movieView == m_movieView)
        return;
    // The old view's signals must no longer reach this slider.
    for (const QMetaObject::Connection& c : std::as_const(m_movieConnections))
        disconnect(c);
    m_movieConnections.clear();
    m_movieView = movieView;
    if (movieView) {
        m_movieConnections << connect(movieView, &MoviePlayback::rateChanged, this, &ScrubberSlider::followRate)
                           << connect(movieView, &MoviePlayback::didEnd, this, &ScrubberSlider::movieDidEnd)
                           << connect(movieView, &MoviePlayback::movieChanged, this, &ScrubberSlider::resetForNewMovie);
    }
    // Runs for a null view too, leaving the scrubber empty.
    resetForNewMovie();
}

void ScrubberSlider::resetForNewMovie()
{
    // A drag begun on the movie before must not play this one on release.
    cancelDrag();
    // What was loaded and played belongs to the movie before: the new one starts from nothing.
    m_percentLoaded = 0.0;
    // -1 means nothing played yet: no played part is drawn.
    m_percentPlayed = -1.0;
    // Through setValueFromMovie, so the reset does not seek the new movie.
    setValueFromMovie(0.0);
    // The segment shows play or pause for the new movie's own rate.
    followRate(m_movieView ? m_movieView->rate() : 0.0);
    updateCurrentAndRemainingTimeTextFields();
    update();
}

void ScrubberSlider::setTimeFields(QLabel* currentTime, QLabel* remainingTime)
{
    m_currentTimeField = currentTime;
    m_remainingTimeField = remainingTime;
    updateCurrentAndRemainingTimeTextFields();
}

void ScrubberSlider::setSegmentedControl(QButtonGroup* segments)
{
    // Drops every connection from the old group to this slider.
    if (m_segments)
        disconnect(m_segments, nullptr, this, nullptr);
    m_segments = segments;
    if (segments)
        connect(segments, &QButtonGroup::idClicked, this, &ScrubberSlider::handleSegmentedController);
    // Refreshes the new group's middle button from the last known state.
    followRate(m_playing ? 1.0 : 0.0);
}

void ScrubberSlider::cancelDrag()
{
    // Must run before setSliderDown(false): that emits sliderReleased, and stopTracking then finds
    // no movie to resume.
    m_cell.cancelTracking();
    m_grabOffset = 0.0;
    if (isSliderDown())
        setSliderDown(false); // the cell no longer asks for the movie to play on this release
    update();
}

void ScrubberSlider::followRate(double rate)
{
    m_playing = rate != 0.0;
    // Segment 1 is play/pause, as in handleSegmentedController.
    QAbstractButton* button = m_segments ? m_segments->button(1) : nullptr;
    if (!button)
        return;
    // The segment shows what a click will do.
    const QString image = m_playing ? QStringLiteral("PauseTemplate") : QStringLiteral("PlayTemplate");
    const QString name = m_playing ? Localizable::tr("Pause") : Localizable::tr("Play");
    button->setIcon(namedImage(image));
    button->setToolTip(name);
    button->setAccessibleName(name);
}

// --- the timer --------------------------------------------------------------------------------------------

void ScrubberSlider::startPlaybackTimer()
{
    // Stopping first restarts a running timer's full interval.
    m_playbackTimer.stop();
    m_playbackTimer.start();
}

void ScrubberSlider::stopPlaybackTimer()
{
    m_playbackTimer.stop();
}

void ScrubberSlider::playbackTimerPing()
{
    // Nothing to read while hidden, without a movie, or while the movie reports it is not idling.
    if (!isVisible() || !m_movieView || !m_movieView->hasMovie() || !m_movieView->isIdling())
        return;
    const MovieTime duration = m_movieView->duration();
    // The loaded part is rechecked only until it is whole; a zero duration is not divided by, and
    // an unknown loaded time keeps the old value.
    if (m_percentLoaded < 1.0 && duration.value > 0) {
        const std::optional<double> loaded = scrubberLoadedFraction(m_movieView->maxLoadedTime(), duration);
        if (loaded && *loaded != m_percentLoaded) {
            m_percentLoaded = *loaded;
            update();
        }
    }
    const double played = scrubberPlayedFraction(m_movieView->currentTime(), duration);
    if (played == m_percentPlayed)
        return;
    // While the user holds the knob it shows where the user puts it, not where the movie was.
    if (!m_cell.isUserDraggingSlider()) {
        m_percentPlayed = played;
        setValueFromMovie(played);
        update();
    }
    // The texts follow the movie's time even while the knob is held.
    updateCurrentAndRemainingTimeTextFields();
}

// --- actions ----------------------------------------------------------------------------------------------

void ScrubberSlider::onValueChanged()
{
    // Only the user's changes seek: values set from the movie come with the guard set.
    if (!m_settingValueFromMovie)
        adjustMovieTime();
}

void ScrubberSlider::setValueFromMovie(double fraction)
{
    // Restoring the previous flag rather than false keeps an outer guard in force when calls nest.
    const bool wasSetting = m_settingValueFromMovie;
    m_settingValueFromMovie = true;
    // Rounded to the nearest step: a fraction of 0.5 gives half of kValueRange.
    setValue(int(std::lround(fraction * kValueRange)));
    m_settingValueFromMovie = wasSetting;
}

void ScrubberSlider::adjustMovieTime()
{
    if (!m_movieView || !m_movieView->hasMovie())
        return;
    // The played part follows the knob at once, before the next timer ping.
    m_percentPlayed = double(value()) / kValueRange;
    m_movieView->setCurrentTime(scrubberTimeForFraction(m_movieView->duration(), m_percentPlayed));
    update();
    updateCurrentAndRemainingTimeTextFields();
}

void ScrubberSlider::handleSegmentedController(int segment)
{
    // Segments 0, 1 and 2 are step back, play/pause and step forward; other ids do nothing.
    switch (segment) {
    case 0:
        stepBackward();
        break;
    case 1:
        togglePlay();
        break;
    case 2:
        stepForward();
        break;
    default:
        break;
    }
}

void ScrubberSlider::togglePlay()
{
    if (!m_movieView)
        return;
    // A nonzero rate means playing.
    if (m_movieView->rate() != 0.0)
        m_movieView->pause();
    else
        m_movieView->play();
}

void ScrubberSlider::stepBackward()
{
    if (m_movieView)
        m_movieView->stepBackward();
}

void ScrubberSlider::stepForward()
{
    if (m_movieView)
        m_movieView->stepForward();
}

void ScrubberSlider::gotoBeginning()
{
    if (m_movieView)
        m_movieView->gotoBeginning();
}

void ScrubberSlider::gotoEnd()
{
    if (m_movieView)
        m_movieView->gotoEnd();
}

void ScrubberSlider::muteVolume()
{
    if (m_movieView)
        m_movieView->setVolume(0.0f);
}

void ScrubberSlider::fullVolume()
{
    if (m_movieView)
        m_movieView->setVolume(1.0f);
}

void ScrubberSlider::movieDidEnd()
{
    // A held knob stays where the user put it even when the movie ends.
    if (!m_cell.isUserDraggingSlider())
        setValueFromMovie(1.0);
}

void ScrubberSlider::updateCurrentAndRemainingTimeTextFields()
{
    // Default times stand for no movie, which the text functions turn into the zero texts.
    MovieTime current;
    MovieTime duration;
    if (m_movieView && m_movieView->hasMovie()) {
        current = m_movieView->currentTime();
        duration = m_movieView->duration();
    }
    if (m_currentTimeField)
        m_currentTimeField->setText(scrubberCurrentTimeText(current, duration));
    if (m_remainingTimeField)
        m_remainingTimeField->setText(scrubberRemainingTimeText(current, duration));
}

// --- drawing and the mouse --------------------------------------------------------------------------------

qreal ScrubberSlider::drawingOpacity() const
{
    // An inactive window draws dimmer; with a disabled slider the two multiply: 0.75 × 0.5 =
    // 0.375.
    return isActiveWindow() ? 1.0 : 0.75;
}

QSize ScrubberSlider::sizeHint() const
{
    const QSize knob = m_cell.knobSize();
    // Four points more than the taller of knob and bar: a 12-point knob over an 8-point bar gives
    // 16.
    return {200, qMax(knob.height(), m_cell.barMetrics().left.height()) + 4};
}

QSize ScrubberSlider::minimumSizeHint() const
{
    // Room for four knobs: 48 points with a 12-point knob.
    return {m_cell.knobSize().width() * 4, sizeHint().height()};
}

void ScrubberSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The target's own ratio: a render into an image of another ratio than the screen's stays sharp too.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    m_cell.setDevicePixelRatio(target ? target->devicePixelRatioF() : devicePixelRatioF());
    // The slider's state scales the opacity of bar and knob alike.
    const qreal opacity = drawingOpacity() * (isEnabled() ? 1.0 : 0.5);
    const QRectF bounds = rect();
    m_cell.drawBarInside(painter, bounds, m_percentLoaded, m_percentPlayed, opacity);
    // The same rectangle mousePressEvent tests against, so a press on the drawn knob takes it.
    const QRectF knob = scrubberKnobRect(bounds, fraction(), m_cell.knobSize().width());
    m_cell.drawKnob(painter, knob, opacity);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        painter.setBrush(Qt::NoBrush);
        // The focus ring sits one point outside the knob image.
        painter.drawEllipse(QRectF(scrubberKnobImageRect(knob, m_cell.knobSize())).adjusted(-1, -1, 1, 1));
    }
}

int ScrubberSlider::valueAt(double x) const
{
    // Subtracting the grab offset keeps the knob's centre where it was taken relative to the
    // mouse.
    const double f = scrubberFractionAt(QRectF(rect()), x - m_grabOffset, m_cell.knobSize().width());
    return int(std::lround(f * kValueRange));
}

void ScrubberSlider::mousePressEvent(QMouseEvent* event)
{
    // Other buttons and an empty range are ignored so the event reaches the parent.
    if (event->button() != Qt::LeftButton || maximum() == minimum()) {
        event->ignore();
        return;
    }
    event->accept();
    const double x = event->position().x();
    const QRectF knob = scrubberKnobRect(QRectF(rect()), fraction(), m_cell.knobSize().width());
    // Taking the knob keeps it under the mouse where it was taken; a click beside it jumps there.
    m_grabOffset = x >= knob.left() && x < knob.right() ? x - knob.center().x() : 0.0;
    // Emits sliderPressed, so the movie pauses before the knob moves.
    setSliderDown(true);
    // With tracking on this emits valueChanged and seeks at once.
    setSliderPosition(valueAt(x));
}

void ScrubberSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
}

void ScrubberSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
    // Released after the last position is set, so the movie seeks there before stopTracking may
    // resume play.
    setSliderDown(false);
    m_grabOffset = 0.0;
}

void ScrubberSlider::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
        // A palette that turns dark or light switches between the HUD and textured sets.
        m_cell.setLook(scrubberLookFor(palette()));
        update();
        break;
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
    // The base class still handles every event after the repaint is asked for.
    QSlider::changeEvent(event);
}

void ScrubberSlider::showEvent(QShowEvent* event)
{
    QSlider::showEvent(event);
    // Polling starts only once the slider is shown; playbackTimerPing also returns while it is
    // hidden.
    startPlaybackTimer();
}

void ScrubberSlider::hideEvent(QHideEvent* event)
{
    // The mouse that held the knob will not be released here: without this the knob would stay held
    // when the slider comes back.
    cancelDrag();
    // The timer does not run while the slider is hidden.
    stopPlaybackTimer();
    QSlider::hideEvent(event);
}

} // namespace tavlora::ui
