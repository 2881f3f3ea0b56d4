#pragma once
// The product's identity as the interface shows it: its name, its version and its web site, all read
// from the bundle, which holds them for the whole program (the podcast feeds name the same ones). The
// about window, the help and the recommendation mail take them from here.

#include "platform/bundle/Bundle.h"

#include <QString>
#include <QUrl>

namespace tavlora::ui::product {

inline QString name() { return bundle::name(); }
inline QString webSiteAddress() { return bundle::webSiteAddress(); }
inline QUrl webSiteURL() { return QUrl(bundle::webSiteAddress()); }
// The version the application object carries, else the build's project version.
inline QString version() { return bundle::version(); }

} // namespace tavlora::ui::product
