#include "model/FileRevealer.h"

#include "platform/desktop/Desktop.h"

namespace tavlora {

// The mechanics live in the desktop layer, which the platform's own layers (the media library) share.

void FileRevealer::setHandler(Handler handler) { desktop::setHandler(std::move(handler)); }

void FileRevealer::revealFile(const QString& path) { desktop::revealFile(path); }

void FileRevealer::openURL(const QUrl& url) { desktop::openURL(url); }

} // namespace tavlora
