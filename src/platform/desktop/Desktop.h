#pragma once
// Shows files in the desktop's file manager and opens web addresses, without a shell: the freedesktop
// FileManager1 "ShowItems" call on the session bus, falling back to "xdg-open <folder>" with the path as
// an argument; web addresses (http and https only) go to "xdg-open <address>".
//
// Thread contract: revealFile() asks the file manager asynchronously and hears its answer on the
// thread of the application object, so without one it goes straight to xdg-open. setHandler() may be
// called from any thread.

#include <QString>
#include <QUrl>
#include <functional>

namespace tavlora::desktop {

// Shows the file selected in its folder. An empty path does nothing.
void revealFile(const QString& path);
// Opens an http or https address in the user's browser; other addresses are refused with a warning.
void openURL(const QUrl& url);

// Receives ("reveal", absolute path) and ("open", address) in place of the desktop (tests); null
// restores the desktop.
using Handler = std::function<void(const QString& action, const QString& target)>;
void setHandler(Handler handler);

} // namespace tavlora::desktop
