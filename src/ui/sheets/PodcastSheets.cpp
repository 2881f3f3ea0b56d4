/*
 * Holds a destination's podcast settings: decision functions that read and write them, a form
 * widget, a window-modal set-up sheet for a media item's destination, and a sheet that edits or
 * removes the feed's episode rows. The form only shows values (showSettings, settings) and reports
 * the user's edits and choices through signals; it does not write a Destination. The set-up sheet
 * remembers the settings it opened with. On OK it writes, through writePodcastSettings, only the
 * fields the user changed that still differ from the destination. It then hands the chosen
 * category and language to AppDelegate. The manage sheet edits a copy of the episode rows and
 * passes them to its callback only on OK.
 */
#include "ui/sheets/PodcastSheets.h"

#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/PodcastFeed.h"
#include "platform/desktop/Desktop.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/images/NamedImages.h"
#include "ui/items/PaneTables.h"
#include "ui/views/FieldText.h"
#include "ui/views/Sheets.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tavlora::ui {

namespace {

// Gives tr() the PodcastSheets translation context.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(PodcastSheets)
};

// The text keys serve as the Destination attribute keys for setValueForKey and stringValue, and as
// the "podcastKey" property that textField uses to find a field.
const QString kPublishKey = QStringLiteral("publishPodcast");
const QString kUrlKey = QStringLiteral("podcastUrl");
const QString kTitleKey = QStringLiteral("podcastTitle");
const QString kDescriptionKey = QStringLiteral("podcastDescription");
const QString kAuthorKey = QStringLiteral("podcastAuthor");
const QString kCopyrightKey = QStringLiteral("podcastCopyright");
const QString kImageUrlKey = QStringLiteral("podcastImageUrl");
// The separator inside a stored category path; it is shown as " › ".
const QString kCategorySeparator = QStringLiteral(" -> ");

// The return code of OK in both sheets here.
constexpr int kOKTag = 1;

