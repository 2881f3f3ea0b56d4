// A context's reports of its own changes: once per turn of the event loop, with what was inserted,
// updated (and which keys) and deleted since the last report; undo, redo and rollback reported too; a
// context gone before its queued report or during one is never touched; observers that change things
// while a report is posted are heard in the next report.
#include "platform/store/ManagedObjectContext.h"

#include "StoreFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <thread>

using namespace tavlora;
using namespace tavlora::store;
using test::Store;

namespace {

// The reports one context posts, in order.
struct Reports {
    explicit Reports(const ManagedObjectContext* context)
        : token(NotificationCenter::defaultCenter().addObserver(kContextObjectsDidChangeNotification, context,
                                                                [this](const Notification& n) {
                                                                    posts << n.userInfo;
                                                                    if (onPost)
                                                                        onPost();
                                                                }))
    {
    }
    QList<QVariantMap> posts;
    std::function<void()> onPost;
    NotificationCenter::Token token;
};

QVariantList uris(std::initializer_list<ManagedObject*> objects)
{
    QVariantList out;
    for (ManagedObject* o : objects)
        out << o->uriRepresentation();
    return out;
}

// A report's list lists by primary key, which grows with insertion: write uris() in insertion order.
QVariantList listed(const QVariantMap& report, const QString& key) { return report.value(key).toList(); }

// Enough turns for the calls queued so far and those they queue in turn.
void turnEventLoop() { test::turnEventLoop(3); }

} // namespace

TEST(ChangeReport, InsertEditAndDeleteAreEachReportedOnceWhenTheEventEnds)
{
    Store s;
    Reports reports(s.context.get());
    ManagedObject* item = s.insert("Item", "first"); // edits of a new object are part of its insertion
    EXPECT_TRUE(reports.posts.isEmpty()) << "reported before the event ended";
    turnEventLoop();
    ASSERT_EQ(reports.posts.size(), 1);
    EXPECT_EQ(listed(reports.posts[0], kInsertedObjectsKey), uris({item}));
    EXPECT_TRUE(listed(reports.posts[0], kUpdatedObjectsKey).isEmpty());
    EXPECT_TRUE(listed(reports.posts[0], kDeletedObjectsKey).isEmpty());

    ASSERT_TRUE(s.context->save()); // what was reported is not reported again
    item->setValueForKey("second", "name");
    item->setValueForKey(3, "count");
    item->setValueForKey("third", "name");
    turnEventLoop();
    ASSERT_EQ(reports.posts.size(), 2);
    EXPECT_EQ(listed(reports.posts[1], kUpdatedObjectsKey), uris({item}));
    EXPECT_TRUE(listed(reports.posts[1], kInsertedObjectsKey).isEmpty());
    EXPECT_EQ(reports.posts[1].value(kUpdatedKeysKey).toMap(),
              (QVariantMap{{item->uriRepresentation().toString(), QStringList{"count", "name"}}}));

    s.context->deleteObject(item);
    turnEventLoop();
    ASSERT_EQ(reports.posts.size(), 3);
    EXPECT_EQ(listed(reports.posts[2], kDeletedObjectsKey), uris({item}));
    EXPECT_TRUE(listed(reports.posts[2], kUpdatedObjectsKey).isEmpty());
    ASSERT_TRUE(s.context->save());
    turnEventLoop();
    EXPECT_EQ(reports.posts.size(), 3); // the save's clean-up of deleted objects is no news
}

