#include "ui/main/ExportTaskDelegate.h"

#include "model/ExportTask.h"
#include "model/MediaItem.h"
#include "ui/main/ExportTaskThumbnails.h"
#include "ui/main/MediaItemDelegate.h"
#include "ui/transformers/ValueTransformers.h"
#include "ui/views/BusySpokes.h"
#include "ui/views/RowPainting.h"
#include "ui/views/ViewGeometry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QToolTip>

#include <cmath>
#include <utility>

namespace tavlora::ui {

namespace {

constexpr int kBusyPeriodMs = 1600;
constexpr int kSpokeStepMs = 80; // the spinner's newest spoke moves on this often

QVariant transformed(const char* transformer, const QVariant& value)
{
    return ValueTransformerRegistry::shared().transform(QLatin1String(transformer), value);
}

ExportTask* taskForIndex(const QModelIndex& index)
{
    return store::liveAs<ExportTask>(rows::objectForIndex(index));
}

// The artwork of a task's row, with a key that changes when the picture does: the artwork the export
// hands on to the file, else its media item's while that is still there. (The queue shows what the
// exported file carries; the item's poster frame is no artwork and leaves the row to its file's picture.)
rows::StoredPicture artwork(const ExportTask* task)
{
    if (rows::StoredPicture own = rows::storedPicture(task, QStringLiteral("artworkData"), task->artworkData());
        !own.key.isEmpty())
        return own;
    const MediaItem* item = MediaItem::forTask(task);
    if (!item)
        return {};
    const QString key = QStringLiteral("mdArtwork");
    return rows::storedPicture(item, key, item->valueForKey(key));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// What a row shows

int ExportTaskDelegate::statusCode(const ExportTask* task)
{
    if (!task)
        return 1;
    switch (task->status()) {
    case ExportTask::Status::Waiting:
        return 0;
    case ExportTask::Status::Preparing:
        return 3;
    case ExportTask::Status::RenderingSubtitles:
        return 2;
    case ExportTask::Status::Running:
        // The export has ended and its result is being written when the bar turns busy again.
        return task->inIndeterminateMode ? 6 : 5;
    case ExportTask::Status::PostProcessing:
        return 6;
    case ExportTask::Status::Uploading:
        // Busy while the connection is made, measured once the transfer has begun.
        return task->inIndeterminateMode ? 7 : 8;
    case ExportTask::Status::Done:
        return 9;
    case ExportTask::Status::Failed:
        return -1;
    case ExportTask::Status::Aborted:
        return 1;
    }
    return 1;
}

ExportTaskDelegate::ProgressState ExportTaskDelegate::progressState(const ExportTask* task)
{
    ProgressState s;
    if (!task)
        return s;
    s.statusCode = statusCode(task);
    s.text = task->statusMessage();
    if (s.text.isEmpty())
        s.text = transformed("StatusCodeToStringTransformer", s.statusCode).toString();

    switch (task->status()) {
    case ExportTask::Status::Done:
        s.mark = Mark::Done;
        return s;
    case ExportTask::Status::Failed:
        s.mark = Mark::Failed;
        return s;
    case ExportTask::Status::Aborted:
    case ExportTask::Status::Waiting:
        return s; // nothing to measure yet: the status text says it all
    default:
        break;
    }
    if (task->isComplete())
        return s;

    // The codes say which phases are busy; the task's own flag also covers a phase that reports no
    // progress, such as drawing burned-in subtitles.
    s.indeterminate =
        transformed("StatusCodeToIndeterminateTransformer", s.statusCode).toBool() || task->inIndeterminateMode;
    s.determinate = !s.indeterminate;
    if (s.determinate) {
        const double fraction = task->percentDone();
        s.percent = std::isfinite(fraction) ? qBound(0, int(std::lround(fraction * 100.0)), 100) : 0;
    }
    return s;
}

QString ExportTaskDelegate::name(const ExportTask* task)
{
    if (!task)
        return {};
    // A movie with a title goes by it while it is queued. Otherwise, and once its export has ended, the row
    // names the file the export makes, or the name it was delivered under: not the source's name, whose
    // extension is seldom the result's.
    if (const MediaItem* item = MediaItem::forTask(task); item && !item->mdName().trimmed().isEmpty())
        return MediaItemDelegate::title(item);
    QString file = task->outputFileName();
    if (file.isEmpty())
        file = QFileInfo(task->infilePath()).fileName();
    return file.isEmpty() ? tr("Untitled") : file;
}

bool ExportTaskDelegate::buttonStops(const ExportTask* task) { return task && !task->isComplete(); }

ExportTaskDelegate::Thumbnail ExportTaskDelegate::thumbnail(const ExportTask* task, qreal devicePixelRatio) const
{
    Thumbnail t;
    if (!task)
        return t;
    // Without an input file the row pictures nothing, artwork or not.
    const QString path = task->infilePath();
    if (path.isEmpty())
        return t;
    if (const rows::StoredPicture source = artwork(task); !source.key.isEmpty()) {
        const QString key = source.key + QLatin1Char('@') + QString::number(devicePixelRatio);
        if (const QImage* card = m_artworkCards.object(key)) {
            t.image = *card;
            return t;
        }
        t.image = highlightedThumbnail(normalizedImage(rows::imageFromValue(source.value)),
                                       QSize(kThumbnailSize, kThumbnailSize), devicePixelRatio);
        m_artworkCards.insert(key, new QImage(t.image));
        return t;
    }
    t.image = m_thumbnailMaker->thumbnail(path);
    t.busy = t.image.isNull() && m_thumbnailMaker->isMaking(path);
    return t;
}

// ---------------------------------------------------------------------------------------------------
// Set-up and geometry

ExportTaskDelegate::ExportTaskDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), m_thumbnailMaker(new ExportTaskThumbnails(this))
{
    connect(m_thumbnailMaker, &ExportTaskThumbnails::thumbnailReady, this, &ExportTaskDelegate::updateRowsOfFile);
    m_clock.start();
    m_busyTimer.setInterval(40);
    connect(&m_busyTimer, &QTimer::timeout, this, &ExportTaskDelegate::tickBusyBars);
    if (view) {
        m_viewport = view->viewport();
        view->setMouseTracking(true);
        m_viewport->setMouseTracking(true);
        m_viewport->installEventFilter(this);
    }
}

ExportTaskDelegate::Layout ExportTaskDelegate::layout(const QRect& rowRect, const QFont& font, bool withBar)
{
    Layout l;
    const QRect r = rowRect.adjusted(kMargin, 0, -kMargin, 0);
    l.thumbnail = QRect(r.left(), r.top() + (r.height() - kThumbnailSize) / 2, kThumbnailSize, kThumbnailSize);
    l.button = stopButtonRect(rowRect);

    const int nameHeight = QFontMetrics(rows::titleFont(font)).height();
    const int statusHeight = QFontMetrics(rows::smallFont(font)).height();
    const int barHeight = withBar ? 10 : 0;
    const int gap = withBar ? 4 : 3;
    const int left = l.thumbnail.right() + 1 + 10;
    const int width = qMax(0, l.button.left() - 10 - left);
    const int total = nameHeight + statusHeight + (withBar ? barHeight + 2 * gap : gap);
    int y = r.top() + (r.height() - total) / 2;
    l.name = QRect(left, y, width, nameHeight);
    y += nameHeight + gap;
    if (withBar) {
        l.bar = QRect(left, y, width, barHeight);
        y += barHeight + gap;
    }
    l.status = QRect(left, y, width, statusHeight);
    return l;
}

QRect ExportTaskDelegate::stopButtonRect(const QRect& rowRect)
{
    return {rowRect.right() - kMargin - kButtonSize + 1, rowRect.top() + (rowRect.height() - kButtonSize) / 2,
            kButtonSize, kButtonSize};
}

QSize ExportTaskDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    const int minimumText = QFontMetrics(option.font).averageCharWidth() * 18;
    return {kMargin * 2 + kThumbnailSize + 10 + minimumText + 10 + kButtonSize, kRowHeight};
}

// ---------------------------------------------------------------------------------------------------
// Drawing

void ExportTaskDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    rows::paintBackground(painter, opt);

