#pragma once
// One line that says what export settings make: "H.264 1280×720, 29.97 fps, 2 000 kbit/s · AAC stereo
// 44.1 kHz 128 kbit/s". A value the settings leave to the source reads "as the source", one left to the
// encoder "automatic"; video or sound turned off reads "No video" or "No sound".
//
// Thread contract: any thread.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavlora {
class Preset;
}

namespace tavlora::ui {

// The settings over the component's defaults (what an absent key means for that component).
QString exportSettingsSummary(const QVariantMap& settings, const QVariantMap& componentDefaults = {});

// What an export with the preset makes of the stored settings settingsData (the preset's own, or a movie's
// MediaItem::exportSettingsData()), summed up as the settings editor sums them up: over the defaults of
// the preset's component (Preset::componentDefaultSettings()), as the exporter reads them. Nothing
// without settings, for bytes that are no settings, and for a preset whose export does not use them (an
// ffmpeg command line, a flattening preset). Main thread (it reads the store).
std::optional<QString> presetSettingsSummary(const Preset* preset, const QByteArray& settingsData);

} // namespace tavlora::ui
