#pragma once
// The store the store tests work on: a model with every attribute type, to-one and to-many
// relationships (one of them to its own entity) and a transient attribute, and a coordinator with a
// main context over one store file.

#include "platform/store/ManagedObjectContext.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tavlora::test {

inline std::shared_ptr<store::ManagedObjectModel> testModel(const QString& version = QStringLiteral("3.0"),
                                                            store::ObjectFactory taskFactory = {})
{
    using store::AttributeType;
    using store::DeleteRule;
    auto m = std::make_shared<store::ManagedObjectModel>(version);
    m->addEntity("Item")
        .attribute("name", AttributeType::String)
        .attribute("count", AttributeType::Integer, qint64(7))
        .attribute("ratio", AttributeType::Double)
        .attribute("flag", AttributeType::Bool, false)
        .attribute("when", AttributeType::Date)
        .attribute("blob", AttributeType::Data)
        .attribute("payload", AttributeType::Transformable)
        .transientAttribute("scratch", AttributeType::String)
        .toMany("children", "Child", "item", DeleteRule::Cascade)
        .toOne("task", "Task", "item", DeleteRule::Nullify)
        .toOne("parent", "Item", "subitems")
        .toMany("subitems", "Item", "parent");
    m->addEntity("Child").attribute("title", AttributeType::String).toOne("item", "Item", "children");
    m->addEntity("Task")
        .factory(std::move(taskFactory))
        .attribute("label", AttributeType::String)
        .toOne("item", "Item", "task");
    return m;
}

struct Store {
    // A store file in a folder of its own, which goes with the store.
    Store() : Store(QString()) { EXPECT_TRUE(ok) << error.message.toStdString(); }
    explicit Store(const QString& path, std::shared_ptr<store::ManagedObjectModel> model = testModel())
    {
        coordinator = std::make_shared<store::PersistentStoreCoordinator>(std::move(model));
        ok = coordinator->addPersistentStore(path.isEmpty() ? ownFolder.emplace().filePath("Tavlora.xml") : path,
                                             &error);
        context = std::make_unique<store::ManagedObjectContext>(coordinator);
    }

    QList<store::ManagedObject*> fetch(const QString& entity, const store::Predicate& p = {},
                                       store::SortDescriptors s = {}, int limit = 0)
    {
        Result<QList<store::ManagedObject*>> r =
            context->executeFetchRequest(store::FetchRequest(entity, p, std::move(s), limit));
        EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
        return r.ok() ? r.value() : QList<store::ManagedObject*>{};
    }
    // A new object of the entity, named through its text attribute when a name is given.
    store::ManagedObject* insert(const QString& entity, const QString& name = {})
    {
        store::ManagedObject* o = context->insertNewObjectForEntityForName(entity);
        if (!name.isEmpty())
            o->setValueForKey(name, entity == "Item" ? "name" : entity == "Child" ? "title" : "label");
        return o;
    }
    static QStringList names(const QList<store::ManagedObject*>& objects)
    {
        QStringList out;
        for (store::ManagedObject* o : objects)
            out << o->stringValue("name");
        return out;
    }

    std::optional<QTemporaryDir> ownFolder; // first in, last out: outlives the store file's users
    std::shared_ptr<store::PersistentStoreCoordinator> coordinator;
    std::unique_ptr<store::ManagedObjectContext> context;
    Error error;
    bool ok = false;
};

} // namespace tavlora::test
