#pragma once
// The program's own entry in the desktop's application list, "tavlora.desktop" in the user's applications
// folder: it names the program, lists the movie types it opens and makes it the handler of the "tavlora"
// address scheme, so a link opened in a browser or a mail starts the program (or reaches the running
// one, see SingleInstance.h) with the address as its argument. Written by "tavlora
// --install-desktop-entry" (make run calls it, make install with its prefix's applications folder).
//
// Thread contract: main thread (the install waits for the desktop's tools).

#include "platform/core/Error.h"
#include "platform/desktop/DesktopEntry.h"

#include <QString>
#include <QStringList>

namespace tavlora {

// The movie containers the import reads, as desktop entries list the types they take (a fixed list: an
// entry should not change with the machine's MIME database).
const QStringList& movieMimeTypes();

// Name "Tavlora"; the icon among the resources when there is one; Exec: programPath (made absolute) and
// "%U"; MimeType: "x-scheme-handler/tavlora" and the movie types the program opens; Categories:
// AudioVideo and Video; one main window.
desktop::DesktopEntry programDesktopEntry(const QString& programPath);

// Writes programDesktopEntry() as "tavlora.desktop" into folder (desktop::userApplicationsDir() when
// empty), refreshes that folder's cache of handlers with update-desktop-database, and, when the folder is
// the user's own applications folder, makes the entry the default handler of "tavlora:" addresses with
// "xdg-mime default" (that choice is a user's own: an entry elsewhere, under an install prefix, leaves it
// to the desktop). A tool that is not installed fails nothing: what it would have done is said in
// warnings. The tools get their arguments as a list (no shell) and up to 30 seconds each. Answers the
// written file, or what failed first.
Result<QString> installProgramDesktopEntry(const QString& programPath, const QString& folder = {},
                                           QStringList* warnings = nullptr);

// "tavlora --install-desktop-entry [folder]", args being the arguments after the option: none, or the
// folder to write into. Installs as above, the written file told on the standard output and each
// warning on the error output. Answers the exit status: 0 installed (with warnings or not), 1 failed,
// 2 arguments it does not take (nothing written).
int installDesktopEntryCommand(const QString& programPath, const QStringList& args);

} // namespace tavlora
