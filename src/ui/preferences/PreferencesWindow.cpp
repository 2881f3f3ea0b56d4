/*
 * Builds the preferences window: a tool bar of six exclusive actions above a host layout in which
 * only the chosen pane is visible, each pane made by its own make…Pane method and named from
 * preferencesPanes(). Controls are tied to user-defaults keys by the bind helpers, each of which
 * pushes a reader onto m_readers and connects a writer. loadValues runs every reader with
 * m_loading set, so writers that check it do not write back what was just read. The window reads
 * the settings again on every show, restores its saved frame on the first show and saves the frame
 * when it hides. The font, search-site, language and encoding lists are store models over the main
 * context, so edits made in their tables go straight into the store.
 */
#include "ui/preferences/PreferencesWindow.h"

#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "model/CatalogueSeeder.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/SearchTemplate.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "platform/store/ManagedObjectContext.h"
#include "services/metadata/MetadataHub.h"
#include "services/render/SubtitleRenderer.h"
#include "ui/images/NamedImages.h"
#include "ui/items/PaneTables.h"
#include "ui/l10n/Localizer.h"
#include "ui/menus/PopUpMenus.h"
#include "ui/models/ArrayController.h"
#include "ui/preferences/ColorWell.h"
#include "ui/preferences/PreferencesLogic.h"
#include "ui/preferences/SampleSubtitle.h"
#include "ui/views/Sheets.h"
#include "ui/views/RowPainting.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScreen>
#include <QWindow>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPreferences, "tavlora.ui.preferences")

