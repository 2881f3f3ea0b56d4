// The store stack: the version flags read from the store, the support folder, the fetch and create
// helpers, merging of private contexts, class-side fetches and the model's delete rules.
#include "model/ConnectionType.h"
#include "model/DataModel.h"
#include "model/Encoding.h"
#include "model/ExportComponent.h"
#include "model/ExportTask.h"
#include "model/Font.h"
#include "model/StoreStack.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

using namespace tavlora;
using namespace tavlora::store;

namespace {

// A store file as a model of another version would have left it.
void writeStoreOfVersion(const QString& path, const QString& version)
{
    // Only a Font entity is modelled, and the version string is what the stack later reads back.
    // The ASSERTs return from this helper only, so the caller's later checks still run.
    auto model = std::make_shared<ManagedObjectModel>(version);
    model->addEntity("Font").attribute("name", AttributeType::String);
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addPersistentStore(path));
    ManagedObjectContext context(coordinator);
    context.insertNewObjectForEntityForName("Font")->setValueForKey("Old Font", "name");
    ASSERT_TRUE(context.save());
}

// Installs its stack as the shared one that class-side fetches use. dir is declared before stack,
// so the folder exists when the stack is built and outlives it. The destructor body clears the
// shared pointer before the members are destroyed.
class SharedStack {
public:
    SharedStack() : stack(dir.path())
    {
        StoreStack::setShared(&stack);
        // Asking for the context is what opens the store.
        context = stack.managedObjectContext();
    }
    ~SharedStack() { StoreStack::setShared(nullptr); }
    QTemporaryDir dir;
    StoreStack stack;
    ManagedObjectContext* context = nullptr;
};

// Reads one string attribute from each object in fetch order, so results compare as plain lists.
QStringList namesOf(const QList<ManagedObject*>& objects, const char* key = "name")
{
    QStringList out;
    for (ManagedObject* o : objects)
        out << o->stringValue(key);
    return out;
}

} // namespace

TEST(StoreStack, VersionFlagTable)
{
    struct Row {
        QVariant identifier;
        bool updateBefore;
        bool deleteAll;
        bool update;
    };
    // Traced from the rows: deleteAll is raised for 0, 1 and 1.9 but not for -1 or 2.3. update is
    // raised for every text below 2.4, including -1 and " 2.39" with its leading space, and stays
    // false from 2.4 up. A missing identifier or a number instead of text clears deleteAll and
    // leaves update as it was.
    const std::vector<Row> rows = {
        {"2.3", false, false, true},  {"1.9", false, true, true},   {"0", false, true, true},
        {"2.4", false, false, false}, {"3", false, false, false},   {"3.0", false, false, false},
        {"-1", false, false, true},   {"1", false, true, true},     {" 2.39", false, false, true},
        {QVariant(), false, false, false}, {QVariant(), true, false, true}, // no identifier: update untouched
        {QVariant(2.3), true, false, true},                                // not a text
    };
    for (const Row& r : rows) {
        // deleteAll starts true, so each row proves it gets written. update starts at
        // updateBefore, so the last rows prove it is left alone.
        bool deleteAll = true, update = r.updateBefore;
        StoreStack::applyStoreVersion(r.identifier, &deleteAll, &update);
        EXPECT_EQ(deleteAll, r.deleteAll) << r.identifier.toString().toStdString();
        EXPECT_EQ(update, r.update) << r.identifier.toString().toStdString();
    }
}

TEST(StoreStack, FlagsComeFromTheStoredModelVersion)
{
    struct Row {
        const char* version;
        bool deleteAll;
        bool update;
    };
    // Each version gets its own folder and a store written by another model, which is then opened
    // by ours.
    for (const Row& r : {Row{"2.3", false, true}, Row{"1.9", true, true}, Row{"2.4", false, false}, Row{"-1", false, true}}) {
        QTemporaryDir dir;
        writeStoreOfVersion(dir.filePath("Tavlora.xml"), r.version);
        StoreStack stack(dir.path());
        // The flags are set while the context opens the store, so the context must be requested
        // before the flags are read.
        ASSERT_NE(stack.managedObjectContext(), nullptr);
        EXPECT_EQ(stack.deleteAllBuiltInPresets(), r.deleteAll) << r.version;
        EXPECT_EQ(stack.updateCustomPresetsForNewFFMPEGVersion(), r.update) << r.version;
        // The old rows are still there, and our save records our version, which raises no flag again.
        EXPECT_EQ(namesOf(stack.fetchAll("Font")), QStringList{"Old Font"});
        stack.createNewObjectForEntity("Font");
        // Saving stamps the store with our model's version, 3.0 (see the data model test). The
        // table above raises no flag for 3.0, so the reopened stack reports both flags false.
        ASSERT_TRUE(stack.save());
        StoreStack again(dir.path());
        again.managedObjectContext();
        EXPECT_FALSE(again.deleteAllBuiltInPresets());
        EXPECT_FALSE(again.updateCustomPresetsForNewFFMPEGVersion());
    }
}

