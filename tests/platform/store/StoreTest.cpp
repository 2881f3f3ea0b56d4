// The store: saving and reopening, fetches over pending changes, delete rules, object-ID URIs, undo,
// merging a private context's save, and the failure paths of the store file.
#include "platform/store/ManagedObjectContext.h"

#include "StoreFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::store;
using test::Store;
using test::testModel;

namespace {

// Reads a whole file as bytes. It yields an empty array when the file cannot be opened, so a
// missing file compares equal to an empty one. The tests use it to check that a store file or a
// moved-aside copy kept its exact bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Saves one object with every kind of attribute and both relationship shapes, then reopens the
// file in a fresh Store and checks that each value, URI and inverse came back unchanged.
TEST(Store, SaveAndReopenKeepsAttributesRelationshipsAndBlobs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // The blob holds 70000 bytes set to i*31 cut down to a char, so the bytes cycle through varied
    // values, zeros included, instead of being uniform; the reopened value must match byte for
    // byte.
    QByteArray blob(70000, '\0');
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = char(i * 31);
    // The map mixes XML-special and non-ASCII text with a nested list of int, double and string;
    // after reopening, the whole map is compared as one value.
    const QVariantMap payload{{"Name", "Täst <&>"}, {"list", QVariantList{1, 2.5, "x"}}};
    QUrl itemURI, childURI;
    {
        Store s(path);
        ASSERT_TRUE(s.ok);
        ManagedObject* item = s.context->insertNewObjectForEntityForName("Item");
        // A freshly inserted Item starts with count 7 before anything is set; later tests rely on
        // this default as well.
        EXPECT_EQ(item->integerValue("count"), 7); // default
        item->setValueForKey("Ünïcode & <xml>", "name");
        item->setValueForKey(1.0 / 3.0, "ratio");
        item->setValueForKey(true, "flag");
        item->setValueForKey(when, "when");
        item->setValueForKey(blob, "blob");
        item->setValueForKey(payload, "payload");
        // Setting an invalid QVariant must survive the round trip as nil, so the reopened item may
        // not fall back to 7.
        item->setValueForKey(QVariant(), "count"); // nil stays nil, not the default
        // The scratch value is set before the save, yet the reopened item reports it nil, so the
        // value is not kept in the file.
        item->setValueForKey("gone", "scratch");
        ManagedObject* child = s.context->insertNewObjectForEntityForName("Child");
        child->setValueForKey("c1", "title");
        // Only the child's side of the link is set here; after reopening, the item's children list
        // holds this child, so the inverse is both kept in memory and stored.
        child->setObjectForRelationship("item", item);
        ManagedObject* task = s.context->insertNewObjectForEntityForName("Task");
        // Conversely, the Task link is set from the item's side and is later read back from the
        // task's side.
        item->setObjectForRelationship("task", task);
        itemURI = item->uriRepresentation();
        childURI = child->uriRepresentation();
        Error err;
        ASSERT_TRUE(s.context->save(&err)) << err.message.toStdString();
        EXPECT_FALSE(s.context->hasChanges());
        // The saved file may grant no read permission to group or others and no write permission
        // to group.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), 0);
    }
    // The first Store went out of scope above, so this one sees only what the file holds.
    Store s(path);
    ASSERT_TRUE(s.ok);
    const QList<ManagedObject*> items = s.fetch("Item");
    ASSERT_EQ(items.size(), 1);
    ManagedObject* item = items[0];
    EXPECT_EQ(item->stringValue("name"), "Ünïcode & <xml>");
    EXPECT_DOUBLE_EQ(item->doubleValue("ratio"), 1.0 / 3.0);
    EXPECT_TRUE(item->boolValue("flag"));
    EXPECT_EQ(item->dateValue("when"), when);
    EXPECT_EQ(item->dataValue("blob"), blob);
    EXPECT_EQ(item->valueForKey("payload").toMap(), payload);
    EXPECT_TRUE(item->isNilValue("count"));
    EXPECT_TRUE(item->isNilValue("scratch"));
    EXPECT_EQ(item->uriRepresentation(), itemURI);
    ASSERT_EQ(item->objectsForRelationship("children").size(), 1);
    EXPECT_EQ(item->objectsForRelationship("children")[0]->uriRepresentation(), childURI);
    ASSERT_NE(item->objectForRelationship("task"), nullptr);
    // Going to the task and back through its inverse returns the very same pointer, so the context
    // hands out one ManagedObject per stored object.
    EXPECT_EQ(item->objectForRelationship("task")->objectForRelationship("item"), item);
    EXPECT_EQ(s.context->objectWithURI(childURI)->stringValue("title"), "c1");
    // After a save by the fixture's model, the store's metadata lists exactly one model version,
    // "3.0".
    EXPECT_EQ(s.coordinator->metadata().value(kStoreModelVersionIdentifiersKey).toStringList(), QStringList{"3.0"});
    EXPECT_FALSE(s.context->hasChanges()); // reading does not count as a change
}

TEST(Store, FetchesSeePendingChangesSortAndLimit)
{
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    auto add = [&](const QString& name, qint64 count) {
        ManagedObject* o = s.context->insertNewObjectForEntityForName("Item");
        o->setValueForKey(name, "name");
        o->setValueForKey(count, "count");
        return o;
    };
    add("beta", 10);
    ManagedObject* alpha = add("Alpha", 2);
    ManagedObject* gamma = add("gamma", 2);
    // Stored state here: beta 10, Alpha 2, gamma 2. The three changes below stay unsaved, and
    // every fetch after them must reflect them.
    ASSERT_TRUE(s.context->save());
    add("delta", 1); // pending insert
    s.context->deleteObject(gamma); // pending delete
    alpha->setValueForKey(30, "count"); // pending update
    // With gamma deleted and delta added, a case-insensitive sort gives Alpha, beta, delta.
    EXPECT_EQ(s.names(s.fetch("Item", {}, {SortDescriptor("name", true, Comparator::CaseInsensitiveCompare)})),
              (QStringList{"Alpha", "beta", "delta"}));
    // These three names sort the same way under the default comparison too.
    EXPECT_EQ(s.names(s.fetch("Item", {}, {SortDescriptor("name")})), (QStringList{"Alpha", "beta", "delta"}));
    // Descending by count uses Alpha's unsaved 30, which puts it ahead of beta's stored 10 and
    // delta's unsaved 1.
    EXPECT_EQ(s.names(s.fetch("Item", {}, {SortDescriptor("count", false)})), (QStringList{"Alpha", "beta", "delta"}));
    // The predicate also sees the pending update: Alpha at 30 and beta at 10 pass count >= 10, and
    // an ascending count puts beta first.
    EXPECT_EQ(s.names(s.fetch("Item", Predicate::withFormat("count >= %d", {10}), {SortDescriptor("count")})),
              (QStringList{"beta", "Alpha"}));
    // The limit applies after sorting. Ascending count starts with delta at 1, ahead of beta at 10
    // and Alpha at 30, so the single result is delta.
    EXPECT_EQ(s.fetch("Item", {}, {SortDescriptor("count")}, 1).size(), 1);
    EXPECT_EQ(s.names(s.fetch("Item", {}, {SortDescriptor("count")}, 1)), QStringList{"delta"});
    // Objects as predicate arguments and key paths through relationships.
    ManagedObject* child = s.context->insertNewObjectForEntityForName("Child");
    // The child is unsaved and points at alpha. An object argument and a key path through the
    // to-one item both match it, while a name alpha lacks matches nothing.
    child->setObjectForRelationship("item", alpha);
    EXPECT_EQ(s.fetch("Child", Predicate::withFormat("item == %@", {QVariant::fromValue(alpha)})).size(), 1);
    EXPECT_EQ(s.fetch("Child", Predicate::withFormat("item.name == %@", {"Alpha"})).size(), 1);
    EXPECT_EQ(s.fetch("Child", Predicate::withFormat("item.name == %@", {"beta"})).size(), 0);
    // Failures are reported, not empty results.
    EXPECT_FALSE(s.context->executeFetchRequest(FetchRequest("Nope")).ok());
    // An unknown entity and a malformed format must both give a failed result, so the check is on
    // ok() and not on an empty list.
    EXPECT_FALSE(s.context->executeFetchRequest(FetchRequest("Item", Predicate::withFormat("name ==="))).ok());
}

TEST(Store, DateKeysSortByTimeNotByText)
{
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    // As text, "10:00" sorts before "9:00"; by time it is the other way round.
    const QDateTime nine(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
    const QDateTime ten(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC);
    // The items are inserted out of time order, and one of them gets an invalid date.
    for (auto [name, when] : {std::pair{"ten", ten}, std::pair{"nine", nine}, std::pair{"none", QDateTime()}}) {
        ManagedObject* o = s.context->insertNewObjectForEntityForName("Item");
        o->setValueForKey(name, "name");
        o->setValueForKey(when, "when");
    }
    // The item without a date sorts first when ascending and last when descending.
    EXPECT_EQ(s.names(s.fetch("Item", {}, {SortDescriptor("when")})), (QStringList{"none", "nine", "ten"}));
    EXPECT_EQ(s.names(s.fetch("Item", {}, {SortDescriptor("when", false)})), (QStringList{"ten", "nine", "none"}));
}

TEST(Store, InversesStayInStep)
{
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    ManagedObject* a = s.context->insertNewObjectForEntityForName("Item");
    ManagedObject* b = s.context->insertNewObjectForEntityForName("Item");
    ManagedObject* t1 = s.context->insertNewObjectForEntityForName("Task");
    ManagedObject* t2 = s.context->insertNewObjectForEntityForName("Task");
    a->setObjectForRelationship("task", t1);
    EXPECT_EQ(t1->objectForRelationship("item"), a);
    t2->setObjectForRelationship("item", a); // a moves to t2: t1 loses it
    EXPECT_EQ(a->objectForRelationship("task"), t2);
    EXPECT_EQ(t1->objectForRelationship("item"), nullptr);
    ManagedObject* c = s.context->insertNewObjectForEntityForName("Child");
    c->setObjectForRelationship("item", a);
    EXPECT_EQ(a->objectsForRelationship("children"), QList<ManagedObject*>{c});
    b->addObject("children", c); // moves the child from a to b
    EXPECT_TRUE(a->objectsForRelationship("children").isEmpty());
    EXPECT_EQ(c->objectForRelationship("item"), b);
    // Removing from the to-many side also clears the child's to-one item.
    b->removeObject("children", c);
    EXPECT_EQ(c->objectForRelationship("item"), nullptr);
    // Assigning a to-many list through setValueForKey sets each member's inverse as well: b's
    // parent becomes a, so the key path reads a's default count of 7.
    a->setValueForKey(QVariant::fromValue(QList<ManagedObject*>{b}), "subitems");
    EXPECT_EQ(b->valueForKeyPath("parent.count").toLongLong(), 7);
}

TEST(Store, DeleteRulesCascadeAndNullify)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    Store s(path);
    ManagedObject* item = s.context->insertNewObjectForEntityForName("Item");
    ManagedObject* task = s.context->insertNewObjectForEntityForName("Task");
    task->setObjectForRelationship("item", item);
    for (int i = 0; i < 3; ++i)
        s.context->insertNewObjectForEntityForName("Child")->setObjectForRelationship("item", item);
    ASSERT_TRUE(s.context->save());

    // The item's children are cascaded and its task is nullified; both effects are checked before
    // the save and again after reopening.
    s.context->deleteObject(item);
    EXPECT_TRUE(item->isDeleted());
    EXPECT_TRUE(s.fetch("Child").isEmpty()); // cascaded
    ASSERT_EQ(s.fetch("Task").size(), 1);    // not cascaded
    EXPECT_EQ(task->objectForRelationship("item"), nullptr);
    // Clearing the task's item counts as an update to the task, so the task is written by the next
    // save.
    EXPECT_TRUE(task->isUpdated());
    ASSERT_TRUE(s.context->save());

    // This Store is opened while s stays open, so the file alone must already show the cascade and
    // the nullified link.
    Store reopened(path);
    EXPECT_TRUE(reopened.fetch("Item").isEmpty());
    EXPECT_TRUE(reopened.fetch("Child").isEmpty());
    ASSERT_EQ(reopened.fetch("Task").size(), 1);
    EXPECT_EQ(reopened.fetch("Task")[0]->objectForRelationship("item"), nullptr);

    // Deleting a task leaves its item (nullify) in place.
    ManagedObject* item2 = s.context->insertNewObjectForEntityForName("Item");
    task->setObjectForRelationship("item", item2);
    s.context->deleteObject(task);
    EXPECT_FALSE(item2->isDeleted());
    EXPECT_EQ(item2->objectForRelationship("task"), nullptr);
}

TEST(Store, URIsResolveUntilTheObjectIsDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    QUrl uri, goneURI;
    {
        Store s(path);
        ManagedObject* kept = s.context->insertNewObjectForEntityForName("Item");
        ManagedObject* gone = s.context->insertNewObjectForEntityForName("Item");
        uri = kept->uriRepresentation();
        goneURI = gone->uriRepresentation();
        // URIs use the x-tavlora scheme and already differ per object before any save.
        EXPECT_EQ(uri.scheme(), "x-tavlora");
        EXPECT_NE(uri, goneURI);
        EXPECT_EQ(s.context->objectWithURI(uri), kept); // before any save
        ASSERT_TRUE(s.context->save());
        s.context->deleteObject(gone);
        // An object that is pending deletion no longer resolves, and it stays unresolved once the
        // delete is saved.
        EXPECT_EQ(s.context->objectWithURI(goneURI), nullptr); // pending delete
        ASSERT_TRUE(s.context->save());
        EXPECT_EQ(s.context->objectWithURI(goneURI), nullptr);
    }
    Store s(path);
    // A URI taken before the first save still resolves after reopening, so an object keeps its URI
    // across save and reload.
    ManagedObject* again = s.context->objectWithURI(uri);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->uriRepresentation(), uri);
    EXPECT_EQ(s.context->objectWithURI(goneURI), nullptr);
    // Not ours, wrong entity, another store, garbage.
    QUrl wrongEntity = uri;
    // The same key under another entity's path segment.
    wrongEntity.setPath(uri.path().replace("/Item/", "/Task/"));
    QUrl otherStore = uri;
    // The same path with a different host value.
    otherStore.setHost("00000000-0000-0000-0000-000000000001");
    // Each of these must give nullptr: a wrong entity, a different host, a foreign scheme, a URL
    // with no path and an empty URL. Any URL that resolves is printed.
    for (const QUrl& u : {wrongEntity, otherStore, QUrl("x-coredata://x/Item/p1"), QUrl("x-tavlora://"), QUrl()})
        EXPECT_EQ(s.context->objectWithURI(u), nullptr) << u.toString().toStdString();
    // New objects never reuse a key of a deleted one.
    EXPECT_NE(s.context->insertNewObjectForEntityForName("Item")->uriRepresentation(), goneURI);
}

