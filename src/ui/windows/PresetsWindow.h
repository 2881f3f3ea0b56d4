#pragma once
// The presets window: the preset tree as a source list (the built-in group with its folders, the user's
// presets under "Custom") and the selected preset in a details pane (PresetDetails). "+" starts the
// controller's new-preset sheet, which runs on this window. Everything else the two source-list windows
// share is in SourceListWindow.h.
//
// Thread contract: main thread only.

#include "ui/windows/SourceListWindow.h"

namespace tavlora {
class Preset;
}

namespace tavlora::ui {

class PresetDetails;

class PresetsWindow : public SourceListWindow {
    Q_OBJECT
public:
    // The narrowest the preset list may be made.
    static constexpr int kMinimumListWidth = 280;

    explicit PresetsWindow(AppDelegate& delegate, QWidget* parent = nullptr);

    // Selects the preset in the list (opening its folder) and shows it; null clears the selection.
    void selectPreset(Preset* preset);
    Preset* selectedPreset() const;

    PresetDetails* details() const { return m_details; }

protected:
    void inspect(store::ManagedObject* object) override;
    void commitDetails() override;

private:
    PresetDetails* m_details = nullptr;
};

} // namespace tavlora::ui
