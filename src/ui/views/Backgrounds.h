#pragma once
// The main window's backgrounds as pure painters: the button bars under the lists, the bottom pane, the
// scroll views behind the lists, the gradient strips and the split view divider. Each fills the rectangle
// it is given (the widget's rectangle, in logical coordinates, y growing downwards) and draws its edge
// lines; the widgets in BackgroundViews.h only decide what is active and call them.
//
// Two looks: Flat (plain fills, what the program shows) and Gradient (the older shaded bars, kept for the
// tests and for a setting that asks for it). "Active" means the widget's window is the active window.
//
// The greys are the light theme's. On a dark palette (isDarkPalette) every grey g is drawn as 1 - g, so a
// light bar with a darker line becomes a dark bar with a lighter line and still sits right beside the
// theme's own controls; alphas stay as they are.

#include <QColor>
#include <QRect>

class QPainter;
class QPalette;

namespace tavlora::ui {

enum class Look { Flat, Gradient };

// A window colour darker than mid grey.
bool isDarkPalette(const QPalette& palette);

// The grey g (red = green = blue = g) at alpha, mirrored to 1 - g on a dark palette.
QColor backgroundGrey(qreal g, qreal alpha = 1.0, bool dark = false);

// Opaque: fills every pixel, then a 1-point line along the bottom edge.
void paintButtonBar(QPainter& painter, const QRect& rect, bool active, Look look, bool dark = false);
// A fill that tells active from inactive, then a 1-point line along the top edge (the same in both looks).
void paintBottomPane(QPainter& painter, const QRect& rect, bool active, bool dark = false);
// The background behind a scroll view's contents: a radial shade from the top centre when active on the
// gradient look, plain greys otherwise.
void paintScrollBackground(QPainter& painter, const QRect& rect, bool active, Look look, bool dark = false);
// A top-to-bottom gradient with a line along the bottom (and a light line along the top on the gradient look).
void paintGradientView(QPainter& painter, const QRect& rect, Look look, bool dark = false);
// As paintGradientView, in translucent colours, for a strip over other content.
void paintGradientTransparentView(QPainter& painter, const QRect& rect, Look look, bool dark = false);
// A small box: flat fill or a glossy four-stop gradient, with a 1-point outline.
void paintSmallGradientView(QPainter& painter, const QRect& rect, Look look, bool dark = false);

// The colour of a split view's divider.
QColor dividerColor(bool active, Look look, bool dark = false);

} // namespace tavlora::ui
