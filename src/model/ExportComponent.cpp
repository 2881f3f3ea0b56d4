/*
 * Answers hasUserInterface through a replaceable registry function. The function lives in a
 * function-local static that starts as a wrapper over hasMovieExportComponent. One mutex guards
 * both replacing it and reading it out.
 */
#include "model/ExportComponent.h"

#include "model/MovieExportComponentList.h"

#include <QMutex>

namespace tavlora {

namespace {
QMutex g_mutex;
bool movieLayerRegistry(qint32 type, qint32 subtype, qint32 manufacturer, quint32 flags, quint32 mask)
{
    return hasMovieExportComponent(quint32(type), quint32(subtype), quint32(manufacturer), flags, mask);
}

ExportComponent::ComponentRegistry& registry()
{
    static ExportComponent::ComponentRegistry r = movieLayerRegistry;
    return r;
}
} // namespace

void ExportComponent::setComponentRegistry(ComponentRegistry r)
{
    QMutexLocker lock(&g_mutex);
    // An empty function puts the movie-layer wrapper back, so after this call the registry is
    // never empty.
    registry() = r ? std::move(r) : ComponentRegistry(movieLayerRegistry);
}

bool ExportComponent::hasUserInterface() const
{
    if (isFFMPEG() || isNilValue("type") || isNilValue("subtype") || isNilValue("manufacturer"))
        return false;
    // The registry is copied under the lock and called outside it, so a slow registry query does
    // not hold the mutex, and a concurrent setComponentRegistry cannot swap the function during a
    // call.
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
