#pragma once
// Class-side fetches of the entity classes: ExportTask::fetchAllObjects(), Font::hasEntriesForEntity()...
// A class opts in by deriving from EasyFetching<Class> and naming its entity in kEntityName. A null
// context means the main context of StoreStack::shared(). Failed fetches give the empty list.

#include "model/StoreStack.h"
#include "platform/store/ManagedObjectContext.h"

#include <QtDebug>

namespace tavlora {

template <class T>
class EasyFetching {
public:
    static store::ManagedObjectContext* contextOrMain(store::ManagedObjectContext* context)
    {
        if (context)
            return context;
        StoreStack* stack = StoreStack::shared();
        return stack ? stack->managedObjectContext() : nullptr;
    }

    static const store::EntityDescription* entityDescriptionInContext(store::ManagedObjectContext* context)
    {
        store::ManagedObjectContext* c = contextOrMain(context);
        return c ? c->persistentStoreCoordinator()->managedObjectModel().entityNamed(QLatin1String(T::kEntityName))
                 : nullptr;
    }

    static QList<T*> fetchAllObjectsUsingPredicate(const store::Predicate& predicate,
                                                   const store::SortDescriptors& sortDescriptors,
                                                   store::ManagedObjectContext* context)
    {
        store::ManagedObjectContext* c = contextOrMain(context);
        if (!c)
            return {};
        auto r = c->executeFetchRequest(
            store::FetchRequest(QLatin1String(T::kEntityName), predicate, sortDescriptors));
        QList<T*> out;
        if (r.ok())
            for (store::ManagedObject* o : r.value())
                if (T* t = dynamic_cast<T*>(o))
                    out << t;
        return out;
    }

    static QList<T*> fetchAllObjects() { return fetchAllObjectsUsingPredicate({}, {}, nullptr); }
    static QList<T*> fetchAllObjectsInContext(store::ManagedObjectContext* context)
    {
        return fetchAllObjectsUsingPredicate({}, {}, context);
    }
    static QList<T*> fetchAllObjectsUsingPredicate(const store::Predicate& predicate)
    {
        return fetchAllObjectsUsingPredicate(predicate, {}, nullptr);
    }
    static QList<T*> fetchAllObjectsUsingPredicate(const store::Predicate& predicate,
                                                   store::ManagedObjectContext* context)
    {
        return fetchAllObjectsUsingPredicate(predicate, {}, context);
    }
    static QList<T*> fetchAllObjectsUsingPredicate(const store::Predicate& predicate,
                                                   const store::SortDescriptors& sortDescriptors)
    {
        return fetchAllObjectsUsingPredicate(predicate, sortDescriptors, nullptr);
    }
    static QList<T*> fetchAllObjectsSortedBy(const QString& key, bool ascending)
    {
        store::SortDescriptors sds;
        if (!key.isEmpty())
            sds << store::SortDescriptor(key, ascending);
        return fetchAllObjectsUsingPredicate({}, sds, nullptr);
    }

    // The built-in "Custom" group of a tree (Preset, Destination): where the user's own rows go. Null for
    // a null context (this one does not fall back to the main context) or when the group is missing.
    static T* fetchCustomGroup(store::ManagedObjectContext* context)
    {
        if (!context)
            return nullptr;
        return fetchAllObjectsUsingPredicate(
                   store::Predicate::withFormat("identifier == %@ AND builtin == %@", {QStringLiteral("custom"), true}),
                   context)
            .value(0);
    }

    static bool hasEntriesForEntity()
    {
        store::ManagedObjectContext* c = contextOrMain(nullptr);
        if (!c)
            return false;
        auto r = c->executeFetchRequest(store::FetchRequest(QLatin1String(T::kEntityName), {}, {}, 1));
        if (!r.ok()) {
            qWarning("Fetch error: %s", qPrintable(r.error().toString()));
            return false;
        }
        return !r.value().isEmpty();
    }
};

} // namespace tavlora