TEST(Store, UndoAndRedoOfChangesInsertsAndDeletes)
{
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    // The fixture's main context must come with an undo manager, which every later step uses.
    UndoManager* undo = s.context->undoManager();
    ASSERT_NE(undo, nullptr);
    ManagedObject* item = s.context->insertNewObjectForEntityForName("Item");
    item->setValueForKey("first", "name");
    ManagedObject* child = s.context->insertNewObjectForEntityForName("Child");
    child->setObjectForRelationship("item", item);
    s.context->processPendingChanges();
    ASSERT_TRUE(s.context->save());

    item->setValueForKey("second", "name");
    s.context->processPendingChanges();
    // Undo reverts only the name change made after the save, and redo puts it back.
    undo->undo();
    EXPECT_EQ(item->stringValue("name"), "first");
    undo->redo();
    EXPECT_EQ(item->stringValue("name"), "second");

    s.context->deleteObject(item); // cascades to the child
    s.context->processPendingChanges();
    EXPECT_TRUE(s.fetch("Child").isEmpty());
    // One undo brings back the item, its cascaded child and the link between them, and a fetch
    // sees the child again.
    undo->undo();
    EXPECT_FALSE(item->isDeleted());
    EXPECT_FALSE(child->isDeleted());
    EXPECT_EQ(child->objectForRelationship("item"), item);
    EXPECT_EQ(s.fetch("Child").size(), 1);

    // The explicit group makes the insert and its name a single undo step, so one undo removes the
    // new item.
    undo->beginUndoGrouping();
    ManagedObject* extra = s.context->insertNewObjectForEntityForName("Item");
    extra->setValueForKey("extra", "name");
    undo->endUndoGrouping();
    EXPECT_EQ(s.fetch("Item").size(), 2);
    undo->undo();
    EXPECT_EQ(s.fetch("Item").size(), 1);
    // An undone insert leaves the object marked deleted; the pointer can still be queried.
    EXPECT_TRUE(extra->isDeleted());
    undo->redo();
    EXPECT_EQ(s.fetch("Item").size(), 2);
    ASSERT_TRUE(s.context->save());
    // A second Store on the same file reads back the redone insert, so a redo leaves a change that
    // save writes like any other.
    EXPECT_EQ(Store(s.coordinator->storePath()).fetch("Item").size(), 2);
}

