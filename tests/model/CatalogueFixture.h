#pragma once
// A store in a private home folder for the catalogue tests: the stack is shared while the test runs and
// can be saved and opened again, as a second launch would.

#include "model/StoreStack.h"
#include "platform/store/ManagedObjectContext.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace tavlora::test {

class CatalogueStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        open();
    }
    void TearDown() override
    {
        StoreStack::setShared(nullptr);
        m_stack.reset();
    }

    void open()
    {
        m_stack = std::make_unique<StoreStack>(m_dir.path());
        StoreStack::setShared(m_stack.get());
        ASSERT_NE(m_stack->managedObjectContext(), nullptr);
    }
    // Saves, closes and opens the store again.
    void reopen()
    {
        Error e;
        ASSERT_TRUE(m_stack->save(&e)) << qPrintable(e.toString());
        StoreStack::setShared(nullptr);
        m_stack.reset();
        open();
    }

    store::ManagedObjectContext* context() { return m_stack->managedObjectContext(); }
    StoreStack& stack() { return *m_stack; }

    template <class T>
    T* insert()
    {
        return context()->insertNewObject<T>(QLatin1String(T::kEntityName));
    }
    int count(const QString& entity, const QString& format = {}, const QVariantList& args = {})
    {
        auto r = context()->countForFetchRequest(store::FetchRequest(
            entity, format.isEmpty() ? store::Predicate() : store::Predicate::withFormat(format, args)));
        return r.ok() ? r.value() : -1;
    }
    QByteArray storeFileBytes()
    {
        QFile f(m_stack->storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    IsolatedHome m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<StoreStack> m_stack;
};

} // namespace tavlora::test
