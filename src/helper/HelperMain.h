#pragma once
// The export helper program: listens under helperConnectionName() in the private runtime folder,
// serves the application's calls (registerClient, exportMovie) one at a time on its one thread, and
// ends with status 1 when its client's connection dies. It also dies with the process that started it.
//
// The helper takes no arguments; the application gives it its runtime folder and process id through the
// environment (see HelperProtocol.h).

#include "export/HelperProtocol.h"
#include "helper/ExportHelperApp.h"

#include <functional>
#include <memory>

namespace tavlora {

// Runs the helper with the exporter that makeExporter() gives for the scratch folder (the application's,
// from the environment, else the standard one). The helper has no window but draws text (burned-in
// subtitles), so it runs a GUI application on the offscreen platform, with the application's settings.
int runExportHelper(int argc, char** argv, const std::function<std::unique_ptr<Exporter>(const QString& scratchDir)>& makeExporter);

} // namespace tavlora
