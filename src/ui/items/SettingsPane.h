#pragma once
// The settings pane of the item view: the item's preset and destination chosen from the store's trees,
// a summary of each, the output file, and the buttons that edit the item's own export settings and queue
// the item.
//
// Choosing a preset sets it on the item (the Option key giving it to every listed item, as the item does
// by itself) and then applies it with MediaItem::presetSelected(): the item takes the preset's settings
// and its output file the preset's extension. Choosing a destination sets it the same way.
//
// Thread contract: main thread only.

#include "ui/items/ItemPane.h"

class QLabel;
class QPushButton;

namespace tavlora::ui {

class DestinationPopUpButton;
class PresetPopUpButton;

class SettingsPane : public ItemPane {
    Q_OBJECT
public:
    explicit SettingsPane(QWidget* parent = nullptr);

    PresetPopUpButton* presetPopUp() const { return m_preset; }
    DestinationPopUpButton* destinationPopUp() const { return m_destination; }
    QPushButton* editSettingsButton() const { return m_editSettings; }
    QPushButton* addToQueueButton() const { return m_addToQueue; }

protected:
    void reload() override;
    void actionsChanged() override;

private:
    PresetPopUpButton* m_preset;
    QLabel* m_presetSummary;
    DestinationPopUpButton* m_destination;
    QLabel* m_destinationSummary;
    QLabel* m_outfile;
    QPushButton* m_editSettings;
    QPushButton* m_addToQueue;
};

} // namespace tavlora::ui
