/*
 * Draws a push button whose face shows a colour. The style draws an ordinary button with its text
 * and icon cleared, then a grey-and-white checkerboard is laid over the contents rect and the
 * colour is painted on top, so any alpha lets the squares show through. setColor stores the
 * colour, sets a hex tool tip and repaints only when the colour differs.
 */
#include "ui/preferences/ColorWell.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tavlora::ui {

namespace {
constexpr int kSquare = 5; // logical pixels of a checkerboard square
}

ColorWell::ColorWell(QWidget* parent) : QPushButton(parent) {}

void ColorWell::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    // When alpha is below 255 the tip is the nine-character "#AARRGGBB" form; otherwise it is the
    // shorter "#RRGGBB".
    setToolTip(color.name(color.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb).toUpper());
    update();
}

QSize ColorWell::sizeHint() const
{
    const int h = QPushButton::sizeHint().height();
    // Twice as wide as a normal button is tall: a height of 24 gives 48 by 24.
    return {h * 2, h};
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = {};
    p.drawControl(QStyle::CE_PushButton, option);

    const QRect face = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(2, 2, -2, -2);
    if (face.isEmpty())
        return;
    p.save();
    p.setClipRect(face);
    p.fillRect(face, Qt::white);
    // Each row of squares starts one square further right on odd rows: at y = top + 5, (5 / 5) % 2
    // = 1, so x starts at left + 5.
    for (int y = face.top(); y <= face.bottom(); y += kSquare)
        for (int x = face.left() + ((y - face.top()) / kSquare % 2) * kSquare; x <= face.right(); x += 2 * kSquare)
            p.fillRect(QRect(x, y, kSquare, kSquare), QColor(204, 204, 204));
    p.fillRect(face, m_color);
    p.restore();
    // An edge in the text colour, so a colour like the button's own still shows where the well is.
    QColor edge = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    edge.setAlphaF(0.45f);
    p.setPen(edge);
    p.drawRect(QRectF(face).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace tavlora::ui
