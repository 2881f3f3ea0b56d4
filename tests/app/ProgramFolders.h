#pragma once
// The program's own folders inside a test's temporary folder, laid out as on a real machine, so a test's
// controller never reaches the user's.
#include "app/AppPaths.h"

#include <QDir>
#include <QTemporaryDir>

namespace tavlora::test {

// The support, scratch and runtime folders under root; only the runtime folder is made, as the launcher
// makes it before the controller starts. The helper executable is left empty.
inline AppPaths programFoldersUnder(const QTemporaryDir& root)
{
    AppPaths paths;
    paths.supportDir = root.filePath(QStringLiteral("support/Tavlora"));
    paths.scratchDir = root.filePath(QStringLiteral("tmp/Tavlora"));
    paths.runtimeDir = root.filePath(QStringLiteral("run"));
    QDir().mkpath(paths.runtimeDir);
    return paths;
}

} // namespace tavlora::test