namespace tavlora::ui {

namespace {

constexpr QSize kSampleSize(560, 140); // logical pixels: room for the widest line at the largest size
constexpr int kPaneIconSize = 32;

// Names of settings in the user defaults that these panes read and write.
const QString kPlaySoundWhenDoneKey = QStringLiteral("playSoundWhenDone");
const QString kCreateImageFileKey = QStringLiteral("createImageFile");
const QString kAddMetadataByDefaultKey = QStringLiteral("addMetadataByDefault");
const QString kDefaultEncodingKey = QStringLiteral("defaultEncoding");
const QString kDefaultLanguageKey = QStringLiteral("defaultLanguage");
const QString kTrustedCertificatesFileKey = QStringLiteral("trustedCertificatesFile");
const QString kSshKnownHostsFileKey = QStringLiteral("sshKnownHostsFile");
const QString kSshPrivateKeyFileKey = QStringLiteral("sshPrivateKeyFile");
// The setting a colour well writes, kept on the well.
constexpr const char* kWellKeyProperty = "defaultsKey";

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// The text stays in its source form. The constructor calls l10n::localize only after every pane is
// built, which is why untranslated QT_TRANSLATE_NOOP strings can be handed to widgets throughout
// this file.
QCheckBox* checkBox(const char* text, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QComboBox* comboBox(const char* name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    // The pop-up widens to fit its longest item, so long names such as font names are not cut off.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

// A quiet line under a control that says what it is for.
QLabel* note(const char* text, QWidget* parent)
{
    QLabel* label = sheetNote(QString::fromUtf8(text), parent);
    QFont small = label->font();
    // Ninety per cent of the label's size: a 13 pt font becomes 11.7 pt.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    return label;
}

// The title of a part of a form, with room above it.
QLabel* heading(const char* text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(rows::titleFont(label->font()));
    // The 10-pixel top margin separates a new part from the rows of the part above it in the same
    // form.
    label->setContentsMargins(0, 10, 0, 0);
    return label;
}

QFormLayout* formLayout()
{
    auto* form = new QFormLayout;
    // Fields take the width the form has left. Right-aligned labels end at the same edge, beside
    // their fields.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    return form;
}

QToolButton* iconButton(const char* image, const char* name, const char* accessibleName, const char* tip,
                        QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(namedImage(QLatin1String(image)));
    button->setIconSize(QSize(16, 16));
    // Like the other accessible names in this file, this one is translated at once through
    // preferencesText, while the tool tip is kept in its source form.
    button->setAccessibleName(preferencesText(accessibleName));
    button->setToolTip(QString::fromUtf8(tip));
    return button;
}

// A check-box column over a boolean key, optionally with the row's text beside the box.
StoreTableModel::Column checkColumn(const char* header, const char* key, const char* textKey = nullptr)
{
    StoreTableModel::Column column;
    column.header = header;
    column.data = [key, textKey](store::ManagedObject* object, int role) -> QVariant {
        if (role == Qt::CheckStateRole)
            return object->valueForKey(QLatin1String(key)).toBool() ? Qt::Checked : Qt::Unchecked;
        if (textKey && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
            return object->valueForKey(QLatin1String(textKey));
        return {};
    };
    column.setData = [key](store::ManagedObject* object, const QVariant& value, int role) {
        if (role != Qt::CheckStateRole)
            return false;
        // Only Qt::Checked writes true; a partially checked state writes false.
        object->setValueForKey(value.toInt() == Qt::Checked, QLatin1String(key));
        return true;
    };
    // The only flag given is the check box; the text beside it, if any, cannot be edited.
    column.flags = [](store::ManagedObject*) { return Qt::ItemIsUserCheckable; };
    return column;
}

// An editable text column over a key; blanks around what is typed are dropped.
StoreTableModel::Column textColumn(const char* header, const char* key)
{
    StoreTableModel::Column column;
    column.header = header;
    column.data = [key](store::ManagedObject* object, int role) -> QVariant {
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return object->valueForKey(QLatin1String(key)).toString();
        return {};
    };
    column.setData = [key](store::ManagedObject* object, const QVariant& value, int role) {
        if (role != Qt::EditRole)
            return false;
        // Typed text is trimmed before it is stored: "  Subs  " is stored as "Subs". The call
        // reports success even when the value did not change.
        object->setValueForKey(value.toString().trimmed(), QLatin1String(key));
        return true;
    };
    column.flags = [](store::ManagedObject*) { return Qt::ItemIsEditable; };
    return column;
}

// The row of a store-backed pop-up whose value matches the setting (letter case aside); -1 when none.
int rowForValue(StoreListModel* list, const std::function<QVariant(store::ManagedObject*)>& valueOf,
                const QVariant& stored)
{
    // Both sides are compared as strings, so a stored "en" matches a row whose value is "EN". The
    // first matching row wins. Rows whose object is gone read as null and are skipped.
    const QString wanted = stored.toString();
    for (int row = 0; row < list->rowCount(); ++row)
        if (store::ManagedObject* object = list->objectAt(row))
            if (valueOf(object).toString().compare(wanted, Qt::CaseInsensitive) == 0)
                return row;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The window

PreferencesWindow::PreferencesWindow(AppDelegate& delegate, QWidget* parent)
    : QWidget(parent, Qt::Window), m_delegate(delegate), m_context(delegate.storeStack().managedObjectContext())
{
    setObjectName(QStringLiteral("preferencesWindow"));

    // Text sits under each 32-pixel icon. The tool bar cannot be moved, so its pane buttons stay
    // in place above the separator line.
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("preferencesToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(kPaneIconSize, kPaneIconSize));
    m_toolBar->setMovable(false);
    m_paneActions = new QActionGroup(this);
    // Exclusive, so checking one pane action unchecks the one checked before.
    m_paneActions->setExclusive(true);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* host = new QWidget(this);
    m_paneHost = new QVBoxLayout(host);
    m_paneHost->setContentsMargins(20, 16, 20, 20);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_toolBar);
    outer->addWidget(line);
    // Stretch 1 gives all the extra height to the pane host, not to the tool bar or the line.
    outer->addWidget(host, 1);

    // This list must be in the order of preferencesPanes(), because the loop below pairs them by
    // index. The actions are added in that order too, so showPane can find an action by its pane
    // index.
    m_panes = {makeGeneralPane(),  makeSubtitlesPane(), makeSearchPane(),
               makeMetadataPane(), makeLanguagesPane(), makeEncodingsPane()};
    for (int i = 0; i < kPreferencesPaneCount; ++i) {
        const PreferencesPaneInfo& info = preferencesPanes().at(i);
        QWidget* pane = m_panes.at(i);
        pane->setObjectName(QLatin1String(info.identifier));
        // All panes start hidden; showPane makes exactly one of them visible.
        pane->hide();
        m_paneHost->addWidget(pane);

        QAction* action = m_toolBar->addAction(namedImage(QLatin1String(info.image)), QLatin1String(info.label));
        // For example, "generalPane" gives an action named "generalPaneAction".
        action->setObjectName(QLatin1String(info.identifier) + QLatin1String("Action"));
        action->setCheckable(true);
        // Ctrl+1 to Ctrl+6 reach the panes from the keyboard; the tool bar's buttons take no focus.
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        m_paneActions->addAction(action);
        // i is captured by value, so each action opens its own pane.
        connect(action, &QAction::triggered, this, [this, i] { showPane(i); });
        if (QWidget* button = m_toolBar->widgetForAction(action))
            button->setFocusPolicy(Qt::NoFocus);
    }

    auto* close = new QShortcut(QKeySequence::Close, this);
    // The standard close key sequence closes the window. Its hideEvent then commits any field
    // being typed in and saves the frame.
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // This runs after every pane exists, so the walk reaches the texts of all of them, and before
    // the metadata lists below are filled.
    l10n::localize(this, kPreferencesTextTable);

    // The lists of the metadata service are data, filled after the walk so that none is taken for a text.
    if (auto* languages = findChild<QComboBox*>(QStringLiteral("metadataLanguagePopUp"))) {
        for (const metadata::MetadataLanguage& language :
             metadata::MetadataHub::sharedMetadataHub().metadataLanguagesArray())
            languages->addItem(language.name, language.code);
    }
    if (auto* countries = findChild<QComboBox*>(QStringLiteral("contentRatingCountryPopUp"))) {
        // Sorted by name in the user's locale. The item text adds the TV-ratings information,
        // while the item data holds the code that bindData compares with the stored setting.
        QList<metadata::RatingCountry> list = metadata::MetadataHub::sharedMetadataHub().contentRatingCountriesArray();
        std::sort(list.begin(), list.end(), [](const metadata::RatingCountry& a, const metadata::RatingCountry& b) {
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        for (const metadata::RatingCountry& country : std::as_const(list))
            countries->addItem(country.nameWithTVRatingsInfo(), country.code);
    }

    // The window is not visible yet, so this only selects the first pane, checks its action and
    // sets the title; showEvent draws the sample later.
    showPane(0);
}

PreferencesWindow::~PreferencesWindow()
{
    // A hidden window saved its frame in hideEvent already, so only a window still visible saves
    // it here.
    if (isVisible())
        saveFrame();
}

int PreferencesWindow::paneCount() const { return int(m_panes.size()); }

// An index out of range gives null, because QList::value returns a default-constructed pointer.
QWidget* PreferencesWindow::pane(int index) const { return m_panes.value(index); }

void PreferencesWindow::showPane(int index)
{
    if (index < 0 || index >= paneCount())
        return;
    // Computed before m_current changes, so the sample is drawn only when a different pane is
    // chosen. showEvent covers the case of the window being shown.
    const bool changed = index != m_current;
    m_current = index;
    for (int i = 0; i < paneCount(); ++i)
        m_panes.at(i)->setVisible(i == index);
    // The action is checked here as well, so a call from code or from the constructor marks the
    // right button even without a click.
    m_paneActions->actions().at(index)->setChecked(true);
    setWindowTitle(preferencesText(preferencesPanes().at(index).label));
    if (changed && isVisible() && preferencesPanes().at(index).pane == PreferencesPane::Subtitles)
        renderSampleSubtitle();
    resizeToPane();
}

void PreferencesWindow::resizeToPane()
{
    // Only the shown pane counts in the layout: the window takes its size, growing or shrinking from
    // where it stands. The host's layout still holds the sizes of the pane shown before until told.
    m_paneHost->invalidate();
    m_paneHost->parentWidget()->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    // Never smaller than the minimum: a size hint of 500 by 300 with a minimum of 520 by 280 gives
    // 520 by 300.
    resize(sizeHint().expandedTo(minimumSizeHint()));
}

void PreferencesWindow::showEvent(QShowEvent* event)
{
    // Only the first show restores the frame and hooks the screen change; later shows keep
    // whatever position the window has.
    if (!m_frameRestored) {
        m_frameRestored = true;
        const QByteArray frame = defaults().dataForKey(kFrameKey);
        // Before any frame has been saved the key is empty, and the window keeps its default
        // geometry.
        if (!frame.isEmpty())
            restoreGeometry(frame);
        // Done after restoreGeometry, so the saved frame gives the position while the shown pane
        // decides the size.
        resizeToPane();
        // On a screen of another pixel density the sample is drawn again, sharp at the new one.
        if (QWindow* handle = windowHandle())
            connect(handle, &QWindow::screenChanged, this, [this] {
                if (isVisible() && preferencesPanes().at(m_current).pane == PreferencesPane::Subtitles)
                    renderSampleSubtitle();
            });
    }
    // The settings are read again on every show, so a value changed elsewhere while the window was
    // hidden appears here.
    loadValues();
    QWidget::showEvent(event);
    // Drawn after the base showEvent, on every show of the subtitles pane, so the sample matches
    // the settings just read.
    if (preferencesPanes().at(m_current).pane == PreferencesPane::Subtitles)
        renderSampleSubtitle();
}

void PreferencesWindow::hideEvent(QHideEvent* event)
{
    // A field still being typed in keeps what was typed.
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()); edit && edit->isModified())
        emit edit->editingFinished();
    // Saved on every hide, so the next first show restores this frame.
    saveFrame();
    QWidget::hideEvent(event);
}

void PreferencesWindow::saveFrame() { defaults().setObject(saveGeometry(), kFrameKey); }

// ---------------------------------------------------------------------------------------------------
// Bindings

void PreferencesWindow::loadValues()
{
    // QScopedValueRollback puts back the earlier value, so a nested call leaves m_loading true
    // until the outermost call ends. Readers run in the order they were bound, which is the order
    // the panes were built.
    const QScopedValueRollback<bool> loading(m_loading, true);
    for (const auto& read : m_readers)
        read();
}

void PreferencesWindow::bind(QCheckBox* box, const QString& key, std::function<void()> changed)
{
    // Setting the box fires toggled only when its state actually changes; the writer below ignores
    // that while m_loading is set.
    m_readers.push_back([box, key] { box->setChecked(defaults().boolForKey(key)); });
    connect(box, &QCheckBox::toggled, this, [this, key, changed = std::move(changed)](bool on) {
        if (m_loading)
            return;
        // The setting is written before changed() runs, so a redraw already reads the new value.
        defaults().setBool(on, key);
        if (changed)
            changed();
    });
}

void PreferencesWindow::bind(QLineEdit* edit, const QString& key)
{
    m_readers.push_back([edit, key] {
        // A field the user is typing in keeps its text, so a reread on show does not wipe an edit
        // that is still going on.
        if (edit->hasFocus() && edit->isModified())
            return; // the user is typing
        edit->setText(defaults().stringForKey(key));
        // Text set from the defaults does not count as an edit, so the commit below skips it.
        edit->setModified(false);
    });
    auto commit = [this, edit, key] {
        if (m_loading || !edit->isModified())
            return;
        // Cleared before the write, so a second editingFinished for the same text does not write
        // it again.
        edit->setModified(false);
        // Blanks around a path, a client ID or a secret are never part of it.
        defaults().setObject(edit->text().trimmed(), key);
    };
    // editingFinished comes on Return and on loss of focus, so a value is stored once, when the
    // user leaves the field.
    connect(edit, &QLineEdit::editingFinished, this, commit);
    // Emptied with the clear button: written at once, as nothing more is to come.
    connect(edit, &QLineEdit::textEdited, this, [commit](const QString& text) {
        if (text.isEmpty())
            commit();
    });
}

void PreferencesWindow::bind(QSpinBox* box, const QString& key, std::function<void()> changed)
{
    // With keyboard tracking off, typing "25" stores 25 once, when editing ends, instead of 2 and
    // then 25.
    box->setKeyboardTracking(false);
    // The stored 64-bit value is narrowed to int before the box takes it.
    m_readers.push_back([box, key] { box->setValue(int(defaults().integerForKey(key))); });
    connect(box, &QSpinBox::valueChanged, this, [this, key, changed = std::move(changed)](int value) {
        if (m_loading)
            return;
        defaults().setInteger(value, key);
        if (changed)
            changed();
    });
}

void PreferencesWindow::bind(QDoubleSpinBox* box, const QString& key, std::function<void()> changed)
{
    // The same as the integer box: a value is stored once, when editing ends.
    box->setKeyboardTracking(false);
    m_readers.push_back([box, key] { box->setValue(defaults().doubleForKey(key)); });
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, key, changed = std::move(changed)](double value) {
        if (m_loading)
            return;
        defaults().setDouble(value, key);
        if (changed)
            changed();
    });
}

void PreferencesWindow::bindIndex(QComboBox* combo, const QString& key, std::function<void()> changed)
{
    m_readers.push_back([combo, key] {
        const qint64 index = defaults().integerForKey(key);
        // A stored index outside 0 to count − 1, such as 5 for three items, shows no selection at
        // all.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? int(index) : -1);
    });
    // activated comes only from a user's choice, so the reader's setCurrentIndex never writes the
    // setting.
    connect(combo, &QComboBox::activated, this, [this, key, changed = std::move(changed)](int index) {
        if (m_loading || index < 0)
            return;
        defaults().setInteger(index, key);
        if (changed)
            changed();
    });
}

void PreferencesWindow::bindData(QComboBox* combo, const QString& key, std::function<void()> changed)
{
    m_readers.push_back([combo, key] {
        const QString stored = defaults().stringForKey(key);
        int found = -1;
        // Exact, case-sensitive match on the item data. A stored code that no item carries leaves
        // the pop-up blank.
        for (int i = 0; i < combo->count() && found < 0; ++i)
            if (combo->itemData(i).toString() == stored)
                found = i;
        combo->setCurrentIndex(found);
    });
    connect(combo, &QComboBox::activated, this, [this, combo, key, changed = std::move(changed)](int index) {
        if (m_loading || index < 0)
            return;
        // The item's data is stored, not its text, so the setting keeps the code when the list is
        // translated or sorted differently.
        defaults().setObject(combo->itemData(index), key);
        if (changed)
            changed();
    });
}

void PreferencesWindow::bind(ColorWell* well, const QString& key)
{
    // The key travels on the well because a single colour dialog serves both wells and writes
    // under the key of whichever well opened it.
    well->setProperty(kWellKeyProperty, key);
    m_readers.push_back([well, key] {
        const SubtitleAppearance appearance = SubtitleAppearance::fromDefaults(defaults());
        // The colour is read through the subtitle appearance, not the raw key. The plate key shows
        // the plate colour, and any other key shows the font colour.
        well->setColor(key == kSubtitlePlateColorKey ? appearance.plateColor : appearance.fontColor);
    });
    connect(well, &QPushButton::clicked, this, [this, well] { showColorPanelWithAlpha(well); });
}

QWidget* PreferencesWindow::pathChooser(const QString& key, const char* objectName, bool folder, const char* title,
                                        const QString& placeholder)
{
    // The row has no parent until the form's addRow takes it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QLatin1String(objectName));
    edit->setClearButtonEnabled(true);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumWidth(280);
    bind(edit, key);
    auto* choose = new QPushButton(QT_TRANSLATE_NOOP("Preferences", "Choose…"), row);
    choose->setObjectName(QLatin1String(objectName) + QLatin1String("ChooseButton"));
    choose->setAccessibleDescription(preferencesText(title));
    layout->addWidget(edit, 1);
    layout->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, [this, edit, key, folder, title] {
        QString start = edit->text().trimmed();
        // For a file with nothing typed, the dialog opens in ~/.ssh, where key and known-hosts
        // files usually live; a folder chooser starts from the process's default.
        if (start.isEmpty() && !folder)
            start = QDir::homePath() + QStringLiteral("/.ssh");
        auto* dialog = new QFileDialog(this, preferencesText(title), start);
        dialog->setObjectName(QStringLiteral("pathChooserDialog"));
        // Deleted on close, so every click makes a fresh dialog. open() shows it without blocking
        // this lambda.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (folder)
            dialog->setOption(QFileDialog::ShowDirsOnly);
        // Key files start with a dot or live in one: show hidden files.
        dialog->setFilter(dialog->filter() | QDir::Hidden);
        connect(dialog, &QFileDialog::fileSelected, this, [edit, key](const QString& path) {
            // The path is cleaned and given native separators: "/home/u/.ssh/../keys/id" becomes
            // "/home/u/keys/id", with backslashes on Windows.
            const QString chosen = QDir::toNativeSeparators(QDir::cleanPath(path));
            edit->setText(chosen);
            // Unmarked because the value is written directly here; a later editingFinished then
            // leaves it alone.
            edit->setModified(false);
            defaults().setObject(chosen, key);
        });
        dialog->open();
    });
    return row;
}

// ---------------------------------------------------------------------------------------------------
// General

QWidget* PreferencesWindow::makeGeneralPane()
{
    // The pane has no parent until the constructor adds it to the host layout.
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    // One form for every part, so the labels of all of them line up.
    auto* form = formLayout();

    m_presetPopUp = new PresetPopUpButton(m_context, pane);
    m_presetPopUp->setObjectName(QStringLiteral("defaultPresetPopUp"));
    m_presetPopUp->setToolTip(QT_TRANSLATE_NOOP("Preferences", "The preset new movies get"));
    // A choice is written through MovieImporter at once; the pop-up itself keeps no setting.
    connect(m_presetPopUp, &StoreTreePopUpButton::objectChosen, this, &PreferencesWindow::chooseDefaultPreset);
    m_destinationPopUp = new DestinationPopUpButton(m_context, pane);
    m_destinationPopUp->setObjectName(QStringLiteral("defaultDestinationPopUp"));
    m_destinationPopUp->setToolTip(QT_TRANSLATE_NOOP("Preferences", "Where new movies go once exported"));
    m_destinationPopUp->setPlaceholderText(QT_TRANSLATE_NOOP("Preferences", "(the chosen destination is gone)"));
    connect(m_destinationPopUp, &StoreTreePopUpButton::objectChosen, this,
            &PreferencesWindow::chooseDefaultDestination);
    m_readers.push_back([this] {
        m_presetPopUp->setCurrentObject(m_delegate.movieImporter().defaultPreset());
        // Without the import's fallback: the pop-up shows that the chosen row is gone.
        m_destinationPopUp->setCurrentObject(m_delegate.movieImporter().chosenDefaultDestination());
    });
    // The trees may still be on their way from the seeding when the window first shows.
    connect(m_presetPopUp->treeModel(), &QAbstractItemModel::modelReset, this, [this] {
        // Filled only while the pop-up shows no object, so a reset does not replace an object
        // already shown.
        if (!m_presetPopUp->currentObject())
            m_presetPopUp->setCurrentObject(m_delegate.movieImporter().defaultPreset());
    });
    connect(m_destinationPopUp->treeModel(), &QAbstractItemModel::modelReset, this, [this] {
        if (!m_destinationPopUp->currentObject())
            m_destinationPopUp->setCurrentObject(m_delegate.movieImporter().chosenDefaultDestination());
    });
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Default preset:"), m_presetPopUp);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Default destination:"), m_destinationPopUp);

