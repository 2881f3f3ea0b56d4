#pragma once
// Where work runs: the main thread, the application's operation queue, and a global concurrent queue.
// Store objects of the main context are touched on the main thread only; background work hands its
// results back through runOnMain().

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace tavlora {

bool isMainThread();

// Runs fn on the main thread. With wait, blocks until it has run (runs it at once when already there).
// Needs a QCoreApplication; without one fn runs on the calling thread.
void runOnMain(std::function<void()> fn, bool wait = false);

// A queue of background operations with the system's default concurrency, like the controller's
// class-wide operation queue.
class OperationQueue {
public:
    explicit OperationQueue(int maxConcurrent = -1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::function<void()> op);
    void waitUntilAllOperationsAreFinished();
    // Operations added and not finished yet: the running ones and those still waiting for a thread.
    int operationCount() const;

    // The application-wide queue (AppDelegate::operationQueue()).
    static OperationQueue& shared();

private:
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<int>> m_count = std::make_shared<std::atomic<int>>(0);
};

// The global concurrent queue of default priority.
void dispatchAsync(std::function<void()> fn);
void dispatchWaitAll();

} // namespace tavlora
