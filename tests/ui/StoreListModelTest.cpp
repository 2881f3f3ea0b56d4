// The live lists: rows follow inserts, deletions and edits of the main context and merged saves of
// private contexts, as row signals (a layout change when the order changes, never a reset); sort order
// and predicate hold; a change that cannot move a row fetches nothing again; the selection follows its
// objects; a row never hands out a deleted object.
#include "ui/models/ArrayController.h"

#include "model/Encoding.h"
#include "model/ExportTask.h"
#include "model/StoreStack.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

using namespace tavlora;
using namespace tavlora::store;
using tavlora::ui::ArrayController;
using tavlora::ui::StoreListModel;

namespace {

class StoreListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = stack.managedObjectContext();
        ASSERT_NE(context, nullptr);
    }

    Encoding* add(const QString& name, bool active = true)
    {
        auto* e = context->insertNewObject<Encoding>(QStringLiteral("Encoding"));
        e->setName(name);
        e->setActive(active);
        return e;
    }
    // The active encodings by name.
    static FetchRequest activeByName()
    {
        return FetchRequest("Encoding", Predicate::withFormat("active == YES"), {SortDescriptor("name")});
    }
    // The context reports at the end of the event, the model refreshes on the turn after.
    static void turnEventLoop() { test::turnEventLoop(4); }
    static QStringList rows(const StoreListModel& model)
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.index(row).data().toString();
        return out;
    }
    static QStringList names(const QList<ManagedObject*>& objects)
    {
        QStringList out;
        for (ManagedObject* o : objects)
            out << o->stringValue("name");
        return out;
    }

    QTemporaryDir dir;
    StoreStack stack{dir.path()};
    ManagedObjectContext* context = nullptr;
};

// What one step made the model say.
struct Signals {
    explicit Signals(StoreListModel* m)
        : inserted(m, &QAbstractItemModel::rowsInserted), removed(m, &QAbstractItemModel::rowsRemoved),
          changed(m, &QAbstractItemModel::dataChanged), moved(m, &QAbstractItemModel::layoutChanged),
          reset(m, &QAbstractItemModel::modelReset), arranged(m, &StoreListModel::arrangedObjectsChanged)
    {
    }
    QSignalSpy inserted, removed, changed, moved, reset, arranged;
};

} // namespace

TEST_F(StoreListModelTest, LocalInsertsDeletionsAndEditsArriveAsRowSignals)
{
    Encoding* b = add("b");
    Encoding* d = add("d");
    Encoding* a = add("a", false);
    ASSERT_TRUE(stack.save());
    StoreListModel model(context, activeByName());
    // Qt's own checker follows every signal and ends the program where the model contradicts itself.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows(model), (QStringList{"b", "d"}));
    turnEventLoop();
    Encoding* c = nullptr;

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList rows;
        int inserted, removed, changed, moved;
    };
    const std::vector<Step> steps = {
        {"insert between", [&] { c = add("c"); }, {"b", "c", "d"}, 1, 0, 0, 0},
        {"edit a value that is not sorted on", [&] { c->setEncoding(42); }, {"b", "c", "d"}, 0, 0, 1, 0},
        {"edit what the predicate tests", [&] { a->setActive(true); }, {"a", "b", "c", "d"}, 1, 0, 0, 0},
        {"rename to the top", [&] { d->setName("0"); }, {"0", "a", "b", "c"}, 0, 0, 1, 1},
        {"leave the predicate", [&] { b->setActive(false); }, {"0", "a", "c"}, 0, 1, 0, 0},
        {"delete", [&] { context->deleteObject(c); }, {"0", "a"}, 0, 1, 0, 0},
        {"a burst in one event",
         [&] {
             add("x");
             add("y");
             context->deleteObject(a);
             d->setEncoding(7);
             d->setEncoding(8);
         },
         {"0", "x", "y"}, 1, 1, 1, 0},
        {"insert and delete in one event", [&] { context->deleteObject(add("z")); }, {"0", "x", "y"}, 0, 0, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Signals spy(&model);
        step.change();
        EXPECT_EQ(spy.arranged.count(), 0) << "the list changed before the event ended";
        turnEventLoop();
        EXPECT_EQ(rows(model), step.rows);
        EXPECT_EQ(spy.inserted.count(), step.inserted);
        EXPECT_EQ(spy.removed.count(), step.removed);
        EXPECT_EQ(spy.changed.count(), step.changed);
        EXPECT_EQ(spy.moved.count(), step.moved);
        EXPECT_EQ(spy.reset.count(), 0);
        const bool anything = step.inserted + step.removed + step.changed + step.moved > 0;
        EXPECT_EQ(spy.arranged.count(), anything ? 1 : 0);
    }
    ASSERT_TRUE(stack.save());
    turnEventLoop();
    EXPECT_EQ(rows(model), (QStringList{"0", "x", "y"}));
}