    auto* sound = checkBox(QT_TRANSLATE_NOOP("Preferences", "Play a sound when an export is done"),
                           "playSoundWhenDoneCheckBox", pane);
    bind(sound, kPlaySoundWhenDoneKey);
    auto* name = checkBox(QT_TRANSLATE_NOOP("Preferences", "Name exported files after their metadata title"),
                          "nameOutfileFromMetadataCheckBox", pane);
    bind(name, kNameOutfileFromMetadataKey);
    auto* image = checkBox(QT_TRANSLATE_NOOP("Preferences", "Save a picture of the poster frame beside each movie"),
                           "createImageFileCheckBox", pane);
    bind(image, kCreateImageFileKey);
    form->addRow(QString(), sound);
    form->addRow(QString(), name);
    form->addRow(QString(), image);
    // A folder chooser. The placeholder shows the default location in grey while the setting is
    // empty; it is never written.
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Media library:"),
                 pathChooser(MediaLibrary::kFolderKey, "mediaLibraryFolderField", true,
                             QT_TRANSLATE_NOOP("Preferences", "Choose the Media Library Folder"),
                             QDir::toNativeSeparators(bundle::moviesDir() + QStringLiteral("/Tavlora"))));

    form->addRow(heading(QT_TRANSLATE_NOOP("Preferences", "Servers"), pane));
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "SSH known hosts:"),
                 pathChooser(kSshKnownHostsFileKey, "sshKnownHostsFileField", false,
                             QT_TRANSLATE_NOOP("Preferences", "Choose the SSH Known Hosts File"),
                             QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"))));
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "SSH private key:"),
                 pathChooser(kSshPrivateKeyFileKey, "sshPrivateKeyFileField", false,
                             QT_TRANSLATE_NOOP("Preferences", "Choose the SSH Private Key"),
                             preferencesText(QT_TRANSLATE_NOOP("Preferences", "id_ed25519, id_ecdsa or id_rsa in ~/.ssh"))));
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Trusted certificates:"),
                 pathChooser(kTrustedCertificatesFileKey, "trustedCertificatesFileField", false,
                             QT_TRANSLATE_NOOP("Preferences", "Choose the Trusted Certificates"),
                             preferencesText(QT_TRANSLATE_NOOP("Preferences", "Only the system's certificates"))));
    form->addRow(QString(), note(QT_TRANSLATE_NOOP("Preferences",
                                                   "A PEM file of certificates to trust beside the system's, for "
                                                   "servers with a certificate of their own."),
                                 pane));

    form->addRow(heading(QT_TRANSLATE_NOOP("Preferences", "YouTube"), pane));
    auto* clientID = new QLineEdit(pane);
    clientID->setObjectName(QStringLiteral("youTubeClientIDField"));
    clientID->setPlaceholderText(QT_TRANSLATE_NOOP("Preferences", "OAuth client ID of a desktop app"));
    bind(clientID, AppDelegate::kYouTubeClientIDKey);
    auto* secret = new QLineEdit(pane);
    secret->setObjectName(QStringLiteral("youTubeClientSecretField"));
    // Typed characters are masked.
    secret->setEchoMode(QLineEdit::Password);
    bind(secret, AppDelegate::kYouTubeClientSecretKey);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Client ID:"), clientID);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Client secret:"), secret);
    // All rows share one form and the stretch below it, so the form stays at the top of a taller
    // window.
    column->addLayout(form);
    column->addStretch(1);
    return pane;
}

