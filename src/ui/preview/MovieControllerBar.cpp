/*
 * Builds the preview's controller bar as one row: a strip of three glyph buttons grouped under ids
 * 0 to 2, a current-time label, a scrubber that takes the spare width, a remaining-time label, two
 * disabled pop-ups and three action buttons. The action buttons' clicks are re-sent as the bar's
 * own signals, and nothing else is done with them here. The scrubber receives the time labels and
 * the button group once they exist. It also holds the player: setMovieView and movieView only pass
 * through to it. The keyboard order is set explicitly, and the bar's height is fixed last, once
 * the row is full.
 */
#include "ui/preview/MovieControllerBar.h"

#include "platform/core/Localizable.h"
#include "ui/images/NamedImages.h"
#include "ui/preview/ScrubberSlider.h"
#include "ui/views/RowPainting.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tavlora::ui {

namespace {

// The side, in logical pixels, of the icon of each glyph button that addGlyphButton makes.
constexpr int kGlyphSide = 16;

// Plain text keeps a time string from ever being read as rich text. The small font is set before
// the width is measured, so the minimum width follows that font.
QLabel* timeField(QWidget* parent, const QString& name, Qt::Alignment alignment)
{
    auto* field = new QLabel(parent);
    field->setTextFormat(Qt::PlainText);
    field->setFont(rows::smallFont(field->font()));
    field->setAlignment(alignment | Qt::AlignVCenter);
    field->setAccessibleName(name);
    // Wide enough for the longest usual text, so the scrubber keeps its width while the time runs.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("-00:00:00")) + 4);
    return field;
}

// AdjustToContents lets the width follow the longest item once the preview fills the box.
// StrongFocus lets it take focus by click as well as by Tab, unlike the glyph buttons.
QComboBox* popUp(QWidget* parent, const QString& objectName, const QString& name, const QString& toolTip)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setFont(rows::smallFont(box->font()));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setAccessibleName(name);
    box->setToolTip(toolTip);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setEnabled(false); // until the preview fills it
    return box;
}

} // namespace

// The button group is parented to the bar, so the bar owns it.
MovieControllerBar::MovieControllerBar(QWidget* parent) : ButtonBar(parent), m_segments(new QButtonGroup(this))
{
    QHBoxLayout* row = buttonLayout();

    auto* segmentStrip = new QWidget(this);
    segmentStrip->setObjectName(QStringLiteral("segmentedController"));
    auto* segmentRow = new QHBoxLayout(segmentStrip);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // The order of these entries is the order of the ids in the group: 0 step backward, 1 play, 2
    // step forward.
    const std::pair<const char*, QString> segments[] = {
        {"StepBackwardTemplate", Localizable::tr("Step Backward")},
        {"PlayTemplate", Localizable::tr("Play")},
        {"StepForwardTemplate", Localizable::tr("Step Forward")},
    };
    const char* const segmentNames[] = {"stepBackwardButton", "playPauseButton", "stepForwardButton"};
    // The loop index serves as the group id and as the index into both arrays. addGlyphButton
    // parents each button to the bar; setParent then moves it into the strip, whose layout has no
    // margins or spacing, so the three read as one control.
    for (int i = 0; i < 3; ++i) {
        QToolButton* b = addGlyphButton(segments[i].first, segments[i].second);
        b->setObjectName(QString::fromLatin1(segmentNames[i]));
        b->setParent(segmentStrip);
        segmentRow->addWidget(b);
        m_segments->addButton(b, i);
    }
    row->addWidget(segmentStrip);

    m_currentTime = timeField(this, Localizable::tr("Current Time"), Qt::AlignRight);
    m_currentTime->setObjectName(QStringLiteral("currentTimeField"));
    m_scrubber = new ScrubberSlider(this);
    m_remainingTime = timeField(this, Localizable::tr("Remaining Time"), Qt::AlignLeft);
    m_remainingTime->setObjectName(QStringLiteral("remainingTimeField"));
    row->addSpacing(4);
    row->addWidget(m_currentTime);
    // Stretch factor 1 gives the scrubber all the width left over; the time labels keep their
    // minimum widths.
    row->addWidget(m_scrubber, 1);
    row->addWidget(m_remainingTime);
    row->addSpacing(4);

    m_chapterPopUp = popUp(this, QStringLiteral("chapterPopUp"), Localizable::tr("Chapters"),
                           Localizable::tr("Jump to a Chapter"));
    m_subtitlePopUp = popUp(this, QStringLiteral("subtitlePopUp"), Localizable::tr("Subtitles"),
                            Localizable::tr("Subtitles Shown in the Preview"));
    row->addWidget(m_chapterPopUp);
    row->addWidget(m_subtitlePopUp);

    m_posterFrameButton = addGlyphButton("PosterFrameTemplate", Localizable::tr("Use Current Frame as Poster Frame"));
    m_posterFrameButton->setObjectName(QStringLiteral("posterFrameButton"));
    m_artworkButton = addGlyphButton("ArtworkTemplate", Localizable::tr("Use Current Frame as Artwork"));
    m_artworkButton->setObjectName(QStringLiteral("artworkButton"));
    m_fullscreenButton = addGlyphButton("EnterFullScreenTemplate", Localizable::tr("Enter Full Screen"));
    m_fullscreenButton->setObjectName(QStringLiteral("fullscreenButton"));
    for (QToolButton* b : {m_posterFrameButton, m_artworkButton, m_fullscreenButton})
        row->addWidget(b);
    // Each clicked signal is joined straight to a bar signal with no arguments, so the click's
    // checked state is dropped.
    connect(m_posterFrameButton, &QToolButton::clicked, this, &MovieControllerBar::posterFrameRequested);
    connect(m_artworkButton, &QToolButton::clicked, this, &MovieControllerBar::artworkRequested);
    connect(m_fullscreenButton, &QToolButton::clicked, this, &MovieControllerBar::fullscreenRequested);

    // This runs after every label and button exists, so the scrubber never receives a null field.
    m_scrubber->setTimeFields(m_currentTime, m_remainingTime);
    m_scrubber->setSegmentedControl(m_segments);

    // Keyboard order follows the row from left to right.
    QWidget* previous = nullptr;
    // Each pair sets one link of the Tab chain, in the order of the row. The time labels are left
    // out because they take no focus.
    for (QWidget* w : std::initializer_list<QWidget*>{segmentButton(0), segmentButton(1), segmentButton(2), m_scrubber,
                                                      m_chapterPopUp, m_subtitlePopUp, m_posterFrameButton,
                                                      m_artworkButton, m_fullscreenButton}) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }

    // A button bar keeps one height whatever the window does.
    setFixedHeight(sizeHint().height());
}

// TabFocus makes the button reachable by keyboard without a click taking focus away. The one name
// serves as both the accessible name and the tool tip.
QToolButton* MovieControllerBar::addGlyphButton(const char* glyph, const QString& name)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kGlyphSide, kGlyphSide));
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setIcon(namedImage(QString::fromLatin1(glyph)));
    return button;
}

// QButtonGroup::button gives null for an id it does not hold, so any segment other than 0, 1 or 2
// returns null.
QToolButton* MovieControllerBar::segmentButton(int segment) const
{
    return qobject_cast<QToolButton*>(m_segments->button(segment));
}

// The bar keeps no copy of the player; the scrubber holds it and movieView reads it back from
// there.
void MovieControllerBar::setMovieView(MoviePlayback* movieView)
{
    m_scrubber->setMovieView(movieView);
}

MoviePlayback* MovieControllerBar::movieView() const
{
    return m_scrubber->movieView();
}

} // namespace tavlora::ui
