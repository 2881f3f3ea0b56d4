/*
 * Measures the height a text needs at a frame's width and passes it to alignedTextRect to choose
 * where the text goes, then draws it there, either with a caller's painter or as the paint step of
 * a QLabel subclass. Both drawing paths pass Qt::AlignTop in place of any vertical flag, so the
 * vertical place comes only from the computed rectangle.
 */
#include "ui/views/VerticallyAlignedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

namespace tavlora::ui {

namespace {

// Every bit except the vertical-alignment ones: masking a flags word with it keeps horizontal
// alignment and text flags, so a caller's AlignVCenter or AlignBottom cannot shift the text inside
// the computed rectangle.
constexpr int kHorizontalAndTextFlags = ~int(Qt::AlignVertical_Mask);

} // namespace

std::optional<QRectF> verticallyAlignedTextRect(const QRectF& frame, const QString& text, const QFont& font,
                                                int verticalAlignment, int flags)
{
    // The height the text needs at the frame's width, however tall the frame is.
    const QRectF unbounded(0, 0, frame.width(), 1e6);
    // Measured top-aligned in a box a million units tall, so the height is the text's own (wrapped
    // to the width when TextWordWrap is set), not clipped to the frame.
    const qreal natural = QFontMetricsF(font).boundingRect(unbounded, (flags & kHorizontalAndTextFlags) | Qt::AlignTop,
                                                            text).height();
    // flipped is true because Qt's y grows downwards, so a bottom alignment puts the measured
    // height against the frame's bottom edge.
    return alignedTextRect(frame, natural, verticalAlignment, true);
}

bool drawVerticallyAlignedText(QPainter& painter, const QRectF& frame, const QString& text, int verticalAlignment,
                               int flags)
{
    const auto rect = verticallyAlignedTextRect(frame, text, painter.font(), verticalAlignment, flags);
    if (!rect)
        return false;
    painter.drawText(*rect, (flags & kHorizontalAndTextFlags) | Qt::AlignTop, text);
    return true;
}

VerticallyAlignedLabel::VerticallyAlignedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

void VerticallyAlignedLabel::setVerticalAlignment(int alignment)
{
    if (m_verticalAlignment == alignment)
        return;
    m_verticalAlignment = alignment;
    update();
}

void VerticallyAlignedLabel::paintEvent(QPaintEvent*)
{
    // QLabel's own vertical alignment is dropped here and m_verticalAlignment decides instead.
    int flags = int(alignment() & Qt::AlignHorizontal_Mask);
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    const auto rect = verticallyAlignedTextRect(contentsRect(), text(), font(), m_verticalAlignment, flags);
    if (!rect)
        return;
    QPainter p(this);
    // toAlignedRect rounds outwards to whole pixels, as drawItemText takes an integer rectangle.
    style()->drawItemText(&p, rect->toAlignedRect(), flags | Qt::AlignTop, palette(), isEnabled(), text(),
                          foregroundRole());
}

} // namespace tavlora::ui