// Objects that are not presets are ignored.
void PreferencesWindow::chooseDefaultPreset(store::ManagedObject* object)
{
    if (auto* preset = dynamic_cast<Preset*>(object))
        MovieImporter::setDefaultPreset(preset, defaults());
}

void PreferencesWindow::chooseDefaultDestination(store::ManagedObject* object)
{
    auto* destination = dynamic_cast<Destination*>(object);
    if (!destination)
        return;
    qCDebug(lcPreferences, "chooseDefaultDestination: %s", qUtf8Printable(destination->name()));
    // Written through MovieImporter, which keeps the key it is stored under.
    MovieImporter::setDefaultDestination(destination, defaults());
}

// ---------------------------------------------------------------------------------------------------
// Subtitles

QWidget* PreferencesWindow::makeSubtitlesPane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = formLayout();
    // Passed as the changed callback to bindings whose change should redraw the sample.
    const auto rerender = [this] { renderSampleSubtitle(); };

    m_fontsPopUp = comboBox("subtitleFontPopUp", pane);
    m_fontsPopUp->setToolTip(QT_TRANSLATE_NOOP("Preferences", "The font subtitles are drawn in"));
    // Parented to the pop-up, so the model lives exactly as long as the pop-up does. Rows are the
    // store's fonts, sorted by name.
    auto* fonts = new StoreListModel(m_context, store::FetchRequest(QStringLiteral("Font"), {}, StoreStack::sortDescriptorsName()),
                                     m_fontsPopUp);
    m_fontsPopUp->setModel(fonts);
    m_fontsPopUp->setMaxVisibleItems(20);
    m_readers.push_back([this] { showSubtitleFont(); });
    connect(fonts, &StoreListModel::arrangedObjectsChanged, this, [this] {
        // Set so the reread does not count as a user's choice when the font list arrives or
        // changes.
        const QScopedValueRollback<bool> loading(m_loading, true);
        showSubtitleFont();
    });
    connect(m_fontsPopUp, &QComboBox::activated, this, [this](int index) {
        if (m_loading || index < 0)
            return;
        // The font's name is stored rather than its row, so fonts added later do not shift the
        // setting.
        defaults().setObject(m_fontsPopUp->itemText(index), kSubtitleFontKey);
        renderSampleSubtitle();
    });
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Font:"), m_fontsPopUp);

    auto* faces = new QHBoxLayout;
    auto* bold = checkBox(QT_TRANSLATE_NOOP("Preferences", "Bold"), "subtitleFontBoldCheckBox", pane);
    bind(bold, kSubtitleFontBoldKey, rerender);
    auto* italic = checkBox(QT_TRANSLATE_NOOP("Preferences", "Italic"), "subtitleFontItalicCheckBox", pane);
    bind(italic, kSubtitleFontItalicKey, rerender);
    faces->addWidget(bold);
    faces->addWidget(italic);
    faces->addStretch(1);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Style:"), faces);

    auto* fontColor = new ColorWell(pane);
    fontColor->setObjectName(QStringLiteral("subtitleFontColorWell"));
    fontColor->setAccessibleName(preferencesText(QT_TRANSLATE_NOOP("Preferences", "Text colour")));
    bind(fontColor, kSubtitleFontColorKey);
    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(fontColor);
    colorRow->addStretch(1);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Text colour:"), colorRow);

    auto* plateColor = new ColorWell(pane);
    plateColor->setObjectName(QStringLiteral("subtitlePlateColorWell"));
    plateColor->setAccessibleName(preferencesText(QT_TRANSLATE_NOOP("Preferences", "Plate colour")));
    bind(plateColor, kSubtitlePlateColorKey);
    auto* plate = checkBox(QT_TRANSLATE_NOOP("Preferences", "Draw a plate behind the text"), "subtitlePlateCheckBox", pane);
    plate->setToolTip(QT_TRANSLATE_NOOP("Preferences", "Without a plate, the text gets an outline shadow"));
    bind(plate, kSubtitlePlateKey, rerender);
    // While no plate is drawn its colour is disabled, so it cannot be picked.
    connect(plate, &QCheckBox::toggled, plateColor, &QWidget::setEnabled);
    // Also as the settings are read (setting the box to what it shows already toggles nothing).
    m_readers.push_back([plate, plateColor] { plateColor->setEnabled(plate->isChecked()); });
    auto* plateRow = new QHBoxLayout;
    plateRow->addWidget(plate);
    plateRow->addWidget(plateColor);
    plateRow->addStretch(1);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Plate:"), plateRow);

    auto* alignment = comboBox("subtitleAlignmentPopUp", pane);
    alignment->addItems({QT_TRANSLATE_NOOP("Preferences", "Left"), QT_TRANSLATE_NOOP("Preferences", "Centre"),
                         QT_TRANSLATE_NOOP("Preferences", "Right")});
    // The stored index is 0 for left, 1 for centre and 2 for right, in the order of the items.
    bindIndex(alignment, kSubtitleAlignmentIndexKey, rerender);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Alignment:"), alignment);

    auto* size = comboBox("subtitleHeightPopUp", pane);
    size->addItems({QT_TRANSLATE_NOOP("Preferences", "Small"), QT_TRANSLATE_NOOP("Preferences", "Medium"),
                    QT_TRANSLATE_NOOP("Preferences", "Large")});
    size->setToolTip(QT_TRANSLATE_NOOP("Preferences", "Text height: 4, 5 or 6 % of the picture's height"));
    // The stored index is 0 to 2, in the order of the items.
    bindIndex(size, kSubtitleHeightIndexKey, rerender);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Size:"), size);

    auto* distance = new QSpinBox(pane);
    distance->setObjectName(QStringLiteral("distanceBetweenLinesField"));
    distance->setRange(0, 100);
    distance->setSuffix(QT_TRANSLATE_NOOP("Preferences", " pt"));
    distance->setToolTip(QT_TRANSLATE_NOOP("Preferences", "Extra space between the lines of a subtitle with a plate"));
    bind(distance, kDistanceBetweenLinesKey);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Line spacing:"), distance);

    auto* offset = new QDoubleSpinBox(pane);
    offset->setObjectName(QStringLiteral("extraVerticalOffsetField"));
    offset->setRange(0, 50);
    offset->setDecimals(1);
    offset->setSingleStep(0.5);
    offset->setSuffix(QT_TRANSLATE_NOOP("Preferences", " % of the height"));
    offset->setToolTip(QT_TRANSLATE_NOOP("Preferences", "How far above the bottom of the picture the lowest line sits"));
    bind(offset, kExtraVerticalOffsetKey);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Distance from bottom:"), offset);
    column->addLayout(form);

    m_sample = new QLabel(pane);
    m_sample->setObjectName(QStringLiteral("sampleSubtitle"));
    // Fixed, because the sample is rendered at the label's size and pixel ratio.
    m_sample->setFixedSize(kSampleSize);
    m_sample->setFrameShape(QFrame::NoFrame);
    m_sample->setAccessibleName(preferencesText(QT_TRANSLATE_NOOP("Preferences", "Sample subtitle")));
    column->addSpacing(8);
    column->addWidget(m_sample, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return pane;
}

