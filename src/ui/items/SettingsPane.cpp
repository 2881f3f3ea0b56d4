/*
 * Shows and sets an item's export choices. The constructor builds one form: a preset pop-up and a
 * destination pop-up, each with a small summary label under it, the output file name, and two
 * buttons. Choosing in a pop-up writes to the item at once, unless a reload is under way. reload()
 * reads everything back from the item: pop-up contexts and current objects, summaries, file name
 * and button states. The constructor and actionsChanged() both reload at once, so the pane never
 * waits for the first change to look right.
 */
#include "ui/items/SettingsPane.h"

#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "ui/menus/PopUpMenus.h"
#include "ui/settings/ExportSettingsSummary.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>

namespace tavlora::ui {

namespace {

// Makes the secondary line under a pop-up: plain, selectable text in the placeholder colour at
// 0.85 of the label's font size (a 13 pt font gives 11.05 pt), wrapping when long.
QLabel* summaryLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// What the item's export will make of its settings, as the settings editor says it; else the preset's
// description.
QString presetSummaryText(const MediaItem* item, const Preset* preset)
{
    // With no item or no preset the text is empty, and reload() then hides the label.
    if (!item || !preset)
        return {};
    // presetSettingsSummary may have no answer, and then the preset's own description is used.
    // Trimming turns text made only of blanks into an empty string, so the label is hidden rather
    // than showing an empty line.
    return presetSettingsSummary(preset, item->exportSettingsData()).value_or(preset->desc()).trimmed();
}

} // namespace

SettingsPane::SettingsPane(QWidget* parent)
    : ItemPane(parent)
    , m_preset(new PresetPopUpButton(nullptr, this))
    , m_presetSummary(summaryLabel(this))
    , m_destination(new DestinationPopUpButton(nullptr, this))
    , m_destinationSummary(summaryLabel(this))
    , m_outfile(new QLabel(this))
    , m_editSettings(new QPushButton(QT_TRANSLATE_NOOP("MainWindow", "Edit Settings…"), this))
    , m_addToQueue(new QPushButton(QT_TRANSLATE_NOOP("MainWindow", "Add to Export Queue"), this))
{
    setObjectName(QStringLiteral("settingsPane"));
    m_presetSummary->setObjectName(QStringLiteral("presetSummary"));
    m_destinationSummary->setObjectName(QStringLiteral("destinationSummary"));
    m_outfile->setObjectName(QStringLiteral("outfile"));
    m_outfile->setTextFormat(Qt::PlainText);
    m_outfile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_editSettings->setObjectName(QStringLiteral("editSettings"));
    m_addToQueue->setObjectName(QStringLiteral("addToExportQueue"));
    m_editSettings->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Change this movie's own export settings"));
    m_addToQueue->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Export this movie with its preset and destination"));
    // None of the buttons becomes a default or auto-default button, whether it has focus or not.
    m_addToQueue->setDefault(false);
    m_addToQueue->setAutoDefault(false);
    m_editSettings->setAutoDefault(false);

    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Labels sit at the top of their field (a pop-up with its summary under it), centred on the pop-up.
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // Each choice row puts the pop-up and its summary in one column. The label is given the
    // pop-up's height and centred in it, so with top alignment it lines up with the pop-up, not
    // with the summary. As buddy, the label hands focus to the pop-up.
    auto addChoice = [this, form](const char* title, QWidget* control, QLabel* summary) {
        auto* label = new QLabel(QString::fromUtf8(title), this);
        label->setBuddy(control);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedHeight(control->sizeHint().height());
        auto* field = new QVBoxLayout;
        field->setContentsMargins(0, 0, 0, 0);
        field->setSpacing(2);
        field->addWidget(control);
        field->addWidget(summary);
        form->addRow(label, field);
    };
    addChoice(QT_TRANSLATE_NOOP("MainWindow", "Preset:"), m_preset, m_presetSummary);
    addChoice(QT_TRANSLATE_NOOP("MainWindow", "Destination:"), m_destination, m_destinationSummary);
    form->addRow(new QLabel(QT_TRANSLATE_NOOP("MainWindow", "Output File:"), this), m_outfile);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(m_editSettings);
    buttons->addWidget(m_addToQueue);
    form->addRow(buttons);

    // A choice that arrives while the pane reloads, or with no item shown, is not written back to
    // the item. presetSelected() runs after setPreset() so the item applies the preset it has just
    // been given.
    connect(m_preset, &StoreTreePopUpButton::objectChosen, this, [this](store::ManagedObject* preset) {
        MediaItem* item = mediaItem();
        if (!item || isReloading())
            return;
        item->setPreset(preset);
        item->presetSelected();
    });
    connect(m_destination, &StoreTreePopUpButton::objectChosen, this, [this](store::ManagedObject* destination) {
        if (MediaItem* item = mediaItem(); item && !isReloading())
            item->setDestination(destination);
    });
    connect(m_editSettings, &QPushButton::clicked, this, [this] {
        MediaItem* item = mediaItem();
        if (item && actions().editSetting)
            actions().editSetting(item);
    });
    connect(m_addToQueue, &QPushButton::clicked, this, [this] {
        if (MediaItem* item = mediaItem())
            item->addToExportQueue();
    });
    // Fills the pane before any item is set: with no item the pop-ups are disabled and the file
    // shows a dash.
    reloadNow();
}

void SettingsPane::actionsChanged()
{
    // The edit button depends on whether an editSetting action is set, so a change of actions
    // needs a full reload.
    reloadNow();
}

void SettingsPane::reload()
{
    MediaItem* item = mediaItem();
    store::ManagedObjectContext* context = item ? item->managedObjectContext() : nullptr;
    // The pop-ups get a context only when there is an item. With none they keep their previous
    // context, but they show no object and are disabled.
    if (context) {
        m_preset->setContext(context);
        m_destination->setContext(context);
    }
    // A preset object that is not a Preset counts as none: its summary stays empty and the edit
    // button stays off.
    auto* preset = item ? dynamic_cast<Preset*>(item->preset()) : nullptr;
    Destination* destination = item ? item->destination() : nullptr;
    m_preset->setCurrentObject(preset);
    m_destination->setCurrentObject(destination);
    m_preset->setEnabled(item);
    m_destination->setEnabled(item);
    m_presetSummary->setText(presetSummaryText(item, preset));
    m_presetSummary->setVisible(!m_presetSummary->text().isEmpty());
    m_destinationSummary->setText(destination ? destination->destinationSummary().trimmed() : QString());
    m_destinationSummary->setVisible(!m_destinationSummary->text().isEmpty());

    // The name the export will give the file, by the rule the export itself follows.
    const QString outfile = item ? item->outputFileName() : QString();
    // An empty name shows as a dash, while the tooltip stays empty so it adds nothing.
    m_outfile->setText(outfile.isEmpty() ? QStringLiteral("—") : outfile);
    m_outfile->setToolTip(outfile);

    // An ffmpeg preset's settings are its command line: there is nothing of the movie's own to edit.
    m_editSettings->setEnabled(item && preset && !preset->isFFMPEGPreset() && bool(actions().editSetting));
    // A movie already in the export queue cannot be added again from here.
    m_addToQueue->setEnabled(item && !item->isInQueue());
}

} // namespace tavlora::ui
