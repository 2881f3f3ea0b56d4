/*
 * Declares the UserInterface implementation that the controller calls, holding the MainWindow it
 * was made for through a guarded pointer. Its calls come in two shapes: some answer at once by
 * returning a value (chooseFolder, chooseSaveFile, chooseOpenFiles, commitEditing, optionKeyDown,
 * previewCurrentTime), while the panels, sheets and questions take a callback that receives the
 * answer later.
 */
#pragma once
// The interface object of the running program: the controller's alerts, questions and panels as
// window-modal dialogs on the main window, and the main window's lists and panes for the media items.

#include "app/UserInterface.h"

#include <QPointer>

namespace tavlora::ui {

class MainWindow;

class WidgetInterface : public UserInterface {
public:
    // Takes the window by reference, so an instance cannot be made without one; the window is not
    // owned here.
    explicit WidgetInterface(MainWindow& window);

    void showAlert(const QString& message, const QString& informative) override;
    // The call returns nothing; the chosen button reaches the caller only as the int passed to
    // answer, so any follow-up work must live in that callback.
    void askQuestion(const AppDelegate::Question& question, std::function<void(int button)> answer) override;
    void askQuit(std::function<void(AppDelegate::QuitAnswer)> answer) override;
    // Answers synchronously; the std::optional leaves room for a call that yields no folder at
    // all.
    std::optional<QString> chooseFolder(const AppDelegate::FolderRequest& request) override;
    QString chooseSaveFile(const QString& folder, const QString& proposedName) override;
    QStringList chooseOpenFiles(const QString& folder, const QStringList& extensions) override;
    void runAddFilesPanel(const QString& startFolder,
                          std::function<void(int returnCode, const QStringList& paths)> done) override;
    bool commitEditing() override;

    void showImportPane() override;
    void scrollToNewestMediaItem() override;
    void scrollToExportTask(ExportTask* task) override;
    void presentLoadError(const Error& error) override;
    void errorWasLogged() override;
    bool optionKeyDown() override;
    QList<MediaItem*> arrangedMediaItems() override;
    void selectOnlyMediaItem(MediaItem* item) override;
    void rearrangeMediaItems() override;
    void deleteAllMediaItems() override;

    void preview(MediaItem* item) override;
    std::optional<MovieTime> previewCurrentTime() override;
    bool nudgePreviewSubtitleTrack(int direction) override;
    void renderingSubtitlesChanged(bool rendering) override;

    void runNewPresetSheet(const QStringList& componentNames,
                           std::function<void(int returnCode, int componentIndex, const QString& name)> done) override;
    void runAddDestinationSheet(std::function<void(int returnCode, const QString& name)> done) override;
    // The settings come back only through done, as an optional map, so the caller cannot read them
    // when this call returns.
    void editExportSettings(const ExportSettingsRequest& request,
                            std::function<void(std::optional<QVariantMap> settings)> done) override;
    void confirmImport(const ImportConfirmation& confirmation, std::function<void(bool store)> done) override;
    void selectPreset(Preset* preset) override;
    void selectDestination(Destination* destination) override;
    void showPresetsWindow() override;
    void showDestinationsWindow() override;
    void manageMetadata(MediaItem* item) override;
    void manageSubtitles(SubtitleObject* subtitles) override;

    void managePodcast(Destination* destination, const QList<QVariantMap>& rows,
                       std::function<void(bool save, QList<QVariantMap> rows)> done) override;
    void setupPodcast(MediaItem* item) override;
    void showConnectionTestSheet(const AppDelegate::ConnectionTestSheet& sheet) override;
    void showWelcomeWindow() override;

private:
    // QPointer turns null once the MainWindow is destroyed, so this object can outlive the window
    // without keeping a dangling pointer, and every use has to allow for that null.
    QPointer<MainWindow> m_window;
};

} // namespace tavlora::ui
