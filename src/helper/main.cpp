// The export helper. It has no window and is started only by the application.
#include "helper/HelperMain.h"
#include "helper/MovieExporter.h"

int main(int argc, char** argv)
{
    return tavlora::runExportHelper(argc, argv, [](const QString& scratchDir) {
        return std::make_unique<tavlora::MovieExporter>(scratchDir);
    });
}
