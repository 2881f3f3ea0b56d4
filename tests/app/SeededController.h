#pragma once
// A controller whose store lives in a test's temporary folder, with the catalogue a launch writes in
// place, for suites that drive the controller through a scripted interface or from outside.
#include "app/AppDelegate.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "ProgramFolders.h"
#include "SeededCatalogue.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace tavlora::test {

// The user defaults start and end as the program's own. A suite's own steps go in setUpSeeded(), which
// runs only once the catalogue is written; its TearDown ends with this one's.
class SeededController : public testing::Test {
protected:
    IsolatedHome home;
    QTemporaryDir root;
    std::unique_ptr<AppDelegate> d;

    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        d = std::make_unique<AppDelegate>(programFoldersUnder(root));
        ASSERT_NE(context(), nullptr);
        ASSERT_TRUE(seedCatalogue(d->catalogueSeeder()));
        setUpSeeded();
    }
    virtual void setUpSeeded() {}
    void TearDown() override
    {
        if (d)
            d->setUserInterface(nullptr);
        d.reset();
        UserDefaults::resetStandardUserDefaults();
    }

    store::ManagedObjectContext* context() { return d->storeStack().managedObjectContext(); }
};

} // namespace tavlora::test
