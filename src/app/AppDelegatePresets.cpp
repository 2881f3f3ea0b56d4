// The controller's side of what the user makes in the presets and destinations windows: new presets and
// destinations, the export settings editor on a preset or on one media item, imported exchange files,
// and the metadata and subtitle-lines sheets. Everything that asks the user goes through the installed
// interface; whatever the user cancels, or the program refuses, leaves the store as it was: rows are
// made and values written only once the last question has been answered.
#include "app/AppDelegate.h"

#include "app/UserInterface.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/ExchangeFormat.h"
#include "model/ExportComponent.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExportComponent.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace tavlora {

namespace {

QString couldNotOpenComponent()
{
    return Localizable::tr("Could not open Export Component");
}

// The name the user typed, without the blanks around it; nothing typed gives "Untitled".
QString rowName(const QString& typed)
{
    const QString name = typed.trimmed();
    return name.isEmpty() ? Localizable::tr("Untitled") : name;
}

// The registered component behind a component row (null for "FFMPEG" and rows the registry lacks).
const MovieExportComponent* registered(const ExportComponent* row)
{
    if (!row || row->isFFMPEG())
        return nullptr;
    return ExportComponents::componentWith(OSType(row->subtype().toLongLong()),
                                           OSType(row->manufacturer().toLongLong()));
}

QVariantMap componentDefaults(const ExportComponent* row)
{
    const MovieExportComponent* c = registered(row);
    return c ? c->defaultSettings : QVariantMap();
}

// Stored settings to start the editor from: bytes that are no settings start it from nothing (they stay
// stored until the user confirms new ones). A bad value among readable settings is handed over with the
// rest: the editor repairs it, and starting from nothing would make OK drop every good key.
QVariantMap storedSettings(const QByteArray& data)
{
    Result<QVariantMap> s = ExportSettings::parse(data);
    if (!s.ok()) {
        qWarning("Stored export settings cannot be read, the editor starts empty: %s", qUtf8Printable(s.error().message));
        return {};
    }
    Error error;
    if (!ExportSettings::validate(s.value(), &error))
        qWarning("Stored export settings hold a bad value, the editor is left to repair it: %s",
                 qUtf8Printable(error.message));
    return s.value();
}

// What the editor hands back is checked here too before the exporter ever reads it: the editor is a
// window of its own. A refusal is told and stores nothing.
bool acceptEditedSettings(UserInterface& ui, const QVariantMap& settings)
{
    Error error;
    if (ExportSettings::validate(settings, &error))
        return true;
    ui.showAlert(Localizable::tr("The export settings could not be used"), error.message);
    return false;
}

// The exchange file the user picks (one ".xml" file, starting on the desktop), read; nothing when the
// user cancels or the file cannot be read, which the user is told: they chose it and deserve to hear why
// nothing came of it.
std::optional<QVariantMap> chooseExchangeFile(UserInterface& ui)
{
    const QStringList files = ui.chooseOpenFiles(bundle::desktopDir(), {QStringLiteral("xml")});
    if (files.isEmpty())
        return std::nullopt;
    const QString path = files.first();
    Result<QVariantMap> dictionary = exchange::readExchangeFile(path);
    if (!dictionary.ok()) {
        ui.showAlert(Localizable::tr("The file \"%1\" could not be imported").arg(QFileInfo(path).fileName()),
                     dictionary.error().message);
        return std::nullopt;
    }
    return dictionary.value();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Presets

QList<ExportComponent*> AppDelegate::exportComponents() const
{
    QList<ExportComponent*> out;
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (!context)
        return out;
    out = ExportComponent::fetchAllObjectsInContext(context);
    out.removeAll(nullptr);
    std::stable_sort(out.begin(), out.end(), [](const ExportComponent* a, const ExportComponent* b) {
        const int c = a->name().compare(b->name(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a->name() < b->name();
    });
    return out;
}

void AppDelegate::addPreset()
{
    const QList<ExportComponent*> components = exportComponents();
    QStringList names;
    QList<QUrl> uris;
    for (const ExportComponent* c : components) {
        names << c->name();
        uris << c->uriRepresentation();
    }
    QPointer<AppDelegate> self(this);
    ui().runNewPresetSheet(names, [self, uris](int returnCode, int index, const QString& name) {
        if (!self || returnCode != 1)
            return;
        // The row is found again: the sheet may have stayed open while the catalogue was rebuilt.
        ExportComponent* component =
            index >= 0 && index < uris.size() ? self->objectForURI<ExportComponent>(uris.at(index)) : nullptr;
        self->createPreset(component, name);
    });
}

void AppDelegate::createPreset(ExportComponent* component, const QString& name)
{
    if (!component) {
        ui().showAlert(couldNotOpenComponent(), QString());
        return;
    }
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    // Asked before the editor opens, so no settings are made only to be dropped.
    if (!Preset::customGroup(context)) {
        ui().showAlert(Localizable::tr("The preset could not be made"),
                       Localizable::tr("The presets have no \"Custom\" group to put it in."));
        return;
    }
    const QString presetName = rowName(name);

    // Makes the row once every question is answered; settings null for an ffmpeg preset.
    auto make = [this, presetName](ExportComponent* c, const std::optional<QByteArray>& settings) {
        store::ManagedObjectContext* ctx = m_store->managedObjectContext();
        Preset* custom = Preset::customGroup(ctx);
        if (!custom)
            return;
        auto* preset = ctx->insertNewObject<Preset>(QLatin1String(Preset::kEntityName));
        if (!preset)
            return;
        preset->setName(presetName);
        preset->setBuiltin(false);
        preset->setParent(custom);
        preset->setIconData(Preset::defaultIconData());
        if (settings) {
            preset->setValueForKey(*settings, QStringLiteral("settingsData"));
            preset->setValueForKey(c->manufacturer(), QStringLiteral("exportComponentManufacturer"));
            preset->setValueForKey(c->subtype(), QStringLiteral("exportComponentSubtype"));
        }
        ui().selectPreset(preset);
    };

    if (component->isFFMPEG()) {
        make(component, std::nullopt);
        return;
    }
    if (!component->hasUserInterface()) {
        make(component, QByteArray());
        return;
    }
    UserInterface::ExportSettingsRequest request;
    request.title = presetName;
    request.componentName = component->name();
    request.componentDefaults = componentDefaults(component);
    const QUrl componentURI = component->uriRepresentation();
    QPointer<AppDelegate> self(this);
    ui().editExportSettings(request, [self, componentURI, make](std::optional<QVariantMap> settings) {
        if (!self || !settings)
            return;
        if (!acceptEditedSettings(self->ui(), *settings))
            return;
        auto* c = self->objectForURI<ExportComponent>(componentURI);
        if (!c) {
            self->ui().showAlert(couldNotOpenComponent(), QString());
            return;
        }
        make(c, ExportSettings::toData(*settings));
    });
}

void AppDelegate::editPreset(Preset* preset)
{
    // ffmpeg presets are edited as their argument list, in the presets window; folders have nothing.
    if (!preset || preset->isFFMPEGPreset())
        return;
    // The built-in presets are rewritten from the program's own files at every launch: a change made here
    // would silently be gone next time. The presets window offers a copy to change instead.
    if (preset->isBuiltin()) {
        ui().showAlert(Localizable::tr("Built-in presets cannot be changed"),
                       Localizable::tr("Duplicate the preset \"%1\" and change the settings of the copy.").arg(preset->name()));
        return;
    }
    ExportComponent* component = preset->exportComponent(m_store.get());
    if (!component) {
        ui().showAlert(couldNotOpenComponent(),
                       Localizable::tr("The export component of the preset \"%1\" is not available.").arg(preset->name()));
        return;
    }
    if (!component->hasUserInterface()) {
        preset->setValueForKey(QByteArray(), QStringLiteral("settingsData"));
        return;
    }
    UserInterface::ExportSettingsRequest request;
    request.title = preset->name();
    request.componentName = component->name();
    request.settings = storedSettings(preset->settingsData());
    request.componentDefaults = componentDefaults(component);
    const QUrl presetURI = preset->uriRepresentation();
    QPointer<AppDelegate> self(this);
    ui().editExportSettings(request, [self, presetURI](std::optional<QVariantMap> settings) {
        if (!self || !settings || !acceptEditedSettings(self->ui(), *settings))
            return;
        // The preset may have gone while the editor was open; then there is nothing to store into.
        auto* p = self->objectForURI<Preset>(presetURI);
        if (!p)
            return;
        const QByteArray old = p->settingsData();
        const QByteArray now = ExportSettings::toData(*settings);
        p->setValueForKey(now, QStringLiteral("settingsData"));
        // Movies keep a copy of their preset's settings from when it was chosen, and export with it: those
        // still holding the old copy follow the change; settings edited for one movie alone stay.
        for (MediaItem* item : MediaItem::fetchAllObjectsInContext(p->managedObjectContext()))
            if (item && item->preset() == p && !old.isEmpty() && item->dataValue(QStringLiteral("settingsData")) == old)
                item->setValueForKey(now, QStringLiteral("settingsData"));
    });
}

void AppDelegate::editSetting(MediaItem* item)
{
    if (!item)
        return;
    auto* preset = dynamic_cast<Preset*>(item->preset());
    ExportComponent* component = nullptr;
    if (preset && !preset->isFFMPEGPreset())
        component = preset->exportComponent(m_store.get());
    if (!component) {
        QString why;
        if (!preset)
            why = Localizable::tr("The movie has no preset.");
        else if (preset->isFFMPEGPreset())
            why = Localizable::tr("The preset \"%1\" runs ffmpeg and has no export settings.").arg(preset->name());
        else
            why = Localizable::tr("The export component of the preset \"%1\" is not available.").arg(preset->name());
        ui().showAlert(couldNotOpenComponent(), why);
        return;
    }
    if (!component->hasUserInterface()) {
        ui().showAlert(couldNotOpenComponent(),
                       Localizable::tr("The export component \"%1\" has no settings to change.").arg(component->name()));
        return;
    }
    UserInterface::ExportSettingsRequest request;
    request.title = QFileInfo(item->infile()).fileName();
    if (request.title.isEmpty())
        request.title = item->mdName();
    request.componentName = component->name();
    request.settings = storedSettings(item->exportSettingsData());
    request.componentDefaults = componentDefaults(component);
    request.moviePath = item->infile();
    const QUrl itemURI = item->uriRepresentation();
    QPointer<AppDelegate> self(this);
    ui().editExportSettings(request, [self, itemURI](std::optional<QVariantMap> settings) {
        if (!self || !settings || !acceptEditedSettings(self->ui(), *settings))
            return;
        if (auto* i = self->objectForURI<MediaItem>(itemURI))
            i->setValueForKey(ExportSettings::toData(*settings), QStringLiteral("settingsData"));
    });
}

// ---------------------------------------------------------------------------------------------------
// Destinations

void AppDelegate::addDestination()
{
    QPointer<AppDelegate> self(this);
    ui().runAddDestinationSheet([self](int returnCode, const QString& name) {
        if (self && returnCode == 1)
            self->addDestinationNamed(name);
    });
}

Destination* AppDelegate::addDestinationNamed(const QString& name)
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    Destination* custom = Destination::customGroup(context);
    ConnectionType* file = custom ? m_store->fetchConnectionTypeWithName(QStringLiteral("File")) : nullptr;
    // Without the catalogue's group and folder type a row would hang nowhere or lead nowhere.
    if (!custom || !file)
        return nullptr;
    auto* destination = context->insertNewObject<Destination>(QLatin1String(Destination::kEntityName));
    if (!destination)
        return nullptr;
    destination->setName(rowName(name));
    destination->setConnectionType(file);
    destination->setBuiltin(false);
    destination->setParent(custom);
    ui().selectDestination(destination);
    return destination;
}

// ---------------------------------------------------------------------------------------------------
// Exchange files

void AppDelegate::importPreset()
{
    if (std::optional<QVariantMap> dictionary = chooseExchangeFile(ui()))
        importExchangeDictionary(exchange::Kind::Preset, *dictionary);
}

void AppDelegate::importDestination()
{
    if (std::optional<QVariantMap> dictionary = chooseExchangeFile(ui()))
        importExchangeDictionary(exchange::Kind::Destination, *dictionary);
}

QString AppDelegate::importFailedTitle(exchange::Kind kind)
{
    return kind == exchange::Kind::Preset ? Localizable::tr("Import Preset Failed")
                                          : Localizable::tr("Import Destination Failed");
}

void AppDelegate::importExchangeDictionary(exchange::Kind kind, const QVariantMap& dictionary, ImportOrigin origin)
{
    const bool isPreset = kind == exchange::Kind::Preset;
    const bool fromLink = origin == ImportOrigin::Link;
    QString refused;
    if (fromLink)
        refused = importFailedTitle(kind);
    else
        refused = isPreset ? Localizable::tr("The preset could not be imported")
                           : Localizable::tr("The destination could not be imported");
    // Every check the readers make, before the user is asked: a confirmation of something that cannot
    // be stored would only mislead.
    Error error;
    if (!exchange::checkImport(kind, dictionary, m_store->managedObjectContext(), &error)) {
        ui().showAlert(refused, error.message);
        return;
    }

    UserInterface::ImportConfirmation confirmation;
    confirmation.isPreset = isPreset;
    // The name the row will be stored under: a nameless row is asked about as "Imported Preset", a name
    // in use as "Name 2".
    confirmation.name = exchange::importedRowName(kind, dictionary, m_store->managedObjectContext());
    confirmation.summary =
        isPreset ? exchange::presetImportSummary(dictionary) : exchange::destinationImportSummary(dictionary);
    confirmation.origin = origin;
    QPointer<AppDelegate> self(this);
    ui().confirmImport(confirmation, [self, isPreset, fromLink, dictionary, refused](bool store) {
        if (!self || !store)
            return;
        store::ManagedObjectContext* context = self->m_store->managedObjectContext();
        // Always a new user row (the readers never replace one), so the same link opened twice makes two.
        if (isPreset) {
            Result<Preset*> row = exchange::importPreset(dictionary, context);
            if (!row.ok())
                return self->ui().showAlert(refused, row.error().message);
            // Opened from elsewhere: the window that lists the new row comes up first, then shows it selected.
            if (fromLink)
                self->ui().showPresetsWindow();
            self->ui().selectPreset(row.value());
        } else {
            Result<Destination*> row = exchange::importDestination(dictionary, context);
            if (!row.ok())
                return self->ui().showAlert(refused, row.error().message);
            if (fromLink)
                self->ui().showDestinationsWindow();
            self->ui().selectDestination(row.value());
        }
    });
}

// ---------------------------------------------------------------------------------------------------
// Sheets of the main window

void AppDelegate::manageMetadata(MediaItem* item)
{
    if (!item)
        return;
    ui().selectOnlyMediaItem(item);
    ui().manageMetadata(item);
}

void AppDelegate::manageSubtitles(SubtitleObject* subtitles)
{
    if (subtitles)
        ui().manageSubtitles(subtitles);
}

} // namespace tavlora
