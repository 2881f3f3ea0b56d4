// Translation of built windows from the string tables: which table is installed for a locale, the lookup's
// missing-entry rule, and the walk over a window's widgets, actions, menus, tabs, headers and bound
// placeholders. The tables are made-up languages compiled from tests/ui/l10n at build time.
#include "ui/l10n/Localizer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace l10n = tavlora::ui::l10n;

namespace {

// Table name that most lookups and localize calls below pass; each window name selects its own set
// of entries in a loaded table, so "OtherWindow" gives "Add" a different translation.
constexpr const char* kTable = "TestWindow";

// Any non-null icon will do; the buttons and actions below need one so that an icon-only style has
// something to show, and the colour does not matter.
QIcon someIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkCyan);
    return QIcon(pixmap);
}

// A folder laid out like the program's tables (tavlora_<language>.qm), each file one of the made-up
// test languages: "xx" (the full test table) or "yy" (one entry, "Add" -> "Hinzufügen").
class TableFolder {
public:
    // Copies a compiled test table from the resources to the program's file name for a language.
    // The existing file is removed first because QFile::copy does not overwrite, so adding a
    // language twice swaps its table. Returns false if the copy fails, which callers turn into a
    // failed ASSERT.
    bool add(const QString& language, const QString& testLanguage)
    {
        const QString target = m_dir.filePath(QStringLiteral("tavlora_%1.qm").arg(language));
        QFile::remove(target);
        return QFile::copy(QStringLiteral(":/l10n-test/test_%1.qm").arg(testLanguage), target);
    }
    // The folder's path is what installTranslations takes as the place to look for
    // tavlora_<language>.qm files.
    QString path() const { return m_dir.path(); }

private:
    // The temporary directory and its tables are deleted when the folder object goes away, so a
    // folder must outlive the installTranslations call that reads it.
    QTemporaryDir m_dir;
};

// Every test but the one about choosing a table runs with the full test table installed as French.
class LocalizerTest : public ::testing::Test {
protected:
    // An ASSERT failing here stops the test before its body runs, so no test ever checks French
    // texts without the table installed.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.add(QStringLiteral("fr"), QStringLiteral("xx")));
        ASSERT_TRUE(l10n::installTranslations(QStringLiteral("fr_FR"), m_folder.path()));
    }
    // Removing the table after each test keeps it from leaking into the next one, where
    // QCoreApplication::translate and the lookup would otherwise still answer in French.
    void TearDown() override { l10n::removeTranslations(); }

    TableFolder m_folder;
};

} // namespace

TEST(LocalizerInstall, ChoosesTheTableByTheLocalesLanguagesAndNoneForEnglish)
{
    TableFolder folder;
    // Both French and German get the full table, so de_AT and fr_FR give the same "Ajouter".
    ASSERT_TRUE(folder.add(QStringLiteral("fr"), QStringLiteral("xx")));
    ASSERT_TRUE(folder.add(QStringLiteral("de"), QStringLiteral("xx")));
    // The Swiss file holds the one-entry table, so a region-specific choice shows up as
    // "Hinzufügen" instead of "Ajouter".
    ASSERT_TRUE(folder.add(QStringLiteral("de_CH"), QStringLiteral("yy")));
    // An English file with the full table exists on purpose: if it were loaded, en_US would give
    // "Ajouter" instead of "Add".
    ASSERT_TRUE(folder.add(QStringLiteral("en"), QStringLiteral("xx")));

    struct Case {
        const char* locale;
        bool installed;
        const char* add; // what "Add" of the window table becomes
    };
    // The rows run in order: each call replaces what the previous one installed.
    const Case cases[] = {
        {"fr_FR", true, "Ajouter"},
        {"fr_CA", true, "Ajouter"},     // the language's table serves its regions
        {"de_CH", true, "Hinzufügen"},  // the region's own table before the language's
        {"en_US", false, "Add"},        // English is the source: its file is never loaded
        {"de_AT", true, "Ajouter"},
        {"it_IT", false, "Add"},        // no table: the earlier one is gone too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The return value tells whether any table was installed for the locale; false still
        // clears what an earlier row installed.
        EXPECT_EQ(l10n::installTranslations(QString::fromLatin1(c.locale), folder.path()), c.installed);
        EXPECT_EQ(l10n::localizedStringForString(QStringLiteral("Add"), kTable), QString::fromUtf8(c.add));
        // Installed on the application too, for code that calls QCoreApplication::translate directly.
        EXPECT_EQ(QCoreApplication::translate(kTable, "Add"), QString::fromUtf8(c.add));
    }

    // Installing again right before removing makes sure the removal checked below has something to
    // take away.
    ASSERT_TRUE(l10n::installTranslations(QStringLiteral("fr_FR"), folder.path()));
    l10n::removeTranslations();
    EXPECT_EQ(QCoreApplication::translate(kTable, "Add"), QStringLiteral("Add"));
    EXPECT_EQ(l10n::localizedStringForString(QStringLiteral("Add"), kTable), QStringLiteral("Add"));
}

