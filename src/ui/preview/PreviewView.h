#pragma once
// The preview player's view, laid over the window's item list: the movie's picture fitted into it on
// black with its aspect kept, the subtitles over the picture, a close button in the top-left corner and a
// full-screen button in the top-right one, and a spinner while the preview's subtitles are being drawn.
//
// Keys: Space plays or pauses, Left and Right step a picture, Home and End go to the start and the end,
// F (or a double click) switches full screen, Escape leaves it. In full screen the view is a window of
// its own over the whole screen; leaving puts it back where it was, in its parent and its layout.
//
// Thread contract: main thread only.

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLayout;
class QTimer;

namespace tavlora::ui {

class MoviePlayer;

// The view's button images, drawn here: "closebox", "closebox_pressed", "fullscreen-one-button_dark",
// "fullscreen-one-button-pressed_dark"; a null pixmap for other names. Size in points, drawn at
// devicePixelRatio pixels a point.
QPixmap previewButtonImage(const QString& name, qreal devicePixelRatio = 1.0);
// The points a preview button image takes.
QSize previewButtonSize();

// A flat button showing one image, another while pressed.
class PreviewImageButton : public QAbstractButton {
    Q_OBJECT
public:
    PreviewImageButton(const QString& image, const QString& pressedImage, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_image, m_pressedImage;
};

class PreviewView : public QWidget {
    Q_OBJECT
public:
    // The view paints what `player` shows and drives it from the keys; it does not own it (a player
    // made as the view's child goes with it).
    explicit PreviewView(MoviePlayer* player, QWidget* parent = nullptr);
    ~PreviewView() override;

    MoviePlayer* player() const { return m_player; }
    void setPlayer(MoviePlayer* player);

    // Shows the busy spinner over the picture while the subtitles are being drawn.
    void setRenderingSubtitles(bool rendering);
    bool isRenderingSubtitles() const { return m_rendering; }

    bool isFullscreen() const { return m_fullscreen; }
    // The picture's rectangle in the view, and the same in global (screen) coordinates.
    QRect movieRect() const;
    QRect screenFrame() const;

    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* fullscreenButton() const { return m_fullscreenButton; }

public slots:
    void enterFullscreen();
    void leaveFullscreen();
    void toggleFullscreen();

signals:
    void closeRequested();
    void fullscreenChanged(bool fullscreen);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closing the full-screen window (its window manager's close button) leaves full screen instead.
    void closeEvent(QCloseEvent* event) override;

private:
    void placeButtons();
    void updatePictureSize();
    void paintSpinner(QPainter& p, const QRect& frame);

    MoviePlayer* m_player = nullptr;
    PreviewImageButton* m_close = nullptr;
    PreviewImageButton* m_fullscreenButton = nullptr;
    bool m_rendering = false;
    QTimer* m_spinnerTimer = nullptr;
    int m_spinnerStep = 0;

    // Where the view was before it went full screen.
    bool m_fullscreen = false;
    QPointer<QWidget> m_savedParent;
    QPointer<QLayout> m_savedLayout;
    int m_savedIndex = -1;
    int m_savedGridRow = 0, m_savedGridColumn = 0, m_savedGridRowSpan = 1, m_savedGridColumnSpan = 1;
    QRect m_savedGeometry;
};

} // namespace tavlora::ui