// Menu and button texts take "&" as a mnemonic mark: "Health & Fitness" must show its "&".
QString literalText(QString text)
{
    // Example: "Health & Fitness" becomes "Health && Fitness", which a menu shows as "Health &
    // Fitness" with no mnemonic.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The category pop-up: it looks and answers the keyboard like the language pop-up beside it, but opens
// the menu of categories with their subcategories, which a flat list cannot show.
class CategoryPopUp : public QComboBox {
public:
    using QComboBox::QComboBox;
    // The menu is not owned by the pop-up; the form creates it as the pop-up's child.
    void setMenu(QMenu* menu) { m_menu = menu; }
    // Opens the menu just below the box, in screen coordinates. Without a menu nothing opens, not
    // even the combo box's own list.
    void showPopup() override
    {
        if (m_menu)
            m_menu->popup(mapToGlobal(QPoint(0, height())));
    }
    // Hides the menu as well as the base list, so closing the pop-up closes whichever one is open.
    void hidePopup() override
    {
        if (m_menu)
            m_menu->hide();
        QComboBox::hidePopup();
    }

private:
    QMenu* m_menu = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Decisions

PodcastSettings podcastSettingsOf(const Destination& d)
{
    // Aggregate initialisation by position: the order must follow the fields of PodcastSettings.
    return {d.publishPodcast(), d.podcastUrl(),       d.podcastTitle(),    d.podcastDescription(), d.podcastAuthor(),
            d.podcastCopyright(), d.podcastImageUrl(), d.podcastCategory(), d.podcastLanguage()};
}

const QStringList& podcastTextKeys()
{
    // Only the six text settings are listed; publish is written separately, and category and
    // language go through AppDelegate.
    static const QStringList keys = {kUrlKey, kTitleKey, kDescriptionKey, kAuthorKey, kCopyrightKey, kImageUrlKey};
    return keys;
}

// Any other key, including publish, category and language, gives an empty string.
QString podcastTextValue(const PodcastSettings& s, const QString& key)
{
    if (key == kUrlKey)
        return s.url;
    if (key == kTitleKey)
        return s.title;
    if (key == kDescriptionKey)
        return s.description;
    if (key == kAuthorKey)
        return s.author;
    if (key == kCopyrightKey)
        return s.copyright;
    if (key == kImageUrlKey)
        return s.imageUrl;
    return {};
}

// A value is written only when the user changed it from the opened value and the destination does
// not already hold it. Example: opened title "A", then the destination is changed to "B"
// elsewhere. Leaving "A" in the field writes nothing and keeps "B", while typing "C" writes "C".
// The result tells whether anything was written.
bool writePodcastSettings(Destination& destination, const PodcastSettings& opened, const PodcastSettings& edited)
{
    bool wrote = false;
    if (edited.publish != opened.publish && edited.publish != destination.publishPodcast()) {
        destination.setValueForKey(edited.publish, kPublishKey);
        wrote = true;
    }
    for (const QString& key : podcastTextKeys()) {
        const QString value = podcastTextValue(edited, key);
        if (value == podcastTextValue(opened, key) || value == destination.stringValue(key))
            continue;
        destination.setValueForKey(value, key);
        wrote = true;
    }
    return wrote;
}

// Example: "Arts -> Design" becomes "Arts › Design"; a path without the separator stays as it is,
// and an empty one stays empty.
QString podcastCategoryDisplay(const QString& stored)
{
    return stored.split(kCategorySeparator).join(QStringLiteral(" \u203a "));
}

// A non-empty toolTip goes before the title: toolTip "Arts" with title "Design" gives "Arts ›
// Design", the same text the stored form of that path shows.
QString podcastCategoryDisplay(const AppDelegate::PodcastMenuEntry& entry)
{
    return entry.toolTip.isEmpty() ? entry.title : entry.toolTip + QStringLiteral(" \u203a ") + entry.title;
}

// ---------------------------------------------------------------------------------------------------
// The form

PodcastSettingsForm::PodcastSettingsForm(QWidget* parent)
    : QWidget(parent)
    , m_publish(new QCheckBox(Texts::tr("Publish a podcast"), this))
    , m_url(new QLineEdit(this))
    , m_title(new QLineEdit(this))
    , m_description(new QPlainTextEdit(this))
    , m_author(new QLineEdit(this))
    , m_copyright(new QLineEdit(this))
    , m_imageUrl(new QLineEdit(this))
    , m_visitUrl(new QToolButton(this))
    , m_visitImage(new QToolButton(this))
    , m_category(new CategoryPopUp(this))
    , m_categoryMenu(new QMenu(m_category))
    , m_language(new QComboBox(this))
    , m_manage(new QPushButton(Texts::tr("Manage Podcast\u2026"), this))
    , m_form(new QFormLayout)
{
    m_publish->setObjectName(QStringLiteral("publishPodcastBox"));
    m_publish->setToolTip(Texts::tr("Keep a podcast feed beside the movies this destination receives"));
    // clicked comes only from the user, so setChecked in showSettings neither emits publishChanged
    // nor runs this handler.
    connect(m_publish, &QCheckBox::clicked, this, [this](bool on) {
        updateEnabled();
        emit publishChanged(on);
    });

    // One entry for each single-line field, with its name, key, placeholder and accessible name,
    // set up in the loop below.
    const struct {
        QLineEdit* field;
        const char* objectName;
        QString key;
        QString placeholder;
        QString accessibleName;
    } lines[] = {
        {m_url, "podcastUrlField", kUrlKey, Texts::tr("https://example.org/podcast/"), Texts::tr("Feed address")},
        {m_title, "podcastTitleField", kTitleKey, Texts::tr("The podcast's name"), Texts::tr("Podcast title")},
        {m_author, "podcastAuthorField", kAuthorKey, QString(), Texts::tr("Podcast author")},
        {m_copyright, "podcastCopyrightField", kCopyrightKey, QString(), Texts::tr("Podcast copyright")},
        {m_imageUrl, "podcastImageUrlField", kImageUrlKey, Texts::tr("https://example.org/podcast/cover.jpg"),
         Texts::tr("Podcast image address")},
    };
    for (const auto& line : lines) {
        line.field->setObjectName(QLatin1String(line.objectName));
        line.field->setPlaceholderText(line.placeholder);
        line.field->setAccessibleName(line.accessibleName);
        // textField finds a field again through this property.
        line.field->setProperty("podcastKey", line.key);
        const QString key = line.key;
        // Leaving the field or pressing Return ends the edit; commitText reports it only if the
        // text was modified since the last report.
        connect(line.field, &QLineEdit::editingFinished, this, [this, key] { commitText(key); });
    }
    m_url->setToolTip(Texts::tr("The web address of the folder that holds the feed and the episodes"));

    m_description->setObjectName(QStringLiteral("podcastDescriptionField"));
    m_description->setAccessibleName(Texts::tr("Podcast description"));
    m_description->setPlaceholderText(Texts::tr("What the podcast is about"));
    // Tab moves on to the next field instead of typing a tab character.
    m_description->setTabChangesFocus(true);
    const int line = m_description->fontMetrics().lineSpacing();
    // The height is three lines plus 12 pixels for the frame and margins.
    m_description->setFixedHeight(line * 3 + 12);
    // The form watches the description's focus-out, because a QPlainTextEdit has no
    // editingFinished.
    m_description->installEventFilter(this);

    // Each visit button opens the field's trimmed text after podcast::webAddress turns it into an
    // address; an empty result opens nothing.
    const auto setUpVisit = [this](QToolButton* button, const char* name, const QString& tip, QLineEdit* field) {
        button->setObjectName(QLatin1String(name));
        button->setIcon(namedImage(QStringLiteral("internet_location")));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [field] {
            const QString address = podcast::webAddress(field->text().trimmed());
            if (!address.isEmpty())
                desktop::openURL(QUrl(address, QUrl::StrictMode));
        });
        // Every keystroke updates the enabled state, so a visit button turns on as soon as the
        // field holds an address.
        connect(field, &QLineEdit::textChanged, this, [this] { updateEnabled(); });
    };
    setUpVisit(m_visitUrl, "visitPodcastUrlButton", Texts::tr("Open the feed address in the browser"), m_url);
    setUpVisit(m_visitImage, "visitPodcastImageUrlButton", Texts::tr("Open the image address in the browser"),
               m_imageUrl);

    m_category->setObjectName(QStringLiteral("podcastCategoryPopUp"));
    m_category->setAccessibleName(Texts::tr("Podcast category"));
    m_category->setToolTip(Texts::tr("The category directories list the podcast under"));
    // m_category was created as a CategoryPopUp, so the cast reaches setMenu.
    static_cast<CategoryPopUp*>(m_category)->setMenu(m_categoryMenu);
    // A long "Category › Subcategory" must not make the form wider than its window.
    m_category->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // At least 12 characters stay visible, however short the current text is.
    m_category->setMinimumContentsLength(12);
    m_categoryMenu->setObjectName(QStringLiteral("categoriesMenu"));
    // Fills the menu and m_categoryEntries before the first display.
    buildCategoryMenu();

    m_language->setObjectName(QStringLiteral("podcastLanguagePopUp"));
    m_language->setAccessibleName(Texts::tr("Podcast language"));
    m_language->setToolTip(Texts::tr("The language the podcast is spoken in"));
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_language->setMinimumContentsLength(12);
    m_language->setMaxVisibleItems(20);
    // Each entry's title is shown and its toolTip holds the code that showLanguage matches
    // against; a pop-up index equals the index in m_languageEntries.
    m_languageEntries = AppDelegate::podcastLanguagesMenu();
    for (int i = 0; i < m_languageEntries.size(); ++i)
        m_language->addItem(m_languageEntries[i].title, m_languageEntries[i].toolTip);
    // Only the user's choice emits languageChosen. The form does not store the choice, so
    // settings() still returns the language last given to showSettings.
    connect(m_language, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index < 0 || index >= m_languageEntries.size())
            return;
        emit languageChosen(m_languageEntries[index]);
    });

    m_manage->setObjectName(QStringLiteral("managePodcastButton"));
    m_manage->setToolTip(Texts::tr("Edit or remove the episodes of the feed"));
    // Pending text is reported before manageRequested, so whoever handles it sees the fields as
    // typed.
    connect(m_manage, &QPushButton::clicked, this, [this] {
        commitEdits();
        emit manageRequested();
    });

    const auto withButton = [](QWidget* field, QWidget* button) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(field, 1);
        row->addWidget(button);
        return row;
    };
    // Fields take the width of the form; labels align right beside them.
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->addRow(QString(), m_publish);
    m_form->addRow(Texts::tr("Feed address:"), withButton(m_url, m_visitUrl));
    m_form->addRow(Texts::tr("Title:"), m_title);
    m_form->addRow(Texts::tr("Description:"), m_description);
    m_form->addRow(Texts::tr("Author:"), m_author);
    m_form->addRow(Texts::tr("Copyright:"), m_copyright);
    m_form->addRow(Texts::tr("Image address:"), withButton(m_imageUrl, m_visitImage));
    // The pop-ups take the width of what they show, not the whole row.
    for (const auto& [label, popUp] : {std::pair{Texts::tr("Category:"), static_cast<QWidget*>(m_category)},
                                       std::pair{Texts::tr("Language:"), static_cast<QWidget*>(m_language)}}) {
        auto* row = new QHBoxLayout;
        row->addWidget(popUp);
        row->addStretch(1);
        m_form->addRow(label, row);
    }

    auto* manageRow = new QHBoxLayout;
    manageRow->addStretch(1);
    manageRow->addWidget(m_manage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_form);
    layout->addLayout(manageRow);

    // Tab visits each field and then its visit button, in the order of the rows.
    setTabOrder(m_publish, m_url);
    setTabOrder(m_url, m_visitUrl);
    setTabOrder(m_visitUrl, m_title);
    setTabOrder(m_title, m_description);
    setTabOrder(m_description, m_author);
    setTabOrder(m_author, m_copyright);
    setTabOrder(m_copyright, m_imageUrl);
    setTabOrder(m_imageUrl, m_visitImage);
    setTabOrder(m_visitImage, m_category);
    setTabOrder(m_category, m_language);
    setTabOrder(m_language, m_manage);

    // Starts from default-constructed settings until the owner calls showSettings.
    showSettings({});
}