// Qt's own texts (standard buttons and dialogs) come with the program's table, in the same language and
// the user's own form of it where Qt has one, and go with it.
TEST(LocalizerInstall, QtsOwnTextsFollowTheProgramsTable)
{
    // Qt's own translations live in Qt's translations directory, not the program's folder, so the
    // test can only run where they are installed.
    const QDir qtTables(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    for (const char* language : {"fr", "de", "pt_BR", "it"}) {
        // All four Qt tables must be present, because each row below relies on one of them.
        if (!qtTables.exists(QStringLiteral("qtbase_%1.qm").arg(QLatin1String(language))))
            GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    }
    TableFolder folder;
    ASSERT_TRUE(folder.add(QStringLiteral("fr"), QStringLiteral("xx")));
    ASSERT_TRUE(folder.add(QStringLiteral("de_CH"), QStringLiteral("yy")));
    // Portuguese gets the one-entry table; only its presence matters here, since the row checks
    // Qt's text and not the program's.
    ASSERT_TRUE(folder.add(QStringLiteral("pt"), QStringLiteral("yy")));

    struct Case {
        const char* locale;
        const char* cancel; // Qt's "Cancel" button
    };
    const Case cases[] = {
        {"fr_FR", "Annuler"},
        {"de_CH", "Abbrechen"}, // Qt has no Swiss table: its German one
        {"pt_BR", "Cancelar"},  // the program has Portuguese, Qt only Brazilian Portuguese: the user's form
        {"it_IT", "Cancel"},    // Qt speaks Italian but the program does not: Qt's table stays out too
        {"en_US", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The return value is not checked here; only which Qt table came along with the program's
        // is.
        l10n::installTranslations(QString::fromLatin1(c.locale), folder.path());
        // Qt's standard button text is looked up in the QPlatformTheme context, so this shows
        // which Qt table is installed, if any.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel));
    }

    // Removing takes Qt's table away with the program's.
    ASSERT_TRUE(l10n::installTranslations(QStringLiteral("de_CH"), folder.path()));
    // After de_CH, Qt's German table is installed; removal must take it out together with the
    // program's Swiss table.
    l10n::removeTranslations();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(QCoreApplication::translate(kTable, "Add"), QStringLiteral("Add"));
}

// Checks the program's real tables from the compiled-in directory rather than the test tables.
TEST(LocalizerInstall, ProgramTablesAreCompiledInAndLoad)
{
    // The English table must exist among the compiled-in files even though installing English
    // never loads it.
    ASSERT_TRUE(QFile::exists(l10n::kTranslationsDirectory + QStringLiteral("/tavlora_en.qm")));
    const QStringList tables = QDir(l10n::kTranslationsDirectory).entryList({QStringLiteral("tavlora_*.qm")});
    for (const QString& name : tables) {
        // Each table is loaded into its own QTranslator, apart from the installed one, so a broken
        // file fails here by name.
        QTranslator translator;
        EXPECT_TRUE(translator.load(l10n::kTranslationsDirectory + QLatin1Char('/') + name)) << name.toStdString();
    }
    // Without a folder argument the compiled-in directory is used, and English still installs
    // nothing.
    EXPECT_FALSE(l10n::installTranslations(QStringLiteral("en_GB")));
    l10n::removeTranslations();
}

// Every row goes through the lookup alone; no window is involved.
TEST_F(LocalizerTest, LookupAnswersTheTextItselfForAMissingEntry)
{
    struct Case {
        const char* text;
        const char* table;
        const char* expected;
    };
    const Case cases[] = {
        {"Add", kTable, "Ajouter"},
        {"Add", "OtherWindow", "Plus"},            // each window its own table
        {"Add", "NoSuchWindow", "Add"},            // no such table
        {"Not in the table", kTable, "Not in the table"},
        {"OK", kTable, "OK"},                      // an entry equal to its key
        {"No Selection", l10n::kBindingsTable, "Aucune sélection"},
        {"Done", l10n::kDefaultTable, "Fini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + ": " + c.text);
        EXPECT_EQ(l10n::localizedStringForString(QString::fromUtf8(c.text), c.table), QString::fromUtf8(c.expected));
    }
    // A null or empty text gives a null string back rather than an empty one.
    EXPECT_TRUE(l10n::localizedStringForString(QString(), kTable).isNull());
    EXPECT_TRUE(l10n::localizedStringForString(QStringLiteral(""), kTable).isNull());
}

TEST_F(LocalizerTest, EnglishOrAnUnknownTableLeavesTheWindowAsBuilt)
{
    // Builds the same small window twice, so the unknown-table case and the English case start
    // from identical texts.
    const auto build = [](QWidget& window) {
        window.setWindowTitle(QStringLiteral("Movie Details"));
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QCheckBox(QStringLiteral("Add")));
        layout->addWidget(new QLabel(QStringLiteral("Info")));
    };
    const auto texts = [](const QWidget& window) {
        return QStringList{window.windowTitle(), window.findChild<QCheckBox*>()->text(),
                           window.findChild<QLabel*>()->text()};
    };
    const QStringList english{QStringLiteral("Movie Details"), QStringLiteral("Add"), QStringLiteral("Info")};

    QWidget unknownTable;
    build(unknownTable);
    // The French table is installed here, yet a table name it lacks leaves every text as built.
    l10n::localize(&unknownTable, "NoSuchWindow");
    EXPECT_EQ(texts(unknownTable), english);

    // A user whose language is English gets no table even when a file named for English exists.
    ASSERT_TRUE(m_folder.add(QStringLiteral("en"), QStringLiteral("xx")));
    // Returns false although tavlora_en.qm exists; the failed install also clears the French table
    // that SetUp installed.
    EXPECT_FALSE(l10n::installTranslations(QStringLiteral("en_US"), m_folder.path()));
    QWidget englishWindow;
    build(englishWindow);
    // With no table installed, even the known window table changes nothing.
    l10n::localize(&englishWindow, kTable);
    EXPECT_EQ(texts(englishWindow), english);
}

TEST_F(LocalizerTest, IconOnlyButtonKeepsItsTitleWhileOtherButtonsAreTranslated)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* iconOnly = new QToolButton;
    iconOnly->setIcon(someIcon());
    iconOnly->setText(QStringLiteral("Add"));
    // With an icon-only style the text is never shown, so the localizer leaves it untranslated.
    iconOnly->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Tool tip and accessible name still reach the user and are translated even on the icon-only
    // button.
    iconOnly->setToolTip(QStringLiteral("Add a movie"));
    iconOnly->setAccessibleName(QStringLiteral("Add a movie"));
    auto* besideIcon = new QToolButton;
    besideIcon->setIcon(someIcon());
    besideIcon->setText(QStringLiteral("Add"));
    // The same text on a button that shows it beside the icon is translated.
    besideIcon->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* checkBox = new QCheckBox(QStringLiteral("Add"));
    auto* radio = new QRadioButton(QStringLiteral("Add"));
    auto* push = new QPushButton(someIcon(), QStringLiteral("Add"));
    for (QWidget* w : {static_cast<QWidget*>(iconOnly), static_cast<QWidget*>(besideIcon),
                       static_cast<QWidget*>(checkBox), static_cast<QWidget*>(radio), static_cast<QWidget*>(push)})
        layout->addWidget(w);

    l10n::localize(&window, kTable);

    // Text keeps "Add" while the tool tip and accessible name of the same button below change.
    EXPECT_EQ(iconOnly->text(), QStringLiteral("Add"));
    EXPECT_EQ(iconOnly->toolTip(), QStringLiteral("Ajouter un film"));
    EXPECT_EQ(iconOnly->accessibleName(), QStringLiteral("Ajouter un film"));
    EXPECT_EQ(besideIcon->text(), QStringLiteral("Ajouter"));
    EXPECT_EQ(checkBox->text(), QStringLiteral("Ajouter"));
    EXPECT_EQ(radio->text(), QStringLiteral("Ajouter"));
    EXPECT_EQ(push->text(), QStringLiteral("Ajouter"));
}

TEST_F(LocalizerTest, TabLabelAndToolTipEachGetTheirOwnTranslation)
{
    QTabWidget tabs;
    // The "Info" tab has entries for both its label and its tool tip; the other tab has a tooltip
    // entry only.
    const int info = tabs.addTab(new QWidget, QStringLiteral("Info"));
    tabs.setTabToolTip(info, QStringLiteral("What is known about the movie"));
    // The page is a label with its own text, to show that localize also walks into tab pages.
    const int add = tabs.addTab(new QLabel(QStringLiteral("Add")), QStringLiteral("Not in the table"));
    tabs.setTabToolTip(add, QStringLiteral("Add"));

    l10n::localize(&tabs, kTable);

    EXPECT_EQ(tabs.tabText(info), QStringLiteral("Infos"));
    EXPECT_EQ(tabs.tabToolTip(info), QStringLiteral("Ce que l'on sait du film"));
    // The label has no entry and stays, while the same tab's tool tip is translated; the two are
    // looked up separately.
    EXPECT_EQ(tabs.tabText(add), QStringLiteral("Not in the table"));
    EXPECT_EQ(tabs.tabToolTip(add), QStringLiteral("Ajouter"));
    EXPECT_EQ(static_cast<QLabel*>(tabs.widget(add))->text(), QStringLiteral("Ajouter")); // the pages are walked
}

TEST_F(LocalizerTest, IdentityEntriesAreAppliedAndMissingOnesLeaveTheText)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* ok = new QLabel(QStringLiteral("OK"));
    auto* missing = new QLabel(QStringLiteral("Not in the table"));
    // An empty label checks that nothing is written where there is no text.
    auto* empty = new QLabel;
    for (QLabel* label : {ok, missing, empty})
        layout->addWidget(label);
    // Qt derives an action's icon text from its text while none is set. "Save" has an entry equal to
    // itself, which is applied and so fixes the icon text; "Print" has none, so its icon text keeps
    // following the (translated) text.
    auto* save = new QAction(QStringLiteral("&Save"), &window);
    // Both actions carry an ampersand mnemonic; the derived icon text drops it, as "Imprimer"
    // below shows.
    auto* print = new QAction(QStringLiteral("&Print"), &window);
    window.addActions({save, print});

    l10n::localize(&window, kTable);

    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(missing->text(), QStringLiteral("Not in the table"));
    EXPECT_TRUE(empty->text().isEmpty());
    EXPECT_EQ(save->text(), QStringLiteral("&Sauver"));
    // Icon text is still "Save" because the identity entry was written back as an explicit icon
    // text before the text changed.
    EXPECT_EQ(save->iconText(), QStringLiteral("Save"));
    EXPECT_EQ(print->text(), QStringLiteral("&Imprimer"));
    // With no icon text set, Qt derives it from "&Imprimer" and strips the ampersand.
    EXPECT_EQ(print->iconText(), QStringLiteral("Imprimer"));
}

