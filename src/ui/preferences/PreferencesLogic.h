#pragma once
// The preferences window's rules that need no screen: its panes and its texts. The default preset and
// destination the window offers are the movie import's settings: it reads and writes them through
// MovieImporter (app/MovieImporter.h), which keeps their keys beside its own reading of them.

#include <QString>

#include <array>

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

} // namespace tavlora::ui