// Undo sets back what its step changed and nothing else: a value changed since without a step of its own
// (an export's progress, a merged save) stays; and an object the step brings back names none of the
// objects that went for good since.
TEST(Store, UndoSetsBackOnlyWhatItsStepChanged)
{
    Store s;
    UndoManager* undo = s.context->undoManager();
    ManagedObject* item = s.insert("Item", "movie");
    ManagedObject* task = s.insert("Task", "started");
    ManagedObject* child = s.insert("Child", "intro");
    task->setObjectForRelationship("item", item);
    child->setObjectForRelationship("item", item);
    ManagedObject* other = s.insert("Item", "other");
    ManagedObject* otherTask = s.insert("Task", "other's");
    // Before the undo step, item has a task and a child, and other has otherTask.
    otherTask->setObjectForRelationship("item", other);
    ASSERT_TRUE(s.context->save());
    s.context->processPendingChanges();
    // Clearing the actions after the save makes the two deletions below the step that the single
    // undo reaches.
    undo->removeAllActions();

    s.context->deleteObject(item);
    s.context->deleteObject(other);
    s.context->processPendingChanges();
    {
        // While the pause object lives, neither the label change nor otherTask's deletion is
        // registered for undo, and both are then saved.
        const UndoRegistrationPause byTheProgram(undo);
        task->setValueForKey("done", "label");
        s.context->deleteObject(otherTask);
    }
    ASSERT_TRUE(s.context->save());
    // Trace: undo brings back item, its cascaded child and its link to task. It keeps task's label
    // "done", and it brings back other without a task, because otherTask went outside any step and
    // was saved.
    undo->undo();
    EXPECT_FALSE(item->isDeleted());
    EXPECT_FALSE(child->isDeleted());
    EXPECT_EQ(task->objectForRelationship("item"), item);
    EXPECT_EQ(item->objectForRelationship("task"), task);
    EXPECT_EQ(task->stringValue("label"), "done");
    EXPECT_FALSE(other->isDeleted());
    EXPECT_EQ(other->objectForRelationship("task"), nullptr) << "its task went for good";
    ASSERT_TRUE(s.context->save());

    // The file agrees: two items, movie with one child and task label "done", other with no task,
    // and only one Task left.
    Store reopened(s.coordinator->storePath());
    const QList<ManagedObject*> items = reopened.fetch("Item", {}, {SortDescriptor("name")});
    ASSERT_EQ(Store::names(items), (QStringList{"movie", "other"}));
    EXPECT_EQ(items[0]->objectsForRelationship("children").size(), 1);
    EXPECT_EQ(items[0]->valueForKeyPath("task.label").toString(), "done");
    EXPECT_EQ(items[1]->objectForRelationship("task"), nullptr);
    EXPECT_EQ(reopened.fetch("Task").size(), 1);
}

