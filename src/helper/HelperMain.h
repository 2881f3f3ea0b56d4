#pragma once
// The export helper program: listens under helperConnectionName() in the private runtime folder,
// serves the application's calls (registerClient, exportMovie) one at a time on its one thread, and
// ends with status 1 when its client's connection dies. It also dies with the process that started it.
//
// The helper takes no arguments; the application gives it its runtime folder and process id through the
// environment (see HelperProtocol.h).

#include "export/HelperProtocol.h"
#include "helper/ExportHelperApp.h"

#include <memory>

namespace tavlora {

int runExportHelper(int argc, char** argv, std::unique_ptr<Exporter> exporter);

} // namespace tavlora
