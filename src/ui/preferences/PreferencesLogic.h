#pragma once
// The preferences window's rules that need no screen: its panes, and the default preset and destination
// that new media items receive, kept in the user defaults as an identifier (a built-in row) or as
// "custom" and a name (a row the user made, which has no identifier). The movie import reads them, and
// keeps their keys and the writing of them beside its reading (app/MovieImporter.h); the window's names
// here lead there.
//
// Thread contract: main thread, like the store's main context the lookups fetch from.

#include "app/MovieImporter.h"

#include <QString>

#include <array>

namespace tavlora {
class AppDelegate;
class Destination;
class Preset;
class UserDefaults;
} // namespace tavlora

namespace tavlora::ui {

// The window's translation table: its widget texts and the texts its code makes.
inline constexpr const char* kPreferencesTextTable = "Preferences";
// A text of the window's code in the user's language.
QString preferencesText(const char* text);

// --- panes ---
enum class PreferencesPane { General, Subtitles, Search, Metadata, Languages, Encodings };
struct PreferencesPaneInfo {
    PreferencesPane pane;
    const char* identifier; // fixed: the object name of the pane and of its tool-bar action
    const char* label;      // in the window's table
    const char* image;      // a named image
};
inline constexpr int kPreferencesPaneCount = 6;
// In tool-bar order.
const std::array<PreferencesPaneInfo, kPreferencesPaneCount>& preferencesPanes();

// --- the default preset and destination ---
inline const QString& kDefaultPresetIdentifierKey = MovieImporter::kDefaultPresetIdentifierKey;
inline const QString& kDefaultPresetNameKey = MovieImporter::kDefaultPresetNameKey;
inline const QString& kDefaultDestinationIdentifierKey = MovieImporter::kDefaultDestinationIdentifierKey;
inline const QString& kDefaultDestinationNameKey = MovieImporter::kDefaultDestinationNameKey;
inline const QString& kCustomIdentifier = MovieImporter::kCustomIdentifier;
inline const QString& kFallbackPresetIdentifier = MovieImporter::kFallbackPresetIdentifier;
inline const QString& kFallbackDestinationIdentifier = MovieImporter::kFallbackDestinationIdentifier;

// The preset new items get, found exactly as the import finds it (the importer's own lookup): the row
// named by the settings, else the "apple_720p" preset; null only when that is gone too.
Preset* defaultPreset(AppDelegate& delegate);
// The destination the settings name; null when it no longer exists. Unlike the import, which then
// sends items to the movies folder, the window shows that the chosen row is gone.
Destination* defaultDestination(AppDelegate& delegate);

// Stores the row in the settings and writes them out (MovieImporter::setDefaultPreset and
// setDefaultDestination): its identifier, "custom" for a row without one, the fallback identifier for
// null; and its name (empty for null).
void setDefaultPreset(const Preset* preset, UserDefaults& defaults);
void setDefaultDestination(const Destination* destination, UserDefaults& defaults);

} // namespace tavlora::ui
