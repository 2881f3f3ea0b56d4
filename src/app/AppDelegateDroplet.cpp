// The media item's "save as droplet" action: a launcher script and its desktop entry.
#include "app/AppDelegate.h"
#include "app/Droplet.h"
#include "app/UserInterface.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"

#include <QFileInfo>
#include <QPointer>

namespace tavlora {

void AppDelegate::saveAsDroplet(MediaItem* item)
{
    if (!item)
        return;
    if (bundle::pathForResource(droplet::kTemplateResource, droplet::kTemplateType).isEmpty()) {
        qWarning("Couldn't make the launcher script: its template is missing");
        return;
    }
    const store::ManagedObject* preset = item->preset();
    const Destination* destination = item->destination();
    const QString presetName = preset ? preset->stringValue(QStringLiteral("name")) : QString();
    const QString destinationName = destination ? destination->name() : QString();
    if (presetName.isEmpty() || destinationName.isEmpty()) {
        ui().showAlert(Localizable::tr("Failed to save"),
                       Localizable::tr("Choose a preset and a destination for the movie first."));
        return;
    }

    const QString chosen = ui().chooseSaveFile(bundle::desktopDir(), droplet::proposedFileName(presetName, destinationName));
    if (chosen.isEmpty())
        return;
    // The script calls the program by its path when it must start it; PATH is the fallback.
    const QString program = bundle::executablePath(QStringLiteral("tavlora"));
    Result<droplet::SavedLauncher> saved = droplet::saveLauncher(chosen, presetName, destinationName, program);
    if (!saved.ok()) {
        if (saved.error().code == droplet::TemplateMissing) {
            qWarning("Couldn't make the launcher script: %s", qUtf8Printable(saved.error().message));
            return;
        }
        ui().showAlert(Localizable::tr("Failed to save"),
                       Localizable::tr("The file %1 could not be saved").arg(QFileInfo(chosen).fileName()));
        return;
    }
    qInfo("Saved the launcher script %s and its launcher %s", qUtf8Printable(saved.value().script),
          qUtf8Printable(saved.value().desktopEntry));
    ui().showAlert(Localizable::tr("Launcher successfully saved"),
                   Localizable::tr("Drop movies on the launcher \u201c%1\u201d, or give them to the script, to export "
                                   "them with the preset \u201c%2\u201d to \u201c%3\u201d.")
                       .arg(QFileInfo(saved.value().desktopEntry).fileName(), presetName, destinationName));
}

} // namespace tavlora
