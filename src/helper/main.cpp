// The export helper. It has no window and is started only by the application.
#include "helper/HelperMain.h"

int main(int argc, char** argv)
{
    return tavlora::runExportHelper(argc, argv, std::make_unique<tavlora::UnavailableExporter>());
}
