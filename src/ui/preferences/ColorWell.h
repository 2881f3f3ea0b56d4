#pragma once
// A button that shows a colour: the colour fills its face over a checkerboard, so a translucent colour
// shows as translucent. Pressing it is the owner's business (the preferences open the colour dialog).
//
// Thread contract: main thread.

#include <QColor>
#include <QPushButton>

namespace tavlora::ui {

class ColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    // Shows the colour; says nothing (the owner writes the colour where it belongs).
    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::black;
};

} // namespace tavlora::ui
