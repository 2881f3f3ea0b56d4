#include "app/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace tavlora {

AppPaths AppPaths::standard()
{
    AppPaths p;
    p.supportDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tavlora");
    p.scratchDir = QDir::tempPath() + QStringLiteral("/Tavlora");
    p.runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    p.helperExecutable = QCoreApplication::applicationDirPath() + QStringLiteral("/../helper/TavloraExportHelperApp");
    return p;
}

} // namespace tavlora
