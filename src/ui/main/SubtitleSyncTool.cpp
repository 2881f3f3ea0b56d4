/*
 * Shifts the previewed item's enabled subtitle track by tenths of a second and shows its current
 * offset. The track is asked for anew through the subtitle callback on every nudge and refresh, so
 * no track pointer is kept between calls. Refresh runs right after each nudge, on each show, and,
 * queued onto the event loop, after each change in the given context while the tool is visible.
 * The offset label is always written through syncOffsetText.
 */
#include "ui/main/SubtitleSyncTool.h"

#include "model/MediaItem.h"
#include "model/SubtitleObject.h"
#include "platform/core/Localizable.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/views/RowPainting.h"

#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora::ui {

QString syncOffsetText(double seconds)
{
    // One decimal with a forced sign, e.g. -1.23 prints "-1.2". Values that round to zero from
    // either side, such as 0.04 or -0.03, print "+0.0" or "-0.0" and are replaced by an unsigned
    // "0.0".
    QString number = QString::asprintf("%+.1f", seconds);
    if (number == QLatin1String("+0.0") || number == QLatin1String("-0.0"))
        number = QStringLiteral("0.0");
    return Localizable::tr("%1 s").arg(number);
}

SubtitleSyncTool::SubtitleSyncTool(store::ManagedObjectContext* context, std::function<SubtitleObject*()> subtitle,
                                   QWidget* parent)
    : QFrame(parent), m_subtitle(std::move(subtitle))
{
    setObjectName(QStringLiteral("timeOffsetView"));
    setFixedWidth(kWidth);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 10, 8, 10);
    column->setSpacing(6);

    auto* title = new QLabel(Localizable::tr("Subtitle Sync"), this);
    title->setFont(rows::titleFont(font()));
    title->setAlignment(Qt::AlignCenter);
    m_track = new QLabel(this);
    m_track->setObjectName(QStringLiteral("syncTrack"));
    m_track->setAlignment(Qt::AlignCenter);
    m_track->setWordWrap(true);
    m_track->setFont(rows::smallFont(font()));
    m_track->setForegroundRole(QPalette::PlaceholderText);

    m_offset = new QLabel(this);
    m_offset->setObjectName(QStringLiteral("syncOffset"));
    m_offset->setAlignment(Qt::AlignCenter);
    QFont big = font();
    // A font whose size was set in pixels reports a point size of -1, so the 14-point fallback is
    // used then. Otherwise the size grows by half, e.g. 10 pt becomes 15 pt.
    big.setPointSizeF(big.pointSizeF() > 0 ? big.pointSizeF() * 1.5 : 14);
    big.setBold(true);
    m_offset->setFont(big);

    auto button = [this](const QString& text, const QString& tip, const QKeySequence& key, int direction) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setShortcut(key);
        b->setAutoRepeat(true); // held down, the subtitle keeps moving
        b->setAutoRepeatInterval(150);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Every click, including each auto-repeated one, calls nudge with the fixed direction of
        // that button: -1 for earlier, +1 for later.
        connect(b, &QToolButton::clicked, this, [this, direction] { nudge(direction); });
        return b;
    };
    m_earlier = button(Localizable::tr("− 0.1 s Earlier"), Localizable::tr("Show the subtitles a tenth of a second earlier"),
                       QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), -1);
    m_earlier->setObjectName(QStringLiteral("syncEarlier"));
    m_later = button(Localizable::tr("+ 0.1 s Later"), Localizable::tr("Show the subtitles a tenth of a second later"),
                     QKeySequence(Qt::CTRL | Qt::Key_BracketRight), 1);
    m_later->setObjectName(QStringLiteral("syncLater"));

    auto* hint = new QLabel(Localizable::tr("Play the movie and move the subtitles until they match the speech."), this);
    hint->setWordWrap(true);
    hint->setFont(rows::smallFont(font()));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("syncClose"));
    close->setText(Localizable::tr("Done"));
    close->setToolTip(Localizable::tr("Hide the subtitle sync tool"));
    close->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(close, &QToolButton::clicked, this, &SubtitleSyncTool::closeRequested);

    column->addWidget(title);
    column->addWidget(m_track);
    column->addSpacing(6);
    column->addWidget(m_offset);
    column->addWidget(m_earlier);
    column->addWidget(m_later);
    column->addSpacing(6);
    column->addWidget(hint);
    column->addStretch();
    column->addWidget(close);

    // The offset changes through the track (this tool, the subtitles pane, an undo): follow the track's
    // context. Only that one: the private contexts of worker threads report on their threads, where this
    // widget must not be touched, and what they save reaches the track through a merge into it anyway.
    if (context)
        m_storeToken = NotificationCenter::defaultCenter().addObserver(
            store::kContextObjectsDidChangeNotification, context, [this](const Notification&) {
                // The observer only queues the refresh, so the labels are changed later from the
                // event loop. Because the functor is tied to this, a call still queued when the
                // tool is destroyed is dropped. While the tool is hidden the refresh is skipped,
                // since showEvent refreshes anyway.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (isVisible())
                            refresh();
                    },
                    Qt::QueuedConnection);
            });
    // Fills the labels and button states before the first show, so they are set even when no
    // context was given.
    refresh();
}

SubtitleSyncTool::~SubtitleSyncTool() = default;

void SubtitleSyncTool::nudge(int direction)
{
    // A missing callback, a null track or a deleted track makes the nudge do nothing.
    SubtitleObject* subtitle = m_subtitle ? m_subtitle() : nullptr;
    if (!subtitle || subtitle->isDeleted())
        return;
    subtitle->nudgeSubtitlesInTime(direction);
    // Refreshes at once instead of waiting for the queued context notification, so the new offset
    // shows even when the tool follows no context.
    refresh();
}

void SubtitleSyncTool::refresh()
{
    SubtitleObject* subtitle = m_subtitle ? m_subtitle() : nullptr;
    const bool has = subtitle && !subtitle->isDeleted();
    QString track = Localizable::tr("No subtitle shown");
    if (has) {
        const QString file = QFileInfo(subtitle->path()).fileName();
        track = file.isEmpty() ? subtitle->languageName() : QStringLiteral("%1 · %2").arg(subtitle->languageName(), file);
    }
    m_track->setText(track);
    m_offset->setText(syncOffsetText(has ? subtitle->timeOffset() : 0.0));
    m_earlier->setEnabled(has);
    m_later->setEnabled(has);
}

QString SubtitleSyncTool::offsetText() const
{
    return m_offset->text();
}

void SubtitleSyncTool::showEvent(QShowEvent* event)
{
    // Changes made while the tool was hidden were not shown, so the labels are brought up to date
    // before it appears.
    refresh();
    QFrame::showEvent(event);
}

} // namespace tavlora::ui