void PreferencesWindow::showSubtitleFont()
{
    // The model is the StoreListModel that makeSubtitlesPane set on the pop-up.
    auto* fonts = static_cast<StoreListModel*>(m_fontsPopUp->model());
    const QString stored = defaults().stringForKey(kSubtitleFontKey);
    const int row = rowForValue(fonts, [](store::ManagedObject* o) { return o->valueForKey(QStringLiteral("name")); },
                                stored);
    // A font that is not there shows by its name, so the user sees what to replace.
    m_fontsPopUp->setPlaceholderText(stored);
    m_fontsPopUp->setCurrentIndex(row);
}

void PreferencesWindow::renderSampleSubtitle()
{
    const SubtitleAppearance appearance = SubtitleAppearance::fromDefaults(defaults());
    Error error;
    // Rendered at the label's device pixel ratio, so the image is sharp on high-density screens.
    const QImage sample = tavlora::ui::renderSampleSubtitle(m_sample->size(), appearance, &error,
                                                            m_sample->devicePixelRatioF());
    // On failure the label keeps its previous picture.
    if (!sample.isNull()) {
        m_sample->setPixmap(QPixmap::fromImage(sample));
        return;
    }
    // Each failure is logged, even when no new alert opens.
    qCWarning(lcPreferences, "%s", qUtf8Printable(error.message));
    if (fontAlert())
        return; // one alert at a time: the one open already says it
    m_fontAlert = runMessageSheet(
        this, {.icon = QMessageBox::Warning,
               .text = preferencesText(QT_TRANSLATE_NOOP("Preferences", "subtitle font is nil")),
               .informative = error.message,
               .buttons = {{.text = preferencesText(QT_TRANSLATE_NOOP("Preferences", "OK")),
                            .role = QMessageBox::AcceptRole}}});
    m_fontAlert->setObjectName(QStringLiteral("subtitleFontAlert"));
}