    const ExportTask* task = taskForIndex(index);
    if (!task)
        return;

    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    const ProgressState state = progressState(task);
    const Layout l = layout(opt.rect, opt.font, state.showsBar());

    rows::paintHairline(painter, opt, l.name.left(), opt.rect.right() - kMargin);

    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const Thumbnail picture = thumbnail(task, dpr);
    paintThumbnail(painter, l.thumbnail, picture, opt);
    if (picture.busy)
        noteBusyRow(index);

    const QFont bold = rows::titleFont(opt.font);
    const QFont small = rows::smallFont(opt.font);
    const QColor primary = rows::textColor(opt);
    const QColor secondary = rows::secondaryTextColor(opt);

    // The name; the time left is in the status text, which the controller writes on every road.
    const QRect nameRect = l.name;
    painter->setFont(bold);
    painter->setPen(primary);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(name(task), Qt::ElideRight, nameRect.width()));

    if (state.showsBar())
        paintBar(painter, l.bar, state, opt);
    if (state.indeterminate)
        noteBusyRow(index);

    QRect statusRect = l.status;
    if (state.mark != Mark::None) {
        const int side = qMin(statusRect.height(), 14);
        rows::paintMark(painter, QRect(statusRect.left(), statusRect.center().y() - side / 2 + 1, side, side),
                        state.mark == Mark::Done ? rows::Mark::Check : rows::Mark::Cross, opt);
        statusRect.setLeft(statusRect.left() + side + 5);
    }
    painter->setFont(small);
    painter->setPen(state.mark == Mark::Failed && !selected ? primary : secondary);
    painter->drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(state.text, Qt::ElideRight, statusRect.width()));

    paintButton(painter, l.button, buttonStops(task), index, opt);
    painter->restore();
}

