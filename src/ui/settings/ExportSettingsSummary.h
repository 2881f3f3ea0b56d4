#pragma once
// One line that says what export settings make: "H.264 1280×720, 29.97 fps, 2 000 kbit/s · AAC stereo
// 44.1 kHz 128 kbit/s". A value the settings leave to the source reads "as the source", one left to the
// encoder "automatic"; video or sound turned off reads "No video" or "No sound".
//
// Thread contract: any thread.

#include <QString>
#include <QVariantMap>

namespace tavlora::ui {

// The settings over the component's defaults (what an absent key means for that component).
QString exportSettingsSummary(const QVariantMap& settings, const QVariantMap& componentDefaults = {});

} // namespace tavlora::ui
