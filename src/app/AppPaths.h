#pragma once
// The folders and programs the controller works with. The program takes them from the standard
// locations; tests give their own.

#include "platform/core/Error.h"

#include <QString>

namespace tavlora {

struct AppPaths {
    QString supportDir;       // the application-support folder, holding the store
    QString scratchDir;       // every export's output until delivery; shared with the helper
    QString runtimeDir;       // private (0700) runtime folder: lock, socket, helper pid file
    QString helperExecutable; // the export helper program; empty when it cannot be found

    // The standard locations; fails when the private folders cannot be made safe.
    static Result<AppPaths> standard();
};

} // namespace tavlora