TEST_F(StoreListModelTest, AMergedSaveOfAPrivateContextShowsUp)
{
    add("b");
    add("d");
    add("gone");
    ASSERT_TRUE(stack.save());
    StoreListModel model(context, activeByName());
    turnEventLoop();
    Signals spy(&model);

    // Saves on another thread what change does to the encodings there.
    auto saveElsewhere = [&](const std::function<void(ManagedObjectContext*, ManagedObject*)>& change) {
        bool saved = false;
        QThread* worker = QThread::create([&] {
            std::unique_ptr<ManagedObjectContext> bg = stack.newPrivateContext();
            Result<QList<ManagedObject*>> all = bg->executeFetchRequest(FetchRequest("Encoding"));
            if (!all.ok())
                return;
            for (ManagedObject* o : all.value())
                change(bg.get(), o);
            saved = stack.savePrivateContext(bg.get());
        });
        worker->start();
        worker->wait();
        delete worker;
        return saved;
    };
    ASSERT_TRUE(saveElsewhere([](ManagedObjectContext* bg, ManagedObject* o) {
        if (o->stringValue("name") == "gone") {
            bg->deleteObject(o);
        } else if (o->stringValue("name") == "d") {
            o->setValueForKey("a", "name");
            ManagedObject* c = bg->insertNewObjectForEntityForName("Encoding");
            c->setValueForKey("c", "name");
            c->setValueForKey(true, "active");
        }
    }));
    ASSERT_TRUE(test::waitUntil([&] { return rows(model) == QStringList{"a", "b", "c"}; }))
        << rows(model).join(", ").toStdString();
    EXPECT_EQ(spy.inserted.count(), 1);
    EXPECT_EQ(spy.removed.count(), 1);
    EXPECT_EQ(spy.moved.count(), 1);
    EXPECT_EQ(spy.reset.count(), 0);

    // A merged save does not tell which keys changed: an edit alone may still move a row.
    ASSERT_TRUE(saveElsewhere([](ManagedObjectContext*, ManagedObject* o) {
        if (o->stringValue("name") == "a")
            o->setValueForKey("z", "name");
    }));
    ASSERT_TRUE(test::waitUntil([&] { return rows(model) == QStringList{"b", "c", "z"}; }))
        << rows(model).join(", ").toStdString();
}

TEST_F(StoreListModelTest, TheSelectionFollowsItsObjects)
{
    Encoding* b = add("b");
    Encoding* d = add("d");
    Encoding* f = add("f");
    turnEventLoop();
    ArrayController controller(context, activeByName());
    QSignalSpy selection(&controller, &ArrayController::selectionChanged);

    controller.setSelectedObjects({f, b});
    EXPECT_EQ(controller.selectedObjects(), (QList<ManagedObject*>{b, f})); // row order
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(controller.firstSelectedObject(), b);

    d->setEncoding(3); // not selected
    turnEventLoop();
    EXPECT_EQ(selection.count(), 1);
    f->setEncoding(4); // selected
    turnEventLoop();
    EXPECT_EQ(selection.count(), 2);

    // Moving rows keeps the selection on its objects.
    f->setName("a");
    turnEventLoop();
    EXPECT_EQ(names(controller.selectedObjects()), (QStringList{"a", "b"}));
    EXPECT_EQ(selection.count(), 3);

    // A new object can be selected at once, before the list has heard of it; what it gets in the same
    // event is told when the event ends.
    Encoding* e = add("e");
    controller.selectOnly(e);
    EXPECT_EQ(controller.selectedObjects(), QList<ManagedObject*>{e});
    EXPECT_EQ(selection.count(), 4);
    e->setEncoding(9);
    turnEventLoop();
    EXPECT_EQ(selection.count(), 5);

    // A selected object that goes leaves the selection empty, and says so.
    context->deleteObject(e);
    EXPECT_TRUE(controller.selectedObjects().isEmpty()); // not handed out while the row waits
    turnEventLoop();
    EXPECT_TRUE(controller.selectedObjects().isEmpty());
    EXPECT_EQ(controller.firstSelectedObject(), nullptr);
    EXPECT_EQ(selection.count(), 6);
    EXPECT_EQ(names(controller.arrangedObjects()), (QStringList{"a", "b", "d"}));
}