void PodcastSettingsForm::buildCategoryMenu()
{
    // Both lists are cleared first, so a rebuild does not add duplicate entries.
    m_categoryEntries.clear();
    m_categoryMenu->clear();
    const auto addEntry = [this](QMenu* menu, const AppDelegate::PodcastMenuEntry& entry, const QString& text) {
        QAction* action = menu->addAction(literalText(text));
        // The action's data is its entry's index in m_categoryEntries.
        action->setData(int(m_categoryEntries.size()));
        action->setToolTip(entry.toolTip);
        m_categoryEntries.append(entry);
        // Choosing an entry shows its display text and emits it; m_storedCategory stays as it was.
        connect(action, &QAction::triggered, this, [this, entry] {
            showCategory(podcastCategoryDisplay(entry));
            emit categoryChosen(entry);
        });
    };
    for (const AppDelegate::PodcastMenuEntry& category : AppDelegate::podcastCategoriesMenu()) {
        // A category without children is a plain menu item.
        if (category.children.isEmpty()) {
            addEntry(m_categoryMenu, category, category.title);
            continue;
        }
        // A category with subcategories opens them; the category alone is the first choice inside.
        QMenu* sub = m_categoryMenu->addMenu(literalText(category.title));
        sub->setObjectName(QStringLiteral("subMenu"));
        addEntry(sub, category, category.title);
        sub->addSeparator();
        for (const AppDelegate::PodcastMenuEntry& child : category.children)
            addEntry(sub, child, child.title);
    }
}

