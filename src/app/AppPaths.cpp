/*
 * Gathers the standard folders and the export helper's path. The runtime and scratch folders are
 * asked for first, and the first of them to fail ends the call with its error, before anything is
 * filled in.
 */
#include "app/AppPaths.h"

#include "platform/bundle/Bundle.h"

namespace tavlora {

Result<AppPaths> AppPaths::standard()
{
    const Result<QString> runtime = bundle::runtimeDir();
    if (!runtime)
        return runtime.error();
    const Result<QString> scratch = bundle::scratchDir();
    if (!scratch)
        return scratch.error();
    AppPaths p;
    p.supportDir = bundle::applicationSupportDir();
    p.scratchDir = *scratch;
    p.runtimeDir = *runtime;
    p.helperExecutable = bundle::executablePath(QStringLiteral("TavloraExportHelperApp"));
    return p;
}

} // namespace tavlora