TEST_F(StoreListModelTest, AChangeSeenThroughAKeyPathRepaintsWithoutChangingTheSelection)
{
    ManagedObject* sftp = context->insertNewObjectForEntityForName("ConnectionType");
    sftp->setValueForKey("SFTP", "name");
    ManagedObject* destination = context->insertNewObjectForEntityForName("Destination");
    destination->setValueForKey("home", "name");
    destination->setObjectForRelationship("connectionType", sftp);
    ArrayController controller(context, FetchRequest("Destination"));
    controller.model()->setDisplayKeyPath("connectionType.name");
    controller.selectOnly(destination);
    turnEventLoop();
    QSignalSpy selection(&controller, &ArrayController::selectionChanged);
    QSignalSpy changed(controller.model(), &QAbstractItemModel::dataChanged);

    sftp->setValueForKey("FTP", "name");
    turnEventLoop();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(controller.model()->index(0).data().toString(), "FTP");
    EXPECT_EQ(selection.count(), 0);
}

TEST_F(StoreListModelTest, NoRowHandsOutADeletedObject)
{
    Encoding* keep = add("keep");
    Encoding* gone = add("gone");
    ASSERT_TRUE(stack.save());
    ArrayController controller(context, activeByName());
    StoreListModel* model = controller.model();
    controller.selectOnly(gone);
    QSignalSpy selection(&controller, &ArrayController::selectionChanged);

    // Deleted and saved within one event: the row is still there until the list refreshes, and reads
    // as empty. AddressSanitizer watches every read below.
    context->deleteObject(gone);
    ASSERT_TRUE(stack.save());
    ASSERT_EQ(model->rowCount(), 2);
    const int row = 0; // "gone" sorts first
    EXPECT_EQ(model->objectAt(row), nullptr);
    EXPECT_FALSE(model->index(row).data().isValid());
    EXPECT_EQ(model->index(row).data(StoreListModel::ObjectRole).value<ManagedObject*>(), nullptr);
    EXPECT_EQ(model->index(row).data(StoreListModel::URIRole).toUrl(), gone->uriRepresentation());
    EXPECT_EQ(model->arrangedObjects(), QList<ManagedObject*>{keep});
    EXPECT_EQ(model->rowOf(gone), row);
    EXPECT_TRUE(controller.selectedObjects().isEmpty());
    turnEventLoop();
    EXPECT_EQ(rows(*model), QStringList{"keep"});
    EXPECT_EQ(model->rowOf(gone), -1);
    EXPECT_EQ(selection.count(), 1);
}

TEST_F(StoreListModelTest, RemovingAllArrangedObjectsDeletesWhatIsListedOnly)
{
    add("a");
    add("b");
    Encoding* hidden = add("hidden", false);
    ASSERT_TRUE(stack.save());
    ArrayController controller(context, activeByName());
    controller.setSelectedObjects(controller.arrangedObjects());
    QSignalSpy selection(&controller, &ArrayController::selectionChanged);

    controller.removeAllArrangedObjects();
    EXPECT_EQ(controller.model()->rowCount(), 0); // at once, not at the end of the event
    EXPECT_TRUE(controller.selectedObjects().isEmpty());
    EXPECT_EQ(selection.count(), 1);
    ASSERT_TRUE(stack.save());
    Result<QList<ManagedObject*>> left = context->executeFetchRequest(FetchRequest("Encoding"));
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left.value(), QList<ManagedObject*>{hidden});
    turnEventLoop();
    EXPECT_EQ(selection.count(), 1);
}

