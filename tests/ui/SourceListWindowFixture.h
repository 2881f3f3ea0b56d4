#pragma once
// What the tests of the presets and destinations windows share: the program's window on a live store
// (ProgramWindowFixture) with one of the two windows shown and active over it, an interface that answers
// the panels and sheets those windows ask the controller for and records what was asked, and the message
// sheets the windows open found by name.

#include "ProgramWindowFixture.h"
#include "WidgetActions.h"
#include "WidgetPictures.h"

#include "ui/windows/SourceListModel.h"
#include "ui/windows/SourceListWindow.h"

#include <QMessageBox>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora::ui::test_fixtures {

// The program's interface with the save and open panels and the controller's sheets answered at once.
class RecordingInterface : public WidgetInterface {
public:
    using WidgetInterface::WidgetInterface;

    QString saveAnswer;        // the file the save panel returns; empty: cancelled
    QStringList saveProposals; // the names each save panel proposed
    QString chooseSaveFile(const QString&, const QString& proposedName) override
    {
        saveProposals << proposedName;
        return saveAnswer;
    }
    QList<QStringList> openRequests; // the extensions of each open panel, which is always cancelled
    QStringList chooseOpenFiles(const QString&, const QStringList& extensions) override
    {
        openRequests << extensions;
        return {};
    }
    int newPresetSheets = 0; // each one cancelled
    void runNewPresetSheet(const QStringList&, std::function<void(int, int, const QString&)> done) override
    {
        ++newPresetSheets;
        done(0, -1, {});
    }
    QStringList settingsEdited; // the titles of the settings editors asked for, each one cancelled
    void editExportSettings(const ExportSettingsRequest& request,
                            std::function<void(std::optional<QVariantMap>)> done) override
    {
        settingsEdited << request.title;
        done(std::nullopt);
    }
    QString sheetAnswer; // the name typed into the add-destination sheet; empty: cancelled
    int addSheets = 0;
    void runAddDestinationSheet(std::function<void(int, const QString&)> done) override
    {
        ++addSheets;
        done(sheetAnswer.isEmpty() ? 0 : 1, sheetAnswer);
    }
};

// Window (PresetsWindow or DestinationsWindow) shown over the program's window, in the fixed look, with
// the recording interface standing in for the program's while the test runs.
template <class Window>
class SourceListWindowFixture : public ProgramWindowFixture {
protected:
    void SetUp() override
    {
        test::useFixedLook();
        ProgramWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        recorder = std::make_unique<RecordingInterface>(*window);
        d->setUserInterface(recorder.get());
        listWindow = std::make_unique<Window>(*d, window);
        listWindow->show();
        listWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(listWindow.get()));
    }
    void TearDown() override
    {
        listWindow.reset();
        if (d)
            d->setUserInterface(interface);
        recorder.reset();
        ProgramWindowFixture::TearDown();
    }

    SourceListModel& model() { return *listWindow->sourceListModel(); }
    QTreeView& tree() { return *listWindow->treeView(); }
    // The message sheet of that object name on the window, once it shows; null when it never does.
    QMessageBox* sheet(const char* name)
    {
        return test::shownChild<QMessageBox>(listWindow.get(), QLatin1String(name));
    }

    std::unique_ptr<RecordingInterface> recorder;
    std::unique_ptr<Window> listWindow;
};

} // namespace tavlora::ui::test_fixtures
