/*
 * Keeps the one installed ESTurbo264 in a process-wide shared pointer guarded by a mutex. lookUp
 * and installFramework both lock it, and sharedTurbo264 asserts that lookUp found an object.
 */
#include "platform/encoder/ESTurbo264.h"

#include <QMutex>

namespace tavlora {

namespace {
QMutex g_mutex;
std::shared_ptr<ESTurbo264> g_framework;
} // namespace

ESTurbo264* ESTurbo264::lookUp()
{
    QMutexLocker lock(&g_mutex);
    // The raw pointer stays valid only while this object is still installed: installing another
    // one, or null, drops the global hold on it.
    return g_framework.get();
}

ESTurbo264& ESTurbo264::sharedTurbo264()
{
    ESTurbo264* framework = lookUp();
    Q_ASSERT_X(framework, "ESTurbo264::sharedTurbo264", "the framework is not installed");
    return *framework;
}

void ESTurbo264::installFramework(std::shared_ptr<ESTurbo264> framework)
{
    QMutexLocker lock(&g_mutex);
    g_framework = std::move(framework);
}

} // namespace tavlora