void PreferencesWindow::showColorPanelWithAlpha(ColorWell* well)
{
    if (!well)
        return;
    // Made on first use and kept for both wells. m_colorTarget decides which well it edits.
    if (!m_colorDialog) {
        m_colorDialog = new QColorDialog(this);
        m_colorDialog->setObjectName(QStringLiteral("colorPanel"));
        // A palette beside the window: what is picked applies at once, and closing it keeps it.
        m_colorDialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons
                                  | QColorDialog::DontUseNativeDialog);
        m_colorDialog->setWindowModality(Qt::NonModal);
        connect(m_colorDialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
            // Ignored while the well's own colour is being shown, while no well is targeted, and
            // for invalid colours.
            if (m_loading || !m_colorTarget || !color.isValid())
                return;
            m_colorTarget->setColor(color);
            // "#AARRGGBB", as the registered colours are written.
            defaults().setObject(color.name(QColor::HexArgb).toUpper(),
                                 m_colorTarget->property(kWellKeyProperty).toString());
            renderSampleSubtitle();
        });
    }
    // The target is switched before the dialog's colour is set, so the change that follows belongs
    // to this well.
    m_colorTarget = well;
    m_colorDialog->setWindowTitle(well->accessibleName());
    {
        // Showing the well's colour is no choice of the user's.
        const QScopedValueRollback<bool> loading(m_loading, true);
        m_colorDialog->setCurrentColor(well->color());
    }
    m_colorDialog->show();
    m_colorDialog->raise();
    m_colorDialog->activateWindow();
    renderSampleSubtitle();
}

