/*
 * Fits the shared source-list window to presets: it titles the window, points "+" at the
 * delegate's addPreset() and puts a PresetDetails pane beside the list. The base window hands each
 * shown object to inspect(), which passes it on as a preset, and calls commitDetails() so the pane
 * writes what its fields hold.
 */
#include "ui/windows/PresetsWindow.h"

#include "app/AppDelegate.h"
#include "model/Preset.h"
#include "ui/l10n/Localizer.h"
#include "ui/windows/PresetDetails.h"

#include <QToolButton>

namespace tavlora::ui {

namespace {
constexpr const char* kTable = "PresetsWindow";
}

PresetsWindow::PresetsWindow(AppDelegate& delegate, QWidget* parent)
    : SourceListWindow(delegate, StoreTreeModel::Tree::Presets, kMinimumListWidth, parent)
{
    setObjectName(QStringLiteral("presetsWindow"));
    setWindowTitle(l10n::windowText(kTable, QT_TRANSLATE_NOOP("PresetsWindow", "Presets")));

    addButton()->setToolTip(l10n::windowText(kTable, QT_TRANSLATE_NOOP("PresetsWindow", "New preset…")));
    addButton()->setAccessibleName(l10n::windowText(kTable, QT_TRANSLATE_NOOP("PresetsWindow", "New Preset")));
    connect(addButton(), &QToolButton::clicked, this, [this] { this->delegate().addPreset(); });

    m_details = new PresetDetails(delegate, this);
    setDetails(m_details);
}

void PresetsWindow::selectPreset(Preset* preset)
{
    selectObject(preset);
}

Preset* PresetsWindow::selectedPreset() const
{
    // Null when nothing is selected, or when the selected row is not a Preset.
    return dynamic_cast<Preset*>(selectedObject());
}

void PresetsWindow::inspect(store::ManagedObject* object)
{
    if (m_details)
        m_details->setPreset(dynamic_cast<Preset*>(object));
}

void PresetsWindow::commitDetails()
{
    if (m_details)
        m_details->commitEdits();
}

} // namespace tavlora::ui