TEST_F(LocalizerTest, BoundPlaceholdersComeFromTheBindingsTableOnly)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bound = new QLineEdit;
    bound->setPlaceholderText(QStringLiteral("No Selection"));
    // Marks the widget's placeholderText property as a binding placeholder, looked up in the
    // bindings table rather than the window table.
    l10n::markBindingPlaceholder(bound, "placeholderText");
    // Marking the same property twice has the same result as marking it once.
    l10n::markBindingPlaceholder(bound, "placeholderText"); // marking again changes nothing
    auto* unbound = new QLineEdit;
    // The same text unmarked is looked up in the window table, which gives it a different entry.
    unbound->setPlaceholderText(QStringLiteral("No Selection"));
    auto* pattern = new QLabel(QStringLiteral("%1 Movies"));
    pattern->setToolTip(QStringLiteral("Add")); // not marked: from the window table
    // Only the text property is marked; the label's other properties such as its tool tip keep
    // coming from the window table.
    l10n::markBindingPlaceholder(pattern, "text");
    // Marked, and only the window table knows it: it stays as written.
    auto* boundWithoutEntry = new QLineEdit;
    boundWithoutEntry->setPlaceholderText(QStringLiteral("Remove"));
    // "Remove" has a window-table entry, "Enlever", but a marked property never falls back to that
    // table.
    l10n::markBindingPlaceholder(boundWithoutEntry, "placeholderText");
    for (QWidget* w : {static_cast<QWidget*>(bound), static_cast<QWidget*>(unbound),
                       static_cast<QWidget*>(pattern), static_cast<QWidget*>(boundWithoutEntry)})
        layout->addWidget(w);

    l10n::localize(&window, kTable);

    EXPECT_EQ(bound->placeholderText(), QStringLiteral("Aucune sélection"));
    // The window table's own entry for "No Selection", not the bindings one, shows which table was
    // used.
    EXPECT_EQ(unbound->placeholderText(), QStringLiteral("Texte de la fenêtre"));
    // The %1 argument marker passes through into the bindings translation, so it can still be
    // filled in later.
    EXPECT_EQ(pattern->text(), QStringLiteral("%1 films"));
    EXPECT_EQ(pattern->toolTip(), QStringLiteral("Ajouter"));
    EXPECT_EQ(boundWithoutEntry->placeholderText(), QStringLiteral("Remove"));
}

