#include "ui/preferences/PreferencesLogic.h"

#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "model/Destination.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/l10n/Localizer.h"

#include <QtGlobal>

namespace tavlora::ui {

QString preferencesText(const char* text) { return l10n::windowText(kPreferencesTextTable, text); }

const std::array<PreferencesPaneInfo, kPreferencesPaneCount>& preferencesPanes()
{
    static const std::array<PreferencesPaneInfo, kPreferencesPaneCount> panes = {{
        {PreferencesPane::General, "generalPane", QT_TRANSLATE_NOOP("Preferences", "General"), "configure_32"},
        {PreferencesPane::Subtitles, "subtitlesPane", QT_TRANSLATE_NOOP("Preferences", "Subtitles"), "subs_32"},
        {PreferencesPane::Search, "searchPane", QT_TRANSLATE_NOOP("Preferences", "Search"), "search_subtitles_32"},
        {PreferencesPane::Metadata, "metadataPane", QT_TRANSLATE_NOOP("Preferences", "Metadata"), "metadata_32"},
        {PreferencesPane::Languages, "languagesPane", QT_TRANSLATE_NOOP("Preferences", "Languages"), "Languages"},
        {PreferencesPane::Encodings, "encodingsPane", QT_TRANSLATE_NOOP("Preferences", "Encodings"), "encoding_32"},
    }};
    return panes;
}

Preset* defaultPreset(AppDelegate& delegate)
{
    return dynamic_cast<Preset*>(delegate.movieImporter().defaultPreset());
}

Destination* defaultDestination(AppDelegate& delegate)
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    StoreStack& stack = delegate.storeStack();
    const QString identifier = defaults.stringForKey(kDefaultDestinationIdentifierKey);
    if (identifier == kCustomIdentifier)
        return dynamic_cast<Destination*>(stack.fetchDestinationWithName(defaults.stringForKey(kDefaultDestinationNameKey)));
    if (identifier.isEmpty())
        return nullptr;
    return dynamic_cast<Destination*>(stack.fetchDestinationWithIdentifier(identifier));
}

namespace {

// A user's row is stored by its name: it may have no identifier, or (a copy) the identifier of the
// built-in row it was copied from, which would find that row instead.
void storeDefaultRow(const QString& identifier, const QString& name, bool builtin, bool isNull,
                     const QString& fallback, const QString& identifierKey, const QString& nameKey,
                     UserDefaults& defaults)
{
    QString stored = fallback;
    if (!isNull)
        stored = identifier.isEmpty() || !builtin ? kCustomIdentifier : identifier;
    defaults.setObject(stored, identifierKey);
    defaults.setObject(isNull ? QString() : name, nameKey);
    defaults.synchronize();
}

} // namespace

void setDefaultPreset(const Preset* preset, UserDefaults& defaults)
{
    storeDefaultRow(preset ? preset->identifier() : QString(), preset ? preset->name() : QString(),
                    preset && preset->isBuiltin(), !preset,
                    kFallbackPresetIdentifier, kDefaultPresetIdentifierKey, kDefaultPresetNameKey, defaults);
}

void setDefaultDestination(const Destination* destination, UserDefaults& defaults)
{
    storeDefaultRow(destination ? destination->identifier() : QString(),
                    destination ? destination->name() : QString(), destination && destination->isBuiltin(),
                    !destination, kFallbackDestinationIdentifier,
                    kDefaultDestinationIdentifierKey, kDefaultDestinationNameKey, defaults);
}

} // namespace tavlora::ui
