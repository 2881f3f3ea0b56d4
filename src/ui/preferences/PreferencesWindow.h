#pragma once
// The preferences window: a tool bar of panes (General, Subtitles, Search, Metadata, Languages,
// Encodings), one pane shown at a time, the window sized to it. One instance, made by the main window on
// first use and kept.
//
// Every control stands for one user default: it shows the setting whenever the window is shown and
// writes it the moment the user changes it, so nothing waits for an OK. The lists (search sites,
// languages, encodings, fonts) are the store's rows, edited in place like any details pane of a window.
// The Subtitles pane draws a sample of the subtitle appearance again after every change there.
//
// The window keeps its place on the screen in the user defaults (kFrameKey).
//
// Thread contract: main thread, like the store's main context.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QActionGroup;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;
class QToolBar;
class QVBoxLayout;

namespace tavlora {
class AppDelegate;
namespace store {
class ManagedObject;
class ManagedObjectContext;
} // namespace store
} // namespace tavlora

namespace tavlora::ui {

class ColorWell;
class DestinationPopUpButton;
class PresetPopUpButton;
class StoreTableModel;

class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    // The setting that keeps the window's place.
    inline static const QString kFrameKey = QStringLiteral("NSWindow Frame preferences");

    explicit PreferencesWindow(AppDelegate& delegate, QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    int paneCount() const;
    int currentPane() const { return m_current; }
    // Shows the pane of that tool-bar position and sizes the window to it; other values are ignored.
    void showPane(int index);
    QWidget* pane(int index) const;
    QToolBar* toolBar() const { return m_toolBar; }

    // Draws the sample from the settings as they are now. A font that is not installed leaves the
    // sample as it was and says so in an alert on this window.
    void renderSampleSubtitle();
    QLabel* sampleLabel() const { return m_sample; }
    // The alert about the font while it is open; null otherwise.
    QMessageBox* fontAlert() const { return m_fontAlert && m_fontAlert->isVisible() ? m_fontAlert.data() : nullptr; }

    // The colour dialog, shown with the alpha channel for the well, which takes what is picked there
    // as it is picked (the dialog has no OK: like a palette, it stays open beside the window).
    void showColorPanelWithAlpha(ColorWell* well);
    QColorDialog* colorDialog() const { return m_colorDialog; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeGeneralPane();
    QWidget* makeSubtitlesPane();
    QWidget* makeSearchPane();
    QWidget* makeMetadataPane();
    QWidget* makeLanguagesPane();
    QWidget* makeEncodingsPane();
    struct ActiveRowsPane;
    QWidget* makeActiveRowsPane(const ActiveRowsPane& rows);

    // Bindings: the control shows `key` whenever the window reads the settings and writes it when the
    // user changes it. `changed`, when given, runs after each write.
    void bind(QCheckBox* box, const QString& key, std::function<void()> changed = {});
    void bind(QLineEdit* edit, const QString& key);
    void bind(QSpinBox* box, const QString& key, std::function<void()> changed = {});
    void bind(QDoubleSpinBox* box, const QString& key, std::function<void()> changed = {});
    void bindIndex(QComboBox* combo, const QString& key, std::function<void()> changed = {});
    // A combo box whose items carry the setting's value as their data.
    void bindData(QComboBox* combo, const QString& key, std::function<void()> changed = {});
    void bind(ColorWell* well, const QString& key);
    // A path setting: the field, and a button that chooses a folder (or a file) for it.
    QWidget* pathChooser(const QString& key, const char* objectName, bool folder, const char* title,
                         const QString& placeholder);
    // Runs every binding's read.
    void loadValues();
    void chooseDefaultPreset(store::ManagedObject* object);
    void chooseDefaultDestination(store::ManagedObject* object);
    void showSubtitleFont();
    void addSearchTemplate();
    void removeSelectedSearchTemplates();
    void resizeToPane();
    void saveFrame();

    AppDelegate& m_delegate;
    store::ManagedObjectContext* m_context = nullptr;
    QToolBar* m_toolBar = nullptr;
    QActionGroup* m_paneActions = nullptr;
    QVBoxLayout* m_paneHost = nullptr;
    QList<QWidget*> m_panes;
    int m_current = -1;
    bool m_frameRestored = false;

    std::vector<std::function<void()>> m_readers;
    bool m_loading = false;

    PresetPopUpButton* m_presetPopUp = nullptr;
    DestinationPopUpButton* m_destinationPopUp = nullptr;
    QComboBox* m_fontsPopUp = nullptr;
    QLabel* m_sample = nullptr;
    QPointer<QMessageBox> m_fontAlert;
    QColorDialog* m_colorDialog = nullptr;
    QPointer<ColorWell> m_colorTarget;
    QTableView* m_searchTable = nullptr;
    StoreTableModel* m_searchModel = nullptr;
};

} // namespace tavlora::ui
