/*
 * Answers the delegate's interface requests with widgets. Alerts, questions and the quit box
 * become message sheets on the main window. File and folder requests become file dialogs. The
 * remaining calls go to the main window, its preview controller and array controllers, or the
 * matching sheet functions. Those calls first check the window and do nothing without it; calls
 * that take a completion still call it, with a cancelling answer. Every sheet about presets or
 * destinations picks its parent through sheetWindow.
 */
#include "ui/main/WidgetInterface.h"

#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "platform/core/Localizable.h"
#include "ui/items/MetadataTable.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowLogic.h"
#include "ui/main/PreviewController.h"
#include "ui/models/ArrayController.h"
#include "ui/settings/ExportSettingsEditor.h"
#include "ui/sheets/AddDestinationSheet.h"
#include "ui/sheets/ConnectionTestSheet.h"
#include "ui/sheets/ImportConfirmSheet.h"
#include "ui/sheets/MetadataSheet.h"
#include "ui/sheets/NewPresetSheet.h"
#include "ui/sheets/PodcastSheets.h"
#include "ui/sheets/SubtitleLinesSheet.h"
#include "ui/views/Sheets.h"
#include "ui/windows/DestinationsWindow.h"
#include "ui/windows/PresetsWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace tavlora::ui {

namespace {

int lastIndex(const QStringList& buttons)
{
    // The index of the last button, clamped so an empty list gives 0 instead of -1.
    return std::max(0, int(buttons.size()) - 1);
}

enum class ListWindow { Presets, Destinations };

// Where a sheet about presets or destinations goes: on their window when the user has it open (the
// question most likely came from there), else on the main window.
QWidget* sheetWindow(MainWindow& window, ListWindow list)
{
    // A list window takes the sheet only while it is visible; one that exists but is hidden falls
    // back to the main window, as does a missing one.
    if (list == ListWindow::Presets && window.hasPresetsWindow() && window.presetsWindow()->isVisible())
        return window.presetsWindow();
    if (list == ListWindow::Destinations && window.hasDestinationsWindow() && window.destinationsWindow()->isVisible())
        return window.destinationsWindow();
    return &window;
}
} // namespace

WidgetInterface::WidgetInterface(MainWindow& window) : m_window(&window) {}

void WidgetInterface::showAlert(const QString& message, const QString& informative)
{
    // A single OK button, which Escape also answers.
    runMessageSheet(m_window, {.icon = QMessageBox::Warning,
                               .text = message,
                               .informative = informative,
                               .buttons = messageSheetButtons({Localizable::tr("OK")}),
                               .escapeIndex = 0});
}

void WidgetInterface::askQuestion(const AppDelegate::Question& question, std::function<void(int)> answer)
{
    // The last button is the cancelling one, so Escape answers it; Return answers the question's default.
    runMessageSheet(m_window,
                    {.icon = QMessageBox::Question,
                     .text = question.title,
                     .informative = question.text,
                     .buttons = messageSheetButtons(question.buttons),
                     .defaultIndex = question.defaultButton,
                     .escapeIndex = lastIndex(question.buttons)},
                    std::move(answer));
}

void WidgetInterface::askQuit(std::function<void(AppDelegate::QuitAnswer)> answer)
{
    // "Don't quit" is the default and what Escape or closing the box answers: only the second button quits.
    runMessageSheet(m_window,
                    {.icon = QMessageBox::Warning,
                     .text = AppDelegate::kQuitQuestionMessage,
                     .informative = AppDelegate::kQuitQuestionInformative,
                     .buttons = messageSheetButtons({Localizable::tr("Don't quit"), Localizable::tr("Quit")}),
                     .escapeIndex = 0},
                    [answer = std::move(answer)](int button) {
                        // Only index 1 means Quit; index 0, which Escape answers, and any other
                        // value map to DontQuit.
                        answer(button == 1 ? AppDelegate::QuitAnswer::Quit : AppDelegate::QuitAnswer::DontQuit);
                    });
}