// The pop-up holds at most one item, the current display text. An empty display leaves it with no
// item, showing the placeholder "Choose a Category".
void PodcastSettingsForm::showCategory(const QString& display)
{
    m_category->clear();
    m_category->setPlaceholderText(Texts::tr("Choose a Category"));
    if (!display.isEmpty()) {
        m_category->addItem(display);
        m_category->setCurrentIndex(0);
    }
}

// Takes the first entry whose code matches. A code that matches none gives index -1, and the
// placeholder then shows the code itself; an empty code shows "Choose a Language".
void PodcastSettingsForm::showLanguage(const QString& code)
{
    int index = -1;
    for (int i = 0; i < m_languageEntries.size(); ++i)
        if (m_languageEntries[i].toolTip == code) {
            index = i;
            break;
        }
    // A code the list does not know (typed into an exchange file, say) is shown as it is.
    m_language->setPlaceholderText(code.isEmpty() ? Texts::tr("Choose a Language") : code);
    m_language->setCurrentIndex(index);
}

// Loads every widget from s and keeps the stored category and language, so settings() gives them
// back unchanged unless showSettings is called again.
void PodcastSettingsForm::showSettings(const PodcastSettings& s)
{
    m_publish->setChecked(s.publish);
    showText(m_url, s.url);
    showText(m_title, s.title);
    showText(m_author, s.author);
    showText(m_copyright, s.copyright);
    showText(m_imageUrl, s.imageUrl);
    showText(m_description, s.description);
    m_storedCategory = s.category;
    m_storedLanguage = s.language;
    showCategory(podcastCategoryDisplay(s.category));
    showLanguage(s.language);
    updateEnabled();
}

// The texts are returned as typed, not trimmed. Category and language are the last values given to
// showSettings, not choices made in the menus.
PodcastSettings PodcastSettingsForm::settings() const
{
    PodcastSettings s;
    s.publish = m_publish->isChecked();
    s.url = m_url->text();
    s.title = m_title->text();
    s.description = m_description->toPlainText();
    s.author = m_author->text();
    s.copyright = m_copyright->text();
    s.imageUrl = m_imageUrl->text();
    s.category = m_storedCategory;
    s.language = m_storedLanguage;
    return s;
}

