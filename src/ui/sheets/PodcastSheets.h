#pragma once
// The podcast of a destination, as the interface edits it:
//
//  - PodcastSettingsForm: the channel settings (publish switch, feed address, title, description,
//    author, copyright, image address, category and language). The destinations window's details pane
//    writes each committed field to the store at once; the set-up sheet works on a copy and writes on
//    OK only. The form itself never touches the store: it says what was committed.
//  - the podcast set-up sheet of a media item: the form over the item's destination;
//  - the manage-podcast sheet: the feed's episodes as rows whose title, description and keywords can be
//    edited, the enclosure shown with "View", rows removable.
//
// Categories and languages come from the controller's menus (AppDelegate::podcastCategoriesMenu and
// podcastLanguagesMenu) and are stored through its selectPodcastCategory and selectPodcastLanguage, so
// the stored texts follow one rule: "Category -> Subcategory" or "Category", and a language's code.
//
// Sheets end through their buttons' "tag" (1 OK, 0 Cancel); Escape and closing them are Cancel, which
// writes nothing.
//
// Thread contract: main thread only, like the store's main context.

#include "app/AppDelegate.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tavlora {
class Destination;
class MediaItem;
} // namespace tavlora

namespace tavlora::ui {

// --- decisions ---

// A destination's podcast settings as plain values.
struct PodcastSettings {
    bool publish = false;
    QString url, title, description, author, copyright, imageUrl;
    QString category; // as stored: "Arts -> Design" or "Arts"
    QString language; // a language code
    bool operator==(const PodcastSettings&) const = default;
};
PodcastSettings podcastSettingsOf(const Destination& destination);

// The store keys of the text settings the form edits, in the order it shows them.
const QStringList& podcastTextKeys();
QString podcastTextValue(const PodcastSettings& settings, const QString& key);

// Writes what changed between opened and edited (the publish switch and the text settings; the category
// and the language go through the controller's menu functions) and answers whether anything was written.
// Values the user did not touch are left as the store has them now.
bool writePodcastSettings(Destination& destination, const PodcastSettings& opened, const PodcastSettings& edited);

// How a category reads in the form: "Arts › Design" for the stored "Arts -> Design"; and the same for a
// menu entry (a subcategory carries its parent's title).
QString podcastCategoryDisplay(const QString& stored);
QString podcastCategoryDisplay(const AppDelegate::PodcastMenuEntry& entry);

// --- the form ---

class PodcastSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit PodcastSettingsForm(QWidget* parent = nullptr);

    // Shows the settings. A field the user is typing in keeps what was typed.
    void showSettings(const PodcastSettings& settings);
    // What the form holds now: the switch and the typed texts, with the category and language as last
    // shown (a choice from their menus is told through categoryChosen and languageChosen).
    PodcastSettings settings() const;
    // Ends the edit of every field that was changed (textCommitted for each).
    void commitEdits();
    // Whether the settings can be changed at all (a destination that publishes no podcast still can).
    void setEditable(bool editable);
    void setManageButtonVisible(bool visible);

    QCheckBox* publishBox() const { return m_publish; }
    QLineEdit* textField(const QString& key) const; // a line edit for every text key but the description
    QPlainTextEdit* descriptionField() const { return m_description; }
    QToolButton* visitUrlButton() const { return m_visitUrl; }
    QToolButton* visitImageButton() const { return m_visitImage; }
    QComboBox* categoryPopUp() const { return m_category; } // shows the category; opens categoryMenu()
    QMenu* categoryMenu() const { return m_categoryMenu; }
    QComboBox* languagePopUp() const { return m_language; }
    QPushButton* manageButton() const { return m_manage; }

signals:
    void publishChanged(bool publish);
    // A text field's edit ended with a new text (key: the destination's store key).
    void textCommitted(const QString& key, const QString& text);
    void categoryChosen(const tavlora::AppDelegate::PodcastMenuEntry& entry);
    void languageChosen(const tavlora::AppDelegate::PodcastMenuEntry& entry);
    void manageRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCategoryMenu();
    void showCategory(const QString& display);
    void showLanguage(const QString& code);
    void commitText(const QString& key);
    void updateEnabled();

    QCheckBox* m_publish;
    QLineEdit* m_url;
    QLineEdit* m_title;
    QPlainTextEdit* m_description;
    QLineEdit* m_author;
    QLineEdit* m_copyright;
    QLineEdit* m_imageUrl;
    QToolButton* m_visitUrl;
    QToolButton* m_visitImage;
    QComboBox* m_category;
    QMenu* m_categoryMenu;
    QComboBox* m_language;
    QPushButton* m_manage;
    QFormLayout* m_form;
    QList<AppDelegate::PodcastMenuEntry> m_categoryEntries; // every entry of the menu, by the actions' data
    QList<AppDelegate::PodcastMenuEntry> m_languageEntries; // by the pop-up's item data
    QString m_storedCategory;
    QString m_storedLanguage;
    bool m_editable = true;
};

// --- the sheets ---

// The podcast set-up sheet of a media item: the podcast settings of the item's destination (the same
// podcast group as the details pane), edited on a copy and written on OK only. An item without a destination
// (or one whose destination keeps no podcast, such as YouTube) gets the sheet with a note and nothing to
// edit. Opens window-modal on window and answers the sheet, which deletes itself once it has ended.
QDialog* runPodcastSetupSheet(QWidget* window, MediaItem* item);

// The manage-podcast sheet: the feed's items as rows (title, description and keywords editable,
// enclosure shown with a "View" button (delegate.viewEnclosure), rows removable). done(true, rows) on OK
// with the rows as edited (every key a row came with kept), done(false, {}) on Cancel, Escape, closing
// or the sheet going away unanswered; exactly once. Deletes itself once it has ended.
QDialog* runManagePodcastSheet(QWidget* window, AppDelegate& delegate, Destination* destination,
                               const QList<QVariantMap>& rows,
                               std::function<void(bool save, QList<QVariantMap> rows)> done);

} // namespace tavlora::ui