TEST_F(StoreListModelTest, AnExportsProgressMakesNoListFetchAgain)
{
    // Progress writes a task's percentDone on every tick while every list of the window listens: none
    // fetches and sorts again for it (the Log list has no size limit), the task's own row repaints.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < 3; ++i) {
        ManagedObject* log = context->insertNewObjectForEntityForName("Log");
        log->setValueForKey(QString("entry %1").arg(i), "message");
        log->setValueForKey(t0.addSecs(i), "time");
    }
    QList<ExportTask*> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks << context->insertNewObject<ExportTask>("ExportTask");
        tasks.last()->setDateAdded(t0.addSecs(i));
    }
    ASSERT_TRUE(stack.save());
    StoreListModel logs(context, FetchRequest("Log", {}, StoreStack::sortDescriptorsTimeDescending()));
    StoreListModel queue(context, FetchRequest("ExportTask", {}, StoreStack::sortDescriptorsDateAdded()));
    turnEventLoop();
    const int logFetches = logs.fetchCount();
    const int queueFetches = queue.fetchCount();

    Signals logSpy(&logs), queueSpy(&queue);
    for (double percent : {10.0, 20.0}) {
        tasks[1]->setPercentDone(percent);
        turnEventLoop();
    }
    EXPECT_EQ(logs.fetchCount(), logFetches);
    EXPECT_EQ(logSpy.inserted.count() + logSpy.removed.count() + logSpy.moved.count() + logSpy.reset.count(), 0);
    EXPECT_EQ(queue.fetchCount(), queueFetches);
    EXPECT_EQ(queueSpy.inserted.count() + queueSpy.removed.count() + queueSpy.moved.count(), 0);
    ASSERT_EQ(queueSpy.changed.count(), 2);
    for (const QList<QVariant>& args : std::as_const(queueSpy.changed)) {
        EXPECT_EQ(args[0].value<QModelIndex>().row(), 1);
        EXPECT_EQ(args[1].value<QModelIndex>().row(), 1);
    }

    // A change of what the tasks are sorted on still moves the row.
    tasks[2]->setDateAdded(t0.addSecs(-1));
    turnEventLoop();
    EXPECT_EQ(queue.fetchCount(), queueFetches + 1);
    EXPECT_EQ(queueSpy.moved.count(), 1);
    EXPECT_EQ(queue.arrangedObjects(), (QList<ManagedObject*>{tasks[2], tasks[0], tasks[1]}));
    EXPECT_EQ(logs.fetchCount(), logFetches);
}

TEST_F(StoreListModelTest, KeysThatReportsDoNotNameStillReorder)
{
    // A derived sort key reads stored keys under other names, and a key path reads another object:
    // changes that reach them must move rows, though no report names the sorted key.
    struct Case {
        const char* what;
        FetchRequest request;
        std::function<QList<ManagedObject*>()> make;         // in their first order
        std::function<void(const QList<ManagedObject*>&)> change; // makes it the reverse
    };
    const std::vector<Case> cases = {
        {"a derived key",
         FetchRequest("Preset", Predicate::withFormat("desc == 'test'"), StoreStack::sortDescriptorsPreset()),
         [&] {
             QList<ManagedObject*> out;
             for (const char* id : {"b", "c"}) { // without a folder the derived key is the identifier
                 out << context->insertNewObjectForEntityForName("Preset");
                 out.last()->setValueForKey("test", "desc");
                 out.last()->setValueForKey(id, "identifier");
             }
             return out;
         },
         [](const QList<ManagedObject*>& objects) { objects[1]->setValueForKey("a", "identifier"); }},
        {"a key path through a relationship",
         FetchRequest("Destination", Predicate::withFormat("desc == 'test'"), {SortDescriptor("connectionType.name")}),
         [&] {
             QList<ManagedObject*> out;
             for (const char* type : {"b", "c"}) {
                 ManagedObject* t = context->insertNewObjectForEntityForName("ConnectionType");
                 t->setValueForKey(type, "name");
                 out << context->insertNewObjectForEntityForName("Destination");
                 out.last()->setValueForKey("test", "desc");
                 out.last()->setObjectForRelationship("connectionType", t);
             }
             return out;
         },
         [](const QList<ManagedObject*>& objects) {
             objects[1]->objectForRelationship("connectionType")->setValueForKey("a", "name");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ManagedObject*> objects = c.make();
        StoreListModel model(context, c.request);
        turnEventLoop();
        ASSERT_EQ(model.arrangedObjects(), objects);
        Signals spy(&model);
        c.change(objects);
        turnEventLoop();
        EXPECT_EQ(model.arrangedObjects(), (QList<ManagedObject*>{objects[1], objects[0]}));
        EXPECT_EQ(spy.moved.count(), 1);
    }
}
