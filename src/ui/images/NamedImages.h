#pragma once
// The program's own images, found by name ("add", "pane_subtitles", "turbo264_connected", ...). Each is
// drawn with QPainter on a 32-unit grid at the size and device pixel ratio asked for, so it stays sharp
// at any size and on HiDPI screens.
//
// Template images (the button, pane and layout glyphs, the preview's play, pause, step and full-screen
// glyphs) are single-colour shapes painted in the application palette's window-text colour when they are
// drawn, so they follow light and dark themes without being set again; disabled icons take the disabled
// text colour and selected ones the highlighted-text colour. The others (the program's icon, the encoder
// images, the document and web-location icons, the drive and globe images, the connection test's images)
// keep their own colours and are faded when disabled.
//
// Thread contract: main thread only (icons and the pixmap cache belong to the GUI thread).

#include <QIcon>
#include <QString>
#include <QStringList>

namespace tavlora::ui {

// The image of that name; a null icon for a name the program does not draw. The same name gives the
// same icon (equal cacheKey) for the life of the program.
QIcon namedImage(const QString& name);

// Every name namedImage() knows, in a fixed order.
QStringList namedImageNames();

// Whether the image is a template (drawn in the palette's text colour); false for unknown names.
bool isTemplateImage(const QString& name);

} // namespace tavlora::ui
