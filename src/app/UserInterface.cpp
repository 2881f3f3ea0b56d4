/*
 * Gives the interface its headless behaviour: alerts and load errors become log warnings, and each
 * question, panel or sheet gets its cancelling or refusing answer at once. Callbacks therefore run
 * before the call returns.
 */
#include "app/UserInterface.h"

#include <QtGlobal>

namespace tavlora {

void UserInterface::showAlert(const QString& message, const QString& informative)
{
    // The ": " separator appears only when there is a detail text to follow.
    qWarning("%s%s%s", qUtf8Printable(message), informative.isEmpty() ? "" : ": ", qUtf8Printable(informative));
}

// For example, three buttons answer 2; an empty button list still answers 0.
void UserInterface::askQuestion(const AppDelegate::Question& question, std::function<void(int)> answer)
{
    // Without anyone to ask, the safe answer is the cancelling one, which is the last button.
    answer(question.buttons.isEmpty() ? 0 : int(question.buttons.size()) - 1);
}

void UserInterface::askQuit(std::function<void(AppDelegate::QuitAnswer)> answer)
{
    answer(AppDelegate::QuitAnswer::DontQuit);
}

std::optional<QString> UserInterface::chooseFolder(const AppDelegate::FolderRequest&)
{
    return std::nullopt;
}

QString UserInterface::chooseSaveFile(const QString&, const QString&)
{
    return {};
}

QStringList UserInterface::chooseOpenFiles(const QString&, const QStringList&)
{
    return {};
}

// The return code 0 is not the OK code 1, so the empty path list is never used.
void UserInterface::runAddFilesPanel(const QString&, std::function<void(int, const QStringList&)> done)
{
    done(0, {});
}

bool UserInterface::commitEditing()
{
    return true;
}

void UserInterface::presentLoadError(const Error& error)
{
    qWarning("A movie could not be loaded: %s", qUtf8Printable(error.message));
}

void UserInterface::runNewPresetSheet(const QStringList&, std::function<void(int, int, const QString&)> done)
{
    // Index -1 stands for no component chosen.
    done(0, -1, QString());
}

void UserInterface::runAddDestinationSheet(std::function<void(int, const QString&)> done)
{
    done(0, QString());
}

void UserInterface::editExportSettings(const ExportSettingsRequest&, std::function<void(std::optional<QVariantMap>)> done)
{
    done(std::nullopt);
}

void UserInterface::confirmImport(const ImportConfirmation&, std::function<void(bool)> done)
{
    // Nothing from outside is stored without someone having seen it.
    done(false);
}

void UserInterface::managePodcast(Destination*, const QList<QVariantMap>&,
                                  std::function<void(bool, QList<QVariantMap>)> done)
{
    done(false, {});
}

} // namespace tavlora