TEST(ChangeReport, ManyChangesInOneEventGiveOneReport)
{
    Store s;
    ManagedObject* edited = s.insert("Item", "edited");
    ManagedObject* doomed = s.insert("Item", "doomed");
    ManagedObject* child = s.insert("Child", "child");
    ManagedObject* task = s.insert("Task", "task");
    child->setObjectForRelationship("item", doomed);
    task->setObjectForRelationship("item", doomed);
    ASSERT_TRUE(s.context->save());
    turnEventLoop();

    Reports reports(s.context.get());
    ManagedObject* a = s.insert("Item", "a");
    ManagedObject* b = s.insert("Item", "b");
    ManagedObject* fleeting = s.insert("Item", "fleeting");
    edited->setValueForKey("once", "name");
    edited->setValueForKey("twice", "name");
    s.context->deleteObject(doomed);   // cascades to the child, nullifies the task's item
    s.context->deleteObject(fleeting); // inserted and deleted before anyone was told
    EXPECT_TRUE(reports.posts.isEmpty());
    turnEventLoop();

    ASSERT_EQ(reports.posts.size(), 1);
    const QVariantMap& r = reports.posts[0];
    EXPECT_EQ(listed(r, kInsertedObjectsKey), uris({a, b}));
    EXPECT_EQ(listed(r, kUpdatedObjectsKey), uris({edited, task}));
    EXPECT_EQ(listed(r, kDeletedObjectsKey), uris({doomed, child, fleeting}));
    const QVariantMap keys = r.value(kUpdatedKeysKey).toMap();
    EXPECT_EQ(keys.value(edited->uriRepresentation().toString()).toStringList(), QStringList{"name"});
    EXPECT_EQ(keys.value(task->uriRepresentation().toString()).toStringList(), QStringList{"item"});
}

TEST(ChangeReport, UndoRedoAndRollbackAreReported)
{
    Store s;
    UndoManager* undo = s.context->undoManager();
    ManagedObject* item = s.insert("Item", "first");
    ASSERT_TRUE(s.context->save());
    s.context->processPendingChanges();
    Reports reports(s.context.get());
    auto last = [&] { return reports.posts.isEmpty() ? QVariantMap() : reports.posts.last(); };

    item->setValueForKey("second", "name");
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 1);
    undo->undo();
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 2);
    EXPECT_EQ(listed(last(), kUpdatedObjectsKey), uris({item}));
    EXPECT_EQ(last().value(kUpdatedKeysKey).toMap().value(item->uriRepresentation().toString()).toStringList(),
              QStringList{"name"});

    s.context->deleteObject(item);
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 3);
    undo->undo(); // back again: observers that dropped it must take it back
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 4);
    EXPECT_EQ(listed(last(), kInsertedObjectsKey), uris({item}));
    undo->redo();
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 5);
    EXPECT_EQ(listed(last(), kDeletedObjectsKey), uris({item}));

    ManagedObject* added = s.insert("Item", "added");
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 6);
    s.context->rollback(); // the deletion comes undone, the insertion goes
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 7);
    EXPECT_EQ(listed(last(), kInsertedObjectsKey), uris({item}));
    EXPECT_EQ(listed(last(), kDeletedObjectsKey), uris({added}));

    s.context->processPendingChanges(); // nothing changed since: no report
    EXPECT_EQ(reports.posts.size(), 7);

    // Inserted, deleted and brought back by undo, all before a report: still news.
    undo->beginUndoGrouping();
    ManagedObject* again = s.insert("Item", "again");
    undo->endUndoGrouping();
    undo->beginUndoGrouping();
    s.context->deleteObject(again);
    undo->endUndoGrouping();
    undo->undo();
    s.context->processPendingChanges();
    ASSERT_EQ(reports.posts.size(), 8);
    EXPECT_EQ(listed(last(), kInsertedObjectsKey), uris({again}));
    EXPECT_TRUE(listed(last(), kDeletedObjectsKey).isEmpty());
}

TEST(ChangeReport, ADestroyedContextIsNeverTouched)
{
    // Destroyed with a report queued, destroyed by an observer of the queued report, and destroyed by
    // an observer of the report a save posts first. AddressSanitizer tells if anything reaches it.
    Store s;
    {
        auto c = std::make_unique<ManagedObjectContext>(s.coordinator);
        c->insertNewObjectForEntityForName("Item");
        c.reset();
        turnEventLoop();
    }
    {
        auto c = std::make_unique<ManagedObjectContext>(s.coordinator);
        Reports reports(c.get());
        reports.onPost = [&] { c.reset(); };
        c->insertNewObjectForEntityForName("Item");
        turnEventLoop();
        EXPECT_EQ(reports.posts.size(), 1);
        EXPECT_EQ(c, nullptr);
    }
    {
        auto c = std::make_unique<ManagedObjectContext>(s.coordinator);
        Reports reports(c.get());
        reports.onPost = [&] { c.reset(); };
        ManagedObjectContext* raw = c.get();
        raw->insertNewObjectForEntityForName("Item");
        EXPECT_FALSE(raw->save());
        EXPECT_EQ(reports.posts.size(), 1);
        turnEventLoop();
    }
}

