// The controller's side of the interface object: each part of UserInterface goes to the layer that asks
// for it (the controller's own questions, the media items, their editing, the movie import).
#include "app/AppDelegate.h"
#include "app/UserInterface.h"
#include "model/EditingEnvironment.h"
#include "model/MediaItem.h"

namespace tavlora {

// Hooks up the interface object, or unhooks it when given null. The lambdas keep the raw pointer,
// so they can be called only while that UserInterface lives; passing null replaces every one of
// them with an empty function.
void AppDelegate::setUserInterface(UserInterface* ui)
{
    m_ui = ui;
    // These are copies of the current environments, which are edited here and stored back at the
    // end. Any field not named below keeps whatever value it already had.
    MediaItem::Environment items = MediaItem::environment();
    EditingEnvironment editing = editingEnvironment();
    // With no interface, each presenter, chooser and environment hook set in the other branch is
    // cleared. Nothing keeps the old pointer afterwards.
    if (!ui) {
        setQuitQuestion({});
        setAlertPresenter({});
        setFolderChooser({});
        setCommitEditing({});
        setQuestionPresenter({});
        setManagePodcastPresenter({});
        setPodcastSetupPresenter({});
        setConnectionTestSheetPresenter({});
        items.optionKeyDown = nullptr;
        items.arrangedMediaItems = nullptr;
        items.selectOnly = nullptr;
        items.rearrangeMediaItems = nullptr;
        items.deleteAllMediaItems = nullptr;
        items.preview = nullptr;
        items.saveAsDroplet = nullptr;
        editing.previewCurrentTime = nullptr;
        editing.nudgePreviewSubtitleTrack = nullptr;
        editing.showAlert = nullptr;
        editing.chooseSaveFile = nullptr;
        editing.chooseOpenFiles = nullptr;
    } else {
        setQuitQuestion([ui](std::function<void(QuitAnswer)> answer) { ui->askQuit(std::move(answer)); });
        setAlertPresenter([ui](const QString& m, const QString& i) { ui->showAlert(m, i); });
        setFolderChooser([ui](const FolderRequest& r) { return ui->chooseFolder(r); });
        setCommitEditing([ui] { return ui->commitEditing(); });
        setQuestionPresenter([ui](const Question& q, std::function<void(int)> a) { ui->askQuestion(q, std::move(a)); });
        // The rows and the done callback pass straight through to the interface. The controller
        // does not look at them here.
        setManagePodcastPresenter([ui](Destination* d, const QList<QVariantMap>& rows,
                                       std::function<void(bool, QList<QVariantMap>)> done) {
            ui->managePodcast(d, rows, std::move(done));
        });
        setPodcastSetupPresenter([ui](MediaItem* item) { ui->setupPodcast(item); });
        setConnectionTestSheetPresenter([ui](const ConnectionTestSheet& s) { ui->showConnectionTestSheet(s); });
        items.optionKeyDown = [ui] { return ui->optionKeyDown(); };
        items.arrangedMediaItems = [ui] { return ui->arrangedMediaItems(); };
        items.selectOnly = [ui](MediaItem* item) { ui->selectOnlyMediaItem(item); };
        items.rearrangeMediaItems = [ui] { ui->rearrangeMediaItems(); };
        items.deleteAllMediaItems = [ui] { ui->deleteAllMediaItems(); };
        items.preview = [ui](MediaItem* item) { ui->preview(item); };
        // Unlike its neighbours, this hook captures the controller rather than the interface.
        // Saving as a droplet stays the controller's own work.
        items.saveAsDroplet = [this](MediaItem* item) { saveAsDroplet(item); };
        editing.previewCurrentTime = [ui] { return ui->previewCurrentTime(); };
        editing.nudgePreviewSubtitleTrack = [ui](int direction) { return ui->nudgePreviewSubtitleTrack(direction); };
        // The editing alerts have a title and a message: the title is the alert's message text.
        editing.showAlert = [ui](const QString& title, const QString& message) { ui->showAlert(title, message); };
        editing.chooseSaveFile = [ui](const QString& f, const QString& n) { return ui->chooseSaveFile(f, n); };
        editing.chooseOpenFiles = [ui](const QString& f, const QStringList& e) { return ui->chooseOpenFiles(f, e); };
    }
    // The edited copies are moved back in. This step is what makes the changes above take effect
    // for the media items and for editing.
    MediaItem::setEnvironment(std::move(items));
    setEditingEnvironment(std::move(editing));
}

void AppDelegate::errorWasLogged()
{
    // This forward and the two below reach the interface only while one is set. With none, each
    // call does nothing.
    if (m_ui)
        m_ui->errorWasLogged();
}

void AppDelegate::scrollToExportTask(ExportTask* task)
{
    if (m_ui)
        m_ui->scrollToExportTask(task);
}

void AppDelegate::showWelcomeWindow()
{
    if (m_ui)
        m_ui->showWelcomeWindow();
}

} // namespace tavlora