TEST(Store, PrivateContextSaveMergesIntoMainContext)
{
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    ManagedObject* a = s.context->insertNewObjectForEntityForName("Item");
    a->setValueForKey("a", "name");
    ManagedObject* b = s.context->insertNewObjectForEntityForName("Item");
    b->setValueForKey("b", "name");
    ManagedObject* c = s.context->insertNewObjectForEntityForName("Item");
    c->setValueForKey("c", "name");
    ASSERT_TRUE(s.context->save());
    c->setValueForKey(99, "count"); // a local change the merge must keep
    const QUrl aURI = a->uriRepresentation(), bURI = b->uriRepresentation(), cURI = c->uriRepresentation();

    Notification saved;
    bool ok = false;
    // The worker thread opens its own context on the shared coordinator and records that context's
    // did-save notification. The captured variables are read only after wait returns, so both
    // threads never touch them at once.
    QThread* worker = QThread::create([&] {
        ManagedObjectContext background(s.coordinator, false);
        auto token = NotificationCenter::defaultCenter().addObserver(
            kContextDidSaveNotification, &background, [&](const Notification& n) { saved = n; });
        ManagedObject* bgA = background.objectWithURI(aURI);
        ManagedObject* bgC = background.objectWithURI(cURI);
        // If either object fails to resolve, the worker returns early, ok stays false and the
        // assertion below fails.
        if (!bgA || !bgC)
            return;
        bgA->setValueForKey("a2", "name");
        bgC->setValueForKey("c2", "name");
        bgC->setValueForKey(5, "count");
        // The worker deletes b and adds one child under a, so the notification carries one insert
        // and b's URI as its only delete.
        background.deleteObject(background.objectWithURI(bURI));
        ManagedObject* child = background.insertNewObjectForEntityForName("Child");
        child->setObjectForRelationship("item", bgA);
        ok = background.save();
    });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(ok);
    EXPECT_EQ(saved.userInfo.value(kInsertedObjectsKey).toList().size(), 1);
    // Deleted objects travel in the notification as URIs, which is why the list is compared with
    // bURI directly.
    EXPECT_EQ(saved.userInfo.value(kDeletedObjectsKey).toList(), QVariantList{bURI});

    s.context->processPendingChanges(); // this context's own report of the local change comes first
    int changedPosts = 0;
    // The observer is added after processPendingChanges, so it counts only what the merge posts.
    auto token = NotificationCenter::defaultCenter().addObserver(kContextObjectsDidChangeNotification, s.context.get(),
                                                                 [&](const Notification&) { ++changedPosts; });
    // The merge must post exactly one objects-did-change notification for all the changes it
    // applies.
    s.context->mergeChangesFromContextDidSaveNotification(saved);
    EXPECT_EQ(changedPosts, 1);
    EXPECT_EQ(a->stringValue("name"), "a2");
    EXPECT_TRUE(b->isDeleted());
    EXPECT_EQ(s.context->objectWithURI(bURI), nullptr);
    EXPECT_EQ(c->stringValue("name"), "c2");
    // For c the background's name c2 is taken, but the count this context changed locally keeps 99
    // over the background's 5.
    EXPECT_EQ(c->integerValue("count"), 99); // the local change wins
    ASSERT_EQ(a->objectsForRelationship("children").size(), 1);
    EXPECT_EQ(s.names(s.fetch("Item", {}, {SortDescriptor("name")})), (QStringList{"a2", "c2"}));

    // The main context's own save is not merged into itself.
    Notification own;
    auto ownToken = NotificationCenter::defaultCenter().addObserver(kContextDidSaveNotification, s.context.get(),
                                                                    [&](const Notification& n) { own = n; });
    ASSERT_TRUE(s.context->save());
    // Merging this context's own save posts nothing, so the counter stays at 1.
    s.context->mergeChangesFromContextDidSaveNotification(own);
    EXPECT_EQ(changedPosts, 1);
}

