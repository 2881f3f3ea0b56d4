#pragma once
// The program's identity, its resources and its standard folders.

#include "platform/core/Error.h"

#include <QString>
#include <QStringList>

namespace tavlora::bundle {

QString identifier();     // "org.tavlora.Tavlora"
QString name();           // "Tavlora"
QString webSiteAddress(); // "https://tavlora.org"
// The program's version: the one the application object carries when it has one (a program that embeds
// us, or a test, may set another), else the project version the build was made from.
QString version();

// The folder that holds the program's resources. Looked up in this order, the first existing folder wins:
// the environment variable TAVLORA_RESOURCES, the build tree's resources/ (the built copy, then the source
// tree it was built from), share/tavlora next to the program's bin/ folder, the install prefix's
// share/tavlora. When none exists the install prefix's folder is returned.
QString resourcesDir();
QStringList resourceSearchDirs(); // the candidates above, in order, existing or not

// The path of a resource file or folder, or a null string when it does not exist. name may hold
// subfolders ("Presets/iPod"); type is the extension, with or without its dot. Names that climb out of
// the resources folder ("..", absolute paths) are refused.
QString pathForResource(const QString& name, const QString& type = {});

// The path of one of the project's programs (for example "TavloraExportHelperApp"): next to the running
// program, then in the build tree, then in the install prefix's bin/. Null when it cannot be found.
QString executablePath(const QString& programName);

QString applicationSupportDir(); // XDG data home + "/Tavlora"
QString moviesDir();             // the XDG videos folder
QString desktopDir();            // the XDG desktop folder
QString configDir();             // XDG config home + "/tavlora"

// The per-user temporary folder: "<TMPDIR or /tmp>/tavlora-<uid>", created with mode 0700. A folder that
// exists already must be a real folder (not a symbolic link), owned by this user and closed to group and
// others; otherwise the answer is an Error and nothing is written there. Large files (exports) go here,
// so it lives on the ordinary temporary file system rather than the small runtime folder.
Result<QString> privateTempDir();

// The scratch folder shared by the application and the export helper: privateTempDir() + "/Tavlora".
Result<QString> scratchDir();

// A private folder for pid files, locks and sockets: "$XDG_RUNTIME_DIR/tavlora" when XDG_RUNTIME_DIR is
// set and private to this user, else privateTempDir() + "/run". Created 0700 and checked like above.
Result<QString> runtimeDir();

// Creates path (one level; the parent must exist) with mode 0700, or checks an existing folder: a real
// folder, owned by this user, without group or other access. Returns the path.
Result<QString> ensurePrivateDir(const QString& path);

// The private config folder, configDir(), for keys and tokens: the folders above it are made as needed
// (the config home may not exist yet), then it is made or checked as ensurePrivateDir() does.
Result<QString> privateConfigDir();

} // namespace tavlora::bundle