TEST_F(LocalizerTest, MenusToolBarsAndTheirActionsAreTranslated)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Movie Details"));
    // Menu titles are reached through the menu bar, and their actions through each menu.
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open..."));
    open->setToolTip(QStringLiteral("Open a movie"));
    open->setStatusTip(QStringLiteral("Opens a movie file"));
    // A submenu nested in a menu is reached and translated too, with its own actions.
    QMenu* recent = file->addMenu(QStringLiteral("Open &Recent"));
    QAction* clear = recent->addAction(QStringLiteral("Clear Menu"));
    // The tool bar's window title is translated as well as its actions.
    QToolBar* toolBar = window.addToolBar(QStringLiteral("Main"));
    QAction* exportAction = toolBar->addAction(someIcon(), QStringLiteral("Export"));
    exportAction->setToolTip(QStringLiteral("Export the selected movies"));
    auto* list = new QListView;
    // The action belongs only to the list view, so it is reached through the widget's own actions,
    // not through a menu or tool bar.
    auto* remove = new QAction(QStringLiteral("Remove"), list); // a context action
    list->addAction(remove);
    window.setCentralWidget(list);

    l10n::localize(&window, kTable);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Détails du film"));
    EXPECT_EQ(file->title(), QStringLiteral("&Fichier"));
    EXPECT_EQ(open->text(), QStringLiteral("&Ouvrir..."));
    EXPECT_EQ(open->toolTip(), QStringLiteral("Ouvrir un film"));
    EXPECT_EQ(open->statusTip(), QStringLiteral("Ouvre un fichier de film"));
    EXPECT_EQ(recent->title(), QStringLiteral("Ouverts &récemment"));
    EXPECT_EQ(clear->text(), QStringLiteral("Vider le menu"));
    EXPECT_EQ(toolBar->windowTitle(), QStringLiteral("Principale"));
    EXPECT_EQ(exportAction->text(), QStringLiteral("Exporter"));
    EXPECT_EQ(exportAction->toolTip(), QStringLiteral("Exporter les films choisis"));
    // The tool bar makes a button for each action; the button must show the translated text and
    // tool tip as well.
    auto* exportButton = qobject_cast<QToolButton*>(toolBar->widgetForAction(exportAction));
    ASSERT_NE(exportButton, nullptr);
    EXPECT_EQ(exportButton->text(), QStringLiteral("Exporter"));
    EXPECT_EQ(exportButton->toolTip(), QStringLiteral("Exporter les films choisis"));
    EXPECT_EQ(remove->text(), QStringLiteral("Enlever"));
}

