#pragma once
// Shows files in the desktop's file manager and opens web addresses, without a shell: the freedesktop
// FileManager1 "ShowItems" call on the session bus, falling back to "xdg-open <folder>" with the path as
// an argument; web addresses (http and https only) go to "xdg-open <address>".

#include <QString>
#include <QUrl>
#include <functional>

namespace tavlora {

class FileRevealer {
public:
    static void revealFile(const QString& path);
    static void openURL(const QUrl& url);

    // Receives ("reveal", path) and ("open", address) in place of the desktop (tests); null restores
    // the desktop.
    using Handler = std::function<void(const QString& action, const QString& target)>;
    static void setHandler(Handler handler);
};

} // namespace tavlora
