#include "ui/views/DropZone.h"

#include "ui/l10n/Localizer.h"
#include "ui/views/RowPainting.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace tavlora::ui {

namespace {

// The zone lives in the main window and speaks from its table.
const char* const kWindowTable = "MainWindow";

// Logical pixels.
constexpr qreal kOutlineWidth = 2.0;
constexpr qreal kCornerRadius = 12.0;
constexpr int kPadding = 20; // between the outline and the picture

} // namespace

DropZone::DropZone(const QPixmap& picture, DropFilter filesIn, std::function<void(const QStringList&)> addFiles,
                   QWidget* parent)
    : QWidget(parent), m_picture(picture), m_filesIn(std::move(filesIn)), m_addFiles(std::move(addFiles))
{
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Drop movie files here to add them"));
    setAccessibleName(l10n::windowText(kWindowTable, QT_TRANSLATE_NOOP("MainWindow", "Drop zone for movie files")));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void DropZone::setPicture(const QPixmap& picture)
{
    // The zone's picture is part of what it says ("drop here"); it is not a place to show others.
    Q_UNUSED(picture);
}

QStringList DropZone::acceptedFiles(const QMimeData* data) const
{
    return data && m_filesIn ? m_filesIn(data) : QStringList();
}

QSize DropZone::sizeHint() const
{
    const QSize picture = m_picture.isNull() ? QSize(96, 72) : m_picture.deviceIndependentSize().toSize();
    return picture + QSize(2 * kPadding, 2 * kPadding);
}

QSize DropZone::minimumSizeHint() const { return {2 * kPadding + 32, 2 * kPadding + 32}; }

void DropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Only a copy makes sense: the files stay where they are and the program reads them.
    if ((event->possibleActions() & Qt::CopyAction) && !acceptedFiles(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setHighlighted(true);
        return;
    }
    event->ignore();
}

void DropZone::dragMoveEvent(QDragMoveEvent* event)
{
    // The answer given on entering holds for the whole drag; only the action is said again.
    if (m_highlighted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void DropZone::dropEvent(QDropEvent* event)
{
    setHighlighted(false);
    const QStringList files = acceptedFiles(event->mimeData());
    // The drop is taken whatever it held, so the source never sees it bounce back.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!files.isEmpty() && m_addFiles)
        m_addFiles(files);
}

void DropZone::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void DropZone::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const QPalette& pal = palette();
    const QColor window = pal.color(QPalette::Window);
    const QColor ink = pal.color(QPalette::WindowText);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QRectF outline = QRectF(rect()).adjusted(kOutlineWidth, kOutlineWidth, -kOutlineWidth, -kOutlineWidth);

    QPainterPath shape;
    shape.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    if (m_highlighted) {
        QColor fill = highlight;
        fill.setAlphaF(0.14);
        p.fillPath(shape, fill);
    }
    QPen pen(m_highlighted ? highlight : rows::blend(window, ink, 0.38), kOutlineWidth);
    pen.setStyle(Qt::CustomDashLine);
    pen.setDashPattern({4.0, 3.0}); // in pen widths
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    if (m_picture.isNull())
        return;
    // The picture at its own size, smaller only when the zone is too small for it.
    const QRectF room = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    QSizeF size = m_picture.deviceIndependentSize();
    if (size.width() > room.width() || size.height() > room.height())
        size.scale(room.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(room.center());
    p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

} // namespace tavlora::ui
