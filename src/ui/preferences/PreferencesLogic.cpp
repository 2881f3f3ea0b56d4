/*
 * Supplies the preferences window's translated texts and its fixed table of panes, one entry per
 * PreferencesPane in the enum's order, with an object name, an untranslated label and an image
 * name.
 */
#include "ui/preferences/PreferencesLogic.h"

#include "ui/l10n/Localizer.h"

#include <QtGlobal>

namespace tavlora::ui {

// Looks the source text up in the window's own table, so a label stored raw in the pane table is
// translated at the moment it is shown.
QString preferencesText(const char* text) { return l10n::windowText(kPreferencesTextTable, text); }

const std::array<PreferencesPaneInfo, kPreferencesPaneCount>& preferencesPanes()
{
    // Built once, on the first call. QT_TRANSLATE_NOOP only marks each label for extraction and
    // leaves it in its source form.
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

} // namespace tavlora::ui