// Only single-line fields are searched, so the description key and unknown keys give null.
QLineEdit* PodcastSettingsForm::textField(const QString& key) const
{
    for (QLineEdit* field : {m_url, m_title, m_author, m_copyright, m_imageUrl})
        if (field->property("podcastKey").toString() == key)
            return field;
    return nullptr;
}

// Reports a value only when it was modified since the last report, then clears the modified flag,
// so a second editingFinished or a later commitEdits does not report it again. The description
// uses its document's modified flag instead.
void PodcastSettingsForm::commitText(const QString& key)
{
    if (key == kDescriptionKey) {
        if (!m_description->document()->isModified())
            return;
        m_description->document()->setModified(false);
        emit textCommitted(key, m_description->toPlainText());
        return;
    }
    QLineEdit* field = textField(key);
    if (!field || !field->isModified())
        return;
    field->setModified(false);
    emit textCommitted(key, field->text());
}

// Reports every field still modified, the description included.
void PodcastSettingsForm::commitEdits()
{
    for (const QString& key : podcastTextKeys())
        commitText(key);
}

void PodcastSettingsForm::setEditable(bool editable)
{
    m_editable = editable;
    updateEnabled();
}

void PodcastSettingsForm::setManageButtonVisible(bool visible)
{
    m_manage->setVisible(visible);
}

// The publish box depends only on m_editable. The visit buttons depend only on their addresses, so
// an address can still be opened while its field is dimmed. Manage needs the podcast on and a feed
// address that is not blank.
void PodcastSettingsForm::updateEnabled()
{
    // The channel's settings matter only while the podcast is published; they stay visible, dimmed.
    const bool on = m_editable && m_publish->isChecked();
    m_publish->setEnabled(m_editable);
    for (QWidget* w : std::initializer_list<QWidget*>{m_url, m_title, m_description, m_author, m_copyright,
                                                      m_imageUrl, m_category, m_language})
        w->setEnabled(on);
    m_visitUrl->setEnabled(!podcast::webAddress(m_url->text().trimmed()).isEmpty());
    m_visitImage->setEnabled(!podcast::webAddress(m_imageUrl->text().trimmed()).isEmpty());
    m_manage->setEnabled(on && !m_url->text().trimmed().isEmpty());
}