TEST(Store, SaveWritesOnlyTheKeysItChangedOverWhatOthersSaved)
{
    // Two contexts hold the same object; each saves a different key before it has merged the other's
    // save. Neither save may put back the other's key with the value it read earlier.
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    ManagedObject* item = s.context->insertNewObjectForEntityForName("Item");
    item->setValueForKey("old", "name");
    ASSERT_TRUE(s.context->save());
    const QUrl uri = item->uriRepresentation();

    ManagedObjectContext other(s.coordinator, false);
    // A second context on the same coordinator, used on this thread.
    ManagedObject* otherItem = other.objectWithURI(uri);
    ASSERT_NE(otherItem, nullptr);

    otherItem->setValueForKey("named elsewhere", "name");
    otherItem->addObject("children", other.insertNewObjectForEntityForName("Child"));
    ASSERT_TRUE(other.save());
    // Trace: other saved a new name and a child; this context still holds "old" and saves only
    // count 42; other then saves only ratio 0.5 while still holding count 7. The reopened object
    // must show other's name, this count and other's ratio.
    item->setValueForKey(42, "count"); // this context has not seen the other save yet
    ASSERT_TRUE(s.context->save());
    otherItem->setValueForKey(0.5, "ratio"); // nor has the other context seen this one
    ASSERT_TRUE(other.save());

    Store reopened(s.coordinator->storePath());
    ManagedObject* stored = reopened.context->objectWithURI(uri);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->stringValue("name"), "named elsewhere");
    EXPECT_EQ(stored->integerValue("count"), 42);
    EXPECT_DOUBLE_EQ(stored->doubleValue("ratio"), 0.5);
    ASSERT_EQ(stored->objectsForRelationship("children").size(), 1);
    // The stored child's inverse points back at the reopened object.
    EXPECT_EQ(stored->objectsForRelationship("children")[0]->objectForRelationship("item"), stored);
}

TEST(Store, ListsSavedFromAStaleCopyStillAgreeWithTheirMembers)
{
    // A context that has not merged another's save writes its own copy of a list: members added or
    // moved away elsewhere must neither drop out of nor stay in the stored list.
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    ManagedObject* group = s.context->insertNewObjectForEntityForName("Item");
    ManagedObject* owner = s.context->insertNewObjectForEntityForName("Item");
    ManagedObject* moving = s.context->insertNewObjectForEntityForName("Child");
    moving->setObjectForRelationship("item", group);
    ASSERT_TRUE(s.context->save());
    const QUrl groupURI = group->uriRepresentation(), ownerURI = owner->uriRepresentation(),
               movingURI = moving->uriRepresentation();

    ManagedObjectContext other(s.coordinator, false);
    ManagedObject* added = other.insertNewObjectForEntityForName("Child");
    added->setObjectForRelationship("item", other.objectWithURI(groupURI));
    // In the other context, added joins group and moving goes to owner, and both changes are
    // saved.
    other.objectWithURI(movingURI)->setObjectForRelationship("item", other.objectWithURI(ownerURI));
    ASSERT_TRUE(other.save());
    const QUrl addedURI = added->uriRepresentation();
    // This context still sees moving under group; it adds one more child and saves its stale copy
    // of group's list.
    s.context->insertNewObjectForEntityForName("Child")->setObjectForRelationship("item", group);
    ASSERT_TRUE(s.context->save());

    Store reopened(s.coordinator->storePath());
    ManagedObject* storedGroup = reopened.context->objectWithURI(groupURI);
    ManagedObject* storedOwner = reopened.context->objectWithURI(ownerURI);
    ASSERT_TRUE(storedGroup && storedOwner);
    const QList<ManagedObject*> children = storedGroup->objectsForRelationship("children");
    // Group ends with added and the new local child, two in all, while moving belongs to owner
    // alone.
    EXPECT_EQ(children.size(), 2);
    EXPECT_TRUE(children.contains(reopened.context->objectWithURI(addedURI)));
    EXPECT_FALSE(children.contains(reopened.context->objectWithURI(movingURI)));
    EXPECT_EQ(storedOwner->objectsForRelationship("children"),
              QList<ManagedObject*>{reopened.context->objectWithURI(movingURI)});
    // Every stored child appears in its own parent's list, so no link is left one-sided.
    for (ManagedObject* c : reopened.fetch("Child")) {
        ManagedObject* parent = c->objectForRelationship("item");
        ASSERT_NE(parent, nullptr);
        EXPECT_TRUE(parent->objectsForRelationship("children").contains(c));
    }
}

