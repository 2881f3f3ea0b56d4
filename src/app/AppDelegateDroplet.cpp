// The media item's "save as droplet" action: a launcher script and its desktop entry.
#include "app/AppDelegate.h"
#include "app/Droplet.h"
#include "app/UserInterface.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"

#include <QFileInfo>

namespace tavlora {

// Turns the item's preset and destination into a launcher script plus desktop entry; a null item,
// an unreadable template or an empty save choice ends quietly, and missing settings or a failed
// save end with an alert.
void AppDelegate::saveAsDroplet(MediaItem* item)
{
    if (!item)
        return;
    // The template is read before anything is asked of the user, so a failure here goes only to
    // the log.
    const Result<QString> templateText = droplet::templateText();
    if (!templateText.ok()) {
        qWarning("Couldn't make the launcher script: %s", qUtf8Printable(templateText.error().message));
        return;
    }
    const store::ManagedObject* preset = item->preset();
    const Destination* destination = item->destination();
    // Both are needed because the rows carry the preset's and destination's names and uuids.
    if (!preset || !destination) {
        ui().showAlert(Localizable::tr("Failed to save"),
                       Localizable::tr("Choose a preset and a destination for the movie first."));
        return;
    }
    const droplet::LauncherRows rows{preset->stringValue(QStringLiteral("name")), preset->stringValue(QStringLiteral("uuid")),
                                     destination->name(), destination->uuid()};

    // The proposed name is built from the preset and destination names and offered in the desktop
    // folder.
    const QString chosen = ui().chooseSaveFile(bundle::desktopDir(), droplet::proposedFileName(rows.presetName, rows.destinationName));
    // An empty path ends the action with nothing written and no alert.
    if (chosen.isEmpty())
        return;
    // The script calls the program by its path when it must start it; PATH is the fallback.
    const QString program = bundle::executablePath(QStringLiteral("tavlora"));
    const Result<droplet::SavedLauncher> saved = droplet::saveLauncher(templateText.value(), chosen, rows, program);
    if (!saved.ok()) {
        ui().showAlert(Localizable::tr("Failed to save"), saved.error().message);
        return;
    }
    qInfo("Saved the launcher script %s and its desktop entry %s", qUtf8Printable(saved.value().script),
          qUtf8Printable(saved.value().desktopEntry));
    // The alert names the desktop entry's file, not the script's.
    ui().showAlert(Localizable::tr("Launcher successfully saved"),
                   Localizable::tr("Drop movies on the launcher \u201c%1\u201d, or give them to the script, to export "
                                   "them with the preset \u201c%2\u201d to \u201c%3\u201d.")
                       .arg(QFileInfo(saved.value().desktopEntry).fileName(), rows.presetName, rows.destinationName));
}

} // namespace tavlora
