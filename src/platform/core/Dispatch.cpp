/*
 * Runs work on the main thread or on thread pools. runOnMain() queues a function to the
 * application object's thread, optionally blocking until it has run. OperationQueue owns its own
 * QThreadPool and counts operations added but not finished through a shared atomic, so
 * operationCount() includes operations still waiting for a thread. dispatchAsync() uses Qt's
 * global pool.
 */
#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tavlora {

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    // Without an application object, every thread counts as the main thread.
    return !app || QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn, bool wait)
{
    auto* app = QCoreApplication::instance();
    // A blocking queued call from the main thread to itself would deadlock, so fn runs directly
    // there; without an application object, fn always runs inline, even when wait is false.
    if (!app || (wait && isMainThread())) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

OperationQueue::OperationQueue(int maxConcurrent)
{
    if (maxConcurrent > 0)
        m_pool.setMaxThreadCount(maxConcurrent);
}

OperationQueue::~OperationQueue()
{
    m_pool.waitForDone();
}

void OperationQueue::addOperation(std::function<void()> op)
{
    m_count->fetch_add(1);
    // The count goes down when the operation ends, also when it throws.
    m_pool.start([count = m_count, op = std::move(op)] {
        struct Done {
            std::atomic<int>& count;
            ~Done() { count.fetch_sub(1); }
        } done{*count};
        op();
    });
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    m_pool.waitForDone();
}

int OperationQueue::operationCount() const
{
    return m_count->load();
}

OperationQueue& OperationQueue::shared()
{
    // Built on first use and destroyed at program exit; the destructor waits for operations still
    // queued.
    static OperationQueue queue;
    return queue;
}

void dispatchAsync(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

void dispatchWaitAll()
{
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace tavlora