TEST(Store, FailedSaveKeepsTheOldFileAndThePendingChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    Store s(path);
    s.context->insertNewObjectForEntityForName("Item")->setValueForKey("kept", "name");
    ASSERT_TRUE(s.context->save());
    // These are the bytes of the good file, compared after the failed save.
    const QByteArray before = readAll(path);

    ManagedObject* big = s.context->insertNewObjectForEntityForName("Item");
    // The 64 KiB blob is eight times the file-size limit set below, so this save cannot finish.
    big->setValueForKey(QByteArray(64 * 1024, 'x'), "blob");
    // A file-size limit makes the write fail part way, even for root.
    Error err;
    bool saved = true;
    {
        // The limit holds only inside this scope, so the retry further down runs without it.
        test::FileSizeLimit limit(8 * 1024);
        saved = s.context->save(&err);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(err.message.isEmpty());
    // After the failure the file bytes are unchanged, the insert is still pending, no other file
    // is left in the folder and a fresh Store still reads one item.
    EXPECT_EQ(readAll(path), before);
    EXPECT_TRUE(s.context->hasChanges());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Tavlora.xml"}); // no temp file left
    EXPECT_EQ(Store(path).fetch("Item").size(), 1);

    // The same context, with the limit gone, saves the kept pending changes, giving two items.
    ASSERT_TRUE(s.context->save(&err)) << err.message.toStdString();
    EXPECT_EQ(Store(path).fetch("Item").size(), 2);
}

TEST(Store, SaveIntoAFolderThatCannotExistFails)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The store's folder would have to be a path below a regular file, so it can never be created.
    Store s(dir.filePath("file/Tavlora.xml")); // the parent is a file
    s.context->insertNewObjectForEntityForName("Item");
    Error err;
    EXPECT_FALSE(s.context->save(&err));
    // The failure is reported in kTavloraErrorDomain, and the pending insert survives it.
    EXPECT_EQ(err.domain, kTavloraErrorDomain);
    EXPECT_TRUE(s.context->hasChanges());
}

TEST(Store, UnreadableStoreIsMovedAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    // Three contents that do not parse: a truncated store, a different root element, and two raw
    // bytes whose length is given so the NUL byte is written.
    for (const QByteArray& junk : {QByteArray("<tavlora-store><object"), QByteArray("<plist/>"), QByteArray("\x00\x01", 2)}) {
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The file closes at the end of this block, so the junk is on disk before the Store
            // opens it.
            f.write(junk);
        }
        Store s(path);
        // A file that was read but does not parse does not stop opening; the store opens empty.
        ASSERT_TRUE(s.ok) << s.error.message.toStdString();
        const QString aside = s.coordinator->movedAsidePath();
        ASSERT_FALSE(aside.isEmpty());
        // The damaged file is renamed with the corrupt- prefix and keeps its bytes, and the
        // original path is left free.
        EXPECT_TRUE(QFileInfo(aside).fileName().startsWith("Tavlora.xml.corrupt-"));
        EXPECT_EQ(readAll(aside), junk);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(s.fetch("Item").isEmpty());
        s.context->insertNewObjectForEntityForName("Item");
        ASSERT_TRUE(s.context->save());
        // Saving writes a new file at the original path and leaves the moved-aside copy untouched.
        EXPECT_EQ(readAll(aside), junk);
        EXPECT_EQ(Store(path).fetch("Item").size(), 1);
        // Removing the new store lets the next pass start again from junk alone.
        QFile::remove(path);
    }
    // Each pass moved its file aside under a distinct name, so all three copies remain.
    EXPECT_EQ(QDir(dir.path()).entryList({"Tavlora.xml.corrupt-*"}).size(), 3);
}

// Only a file that was read and does not parse is damaged. One that cannot be read is left exactly where
// it is, the store stays closed (so no save can replace it), and opening it never waits on a FIFO.
TEST(Store, AStoreThatCannotBeReadIsLeftAloneAndNotOpened)
{
    // For each kind of file the fixture makes: no metadata, no open store, an error that names the
    // path, nothing moved aside, a failed save, and a folder holding only the original entry.
    for (const test::UnreadableFileKind& c : test::unreadableFileKinds()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("Tavlora.xml");
        ASSERT_TRUE(c.make(path));
        EXPECT_FALSE(PersistentStoreCoordinator::metadataForPersistentStore(path).ok());
        Store s(path);
        EXPECT_FALSE(s.ok);
        EXPECT_TRUE(s.error.message.contains(path)) << s.error.message.toStdString();
        EXPECT_FALSE(s.coordinator->hasPersistentStore());
        EXPECT_TRUE(s.coordinator->movedAsidePath().isEmpty());
        s.context->insertNewObjectForEntityForName("Item");
        EXPECT_FALSE(s.context->save());
        // QDir::System makes entryList show special files and dangling links too, so any extra
        // entry of any type would appear here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"Tavlora.xml"});
    }
}

