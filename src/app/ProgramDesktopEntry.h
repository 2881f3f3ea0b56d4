#pragma once
// The program's own entry in the desktop's application list, "tavlora.desktop" in the user's applications
// folder: it names the program, lists the movie types it opens and makes it the handler of the "tavlora"
// address scheme, so a link opened in a browser or a mail starts the program (or reaches the running
// one, see SingleInstance.h) with the address as its argument. Written by "tavlora
// --install-desktop-entry" (make run and make install call it).
//
// Thread contract: main thread (the install waits for the desktop's tools).

#include "platform/core/Error.h"
#include "platform/desktop/DesktopEntry.h"

#include <QString>

namespace tavlora {

// Name "Tavlora"; the icon among the resources when there is one; Exec: programPath (made absolute) and
// "%U"; MimeType: "x-scheme-handler/tavlora" and the movie types the program opens; Categories:
// AudioVideo and Video; one main window.
desktop::DesktopEntry programDesktopEntry(const QString& programPath);

// Writes programDesktopEntry() as "tavlora.desktop" into desktop::userApplicationsDir(), refreshes that
// folder's cache of handlers with update-desktop-database when it is installed, and makes the entry the
// default handler of "tavlora:" addresses with "xdg-mime default". The tools get their arguments as a list
// (no shell) and up to 30 seconds each. Answers the written file, or what failed first.
Result<QString> installProgramDesktopEntry(const QString& programPath);

} // namespace tavlora