// ---------------------------------------------------------------------------------------------------
// Search

QWidget* PreferencesWindow::makeSearchPane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);

    column->addWidget(note(QT_TRANSLATE_NOOP("Preferences",
                                             "Sites to search for subtitles. In an address, %@ stands for the "
                                             "movie's title, and two %d for the season and the episode."),
                           pane));

    m_searchModel = new StoreTableModel(
        {
            checkColumn(QT_TRANSLATE_NOOP("MainWindow", "On"), "enabled"),
            textColumn(QT_TRANSLATE_NOOP("MainWindow", "Title"), "title"),
            textColumn(QT_TRANSLATE_NOOP("MainWindow", "Address"), "urlString"),
            checkColumn(QT_TRANSLATE_NOOP("MainWindow", "Movies"), "for_movies"),
            checkColumn(QT_TRANSLATE_NOOP("MainWindow", "TV Shows"), "for_tvshows"),
        },
        pane);
    // Rows are the store's search templates, sorted by title. Edits in the table write into the
    // objects themselves.
    m_searchModel->showRows(m_context, store::FetchRequest(QStringLiteral("SearchTemplate"), {},
                                                           StoreStack::sortDescriptorsTitle()));
    m_searchTable = new QTableView(pane);
    m_searchTable->setObjectName(QStringLiteral("searchTemplatesTable"));
    m_searchTable->setModel(m_searchModel);
    setUpPaneTable(m_searchTable, PaneTableRows::Regular);
    // The address takes the room: it is the long one.
    QHeaderView* header = m_searchTable->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 2 is the address; the other columns fit their contents.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    m_searchTable->setMinimumSize(620, 300);
    addDeleteShortcut(m_searchTable, [this] { removeSelectedSearchTemplates(); });
    column->addWidget(m_searchTable, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    auto* add = iconButton("add", "addSearchTemplateButton", QT_TRANSLATE_NOOP("Preferences", "Add Site"),
                           QT_TRANSLATE_NOOP("Preferences", "Add a subtitle site"), pane);
    auto* remove = iconButton("remove", "removeSearchTemplateButton", QT_TRANSLATE_NOOP("Preferences", "Remove Site"),
                              QT_TRANSLATE_NOOP("Preferences", "Remove the selected sites"), pane);
    connect(add, &QToolButton::clicked, this, &PreferencesWindow::addSearchTemplate);
    connect(remove, &QToolButton::clicked, this, &PreferencesWindow::removeSelectedSearchTemplates);
    // Disabled until the table has a selection, and again whenever the selection empties.
    remove->setEnabled(false);
    connect(m_searchTable->selectionModel(), &QItemSelectionModel::selectionChanged, remove,
            [this, remove] { remove->setEnabled(m_searchTable->selectionModel()->hasSelection()); });
    auto* restore = new QPushButton(QT_TRANSLATE_NOOP("Preferences", "Restore Built-in Sites"), pane);
    restore->setObjectName(QStringLiteral("restoreSearchTemplatesButton"));
    restore->setToolTip(QT_TRANSLATE_NOOP("Preferences", "Brings back the built-in sites, with their own titles and "
                                                         "addresses; sites of your own stay"));
    // The seeder adds the built-in sites; the table shows them once the store reports the change.
    connect(restore, &QPushButton::clicked, this, [this] { m_delegate.catalogueSeeder().setupSearchTemplates(); });
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(restore);
    column->addLayout(buttons);
    return pane;
}

void PreferencesWindow::addSearchTemplate()
{
    if (!m_context)
        return;
    // insertNewObject can give null, and then nothing else happens.
    auto* site = m_context->insertNewObject<SearchTemplate>(QStringLiteral("SearchTemplate"));
    if (!site)
        return;
    site->setTitle(preferencesText(QT_TRANSLATE_NOOP("Preferences", "New Site")));
    // The address starts with its scheme, so the user types only the rest.
    site->setUrlString(QStringLiteral("https://"));
    site->setForMovies(true);
    site->setForTVShows(true);
    // Refreshed now, so rowOf can find the new object at once. -1 means the fetch does not list
    // it, and no editor opens.
    m_searchModel->refresh();
    const int row = m_searchModel->rowOf(site);
    if (row < 0)
        return;
    // Column 1 is the title, so the user names the new site first.
    editRow(m_searchTable, m_searchModel->index(row, 1));
}

void PreferencesWindow::removeSelectedSearchTemplates()
{
    const QList<SearchTemplate*> sites = m_searchModel->selectedObjects<SearchTemplate>(m_searchTable->selectionModel());
    if (sites.isEmpty() || !m_context)
        return;
    // Taken before the deletions. For example, with rows 2 and 3 of 6 selected, row 2 afterwards
    // holds what was row 4.
    const int first = m_searchModel->rowOf(sites.first());
    for (SearchTemplate* site : sites)
        m_context->deleteObject(site);
    m_searchModel->refresh();
    // The next site takes the selection, so Delete can be pressed again.
    selectRowAfterRemoval(m_searchTable, first, 1);
}

// ---------------------------------------------------------------------------------------------------
// Metadata

