#pragma once
// What the tests of the editing sheets share: the live store of PaneTest with its item saved (so any
// later change shows in hasChanges), a shown window for the sheets to belong to, and a recorder of the
// store's change reports and of "metadataChanged". An object's stored values (to compare before and after
// a sheet) and letting a finished sheet go come with it.

#include "PaneTestFixture.h"
#include "StoredValues.h"
#include "WidgetActions.h"

#include "platform/core/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace tavlora::test {

class SheetTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        if (HasFatalFailure())
            return;
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        NotificationCenter& center = NotificationCenter::defaultCenter();
        m_storeReports = center.addObserver(store::kContextObjectsDidChangeNotification, nullptr,
                                            [this](const Notification& n) {
                                                reported << store::changedObjectIDs(n.userInfo);
                                            });
        m_metadataReports = center.addObserver(kMetadataChangedNotification, nullptr,
                                               [this](const Notification&) { ++metadataChangedPosts; });
    }
    void TearDown() override
    {
        m_storeReports.reset();
        m_metadataReports.reset();
        window.reset();
        QApplication::processEvents();
        PaneTest::TearDown();
    }

    // Saves everything so far and forgets the reports it caused.
    void saveAndForget()
    {
        Error e;
        ASSERT_TRUE(context()->save(&e)) << qPrintable(e.toString());
        ASSERT_FALSE(context()->hasChanges());
        reported.clear();
        metadataChangedPosts = 0;
    }
    // Whether a change report named the object, pending changes reported first.
    bool reportedChangeOf(const store::ManagedObject* object)
    {
        context()->processPendingChanges();
        return reported.contains(object->objectID());
    }

    std::unique_ptr<QWidget> window;
    QList<store::ManagedObjectID> reported;
    int metadataChangedPosts = 0;

private:
    NotificationCenter::Token m_storeReports;
    NotificationCenter::Token m_metadataReports;
};

} // namespace tavlora::test