TEST(Store, SavesCutShortLeaveFilesThatTheOwnerRemoves)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    {
        Store s(path);
        s.context->insertNewObjectForEntityForName("Item")->setValueForKey("kept", "name");
        ASSERT_TRUE(s.context->save());
    }
    // A name that ends in "saving-" plus exactly six letters or digits is treated as this store's
    // leftover.
    const QStringList left = {"Tavlora.xml.saving-a1B2c3", "Tavlora.xml.saving-ZZZZZZ"};
    // A seven-character suffix, a moved-aside copy and another store's leftover must all be kept.
    const QStringList others = {"Tavlora.xml.saving-toolong", "Tavlora.xml.corrupt-20260101-000000",
                                "Other.xml.saving-a1B2c3"};
    for (const QString& name : left + others) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<tavlora-store");
    }
    // A dangling symlink whose name has a matching six-character suffix; its target "elsewhere" is
    // never created.
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("Tavlora.xml.saving-link00")));
    // The count is three: the two leftover files and the link.
    EXPECT_EQ(PersistentStoreCoordinator::removeStaleSaveFiles(path), 3);
    // QDir::System lists dangling links too, so a surviving link would show up in this list.
    QStringList remaining = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList expected = others;
    expected << "Tavlora.xml";
    expected.sort();
    EXPECT_EQ(remaining, expected);
    Store reopened(path);
    // The store file itself is left alone and still reads back its item.
    EXPECT_EQ(reopened.names(reopened.fetch("Item")), QStringList{"kept"});
}

TEST(Store, UnknownAttributesAreIgnoredAndMissingOnesTakeDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    {
        // A store written by a model with an attribute and an entity we no longer have, and without "count".
        auto older = std::make_shared<ManagedObjectModel>("2.0");
        // The older model's Item has name and retired but no count, and the model adds a Gone
        // entity.
        older->addEntity("Item").attribute("name", AttributeType::String).attribute("retired", AttributeType::String);
        older->addEntity("Gone").attribute("x", AttributeType::String);
        Store s(path, older);
        ManagedObject* o = s.context->insertNewObjectForEntityForName("Item");
        o->setValueForKey("old", "name");
        o->setValueForKey("bye", "retired");
        s.context->insertNewObjectForEntityForName("Gone");
        ASSERT_TRUE(s.context->save());
    }
    // Metadata can be read without opening a store, and it still reports the writer's "2.0".
    EXPECT_EQ(PersistentStoreCoordinator::metadataForPersistentStore(path)
                  .value()
                  .value(kStoreModelVersionIdentifiersKey)
                  .toStringList(),
              QStringList{"2.0"});
    Store s(path);
    ASSERT_TRUE(s.ok);
    // A different model version alone does not move the file aside.
    EXPECT_TRUE(s.coordinator->movedAsidePath().isEmpty());
    const QList<ManagedObject*> items = s.fetch("Item");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->stringValue("name"), "old");
    // count, absent from the file, takes the default 7; retired, absent from the current model,
    // reads as an invalid QVariant; and the Gone objects do not stop loading.
    EXPECT_EQ(items[0]->integerValue("count"), 7);
    EXPECT_FALSE(items[0]->valueForKey("retired").isValid());
    items[0]->setValueForKey("new", "name");
    ASSERT_TRUE(s.context->save());
    // Once the current model saves, the metadata reports "3.0".
    EXPECT_EQ(s.coordinator->metadata().value(kStoreModelVersionIdentifiersKey).toStringList(), QStringList{"3.0"});
    // Asking for a missing file's metadata gives a failed result.
    EXPECT_FALSE(PersistentStoreCoordinator::metadataForPersistentStore(dir.filePath("missing.xml")).ok());
}

TEST(Store, RollbackRestoresTheStoredState)
{
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    ManagedObject* a = s.context->insertNewObjectForEntityForName("Item");
    a->setValueForKey("a", "name");
    ASSERT_TRUE(s.context->save());
    a->setValueForKey("changed", "name");
    ManagedObject* fresh = s.context->insertNewObjectForEntityForName("Item");
    // Rollback reverts the unsaved name and marks the unsaved insert deleted, leaving no changes
    // and one stored item.
    s.context->rollback();
    EXPECT_FALSE(s.context->hasChanges());
    EXPECT_EQ(a->stringValue("name"), "a");
    EXPECT_TRUE(fresh->isDeleted());
    EXPECT_EQ(s.fetch("Item").size(), 1);
}

TEST(Store, TextsXMLCannotCarryAsTheyAreSurviveReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    // The texts cover line endings, an embedded NUL (fromLatin1 keeps it because the length 10 is
    // given), a control character, whitespace-only and padded text, empty text, CDATA terminators
    // and an emoji outside the basic plane.
    const QStringList texts = {"line\r\nbreak", QString::fromLatin1("nul\0inside", 10), "bell\x07", "   ", "\t", "  padded  ",
                               "", "tab\tand\nfeed", "<![CDATA[x]]> & ]]>", "emoji 🎬"};
    QList<QUrl> uris;
    {
        Store s(path);
        for (const QString& t : texts) {
            ManagedObject* o = s.context->insertNewObjectForEntityForName("Item");
            o->setValueForKey(t, "name");
            uris << o->uriRepresentation();
        }
        ASSERT_TRUE(s.context->save());
    }
    Store s(path);
    for (int i = 0; i < texts.size(); ++i) {
        ManagedObject* o = s.context->objectWithURI(uris[i]);
        ASSERT_NE(o, nullptr);
        // Each object is found by its URI, so order does not matter, and the text must match
        // exactly, whitespace included.
        EXPECT_EQ(o->stringValue("name"), texts[i]) << i;
        EXPECT_FALSE(o->isNilValue("name")) << i; // an empty text is not nil
    }
}