TEST(ChangeReport, ChangesMadeByAnObserverDuringAReportComeInTheNextOne)
{
    Store s;
    ManagedObject* a = s.insert("Item", "a");
    ManagedObject* b = s.insert("Item", "b");
    ASSERT_TRUE(s.context->save());
    turnEventLoop();

    Reports reports(s.context.get());
    ManagedObject* added = nullptr;
    int fetched = -1;
    reports.onPost = [&] {
        if (reports.posts.size() != 1)
            return;
        Result<QList<ManagedObject*>> all = s.context->executeFetchRequest(FetchRequest("Item"));
        fetched = all.ok() ? int(all.value().size()) : -1;
        b->setValueForKey("b2", "name");
        added = s.insert("Item", "added");
        s.context->processPendingChanges(); // may not post in the middle of this report
        EXPECT_EQ(reports.posts.size(), 1);
    };
    a->setValueForKey("a2", "name");
    turnEventLoop();

    EXPECT_EQ(fetched, 2);
    ASSERT_EQ(reports.posts.size(), 2);
    EXPECT_EQ(listed(reports.posts[0], kUpdatedObjectsKey), uris({a}));
    EXPECT_TRUE(listed(reports.posts[0], kInsertedObjectsKey).isEmpty());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(listed(reports.posts[1], kUpdatedObjectsKey), uris({b}));
    EXPECT_EQ(listed(reports.posts[1], kInsertedObjectsKey), uris({added}));
}

TEST(ChangeReport, WithoutAnEventLoopSaveAndProcessPendingChangesReport)
{
    // A plain thread has no event loop: nothing is queued, the explicit calls report. The save reports
    // before it writes, and what an observer changes then is saved with the rest.
    Store s;
    QStringList order;
    QUrl uri;
    int postsBeforeProcessing = -1;
    std::thread worker([&] {
        ManagedObjectContext c(s.coordinator, false);
        Reports reports(&c);
        auto saved = NotificationCenter::defaultCenter().addObserver(kContextDidSaveNotification, &c,
                                                                     [&](const Notification&) { order << "saved"; });
        ManagedObject* item = c.insertNewObjectForEntityForName("Item");
        uri = item->uriRepresentation();
        postsBeforeProcessing = int(reports.posts.size());
        c.processPendingChanges();
        order << QString("reports %1").arg(reports.posts.size());
        reports.onPost = [&] {
            order << "reported";
            item->setValueForKey(42, "count");
        };
        item->setValueForKey("named", "name");
        c.save();
    });
    worker.join();
    EXPECT_EQ(postsBeforeProcessing, 0);
    EXPECT_EQ(order, (QStringList{"reports 1", "reported", "saved"}));
    ManagedObjectContext reader(s.coordinator, false);
    ManagedObject* stored = reader.objectWithURI(uri);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->integerValue("count"), 42);
    EXPECT_EQ(stored->stringValue("name"), "named");
}

TEST(ChangeReport, ChangesMadeByAnObserverThatTurnsTheEventLoopAreReportedNext)
{
    // An observer that runs the event loop while a report is posted (a modal dialog does) lets the
    // queued report call of its own edit run in the middle of the report, where it may not post.
    Store s;
    ManagedObject* a = s.insert("Item", "a");
    ManagedObject* b = s.insert("Item", "b");
    ASSERT_TRUE(s.context->save());
    turnEventLoop();

    Reports reports(s.context.get());
    reports.onPost = [&] {
        if (reports.posts.size() != 1)
            return;
        b->setValueForKey("b2", "name");
        QCoreApplication::processEvents();
        EXPECT_EQ(reports.posts.size(), 1);
    };
    a->setValueForKey("a2", "name");
    turnEventLoop();

    ASSERT_EQ(reports.posts.size(), 2);
    EXPECT_EQ(listed(reports.posts[0], kUpdatedObjectsKey), uris({a}));
    EXPECT_EQ(listed(reports.posts[1], kUpdatedObjectsKey), uris({b}));
}