TEST(StoreStack, FirstLaunchCreatesTheFolderAndWritesNothingUntilSaved)
{
    QTemporaryDir dir;
    const QString support = dir.filePath("deep/Tavlora");
    // The support path is two levels below the temporary folder, so opening must also create the
    // intermediate folder.
    StoreStack stack(support);
    EXPECT_FALSE(QFileInfo::exists(support)); // asking for the path creates nothing
    ASSERT_NE(stack.managedObjectContext(), nullptr);
    EXPECT_TRUE(QFileInfo(support).isDir());
    EXPECT_FALSE(stack.deleteAllBuiltInPresets());
    EXPECT_FALSE(stack.updateCustomPresetsForNewFFMPEGVersion());
    EXPECT_EQ(stack.storePath(), QDir(support).filePath("Tavlora.xml"));
    stack.createNewObjectForEntity("Log");
    stack.removeAllObjectsForEntity("Font"); // no rows: nothing happens
    EXPECT_FALSE(QFileInfo::exists(stack.storePath())); // the helpers never save
    ASSERT_TRUE(stack.save());
    EXPECT_TRUE(QFileInfo::exists(stack.storePath()));
    EXPECT_EQ(stack.windowWillReturnUndoManager(), stack.managedObjectContext()->undoManager());
}

TEST(StoreStack, FolderThatCannotBeMadeIsPresentedAndRetried)
{
    QTemporaryDir dir;
    // A plain file named blocker sits where the support folder's parent must be, so the folder
    // cannot be made while that file exists.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StoreStack stack(dir.filePath("blocker/Tavlora"));
    QList<Error> presented;
    stack.setErrorPresenter([&](const Error& e) { presented << e; });
    EXPECT_EQ(stack.managedObjectContext(), nullptr);
    EXPECT_EQ(stack.persistentStoreCoordinator(), nullptr);
    EXPECT_EQ(presented.size(), 2); // each request tries again
    // Failure shows in two ways: the list overload gives an empty list and the Result overload an
    // error. Lookups give null and save gives false.
    EXPECT_TRUE(stack.fetchAll("Font").isEmpty());
    EXPECT_FALSE(stack.fetchAll("Font", Predicate()).ok());
    EXPECT_EQ(stack.fetchPresetWithName("x"), nullptr);
    EXPECT_EQ(stack.createNewObjectForEntity("Font"), nullptr);
    EXPECT_FALSE(stack.save());
    // The failure is not remembered: once the file is gone, the next request opens the store.
    ASSERT_TRUE(QFile::remove(dir.filePath("blocker")));
    EXPECT_NE(stack.managedObjectContext(), nullptr);
}

TEST(StoreStack, CorruptStoreIsKeptAsideAndReported)
{
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("Tavlora.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a store");
    }
    StoreStack stack(dir.path());
    QList<Error> presented;
    stack.setErrorPresenter([&](const Error& e) { presented << e; });
    // Opening still succeeds with a fresh store. The unreadable file is renamed with a .corrupt-
    // suffix and named in the one presented error, and exactly one such file remains.
    ASSERT_NE(stack.managedObjectContext(), nullptr);
    ASSERT_EQ(presented.size(), 1);
    EXPECT_TRUE(presented[0].message.contains("Tavlora.xml.corrupt-"));
    EXPECT_EQ(QDir(dir.path()).entryList({"Tavlora.xml.corrupt-*"}).size(), 1);
}