QWidget* PreferencesWindow::makeMetadataPane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = formLayout();

    auto* lookUp = checkBox(QT_TRANSLATE_NOOP("Preferences", "Look up metadata online for every movie added"),
                            "addMetadataByDefaultCheckBox", pane);
    lookUp->setToolTip(QT_TRANSLATE_NOOP("Preferences", "Searches the movie database by each new movie's file name"));
    bind(lookUp, kAddMetadataByDefaultKey);
    form->addRow(QString(), lookUp);

    // Filled once the window's texts are translated (their items are data).
    auto* language = comboBox("metadataLanguagePopUp", pane);
    language->setToolTip(QT_TRANSLATE_NOOP("Preferences", "The language titles and descriptions are looked up in"));
    // The items are filled in the constructor, after localisation. This reader matches the stored
    // code against their data whenever the window is shown.
    bindData(language, metadata::kCurrentMetadataLanguageCode);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Metadata language:"), language);

    auto* country = comboBox("contentRatingCountryPopUp", pane);
    country->setToolTip(QT_TRANSLATE_NOOP("Preferences", "The country whose content ratings movies get"));
    bindData(country, metadata::kCurrentContentRatingCountryCode);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Content ratings of:"), country);

    auto* key = new QLineEdit(pane);
    key->setObjectName(QStringLiteral("movieDatabaseAPIKeyField"));
    // The key shows while it is being edited and is masked otherwise.
    key->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    key->setMinimumWidth(280);
    key->setPlaceholderText(QT_TRANSLATE_NOOP("Preferences", "Needed for looking up metadata"));
    bind(key, metadata::kMovieDatabaseAPIKey);
    form->addRow(QT_TRANSLATE_NOOP("Preferences", "Movie database API key:"), key);
    column->addLayout(form);
    column->addStretch(1);
    return pane;
}

// ---------------------------------------------------------------------------------------------------
// Languages and encodings

// The rows of an entity with their "active" boxes, sorted by name, and a pop-up of the active ones for
// the setting that names the default among them.
struct PreferencesWindow::ActiveRowsPane {
    QString entity;
    const char* header;     // of the table's one column, in the panes' table
    const char* tableName;  // object names
    const char* popUpName;
    const char* note;       // what the list is for
    const char* popUpLabel;
    const char* popUpTip;
    QString key;            // the setting
    const char* valueKey;   // the row's key whose value the setting holds
};

QWidget* PreferencesWindow::makeActiveRowsPane(const ActiveRowsPane& rows)
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(note(rows.note, pane));

    // One check column over "active", with the row's name beside the box. Every row is listed,
    // active or not.
    auto* model = new StoreTableModel({checkColumn(rows.header, "active", "name")}, pane);
    model->showRows(m_context, store::FetchRequest(rows.entity, {}, StoreStack::sortDescriptorsName()));
    auto* table = new QTableView(pane);
    table->setObjectName(QLatin1String(rows.tableName));
    table->setModel(model);
    setUpPaneTable(table, PaneTableRows::Regular);
    table->setMinimumSize(380, 320);
    column->addWidget(table, 1);

    auto* popUp = comboBox(rows.popUpName, pane);
    popUp->setToolTip(QString::fromUtf8(rows.popUpTip));
    // Only rows with active set, by name. Checking a box in the table changes the store, so this
    // list gains or loses that row after its refresh.
    auto* active = new StoreListModel(m_context,
                                      store::FetchRequest(rows.entity,
                                                          store::Predicate::withFormat(QStringLiteral("active == YES")),
                                                          StoreStack::sortDescriptorsName()),
                                      popUp);
    popUp->setModel(active);
    popUp->setMaxVisibleItems(20);
    // Copied, because the lambdas outlive rows, which is a temporary made by the caller.
    const QString key = rows.key;
    const QString valueKey = QLatin1String(rows.valueKey);
    const auto read = [popUp, active, key, valueKey] {
        // A stored value whose row is inactive or missing leaves the pop-up blank. Matching
        // ignores letter case, so a stored "en" finds a row whose value is "EN".
        popUp->setCurrentIndex(rowForValue(active, [&](store::ManagedObject* o) { return o->valueForKey(valueKey); },
                                           defaults().objectForKey(key)));
    };
    m_readers.push_back(read);
    // A row checked or unchecked in the table comes or goes here; the pop-up then shows the setting again.
    connect(active, &StoreListModel::arrangedObjectsChanged, this, [this, read] {
        const QScopedValueRollback<bool> loading(m_loading, true);
        read();
    });
    connect(popUp, &QComboBox::activated, this, [this, active, key, valueKey](int row) {
        // Null while loading, or for a row that is out of range or whose object is gone; in each
        // case nothing is written.
        if (store::ManagedObject* object = m_loading ? nullptr : active->objectAt(row))
            defaults().setObject(object->valueForKey(valueKey), key);
    });
    auto* form = formLayout();
    form->addRow(QString::fromUtf8(rows.popUpLabel), popUp);
    column->addLayout(form);
    return pane;
}

QWidget* PreferencesWindow::makeLanguagesPane()
{
    // The setting holds the chosen row's twoCharCode.
    return makeActiveRowsPane({
        QStringLiteral("Language"),
        QT_TRANSLATE_NOOP("MainWindow", "Language"),
        "languagesTable",
        "defaultLanguagePopUp",
        QT_TRANSLATE_NOOP("Preferences", "The languages offered for subtitles and sound tracks."),
        QT_TRANSLATE_NOOP("Preferences", "Subtitles without a language:"),
        QT_TRANSLATE_NOOP("Preferences", "Given to subtitle files whose name tells no language"),
        kDefaultLanguageKey,
        "twoCharCode",
    });
}

QWidget* PreferencesWindow::makeEncodingsPane()
{
    // The setting holds the chosen row's "encoding" value.
    return makeActiveRowsPane({
        QStringLiteral("Encoding"),
        QT_TRANSLATE_NOOP("MainWindow", "Encoding"),
        "encodingsTable",
        "defaultEncodingPopUp",
        QT_TRANSLATE_NOOP("Preferences", "The text encodings offered when subtitle files are imported."),
        QT_TRANSLATE_NOOP("Preferences", "Default encoding:"),
        QT_TRANSLATE_NOOP("Preferences", "How subtitle files are read unless you choose otherwise"),
        kDefaultEncodingKey,
        "encoding",
    });
}

} // namespace tavlora::ui
