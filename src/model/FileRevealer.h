#pragma once
// Shows files in the desktop's file manager and opens web addresses, for the model's objects (logs,
// export tasks, catalogue entries). A thin front of platform/desktop/Desktop.h, which says how; its
// handler is the one installed here.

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