void ExportTaskDelegate::paintThumbnail(QPainter* painter, const QRect& box, const Thumbnail& thumbnail,
                                        const QStyleOptionViewItem& option) const
{
    if (thumbnail.busy) {
        BusySpokesLook look;
        look.ink = rows::secondaryTextColor(option);
        look.faintestAlpha = 0.15;
        look.innerRadius = 0.45;
        look.penWidth = 2.0;
        const int newest = int((m_clock.elapsed() / kSpokeStepMs) % kBusySpokeCount);
        paintBusySpokes(*painter, QRectF(box).center(), 11.0, newest, look);
        return;
    }
    if (thumbnail.image.isNull())
        return;
    // The artwork's card is made at the box's size and pixel ratio; a file's picture is larger and is
    // fitted into the box.
    const QRectF target = fitRect(thumbnail.image.deviceIndependentSize(), QRectF(box));
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, thumbnail.image);
    painter->restore();
}

void ExportTaskDelegate::paintBar(QPainter* painter, const QRect& rect, const ProgressState& state,
                                  const QStyleOptionViewItem& option) const
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionProgressBar bar;
    bar.rect = rect;
    bar.palette = option.palette;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.textVisible = false;
    if (state.determinate) {
        bar.progress = state.percent;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
        return;
    }
    // A busy bar: the style's groove with a full chunk of the style's own fill sliding to and fro in it.
    // The style's own busy animation belongs to a progress-bar widget and would not move here.
    style->drawControl(QStyle::CE_ProgressBarGroove, &bar, painter, widget);
    const qreal phase = double(m_clock.elapsed() % kBusyPeriodMs) / kBusyPeriodMs;
    const qreal position = phase < 0.5 ? phase * 2 : 2 - phase * 2; // 0 → 1 → 0
    const int chunkWidth = qMax(12, rect.width() / 4);
    QStyleOptionProgressBar chunk = bar;
    chunk.rect = QRect(rect.left() + int(std::lround(position * (rect.width() - chunkWidth))), rect.top(), chunkWidth,
                       rect.height());
    chunk.progress = chunk.maximum;
    painter->save();
    painter->setClipRect(rect);
    style->drawControl(QStyle::CE_ProgressBarContents, &chunk, painter, widget);
    painter->restore();
}

