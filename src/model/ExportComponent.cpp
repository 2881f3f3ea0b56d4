#include "model/ExportComponent.h"

#include <QMutex>

namespace tavlora {

namespace {
QMutex g_mutex;
ExportComponent::ComponentRegistry& registry()
{
    static ExportComponent::ComponentRegistry r;
    return r;
}
} // namespace

void ExportComponent::setComponentRegistry(ComponentRegistry r)
{
    QMutexLocker lock(&g_mutex);
    registry() = std::move(r);
}

bool ExportComponent::hasUserInterface() const
{
    if (isFFMPEG() || isNilValue("type") || isNilValue("subtype") || isNilValue("manufacturer"))
        return false;
    ComponentRegistry r;
    {
        QMutexLocker lock(&g_mutex);
        r = registry();
    }
    if (!r)
        return false;
    return r(qint32(type().toLongLong()), qint32(subtype().toLongLong()), qint32(manufacturer().toLongLong()),
             kMovieExportHasUserInterfaceFlag, kMovieExportHasUserInterfaceFlag);
}

} // namespace tavlora