bool PodcastSettingsForm::eventFilter(QObject* watched, QEvent* event)
{
    // A multi-line field has no "editing finished": leaving it ends the edit.
    if (watched == m_description && event->type() == QEvent::FocusOut)
        commitText(kDescriptionKey);
    // The event is passed on, so the description still gets its focus-out.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------
// The podcast set-up sheet

namespace {

// Sets up the podcast of one media item's destination. The opened settings are kept for
// writePodcastSettings, and category and language choices are kept until OK.
class PodcastSetupSheet : public QDialog {
public:
    PodcastSetupSheet(MediaItem* item, QWidget* parent) : QDialog(parent), m_form(new PodcastSettingsForm(this))
    {
        setObjectName(QStringLiteral("podcastSetupSheet"));
        // A null item, or an item without a destination, leaves the context empty and the opened
        // settings at their defaults.
        Destination* destination = item ? item->destination() : nullptr;
        if (destination) {
            m_context = destination->managedObjectContext();
            m_destinationID = destination->objectID();
            m_opened = podcastSettingsOf(*destination);
        }
        // YouTube and the media library deliver no files beside a feed.
        const QString identifier = destination ? destination->identifier() : QString();
        // The form is editable only for a leaf destination whose identifier is neither "youtube"
        // nor "itunes".
        const bool applies = destination && identifier != QLatin1String("youtube") &&
                             identifier != QLatin1String("itunes") && destination->isLeaf();
        setWindowTitle(destination ? Texts::tr("Podcast of %1").arg(destination->name()) : Texts::tr("Podcast"));

        auto* heading = sheetHeading(
            destination ? Texts::tr("The podcast of \u201c%1\u201d").arg(destination->name()) : Texts::tr("Podcast"),
            this);
        QString noteText;
        if (!destination)
            noteText = Texts::tr("This movie has no destination. Choose a destination for it first: its podcast "
                                 "is set up here.");
        else if (!applies)
            noteText = Texts::tr("\u201c%1\u201d keeps no podcast: choose a folder or a server as the movie's "
                                 "destination to publish it as an episode.")
                           .arg(destination->name());
        else
            noteText = Texts::tr("These settings belong to the destination: every movie it receives becomes an "
                                 "episode of this podcast.");
        auto* note = sheetNote(noteText, this);
        note->setObjectName(QStringLiteral("podcastSetupNote"));

        // The Manage button is hidden because this sheet offers no episode editing.
        m_form->setManageButtonVisible(false);
        m_form->showSettings(m_opened);
        m_form->setEditable(applies);
        // Only a menu choice made in this sheet is remembered; if none is made, the destination's
        // category and language are left alone.
        QObject::connect(m_form, &PodcastSettingsForm::categoryChosen, this,
                         [this](const AppDelegate::PodcastMenuEntry& e) { m_category = e; });
        QObject::connect(m_form, &PodcastSettingsForm::languageChosen, this,
                         [this](const AppDelegate::PodcastMenuEntry& e) { m_language = e; });

        auto* cancel = new QPushButton(Texts::tr("Cancel"), this);
        m_ok = new QPushButton(Texts::tr("OK"), this);
        setUpSheetButtons(m_ok, cancel);
        // When the settings do not apply, OK stays disabled, so only Cancel ends the sheet.
        m_ok->setEnabled(applies);
        auto* buttons = sheetButtonRow(cancel, m_ok);

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(heading);
        layout->addWidget(note);
        layout->addSpacing(6);
        layout->addWidget(m_form);
        layout->addSpacing(6);
        layout->addLayout(buttons);
        setMinimumWidth(fontMetrics().averageCharWidth() * 72);
        m_form->publishBox()->setFocus();
    }

    // OK applies the settings before the sheet closes; every other code writes nothing.
    void done(int code) override
    {
        if (code == kOKTag)
            apply();
        QDialog::done(code);
    }

private:
    void apply()
    {
        // Pending text is reported through textCommitted before settings() reads the fields.
        m_form->commitEdits();
        // The destination is looked up again by ID; if it was deleted meanwhile, OK writes
        // nothing.
        Destination* destination = m_context ? m_context->liveObject<Destination>(m_destinationID) : nullptr;
        if (!destination)
            return;
        writePodcastSettings(*destination, m_opened, m_form->settings());
        // Category and language are handed over only when the user chose them in this sheet.
        if (m_category)
            AppDelegate::selectPodcastCategory(destination, *m_category);
        if (m_language)
            AppDelegate::selectPodcastLanguage(destination, *m_language);
        m_context->processPendingChanges(); // one undo step for the sheet
    }

    PodcastSettingsForm* m_form;
    QPushButton* m_ok = nullptr;
    store::ManagedObjectContext* m_context = nullptr;
    store::ManagedObjectID m_destinationID;
    PodcastSettings m_opened;
    std::optional<AppDelegate::PodcastMenuEntry> m_category;
    std::optional<AppDelegate::PodcastMenuEntry> m_language;
};

} // namespace

// A null item still opens the sheet, which then shows its note and a disabled form.
QDialog* runPodcastSetupSheet(QWidget* window, MediaItem* item)
{
    auto* sheet = new PodcastSetupSheet(item, window);
    // The sheet writes on OK itself: no one waits for how it ended.
    runSelfDeletingSheet(sheet, {});
    return sheet;
}

// ---------------------------------------------------------------------------------------------------
// The manage-podcast sheet

namespace {

// Keys of the episode-row maps shown as columns; the View button uses a separate key,
// podcast::kRowEnclosureAddress.
const QString kRowTitle = QStringLiteral("title");
const QString kRowDescription = QStringLiteral("description");
const QString kRowKeywords = QStringLiteral("itunes_keywords");
const QString kRowEnclosure = QStringLiteral("enclosure");

// The episodes as rows; every key a row came with is kept, only the shown ones change.
class EpisodeRowsModel : public QAbstractTableModel {
public:
    // ColumnCount follows the last column and gives the number of columns.
    enum Column { Title, Description, Keywords, Enclosure, ColumnCount };

    EpisodeRowsModel(QList<QVariantMap> rows, QObject* parent) : QAbstractTableModel(parent), m_rows(std::move(rows))
    {
    }

    const QList<QVariantMap>& rows() const { return m_rows; }
    // The pointer points into m_rows and is valid only until the rows change.
    const QVariantMap* row(int index) const
    {
        return index >= 0 && index < m_rows.size() ? &m_rows[index] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    // Answers display, edit and tooltip roles; a key missing from the row gives an empty text.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
            return {};
        const QString text = m_rows[index.row()].value(keyOf(index.column())).toString();
        // Descriptions run long: the row shows the first line, the tip and the editor all of it.
        if (role == Qt::DisplayRole && index.column() == Description)
            return text.section(QLatin1Char('\n'), 0, 0);
        return text;
    }

    // Refuses other roles and the read-only File column. An unchanged text returns true without
    // emitting dataChanged, and every value is stored as a string.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
            return false;
        QVariantMap& row = m_rows[index.row()];
        const QString key = keyOf(index.column());
        if (row.value(key).toString() == value.toString())
            return true;
        row.insert(key, value.toString());
        emit dataChanged(index, index);
        return true;
    }

    // Every column except the file is editable.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.isValid() && index.column() != Enclosure)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        switch (section) {
        case Title: return Texts::tr("Title");
        case Description: return Texts::tr("Description");
        case Keywords: return Texts::tr("Keywords");
        case Enclosure: return Texts::tr("File");
        default: return {};
        }
    }

    // Rejects ranges that run past the end: with 5 rows, row 3 and count 3 reach 6 and fail.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override
    {
        if (parent.isValid() || row < 0 || count <= 0 || row + count > m_rows.size())
            return false;
        beginRemoveRows(parent, row, row + count - 1);
        m_rows.remove(row, count);
        endRemoveRows();
        return true;
    }