TEST(StoreStack, FetchHelpers)
{
    QTemporaryDir dir;
    StoreStack stack(dir.path());
    auto preset = [&](const QString& name, bool builtin, const QString& identifier) {
        ManagedObject* p = stack.createNewObjectForEntity("Preset");
        p->setValueForKey(name, "name");
        p->setValueForKey(builtin, "builtin");
        p->setValueForKey(identifier, "identifier");
        return p;
    };
    // Two rows share the name Same, one of them built-in, and two share identifier b, so the
    // single-result lookups meet duplicates.
    ManagedObject* custom = preset("Same", false, "a");
    ManagedObject* builtin = preset("Same", true, "b");
    preset("Other", false, "b");
    EXPECT_EQ(stack.fetchBuiltinPresetWithName("Same"), builtin);
    EXPECT_EQ(stack.fetchBuiltinPresetWithName("Other"), nullptr);
    ManagedObject* byName = stack.fetchPresetWithName("Same");
    // With two matches the plain name lookup may return either; the test pins no order.
    EXPECT_TRUE(byName == custom || byName == builtin);
    EXPECT_EQ(stack.fetchPresetsWithIdentifier("b").size(), 2);
    EXPECT_EQ(stack.fetchPresetWithIdentifier("a"), custom);
    EXPECT_EQ(stack.fetchPresetWithUuid("nope"), nullptr);

    // The stack creates the entity's subclass, which the cast checks before use.
    auto* component = dynamic_cast<ExportComponent*>(stack.createNewObjectForEntity("ExportComponent"));
    ASSERT_NE(component, nullptr);
    component->setValueForKey(qint64(0x6170706c), "manufacturer");
    component->setValueForKey(qint64(0x6d703476), "subtype");
    EXPECT_EQ(stack.fetchExportComponentWithManufacturer(0x6170706c, 0x6d703476), component);
    // Both manufacturer and subtype must match: the right manufacturer with a wrong subtype finds
    // nothing.
    EXPECT_EQ(stack.fetchExportComponentWithManufacturer(0x6170706c, 1), nullptr);

    auto* guess = dynamic_cast<Encoding*>(stack.createNewObjectForEntity("Encoding"));
    // Encoding -1 and a name with a leading space are found exactly as stored.
    guess->setEncoding(-1);
    guess->setName(" Guess");
    EXPECT_EQ(stack.fetchEncodingWithNumber(-1), guess);
    EXPECT_EQ(stack.fetchEncodingWithName(" Guess"), guess);
    EXPECT_EQ(stack.fetchEncodingWithNumber(4), nullptr);
    stack.createNewObjectForEntity("ConnectionType")->setValueForKey("FTP", "name");
    ASSERT_NE(stack.fetchConnectionTypeWithName("FTP"), nullptr);
    EXPECT_FALSE(stack.fetchConnectionTypeWithName("FTP")->isFileConnection());

    // Dates sort by time, not by their text.
    const QDateTime base(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    // Inserted at hours 2, 0, 1, so insertion order differs from the expected order.
    for (int i : {2, 0, 1}) {
        ManagedObject* t = stack.createNewObjectForEntity("ExportTask");
        t->setValueForKey(base.addSecs(3600 * i), "dateAdded");
        t->setValueForKey(QString::number(i), "statusMessage");
    }
    // This overload takes a predicate, a sort key and a direction and returns a Result. The
    // overload in the next check drops the predicate and returns a plain list.
    Result<QList<ManagedObject*>> byDate = stack.fetchAll("ExportTask", Predicate(), "dateAdded", true);
    ASSERT_TRUE(byDate.ok());
    EXPECT_EQ(namesOf(byDate.value(), "statusMessage"), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(namesOf(stack.fetchAll("ExportTask", "dateAdded", false), "statusMessage"), (QStringList{"2", "1", "0"}));
    // A predicate format with no right-hand side is an error, as is an unknown entity. The
    // plain-list overload turns the unknown entity into an empty list.
    EXPECT_FALSE(stack.fetchAll("ExportTask", Predicate::withFormat("dateAdded ==")).ok());
    EXPECT_FALSE(stack.fetchAll("NoSuchEntity", Predicate()).ok());
    EXPECT_TRUE(stack.fetchAll("NoSuchEntity").isEmpty());

    stack.removeAllObjectsForEntity("ExportTask");
    EXPECT_TRUE(stack.fetchAll("ExportTask").isEmpty());
}

TEST(StoreStack, SortDescriptorSets)
{
    QTemporaryDir dir;
    StoreStack stack(dir.path());
    for (auto [name, builtin] : {std::pair{"beta", false}, std::pair{"Alpha", false}, std::pair{"zeta", true}}) {
        ManagedObject* d = stack.createNewObjectForEntity("Destination");
        d->setValueForKey(name, "name");
        d->setValueForKey(builtin, "builtin");
    }
    Result<QList<ManagedObject*>> r =
        stack.fetchAll("Destination", Predicate(), StoreStack::sortDescriptorsDestination());
    ASSERT_TRUE(r.ok());
    // Built-in zeta comes first, then the others by name.
    EXPECT_EQ(namesOf(r.value()), (QStringList{"zeta", "Alpha", "beta"}));
    EXPECT_EQ(StoreStack::sortDescriptorsPreset().size(), 2);
    // Preset order has two keys, the second a localized comparison. The time set sorts newest
    // first.
    EXPECT_EQ(StoreStack::sortDescriptorsPreset()[1].comparator, Comparator::LocalizedCompare);
    EXPECT_FALSE(StoreStack::sortDescriptorsTimeDescending()[0].ascending);
}

TEST(StoreStack, PrivateContextSavesAreMergedOnTheMainThread)
{
    SharedStack s;
    ASSERT_NE(s.context, nullptr);
    Font* font = dynamic_cast<Font*>(s.stack.createNewObjectForEntity("Font"));
    font->setName("Before");
    ASSERT_TRUE(s.stack.save());
    // The URI is kept so the check below can prove the merge updated this very object instead of
    // adding a second one.
    const QUrl uri = font->uriRepresentation();

    int merges = 0;
    // Counts change notifications on the main context; this is how the merge is seen to arrive.
    auto token = NotificationCenter::defaultCenter().addObserver(kContextObjectsDidChangeNotification, s.context,
                                                                 [&](const Notification&) { ++merges; });
    bool saved = false;
    QThread* worker = QThread::create([&] {
        std::unique_ptr<ManagedObjectContext> bg = s.stack.newPrivateContext();
        // Private contexts carry no undo manager.
        EXPECT_EQ(bg->undoManager(), nullptr);
        const QList<Font*> fonts = Font::fetchAllObjectsUsingPredicate(Predicate::withFormat("name == %@", {"Before"}),
                                                                       bg.get());
        // Returning early leaves saved false, and the ASSERT after the join then reports it.
        if (fonts.size() != 1)
            return;
        fonts[0]->setName("After");
        bg->insertNewObjectForEntityForName("ConnectionType")->setValueForKey("SFTP", "name");
        saved = s.stack.savePrivateContext(bg.get());
    });
    worker->start();
    // The thread must finish before it is deleted, since QThread::create hands ownership to the
    // caller.
    worker->wait();
    delete worker;
    ASSERT_TRUE(saved);
    // The merge is posted to the main thread, so it lands only when events run. Exactly one
    // notification is expected.
    ASSERT_TRUE(test::waitUntil([&] { return merges == 1; }));
    EXPECT_EQ(font->name(), "After");
    EXPECT_EQ(s.context->objectWithURI(uri), font);
    // The row inserted only in the private context is now fetchable from the main one.
    EXPECT_NE(s.stack.fetchConnectionTypeWithName("SFTP"), nullptr);

    // The main context's own did-save notification is not merged again.
    s.stack.backgroundContextDidSave(Notification{kContextDidSaveNotification, s.context, {}});
    EXPECT_EQ(merges, 1);
}

TEST(StoreStack, MergeStillQueuedWhenTheStackGoesIsDropped)
{
    QTemporaryDir dir;
    // Held by pointer so it can be destroyed while a merge is still queued.
    auto stack = std::make_unique<StoreStack>(dir.path());
    ASSERT_NE(stack->managedObjectContext(), nullptr);
    bool saved = false;
    QThread* worker = QThread::create([&] {
        std::unique_ptr<ManagedObjectContext> bg = stack->newPrivateContext();
        bg->insertNewObjectForEntityForName("ConnectionType")->setValueForKey("SFTP", "name");
        saved = stack->savePrivateContext(bg.get());
    });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(saved);
    // Destroyed before posted events run, so the queued merge is delivered after the stack is
    // gone.
    stack.reset();
    QCoreApplication::sendPostedEvents(); // the merge handed to the main thread finds no stack
    // The private save already wrote the file, so a fresh stack on the same folder finds the row.
    StoreStack reopened(dir.path());
    EXPECT_NE(reopened.fetchConnectionTypeWithName("SFTP"), nullptr);
}

TEST(StoreStack, ClassSideFetches)
{
    SharedStack s;
    // Class-side fetches go through the shared stack. With no rows yet, the entity has no entries.
    EXPECT_FALSE(Font::hasEntriesForEntity());
    for (const char* name : {"b", "a", "c"})
        dynamic_cast<Font*>(s.stack.createNewObjectForEntity("Font"))->setName(name);
    EXPECT_TRUE(Font::hasEntriesForEntity());
    EXPECT_EQ(Font::fetchAllObjects().size(), 3);
    QStringList sorted;
    for (Font* f : Font::fetchAllObjectsSortedBy("name", false))
        sorted << f->name();
    EXPECT_EQ(sorted, (QStringList{"c", "b", "a"}));
    EXPECT_EQ(Font::fetchAllObjectsUsingPredicate(Predicate::withFormat("name != %@", {"a"})).size(), 2);
    EXPECT_EQ(Font::entityDescriptionInContext(nullptr)->name(), "Font");
    EXPECT_TRUE(ExportTask::fetchAllObjects().isEmpty());
    StoreStack::setShared(nullptr);
    EXPECT_TRUE(Font::fetchAllObjects().isEmpty()); // no stack, no context: empty, not a crash
}

TEST(DataModel, RelationshipsAreConsistentAndDeleteRulesHold)
{
    EXPECT_EQ(dataModel()->validate(), QStringList{});
    // 3.0 is the version a save records, and the version table treats it as current.
    EXPECT_EQ(dataModel()->versionIdentifier(), "3.0");
    QTemporaryDir dir;
    StoreStack stack(dir.path());
    ManagedObjectContext* c = stack.managedObjectContext();
    ManagedObject* item = stack.createNewObjectForEntity("MediaItem");
    auto* task = dynamic_cast<ExportTask*>(stack.createNewObjectForEntity("ExportTask"));
    task->setMediaItem(item);
    // Setting one side of the relationship fills in the inverse.
    EXPECT_EQ(item->objectForRelationship("exportTask"), task);
    for (const char* entity : {"Chapter", "Subtitle", "Track"})
        stack.createNewObjectForEntity(entity)->setObjectForRelationship("mediaItem", item);
    ManagedObject* group = stack.createNewObjectForEntity("Preset");
    ManagedObject* child = stack.createNewObjectForEntity("Preset");
    child->setObjectForRelationship("parent", group);
    item->setObjectForRelationship("preset", child);
    ManagedObject* file = stack.createNewObjectForEntity("ConnectionType");
    ManagedObject* dest = stack.createNewObjectForEntity("Destination");
    dest->setObjectForRelationship("connectionType", file);
    item->setObjectForRelationship("destination", dest);
    // A string list is stored as one attribute and must survive the reopen.
    item->setValueForKey(QStringList{"one", "two"}, "podcastKeywords");
    ASSERT_TRUE(stack.save());
    c->processPendingChanges(); // the deletions below are one undo step of their own

    // Deleting the item cascades to its chapter, subtitle and track, which the loop then finds
    // gone.
    c->deleteObject(item);
    for (const char* entity : {"Chapter", "Subtitle", "Track", "MediaItem"})
        EXPECT_TRUE(stack.fetchAll(entity).isEmpty()) << entity;
    ASSERT_EQ(ExportTask::fetchAllObjectsInContext(c).size(), 1); // the task stays, detached
    EXPECT_EQ(task->mediaItem(), nullptr);
    // The preset's inverse to-many also loses the deleted item.
    EXPECT_TRUE(child->objectsForRelationship("mediaItem").isEmpty());
    // Deleting a group only nullifies each child's parent link. Deleting a connection type
    // likewise only unlinks its destination.
    c->deleteObject(group);
    EXPECT_FALSE(child->isDeleted()); // children of a group are kept
    EXPECT_EQ(child->objectForRelationship("parent"), nullptr);
    c->deleteObject(file);
    EXPECT_FALSE(dest->isDeleted());
    EXPECT_EQ(dest->objectForRelationship("connectionType"), nullptr);
    // One undo reverts all three deletions, with their cascades and nullified links. Pending
    // changes are then processed so the save writes the restored graph.
    c->undoManager()->undo();
    c->processPendingChanges();
    ASSERT_TRUE(stack.save());

    // Reading from a fresh stack proves the restored state reached the file, not just memory.
    StoreStack reopened(dir.path());
    const QList<ManagedObject*> items = reopened.fetchAll("MediaItem");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->valueForKey("podcastKeywords").toStringList(), (QStringList{"one", "two"}));
    EXPECT_EQ(items[0]->objectsForRelationship("chapters").size(), 1);
    ASSERT_NE(items[0]->valueForKeyPath("destination.connectionType").value<ManagedObject*>(), nullptr);
    EXPECT_NE(items[0]->valueForKeyPath("preset.parent").value<ManagedObject*>(), nullptr);
    EXPECT_EQ(items[0]->valueForKeyPath("exportTask"), QVariant::fromValue(reopened.fetchAll("ExportTask")[0]));
}