// The table has "A" -> "B" and "B" -> "C": whatever is translated twice ends up "C".
TEST_F(LocalizerTest, WhatIsReachableSeveralWaysIsTranslatedOnce)
{
    QMainWindow window;
    // One action in a menu and a tool bar, one menu in the bar and on a button, one model behind
    // two views: each can be reached more than once.
    auto* shared = new QAction(QStringLiteral("A"), &window);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("A"));
    menu->addAction(shared);
    QToolBar* toolBar = window.addToolBar(QStringLiteral("Main"));
    toolBar->addAction(shared);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* menuButton = new QPushButton(QStringLiteral("Add"));
    // The push button's menu is the menu bar's menu, reached a second time.
    menuButton->setMenu(menu); // the menu bar's menu, reached a second time
    auto* actionButton = new QToolButton;
    // A default action copies its text to the button, so the button shows whatever the action ends
    // up with.
    actionButton->setDefaultAction(shared);
    actionButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* model = new QStandardItemModel(1, 1, &window);
    // Both views share one model, so its header label is reachable through two header views.
    model->setHorizontalHeaderLabels({QStringLiteral("A")});
    auto* first = new QTableView;
    auto* second = new QTableView;
    first->setModel(model);
    second->setModel(model);
    for (QWidget* w : {static_cast<QWidget*>(menuButton), static_cast<QWidget*>(actionButton),
                       static_cast<QWidget*>(first), static_cast<QWidget*>(second)})
        layout->addWidget(w);
    window.setCentralWidget(central);

    l10n::localize(&window, kTable);

    // "B" rather than "C" shows the action was translated once despite three routes to it.
    EXPECT_EQ(shared->text(), QStringLiteral("B"));
    EXPECT_EQ(menu->title(), QStringLiteral("B"));
    EXPECT_EQ(actionButton->text(), QStringLiteral("B"));
    EXPECT_EQ(qobject_cast<QToolButton*>(toolBar->widgetForAction(shared))->text(), QStringLiteral("B"));
    // The shared header was translated once, not once per view.
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("B"));
    // The button's own text is translated even though its menu was reached through it again.
    EXPECT_EQ(menuButton->text(), QStringLiteral("Ajouter"));
}