private:
    // Maps a column to its row key; an unknown column gives an empty key.
    static QString keyOf(int column)
    {
        switch (column) {
        case Title: return kRowTitle;
        case Description: return kRowDescription;
        case Keywords: return kRowKeywords;
        case Enclosure: return kRowEnclosure;
        default: return {};
        }
    }

    QList<QVariantMap> m_rows;
};

class ManagePodcastSheet : public QDialog {
public:
    // The delegate is held through a QPointer, so it reads as null once the delegate is destroyed,
    // and viewEnclosure then does nothing.
    ManagePodcastSheet(AppDelegate& delegate, Destination* destination, const QList<QVariantMap>& rows,
                       QWidget* parent)
        : QDialog(parent), m_delegate(&delegate), m_model(new EpisodeRowsModel(rows, this)), m_table(new QTableView(this))
    {
        setObjectName(QStringLiteral("managePodcastSheet"));
        const QString name = destination ? destination->name() : QString();
        setWindowTitle(Texts::tr("Manage Podcast of %1").arg(name));
        auto* heading = sheetHeading(Texts::tr("The episodes of \u201c%1\u201d").arg(name), this);
        auto* note = sheetNote(Texts::tr("Edit an episode's title, description or keywords, or remove "
                                         "episodes from the feed. The movie files stay where they are."),
                               this);

        m_table->setObjectName(QStringLiteral("episodesTable"));
        m_table->setAccessibleName(Texts::tr("Episodes"));
        m_table->setModel(m_model);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // A double-click, the edit key, or typing starts an edit in an editable cell.
        m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
        m_table->setAlternatingRowColors(true);
        m_table->setWordWrap(false);
        m_table->verticalHeader()->hide();
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_table->horizontalHeader()->setHighlightSections(false);
        // Column widths are given in average character widths; the last column takes the rest.
        const int em = fontMetrics().averageCharWidth();
        m_table->setColumnWidth(EpisodeRowsModel::Title, em * 24);
        m_table->setColumnWidth(EpisodeRowsModel::Description, em * 30);
        m_table->setColumnWidth(EpisodeRowsModel::Keywords, em * 18);
        // The Delete key removes the same rows as the remove button.
        addDeleteShortcut(m_table, [this] { removeSelectedRows(); });
        // With a current first row, the keyboard, remove and View work before any click.
        if (m_model->rowCount() > 0)
            m_table->setCurrentIndex(m_model->index(0, 0));

        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("removeEpisodeButton"));
        m_remove->setIcon(namedImage(QStringLiteral("remove")));
        m_remove->setToolTip(Texts::tr("Remove the selected episodes from the feed"));
        m_remove->setAccessibleName(Texts::tr("Remove Episode"));
        connect(m_remove, &QToolButton::clicked, this, [this] { removeSelectedRows(); });