std::optional<QString> WidgetInterface::chooseFolder(const AppDelegate::FolderRequest& request)
{
    // Modal: exec blocks until the user finishes. Cancelling or an empty selection gives nullopt;
    // otherwise the first chosen directory is returned.
    QFileDialog dialog(m_window, request.title, request.startDirectory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    // The message replaces the dialog's "look in" label only when there is one.
    if (!request.message.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, request.message);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

QString WidgetInterface::chooseSaveFile(const QString& folder, const QString& proposedName)
{
    // With folder "/tmp" and name "a.mov" the dialog proposes "/tmp/a.mov"; with an empty folder
    // it proposes the bare name. A cancelled dialog returns an empty string.
    return QFileDialog::getSaveFileName(m_window, QString(), folder.isEmpty() ? proposedName : folder + QLatin1Char('/') + proposedName);
}

QStringList WidgetInterface::chooseOpenFiles(const QString& folder, const QStringList& extensions)
{
    // The extensions become one space-separated filter: {"srt", "ass"} gives "*.srt *.ass". An
    // empty list gives no filter, so every file is listed.
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    const QString filter = patterns.isEmpty() ? QString() : patterns.join(QLatin1Char(' '));
    return QFileDialog::getOpenFileNames(m_window, QString(), folder, filter);
}

void WidgetInterface::runAddFilesPanel(const QString& startFolder,
                                       std::function<void(int, const QStringList&)> done)
{
    // The dialog is made on the heap and deletes itself once closed. runSheet reports through the
    // callback: done gets 1 and the chosen files on acceptance, otherwise 0 and an empty list.
    auto* dialog = new QFileDialog(m_window, Localizable::tr("Add Movies"), startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters({importableFilesNameFilter(), Localizable::tr("All Files (*)")});
    runSheet(dialog, [dialog, done = std::move(done)](int code) {
        done(code == QDialog::Accepted ? 1 : 0, code == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
}

bool WidgetInterface::commitEditing()
{
    // Editors write the store when they lose focus; taking it away commits what is being typed.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    return true;
}

void WidgetInterface::showImportPane()
{
    if (!m_window)
        return;
    m_window->switchPane(0, false);
    m_window->uncollapseTopView();
}

void WidgetInterface::scrollToNewestMediaItem()
{
    if (m_window)
        m_window->scrollToNewestMediaItem();
}

void WidgetInterface::scrollToExportTask(ExportTask* task)
{
    if (m_window)
        m_window->scrollToExportTask(task);
}

void WidgetInterface::presentLoadError(const Error& error)
{
    showAlert(Localizable::tr("The movie could not be opened."), error.message);
}

void WidgetInterface::errorWasLogged()
{
    // The controller plays the error sound; the log shows what happened.
    if (m_window)
        m_window->openDrawer();
}

bool WidgetInterface::optionKeyDown()
{
    // The Option key of the delegate's question is read as Qt's Alt modifier, which is how Qt
    // reports Option on macOS.
    return QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
}

QList<MediaItem*> WidgetInterface::arrangedMediaItems()
{
    // Without a window the list is empty.
    return m_window ? m_window->arrangedMediaItems() : QList<MediaItem*>();
}

void WidgetInterface::selectOnlyMediaItem(MediaItem* item)
{
    if (m_window)
        m_window->mediaItemsArrayController()->selectOnly(item);
}

void WidgetInterface::rearrangeMediaItems()
{
    if (m_window)
        m_window->mediaItemsArrayController()->model()->refresh();
}

void WidgetInterface::deleteAllMediaItems()
{
    if (m_window)
        m_window->deleteAllMediaItems();
}

// --- the preview ---

void WidgetInterface::preview(MediaItem* item)
{
    if (m_window)
        m_window->previewController()->previewMediaItem(item);
}

std::optional<MovieTime> WidgetInterface::previewCurrentTime()
{
    // Without a window this is nullopt, the same answer as when no movie plays.
    return m_window ? m_window->previewController()->previewCurrentTime() : std::nullopt;
}

bool WidgetInterface::nudgePreviewSubtitleTrack(int direction)
{
    // False without a window; otherwise the preview controller's answer.
    return m_window && m_window->previewController()->nudgePreviewSubtitleTrack(direction);
}

void WidgetInterface::renderingSubtitlesChanged(bool rendering)
{
    if (m_window)
        m_window->previewController()->setRenderingSubtitles(rendering);
}

// --- presets, destinations and export settings -------------------------------------------------------
// The sheets of the presets and destinations windows run on those windows, as the user works there; like
// every sheet about them, they go by sheetWindow(), so one rule decides where.

void WidgetInterface::runNewPresetSheet(const QStringList& componentNames,
                                        std::function<void(int, int, const QString&)> done)
{
    // Without a window done still runs, with 0 and an index of -1, so the caller is never left
    // without an answer.
    if (!m_window)
        return done(0, -1, QString());
    ui::runNewPresetSheet(sheetWindow(*m_window, ListWindow::Presets), componentNames, std::move(done));
}

void WidgetInterface::runAddDestinationSheet(std::function<void(int, const QString&)> done)
{
    if (!m_window)
        return done(0, QString());
    ui::runAddDestinationSheet(sheetWindow(*m_window, ListWindow::Destinations), std::move(done));
}

void WidgetInterface::editExportSettings(const ExportSettingsRequest& request,
                                         std::function<void(std::optional<QVariantMap>)> done)
{
    if (!m_window)
        return done(std::nullopt);
    // On the window the user asked from: the presets window for a preset, the main window for a movie.
    QWidget* parent = request.moviePath.isEmpty() ? sheetWindow(*m_window, ListWindow::Presets) : m_window.data();
    runExportSettingsEditor(parent, request, std::move(done));
}

void WidgetInterface::confirmImport(const ImportConfirmation& confirmation, std::function<void(bool)> done)
{
    if (!m_window)
        return done(false);
    // Any import that is not a preset is treated as a destination and goes to that window.
    const ListWindow list = confirmation.isPreset ? ListWindow::Presets : ListWindow::Destinations;
    runImportConfirmSheet(sheetWindow(*m_window, list), confirmation, std::move(done));
}

void WidgetInterface::selectPreset(Preset* preset)
{
    if (!m_window || !preset)
        return;
    // The shared array controller is selected first. The presets window follows only if it already
    // exists, so selecting never creates that window.
    m_window->presetsArrayController()->selectOnly(preset);
    if (m_window->hasPresetsWindow())
        m_window->presetsWindow()->selectPreset(preset);
}

void WidgetInterface::selectDestination(Destination* destination)
{
    if (!m_window || !destination)
        return;
    m_window->destinationsArrayController()->selectOnly(destination);
    if (m_window->hasDestinationsWindow())
        m_window->destinationsWindow()->selectDestination(destination);
}

void WidgetInterface::showPresetsWindow()
{
    if (m_window)
        m_window->showPresetsWindow();
}

void WidgetInterface::showDestinationsWindow()
{
    if (m_window)
        m_window->showDestinationsWindow();
}

void WidgetInterface::manageMetadata(MediaItem* item)
{
    // Genres and content ratings are handed over as functions, not lists, so the sheet gets them
    // only when it calls them.
    if (m_window && item)
        runMetadataSheet(m_window, item, defaultMetadataChoices([] { return genresArray(); }, [] { return contentRatingsArray(); }));
}

void WidgetInterface::manageSubtitles(SubtitleObject* subtitles)
{
    if (m_window && subtitles)
        runSubtitleLinesSheet(m_window, subtitles);
}

// --- podcasts and the connection test --------------------------------------------------------------------

void WidgetInterface::managePodcast(Destination* destination, const QList<QVariantMap>& rows,
                                    std::function<void(bool, QList<QVariantMap>)> done)
{
    // Without a window the podcast is reported as not changed, with no rows.
    if (!m_window)
        return done(false, {});
    runManagePodcastSheet(sheetWindow(*m_window, ListWindow::Destinations), m_window->delegate(), destination, rows,
                          std::move(done));
}

void WidgetInterface::setupPodcast(MediaItem* item)
{
    if (m_window && item)
        runPodcastSetupSheet(m_window, item);
}

void WidgetInterface::showConnectionTestSheet(const AppDelegate::ConnectionTestSheet& sheet)
{
    if (!m_window)
        return;
    // The connection test goes on the destinations window while that shows, else on the main
    // window.
    ui::showConnectionTestSheet(sheetWindow(*m_window, ListWindow::Destinations), m_window->delegate(), sheet);
}

void WidgetInterface::showWelcomeWindow()
{
    // Does nothing once the main window is gone.
    if (m_window)
        m_window->showWelcomeWindow();
}

} // namespace tavlora::ui
