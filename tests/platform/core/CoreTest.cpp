/*
 * Tests for the core helpers: Error and Result values, the operation queue with hand-off to the
 * main thread, and the notification center. Notification observers are tied to tokens and filtered
 * by sender. Removing an observer during a post must stop its handler being called by that same
 * post.
 */
#include "platform/core/Dispatch.h"
#include "platform/core/Error.h"
#include "platform/core/NotificationCenter.h"
#include "TestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace tavlora;

TEST(Error, NullAndResult)
{
    Error none;
    EXPECT_TRUE(none.isNull());
    Result<int> good(5);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    Result<int> bad(Error(kMP42ErrorDomain, 100, "Failed to open mp4 file"));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, 100);
    EXPECT_EQ(bad.valueOr(7), 7);
    Error out;
    // setError stores the error through the pointer and returns false, so a failing function can
    // return its result directly.
    EXPECT_FALSE(setError(&out, Error(kTavloraErrorDomain, 3, "x")));
    EXPECT_EQ(out.domain, "Tavlora");
}

TEST(Dispatch, BackgroundWorkReportsOnTheMainThread)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    OperationQueue q;
    q.addOperation([&] {
        EXPECT_FALSE(isMainThread());
        runOnMain([&] {
            ranOnMain = isMainThread();
            done = true;
        });
    });
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);

    // Operations still waiting for a thread count as well as the running one.
    OperationQueue serial(1);
    std::atomic<bool> release{false};
    // The one-thread queue's first operation blocks until release, so the two added after it must
    // wait and still be counted.
    serial.addOperation([&] {
        while (!release)
            QThread::msleep(1);
    });
    serial.addOperation([] {});
    serial.addOperation([] {});
    EXPECT_EQ(serial.operationCount(), 3);
    release = true;
    serial.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(serial.operationCount(), 0);

    // A waiting call from the main thread runs at once instead of dead-locking.
    bool ran = false;
    // The second argument waits for the call; on the main thread it runs at once.
    runOnMain([&] { ran = true; }, true);
    EXPECT_TRUE(ran);
}

TEST(NotificationCenter, FiltersBySenderAndStopsWhenTokenGoes)
{
    auto& c = NotificationCenter::defaultCenter();
    int sender = 0, other = 0;
    int all = 0, mine = 0;
    {
        // A null sender matches posts from any sender: all counts both metadataChanged posts, mine
        // only the one from &sender, and paneIndexChanged reaches neither.
        auto t1 = c.addObserver("metadataChanged", nullptr, [&](const Notification&) { ++all; });
        auto t2 = c.addObserver("metadataChanged", &sender, [&](const Notification& n) {
            ++mine;
            EXPECT_EQ(n.userInfo.value("k").toInt(), 1);
        });
        c.post("metadataChanged", &sender, {{"k", 1}});
        c.post("metadataChanged", &other, {{"k", 1}});
        c.post("paneIndexChanged");
    }
    // Both tokens went out of scope above, so this post reaches no observer and the counts stay as
    // they were.
    c.post("metadataChanged", &sender, {{"k", 1}});
    EXPECT_EQ(all, 2);
    EXPECT_EQ(mine, 1);
}

// An observer whose owner goes away during a post (an earlier observer deletes it) is not called with
// that post any more: its handler may touch the owner.
TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalled)
{
    auto& c = NotificationCenter::defaultCenter();
    struct View {
        int* hits;
        NotificationCenter::Token token;
    };
    int hits = 0;
    auto* view = new View{&hits, {}};
    auto closer = c.addObserver("paneIndexChanged", nullptr, [&](const Notification&) {
        delete view;
        view = nullptr;
    });
    // The token lives inside view, so deleting view removes this observer; the test relies on
    // observers running in the order they were added, closer first.
    view->token = c.addObserver("paneIndexChanged", nullptr, [v = view](const Notification&) { ++*v->hits; });
    c.post("paneIndexChanged");
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(hits, 0);
}
