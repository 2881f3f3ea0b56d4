#pragma once
// The widgets that give the main window its look: thin shells over the painters of Backgrounds.h that
// know their window's state. Each redraws when its window becomes or stops being the active window, and
// follows its palette into a dark theme. All use the flat look unless told otherwise (setLook).

#include "ui/views/Backgrounds.h"

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>
#include <QWidget>

class QAbstractScrollArea;
class QHBoxLayout;
class QIcon;
class QToolButton;

namespace tavlora::ui {

// What the window's shells share: a look, and a redraw whenever the window's activation changes.
class BackgroundWidget : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundWidget(QWidget* parent = nullptr);

    Look look() const { return m_look; }
    void setLook(Look look);
    // The widget's window is the active window.
    bool isActive() const { return isActiveWindow(); }
    bool isDark() const { return isDarkPalette(palette()); }

protected:
    bool event(QEvent* event) override;

private:
    Look m_look = Look::Flat;
};

// The strip of small buttons under a list (add, remove, actions): opaque, its buttons in a row from the left.
class ButtonBar : public BackgroundWidget {
    Q_OBJECT
public:
    explicit ButtonBar(QWidget* parent = nullptr);

    // The row the buttons sit in; add a stretch to push later buttons to the right.
    QHBoxLayout* buttonLayout() const { return m_layout; }
    // Appends a flat icon button; its accessible name doubles as its tool tip, since it shows no text.
    QToolButton* addToolButton(const QIcon& icon, const QString& accessibleName);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout;
};

// The pane along the bottom of the window.
class BottomPaneView : public BackgroundWidget {
    Q_OBJECT
public:
    explicit BottomPaneView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A strip shaded from top to bottom: a header over a pane (Regular), the same over other content
// (Transparent), or a small outlined box (Small).
class GradientView : public BackgroundWidget {
    Q_OBJECT
public:
    enum class Kind { Regular, Transparent, Small };

    explicit GradientView(Kind kind = Kind::Regular, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
};

// Paints the background of a scroll area's viewport (a list view, a tree view, a QScrollArea) under what
// the area draws itself. The area's contents must leave their background unfilled to show it: item views
// do; a QScrollArea's widget needs setAutoFillBackground(false) after setWidget(), which turns it on.
class ScrollBackground : public QObject {
    Q_OBJECT
public:
    // Puts a background behind area's viewport; the object belongs to the area.
    static ScrollBackground* install(QAbstractScrollArea* area, Look look = Look::Flat);

    Look look() const { return m_look; }
    void setLook(Look look);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScrollBackground(QAbstractScrollArea* area, Look look);
    // Held as plain widgets: the filter still hears the viewport's last events while the area is being
    // destroyed, when it is no longer a scroll area.
    QPointer<QWidget> m_area;
    QPointer<QWidget> m_viewport;
    Look m_look;
};

// A splitter whose dividers are thin lines (1 point by default, setHandleWidth to change) in the divider colour.
// A divider wider than kThinHandle reads as a bar to grab: the window's colour between two divider lines,
// with a grip of three dots in its middle.
class SplitView : public QSplitter {
    Q_OBJECT
public:
    explicit SplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    static constexpr int kThinHandle = 4;

    Look look() const { return m_look; }
    void setLook(Look look);
    QColor currentDividerColor() const;

protected:
    QSplitterHandle* createHandle() override;

private:
    Look m_look = Look::Flat;
};

class SplitViewHandle : public QSplitterHandle {
    Q_OBJECT
public:
    SplitViewHandle(Qt::Orientation orientation, SplitView* parent);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavlora::ui