void ExportTaskDelegate::paintButton(QPainter* painter, const QRect& box, bool stops, const QModelIndex& index,
                                     const QStyleOptionViewItem& option) const
{
    const bool hovered = m_hoverIndex.isValid() && m_hoverIndex == index;
    const bool pressed = hovered && m_pressedIndex.isValid() && m_pressedIndex == index;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = rows::textColor(option);
    const QColor background =
        option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor fill = rows::blend(background, ink, pressed ? 0.40 : hovered ? 0.24 : 0.10);
    const QColor glyph = hovered ? ink : rows::blend(background, ink, 0.62);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(box).adjusted(2.5, 2.5, -2.5, -2.5);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(circle);
    const QPointF c = circle.center();
    const qreal s = circle.width() / 2;
    if (stops) {
        // Stop: a small square.
        const qreal d = s * 0.36;
        painter->setBrush(glyph);
        painter->drawRoundedRect(QRectF(c.x() - d, c.y() - d, 2 * d, 2 * d), 1, 1);
    } else {
        // Remove: a cross.
        const qreal d = s * 0.34;
        painter->setPen(QPen(glyph, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        painter->drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
    }
    painter->restore();
}

void ExportTaskDelegate::noteBusyRow(const QModelIndex& index) const
{
    if (!m_busyRows.contains(index))
        m_busyRows.append(QPersistentModelIndex(index));
    if (!m_busyTimer.isActive())
        m_busyTimer.start();
}

void ExportTaskDelegate::updateRowsOfFile(const QString& path)
{
    QAbstractItemView* view = liveView();
    if (!view || !view->model())
        return;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (const ExportTask* task = taskForIndex(index); task && task->infilePath() == path)
            updateRow(index);
    }
}

void ExportTaskDelegate::tickBusyBars()
{
    // Only the rows that drew a busy bar or spinner since the last tick are drawn again, and drawing them
    // notes them for the next one; the timer stops once no row has drawn one.
    const QList<QPersistentModelIndex> busy = std::exchange(m_busyRows, {});
    QAbstractItemView* view = liveView();
    if (busy.isEmpty() || !view) {
        m_busyTimer.stop();
        return;
    }
    for (const QPersistentModelIndex& row : busy)
        if (row.isValid())
            view->viewport()->update(view->visualRect(row));
}

// ---------------------------------------------------------------------------------------------------
// The button

bool ExportTaskDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool onButton =
        mouse->button() == Qt::LeftButton && stopButtonRect(option.rect).contains(mouse->position().toPoint());
    switch (type) {
    case QEvent::MouseButtonPress:
        return false; // the press also selects the row
    case QEvent::MouseButtonDblClick:
        // A double click on the button is one click, not an open request for the row.
        return onButton;
    default:
        if (!onButton)
            return false;
        if (m_stopHandler)
            if (ExportTask* task = taskForIndex(index))
                m_stopHandler(task);
        return true;
    }
}

bool ExportTaskDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_viewport)
        return QStyledItemDelegate::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::Leave)
        return false;
    // The view may be part way through its destructor (closing sends the viewport a last Leave); then
    // it is no item view any more and is left alone.
    QAbstractItemView* view = liveView();
    if (!view)
        return false;
    if (type == QEvent::Leave) {
        setHoverIndex(QModelIndex());
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();
    const QModelIndex index = view->indexAt(pos);
    const bool onButton = index.isValid() && stopButtonRect(view->visualRect(index)).contains(pos);
    setHoverIndex(onButton ? index : QModelIndex());
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        m_pressedIndex = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
        updateRow(index);
    } else if (type == QEvent::MouseButtonRelease) {
        const QModelIndex was = m_pressedIndex;
        m_pressedIndex = QPersistentModelIndex();
        updateRow(was);
    }
    return false;
}

QAbstractItemView* ExportTaskDelegate::liveView() const
{
    return m_viewport ? qobject_cast<QAbstractItemView*>(m_viewport->parentWidget()) : nullptr;
}

void ExportTaskDelegate::setHoverIndex(const QModelIndex& index)
{
    if (m_hoverIndex == index)
        return;
    const QModelIndex previous = m_hoverIndex;
    m_hoverIndex = index;
    updateRow(previous);
    updateRow(index);
}

void ExportTaskDelegate::updateRow(const QModelIndex& index)
{
    if (QAbstractItemView* view = liveView(); view && index.isValid())
        view->viewport()->update(view->visualRect(index));
}

bool ExportTaskDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    const ExportTask* task = taskForIndex(index);
    if (!event || event->type() != QEvent::ToolTip || !task)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip;
    if (stopButtonRect(option.rect).contains(event->pos()))
        tip = buttonStops(task) ? tr("Stop this export") : tr("Remove from the queue");
    else
        tip = QStringLiteral("<b>%1</b><br>%2")
                  .arg(name(task).toHtmlEscaped(), progressState(task).text.toHtmlEscaped());
    QToolTip::showText(event->globalPos(), tip, view ? view->viewport() : nullptr, option.rect);
    return true;
}

} // namespace tavlora::ui