TEST_F(LocalizerTest, FieldsHeadersAndOwnItemsAreTranslatedButDataIsNot)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);

    auto* table = new QTableWidget(1, 2);
    // Header texts and tool tips belong to the widget and are translated.
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    table->horizontalHeaderItem(0)->setToolTip(QStringLiteral("The movie's name"));
    // A cell item is data and keeps its text even though "Add" has an entry.
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Add"))); // a row of data
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({QStringLiteral("Name")});

    auto* ownItems = new QComboBox;
    ownItems->addItems({QStringLiteral("First"), QStringLiteral("Second")});
    ownItems->setItemData(0, QStringLiteral("Add"), Qt::ToolTipRole);
    ownItems->setPlaceholderText(QStringLiteral("Search"));
    auto* dataItems = new QComboBox;
    // Items from a separately set model are data and stay untranslated, unlike items added to the
    // combo box itself.
    dataItems->setModel(new QStringListModel({QStringLiteral("First")}, dataItems));

    // The line's text is what the user typed and is never translated; only its placeholder is.
    auto* line = new QLineEdit(QStringLiteral("Add")); // what the user typed
    line->setPlaceholderText(QStringLiteral("Search"));
    auto* text = new QTextEdit;
    text->setPlaceholderText(QStringLiteral("Notes"));
    auto* plain = new QPlainTextEdit;
    plain->setPlaceholderText(QStringLiteral("Notes"));
    auto* group = new QGroupBox(QStringLiteral("Options"));
    auto* spin = new QSpinBox;
    // The suffix keeps its leading space when looked up.
    spin->setSuffix(QStringLiteral(" minutes"));
    auto* plainWidget = new QWidget;
    plainWidget->setToolTip(QStringLiteral("Info"));
    plainWidget->setStatusTip(QStringLiteral("Add"));
    plainWidget->setWhatsThis(QStringLiteral("Add a movie"));
    plainWidget->setAccessibleName(QStringLiteral("Info"));
    plainWidget->setAccessibleDescription(QStringLiteral("What is known about the movie"));
    for (QWidget* w : std::initializer_list<QWidget*>{table, tree, ownItems, dataItems, line, text, plain, group,
                                                      spin, plainWidget})
        layout->addWidget(w);

    l10n::localize(&window, kTable);

    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Nom"));
    EXPECT_EQ(table->horizontalHeaderItem(0)->toolTip(), QStringLiteral("Le nom du film"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Taille"));
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Add"));
    // The vertical header keeps its row number as a number; header data the program did not write
    // is not replaced.
    EXPECT_EQ(table->verticalHeader()->model()->headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Nom"));

    EXPECT_EQ(ownItems->itemText(0), QStringLiteral("Premier"));
    // The second item's translation comes from the table as written.
    EXPECT_EQ(ownItems->itemText(1), QStringLiteral("Second·e"));
    EXPECT_EQ(ownItems->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("Ajouter"));
    EXPECT_EQ(ownItems->placeholderText(), QStringLiteral("Chercher"));
    // The model-backed combo box keeps "First" while the one with its own items above gets
    // "Premier".
    EXPECT_EQ(dataItems->itemText(0), QStringLiteral("First"));

    EXPECT_EQ(line->text(), QStringLiteral("Add"));
    EXPECT_EQ(line->placeholderText(), QStringLiteral("Chercher"));
    EXPECT_EQ(text->placeholderText(), QStringLiteral("Remarques"));
    EXPECT_EQ(plain->placeholderText(), QStringLiteral("Remarques"));
    EXPECT_EQ(group->title(), QStringLiteral("Réglages"));
    // Suffix translated including its leading space, so the spin box still shows a gap after the
    // number.
    EXPECT_EQ(spin->suffix(), QStringLiteral(" minutes (xx)"));
    EXPECT_EQ(plainWidget->toolTip(), QStringLiteral("Infos"));
    EXPECT_EQ(plainWidget->statusTip(), QStringLiteral("Ajouter"));
    EXPECT_EQ(plainWidget->whatsThis(), QStringLiteral("Ajouter un film"));
    EXPECT_EQ(plainWidget->accessibleName(), QStringLiteral("Infos"));
    // All five help and accessibility texts of a plain widget are translated independently, each
    // from its own entry.
    EXPECT_EQ(plainWidget->accessibleDescription(), QStringLiteral("Ce que l'on sait du film"));
}
