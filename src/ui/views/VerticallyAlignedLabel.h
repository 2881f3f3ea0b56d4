#pragma once
// Text placed by the vertical-alignment rule of ViewGeometry.h (top, 2 points down from the top for
// "centred", or at the bottom), for labels and for list delegates that draw text themselves.

#include "ui/views/ViewGeometry.h"

#include <QLabel>

class QFont;
class QPainter;

namespace tavlora::ui {

// The rectangle text of this font takes inside frame under the alignment; flags are Qt::AlignmentFlag
// (horizontal) and Qt::TextFlag values, Qt::TextWordWrap making the natural height that of the wrapped
// text. No value for an alignment that draws nothing.
std::optional<QRectF> verticallyAlignedTextRect(const QRectF& frame, const QString& text, const QFont& font,
                                                int verticalAlignment, int flags = Qt::AlignLeft);

// Draws text with the painter's font and pen inside frame under the alignment; false when the alignment
// draws nothing.
bool drawVerticallyAlignedText(QPainter& painter, const QRectF& frame, const QString& text, int verticalAlignment,
                               int flags = Qt::AlignLeft);

// A plain-text label that places its text by the rule instead of QLabel's vertical alignment (its
// horizontal alignment and word wrap still count). Starts centred, like the cells it stands for.
class VerticallyAlignedLabel : public QLabel {
    Q_OBJECT
public:
    explicit VerticallyAlignedLabel(const QString& text = {}, QWidget* parent = nullptr);

    int verticalAlignment() const { return m_verticalAlignment; }
    void setVerticalAlignment(int alignment);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_verticalAlignment = VerticalAlignmentCentred;
};

} // namespace tavlora::ui