TEST(Store, MergeKeepsBothSidesOfAListEditedInTwoContexts)
{
    QTemporaryDir dir;
    Store s(dir.filePath("Tavlora.xml"));
    ManagedObject* group = s.context->insertNewObjectForEntityForName("Item");
    ManagedObject* other = s.context->insertNewObjectForEntityForName("Item");
    ManagedObject* moved = s.context->insertNewObjectForEntityForName("Child");
    moved->setObjectForRelationship("item", group);
    ASSERT_TRUE(s.context->save());
    // Here: a new child under the group, not saved yet.
    ManagedObject* local = s.context->insertNewObjectForEntityForName("Child");
    // This child stays unsaved while the background save is merged.
    local->setObjectForRelationship("item", group);
    const QUrl groupURI = group->uriRepresentation(), otherURI = other->uriRepresentation(),
               movedURI = moved->uriRepresentation();

    Notification saved;
    // The background context adds a child to group, moves moved to other and saves; the
    // notification is read only after wait.
    QThread* worker = QThread::create([&] {
        ManagedObjectContext bg(s.coordinator, false);
        auto token = NotificationCenter::defaultCenter().addObserver(kContextDidSaveNotification, &bg,
                                                                     [&](const Notification& n) { saved = n; });
        ManagedObject* g = bg.objectWithURI(groupURI);
        ManagedObject* added = bg.insertNewObjectForEntityForName("Child");
        added->setObjectForRelationship("item", g);
        bg.objectWithURI(movedURI)->setObjectForRelationship("item", bg.objectWithURI(otherURI));
        bg.save();
    });
    worker->start();
    worker->wait();
    delete worker;
    // The merge runs while the local insert is pending: group keeps local and gains added, and
    // moved ends under other on both sides of the link.
    s.context->mergeChangesFromContextDidSaveNotification(saved);

    const QList<ManagedObject*> children = group->objectsForRelationship("children");
    EXPECT_EQ(children.size(), 2); // the local child and the one added elsewhere; the moved one is gone
    EXPECT_TRUE(children.contains(local));
    EXPECT_FALSE(children.contains(moved));
    EXPECT_EQ(moved->objectForRelationship("item"), other);
    EXPECT_EQ(other->objectsForRelationship("children"), QList<ManagedObject*>{moved});
    // Saving after the merge writes group with two children, and every child with a parent.
    ASSERT_TRUE(s.context->save());
    Store reopened(s.coordinator->storePath());
    EXPECT_EQ(reopened.context->objectWithURI(groupURI)->objectsForRelationship("children").size(), 2);
    for (ManagedObject* c : reopened.fetch("Child"))
        EXPECT_NE(c->objectForRelationship("item"), nullptr);
}

namespace {

// A Task subclass that records lifecycle calls. Its counters are static and shared by every
// instance and test, so a test resets them before counting.
struct HookedTask : ManagedObject {
    static inline int fetched = 0;
    static inline int faulted = 0;
    // Runs on insert, so a new task reads "new" before anything else is set.
    void awakeFromInsert() override { setValueForKey("new", "label"); }
    void awakeFromFetch() override { ++fetched; }
    // Appends "+saved" to the label when called on an object that is not deleted; a deleted object
    // is left as it is.
    void willSave() override
    {
        if (!isDeleted())
            setValueForKey(stringValue("label") + "+saved", "label");
    }
    void didTurnIntoFault() override { ++faulted; }
};

} // namespace

TEST(Store, LifeCycleHooksRunAtInsertFetchSaveAndFault)
{
    // The factory lambda makes HookedTask objects, and the dynamic_cast below confirms that Task
    // inserts go through it.
    auto model = testModel("3.0", [] { return std::make_unique<HookedTask>(); });
    QTemporaryDir dir;
    const QString path = dir.filePath("Tavlora.xml");
    QUrl uri;
    {
        Store s(path, model);
        ManagedObject* t = s.context->insertNewObjectForEntityForName("Task");
        ASSERT_NE(dynamic_cast<HookedTask*>(t), nullptr);
        EXPECT_EQ(t->stringValue("label"), "new");
        ASSERT_TRUE(s.context->save());
        // willSave ran during the save, and its change went into that same save.
        EXPECT_EQ(t->stringValue("label"), "new+saved");
        EXPECT_FALSE(s.context->hasChanges()); // what willSave changed went into the same save
        uri = t->uriRepresentation();
    }
    // The counters are reset because the statics still hold counts from the first Store.
    HookedTask::fetched = HookedTask::faulted = 0;
    Store s(path, model);
    ManagedObject* t = s.context->objectWithURI(uri);
    ASSERT_NE(t, nullptr);
    // Resolving the URI fetched the object and ran awakeFromFetch exactly once.
    EXPECT_EQ(HookedTask::fetched, 1);
    EXPECT_EQ(t->stringValue("label"), "new+saved");
    EXPECT_FALSE(s.context->hasChanges()); // awakeFromFetch is not a change
    s.context->deleteObject(t);
    // Deleting the object does not turn it into a fault; the save does, once.
    EXPECT_EQ(HookedTask::faulted, 0);
    ASSERT_TRUE(s.context->save());
    EXPECT_EQ(HookedTask::faulted, 1);
}