        m_view = new QPushButton(Texts::tr("View"), this);
        m_view->setObjectName(QStringLiteral("viewEnclosureButton"));
        m_view->setToolTip(Texts::tr("Open the selected episode's file in the browser"));
        // View does not become the default button when it has the focus.
        m_view->setAutoDefault(false);
        connect(m_view, &QPushButton::clicked, this, [this] { viewEnclosure(); });
        // A double-click on the File column opens the file; that column cannot be edited, so the
        // double-click does nothing else there.
        connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
            if (index.column() == EpisodeRowsModel::Enclosure)
                viewEnclosure();
        });
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
        connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateButtons(); });
        // The buttons and the empty note follow every change of selection, of the current cell and
        // of the rows.
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { updateButtons(); });

        // Shown instead of the table while there are no rows.
        m_empty = wrappingLabel(Texts::tr("The feed has no episodes."), this);
        m_empty->setObjectName(QStringLiteral("noEpisodesLabel"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setForegroundRole(QPalette::PlaceholderText);

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(m_remove);
        buttons->addWidget(m_view);
        buttons->addStretch(1);
        auto* cancel = new QPushButton(Texts::tr("Cancel"), this);
        auto* ok = new QPushButton(Texts::tr("OK"), this);
        setUpSheetButtons(ok, cancel);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(heading);
        layout->addWidget(note);
        layout->addWidget(m_table, 1);
        layout->addWidget(m_empty);
        layout->addLayout(buttons);
        resize(em * 110, fontMetrics().lineSpacing() * 24);
        // Sets the first state, which hides the table at once when the feed has no episodes.
        updateButtons();
        m_table->setFocus();
    }

    QList<QVariantMap> rows() const { return m_model->rows(); }

    // OK takes what is typed in a cell even when the focus never left it (closing a sheet takes the
    // focus away first, and an editor that never had the window's real focus is told nothing of it).
    void done(int code) override
    {
        // Applies to every code; only OK passes the rows on.
        commitOpenEditor(m_table);
        QDialog::done(code);
    }

private:
    // Gives the selected whole rows, or else the current row, sorted in ascending order.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
            rows << index.row();
        if (rows.isEmpty() && m_table->currentIndex().isValid())
            rows << m_table->currentIndex().row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void removeSelectedRows()
    {
        const QList<int> rows = selectedRows();
        if (rows.isEmpty())
            return;
        // Rows are removed from the last to the first, so the indices still to be removed stay
        // valid. Example: [1, 3] removes 3, then 1.
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            m_model->removeRows(*it, 1);
        // Selects the row that moved into the first removed place, or the new last row. Example:
        // removing [1, 3] of 5 rows leaves 3 rows and selects row 1; removing every row selects
        // nothing.
        const int next = std::min(rows.first(), m_model->rowCount() - 1);
        if (next >= 0)
            m_table->selectRow(next);
    }

    // Opens the first selected row's file through the delegate.
    void viewEnclosure()
    {
        const QList<int> rows = selectedRows();
        if (const QVariantMap* row = rows.isEmpty() ? nullptr : m_model->row(rows.first()); row && m_delegate)
            m_delegate->viewEnclosure(*row);
    }

    // View needs a non-empty enclosure address in the first selected row.
    void updateButtons()
    {
        const QList<int> rows = selectedRows();
        const QVariantMap* first = rows.isEmpty() ? nullptr : m_model->row(rows.first());
        m_remove->setEnabled(!rows.isEmpty());
        m_view->setEnabled(first && !first->value(podcast::kRowEnclosureAddress).toString().isEmpty());
        m_table->setVisible(m_model->rowCount() > 0);
        m_empty->setVisible(m_model->rowCount() == 0);
    }

    QPointer<AppDelegate> m_delegate;
    EpisodeRowsModel* m_model;
    QTableView* m_table;
    QToolButton* m_remove = nullptr;
    QPushButton* m_view = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace

QDialog* runManagePodcastSheet(QWidget* window, AppDelegate& delegate, Destination* destination,
                               const QList<QVariantMap>& rows,
                               std::function<void(bool save, QList<QVariantMap> rows)> done)
{
    auto* sheet = new ManagePodcastSheet(delegate, destination, rows, window);
    // done gets true and the edited rows only when the sheet finished with OK; Cancel, or a sheet
    // that did not finish, gives false and an empty list.
    runSelfDeletingSheet(sheet, [sheet, done = std::move(done)](int code, bool finished) {
        if (!done)
            return;
        if (finished && code == kOKTag)
            done(true, sheet->rows());
        else
            done(false, {});
    });
    return sheet;
}

} // namespace tavlora::ui
