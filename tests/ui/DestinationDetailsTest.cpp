// The destinations window's details pane on a live store with the real controller: which parts each kind
// of destination shows, fields written when committed (and only then), built-in rows kept as they are,
// the password never shown and written enciphered only when typed, the podcast category and language
// pop-ups storing the controller's texts, following changes made elsewhere, and "Test Connection" through
// the controller into its sheet.
#include "../app/TestDestinations.h"
#include "ProgramWindowFixture.h"
#include "WidgetActions.h"
#include "WidgetPictures.h"

#include "model/ConnectionType.h"
#include "ui/sheets/ConnectionTestSheet.h"
#include "ui/sheets/PodcastSheets.h"
#include "ui/windows/DestinationDetails.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// Builds a details pane over the fixture's d and shows it. The fixture also supplies the store
// helpers, the temporary root folder and the recorded desktop calls used below.
class DestinationDetailsTest : public test_fixtures::ProgramWindowFixture {
protected:
    std::unique_ptr<DestinationDetails> details;

    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        // A fatal failure in the base setup stops here, before a pane is built on a fixture that
        // is not ready.
        if (HasFatalFailure())
            return;
        details = std::make_unique<DestinationDetails>(*d);
        details->resize(560, 900);
        // Waiting for the window to be exposed lets the focus, key and wheel events sent later
        // reach a window on screen.
        details->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(details.get()));
    }
    void TearDown() override
    {
        // The pane goes first, while everything it was built from still exists.
        details.reset();
        ProgramWindowFixture::TearDown();
    }

    // A destination of the user's, under "custom", of the connection type typeName (none when empty).
    Destination* userDestination(const QString& name, const QString& typeName)
    {
        // The parent is the built-in row found by destination("custom"), and the name is set after
        // creation.
        Destination* dest = test::testDestination(d->storeStack(), typeName, {}, destination("custom"));
        dest->setName(name);
        return dest;
    }
    void show(Destination* dest)
    {
        // Pending change notifications are delivered before the switch, so the pane starts on the
        // new row with none still queued.
        context()->processPendingChanges();
        details->setDestination(dest);
    }
    // The rows of the location box that show.
    QStringList shownLocationRows()
    {
        // Visibility is judged against the pane, not the screen, so a row scrolled out of view
        // still counts. The rows are listed in this fixed order, which each expected list must
        // follow.
        QStringList rows;
        const auto add = [&](QWidget* w, const char* name) {
            if (w->isVisibleTo(details.get()))
                rows << QLatin1String(name);
        };
        add(details->hostField(), "server");
        add(details->folderField(), "folder");
        add(details->chooseFolderButton(), "choose");
        add(details->usernameField(), "user");
        add(details->passwordField(), "password");
        add(details->placeNote(), "note");
        add(details->youTubeAccountButton(), "youtube");
        add(details->testButton(), "test");
        return rows;
    }
    QGroupBox* podcastBox() { return details->findChild<QGroupBox*>(QStringLiteral("podcastBox")); }
    // The category menu's entry: a category alone ("Arts", "Arts") or one of its subcategories.
    QAction* categoryAction(const QString& category, const QString& choice)
    {
        for (QAction* a : details->podcastForm()->categoryMenu()->actions()) {
            // Menu texts double an ampersand, so "Health && Fitness" is read as "Health & Fitness"
            // before comparing.
            const QString text = a->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
            if (text != category)
                continue;
            // A category without a submenu is returned only when it is itself the choice. For one
            // with a submenu, the submenu is searched for an entry named choice, separators
            // skipped, so ("Arts", "Arts") picks the Arts entry inside the Arts submenu.
            if (!a->menu())
                return category == choice ? a : nullptr;
            for (QAction* sub : a->menu()->actions())
                if (!sub->isSeparator() && sub->text().replace(QStringLiteral("&&"), QStringLiteral("&")) == choice)
                    return sub;
        }
        return nullptr;
    }
};

// portToStore trims, reads a decimal number and drops leading zeros, so "0022" stores "22". A
// blank entry stores an empty string, which clears the port. Zero, anything above 65535 and text
// that is not a number give no value, which leaves the stored port as it is.
TEST(DetailsDecisionTest, PortsAreStoredAsNumbersOrLeftEmpty)
{
    const struct {
        const char* typed;
        std::optional<QString> stored;
    } cases[] = {
        {"21", QStringLiteral("21")},     {" 2121 ", QStringLiteral("2121")}, {"0022", QStringLiteral("22")},
        {"", QString()},                  {"  ", QString()},                  {"0", std::nullopt},
        {"65535", QStringLiteral("65535")}, {"65536", std::nullopt},          {"8o", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portToStore(QLatin1String(c.typed)), c.stored) << c.typed;
}

// For each kind, detailsParts must give the expected parts. Once the destination is shown, the
// pane's location rows, podcast box, type pop-up and name field must agree with them. Server types
// show a server, user and password but no chooser; a destination with no type yet shows only the
// note.
TEST_F(DestinationDetailsTest, EachKindOfDestinationShowsItsOwnParts)
{
    DetailsParts file;
    file.editable = file.type = file.folder = file.chooseFolder = file.test = file.podcast = true;
    DetailsParts server;
    server.editable = server.type = server.server = server.test = server.podcast = true;
    DetailsParts untyped;
    untyped.editable = untyped.type = true;
    DetailsParts builtinFolder;
    builtinFolder.type = builtinFolder.folder = builtinFolder.test = builtinFolder.podcast = true;
    DetailsParts youTube;
    youTube.youTube = youTube.test = true;
    DetailsParts library;
    library.type = library.mediaLibrary = library.test = true;
    DetailsParts sameAsSource;
    sameAsSource.type = sameAsSource.sameAsSource = sameAsSource.test = sameAsSource.podcast = true;
    // The custom group and the separator have no parts at all.
    const DetailsParts none;

    const struct {
        const char* name;
        Destination* destination;
        DetailsParts parts;
        QStringList rows; // the location rows that show, in the details pane
    } cases[] = {
        {"a folder of the user's", userDestination("Mine", "File"), file, {"folder", "choose", "test"}},
        {"FTP", userDestination("Ftp", "FTP"), server, {"server", "folder", "user", "password", "test"}},
        {"SFTP", userDestination("Sftp", "SFTP"), server, {"server", "folder", "user", "password", "test"}},
        {"secure WebDAV", userDestination("Dav", "Secure WebDAV"), server,
         {"server", "folder", "user", "password", "test"}},
        {"no type yet", userDestination("New", QString()), untyped, {"note"}},
        {"the built-in desktop", destination("desktop"), builtinFolder, {"folder", "test"}},
        {"YouTube", destination("youtube"), youTube, {"note", "youtube", "test"}},
        {"the media library", destination("itunes"), library, {"note", "test"}},
        {"same as source", destination("sameassource"), sameAsSource, {"note", "test"}},
        {"the custom group", destination("custom"), none, {}},
        {"the separator", destination("z_separator"), none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.destination, nullptr);
        EXPECT_EQ(detailsParts(*c.destination), c.parts);
        show(c.destination);
        // The custom group and the separator show no location rows, so they are checked only
        // through detailsParts.
        if (c.rows.isEmpty())
            continue;
        EXPECT_EQ(shownLocationRows(), c.rows);
        EXPECT_EQ(podcastBox()->isVisibleTo(details.get()), c.parts.podcast);
        EXPECT_EQ(details->typePopUp()->isVisibleTo(details.get()), c.parts.type);
        EXPECT_EQ(details->nameField()->isEnabled(), c.parts.editable);
        // The name field shows the stored name whether or not it can be edited.
        EXPECT_EQ(details->nameField()->text(), c.destination->name());
    }
}

// Each typeAndReturn ends with Return, which commits that field: the host and user name arrive
// trimmed, the port as the number typed.
TEST_F(DestinationDetailsTest, CommittedFieldsAreWrittenToTheStoreAndOnlyThen)
{
    Destination* dest = userDestination("Studio", "FTP");
    show(dest);
    saveAll();

    test::typeAndReturn(details->nameField(), "Studio Server");
    test::typeAndReturn(details->hostField(), "  files.example.org ");
    test::typeAndReturn(details->portField(), "2121");
    test::typeAndReturn(details->folderField(), "/pub/movies");
    test::typeAndReturn(details->usernameField(), " editor ");
    EXPECT_EQ(dest->name(), QStringLiteral("Studio Server"));
    EXPECT_EQ(dest->host(), QStringLiteral("files.example.org"));
    EXPECT_EQ(dest->port(), QStringLiteral("2121"));
    EXPECT_EQ(dest->initialDirectory(), QStringLiteral("/pub/movies"));
    EXPECT_EQ(dest->username(), QStringLiteral("editor"));

    // An emptied name and a port that is none take the stored values back.
    test::typeAndReturn(details->nameField(), "   ");
    test::typeAndReturn(details->portField(), "99999");
    EXPECT_EQ(dest->name(), QStringLiteral("Studio Server"));
    // The rejected blank name is replaced in the field by the stored one, not left blank.
    EXPECT_EQ(details->nameField()->text(), QStringLiteral("Studio Server"));
    EXPECT_EQ(dest->port(), QStringLiteral("2121"));

    // Typing alone writes nothing; the window's commit (before it closes) writes what was typed.
    saveAll();
    // keyClicks without Return only types; commitEdits is what writes the text.
    details->descriptionField()->setFocus();
    QTest::keyClicks(details->descriptionField(), "Uploads for the studio");
    EXPECT_FALSE(context()->hasChanges());
    details->commitEdits();
    EXPECT_EQ(dest->desc(), QStringLiteral("Uploads for the studio"));

    // Switching to another destination first writes what was typed for this one, to this one.
    Destination* other = userDestination("Other", "File");
    // typeOver changes the field without committing. The switch made by show then commits it to
    // the row that was shown, not to the new one.
    test::typeOver(details->hostField(), QStringLiteral("typed.example.org"));
    show(other);
    EXPECT_EQ(dest->host(), QStringLiteral("typed.example.org"));
    EXPECT_EQ(other->host(), QString());
}

// The pop-up lists the built-in connection types in the seeder's order. Choosing one changes the
// destination's type at once, and the shown rows follow.
TEST_F(DestinationDetailsTest, TheTypePopUpAndTheFolderChooserChangeTheDestination)
{
    Destination* dest = userDestination("Changing", "File");
    dest->setInitialDirectory(root.path());
    show(dest);
    QComboBox* type = details->typePopUp();
    EXPECT_EQ(type->currentText(), QStringLiteral("File"));
    QStringList names;
    for (int i = 0; i < type->count(); ++i)
        names << type->itemText(i);
    EXPECT_EQ(names, CatalogueSeeder::builtinConnectionTypes());

    test::activate(type, QStringLiteral("SFTP"));
    EXPECT_EQ(dest->destinationTypeName(), QStringLiteral("SFTP"));
    EXPECT_EQ(dest->port(), QStringLiteral("22")) << "the type's usual port";
    EXPECT_EQ(details->portField()->text(), QStringLiteral("22"));
    EXPECT_EQ(shownLocationRows(), (QStringList{"server", "folder", "user", "password", "test"}));

    test::activate(type, QStringLiteral("File"));
    EXPECT_TRUE(dest->isFileDestination());
    EXPECT_EQ(shownLocationRows(), (QStringList{"folder", "choose", "test"}));

    // "Choose…": the chosen folder is stored; a cancelled chooser changes nothing.
    QStringList asked;
    std::optional<QString> answer = root.filePath(QStringLiteral("Exports/"));
    // The chooser becomes a callable that records the folder it starts at and returns answer;
    // returning no value is how cancelling looks to the pane.
    details->setFolderChooser([&](const QString& start) {
        asked << start;
        return answer;
    });
    details->chooseFolderButton()->click();
    EXPECT_EQ(asked, QStringList{root.path()}) << "it starts at the destination's folder";
    // The answer's trailing slash is dropped before storing, so "Exports/" becomes the Exports
    // folder path.
    EXPECT_EQ(dest->initialDirectory(), root.filePath(QStringLiteral("Exports")));
    EXPECT_EQ(details->folderField()->text(), root.filePath(QStringLiteral("Exports")));
    saveAll();
    // With no answer the click writes nothing, so the context stays clean after the save.
    answer.reset();
    details->chooseFolderButton()->click();
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(dest->initialDirectory(), root.filePath(QStringLiteral("Exports")));
}

// Scrolling the details pane with the wheel passes pop-ups under the pointer: a pop-up without the focus lets
// the wheel scroll on instead of changing the destination (whose port would follow a new type).
TEST_F(DestinationDetailsTest, TheWheelDoesNotChangeAPopUpWithoutTheFocus)
{
    Destination* dest = userDestination("Server", "FTP");
    dest->setPort(QStringLiteral("2121"));
    dest->setValueForKey(true, QStringLiteral("publishPodcast"));
    dest->setValueForKey(QStringLiteral("Arts -> Design"), QStringLiteral("podcastCategory"));
    dest->setValueForKey(QStringLiteral("fr"), QStringLiteral("podcastLanguage"));
    show(dest);
    // A short pane, so that there is something to scroll.
    details->resize(560, 240);
    // Turning the event loop lets the new size reach the layout before the scroll bar's range is
    // read.
    test::turnEventLoop(3);
    auto* scroll = details->findChild<QScrollArea*>(QStringLiteral("detailsScrollArea"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the pane has room to scroll";
    // One wheel notch downward, sent straight to the given widget at a point inside it; -120 is
    // one notch in Qt's angle units.
    const auto wheel = [](QWidget* target) {
        QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    PodcastSettingsForm* form = details->podcastForm();
    for (QComboBox* popUp : {details->typePopUp(), form->categoryPopUp(), form->languagePopUp()}) {
        SCOPED_TRACE(str(popUp->objectName()));
        ASSERT_TRUE(popUp->isEnabled()) << "a disabled pop-up never sees the wheel";
        // Without focus, the pop-up must pass the wheel to the scroll area. Two notches each make
        // sure the bar moves off zero.
        popUp->clearFocus();
        bar->setValue(0);
        wheel(popUp);
        wheel(popUp);
        EXPECT_GT(bar->value(), 0) << "the pane scrolls instead";
    }
    // After all three pop-ups, the type, and with it the port, and the podcast settings are
    // unchanged.
    EXPECT_EQ(dest->destinationTypeName(), QStringLiteral("FTP"));
    EXPECT_EQ(dest->port(), QStringLiteral("2121"));
    EXPECT_EQ(dest->podcastCategory(), QStringLiteral("Arts -> Design"));
    EXPECT_EQ(dest->podcastLanguage(), QStringLiteral("fr"));
}

// The built-in desktop row's name, description, type and folder are disabled and its chooser is
// hidden. Even forced text committed through commitEdits leaves the row and the context unchanged,
// while its podcast settings stay open to change.
TEST_F(DestinationDetailsTest, BuiltInRowsKeepTheirNameTypeAndFolder)
{
    Destination* desktop = destination("desktop");
    const QString name = desktop->name();
    const QString folder = desktop->initialDirectory();
    show(desktop);
    saveAll();
    for (QWidget* w : std::initializer_list<QWidget*>{details->nameField(), details->descriptionField(),
                                                      details->typePopUp(), details->folderField()})
        EXPECT_FALSE(w->isEnabled()) << str(w->objectName());
    EXPECT_FALSE(details->chooseFolderButton()->isVisibleTo(details.get()));

    // Even text that reaches the disabled fields some other way is never written.
    details->nameField()->setText(QStringLiteral("Renamed"));
    // setModified marks the text as edited, as typing would, so commitEdits has something to
    // consider.
    details->nameField()->setModified(true);
    details->folderField()->setText(QStringLiteral("/tmp"));
    details->folderField()->setModified(true);
    details->commitEdits();
    EXPECT_EQ(desktop->name(), name);
    EXPECT_EQ(desktop->initialDirectory(), folder);
    EXPECT_FALSE(context()->hasChanges());
    // The field is set back to the stored name.
    EXPECT_EQ(details->nameField()->text(), name);

    // Its podcast is its own to set up: a folder keeps its feed like any other.
    ASSERT_TRUE(podcastBox()->isVisibleTo(details.get()));
    details->podcastForm()->publishBox()->click();
    // The publish box writes straight away, with no commit.
    EXPECT_TRUE(desktop->publishPodcast());
}

// A stored password shows as placeholder text that never contains it, and visiting the field
// writes nothing. Each edit below either writes a new enciphered value or, when the field is
// emptied, removes the password.
TEST_F(DestinationDetailsTest, ThePasswordIsNeverShownAndIsWrittenEncipheredOnlyWhenTyped)
{
    const QString secret = QStringLiteral("s3cret-Pass");
    Destination* dest = userDestination("Locked", "FTP");
    dest->setPassword(secret);
    show(dest);
    saveAll();
    const QByteArray stored = dest->passwordData();
    QLineEdit* field = details->passwordField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field->text().isEmpty()) << "a stored password shows as dots";
    // Not even the first three characters of the secret appear.
    EXPECT_FALSE(field->text().contains(secret.left(3)));
    EXPECT_NE(field->displayText(), secret);
    // Every line edit and label in the pane is searched for the secret.
    for (QWidget* w : details->findChildren<QWidget*>()) {
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            EXPECT_FALSE(line->text().contains(secret)) << str(w->objectName());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_FALSE(label->text().contains(secret)) << str(w->objectName());
        }
    }

    // Visiting the field and leaving it changes nothing.
    field->setFocus();
    details->nameField()->setFocus();
    details->commitEdits();
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(dest->passwordData(), stored);

    struct Case {
        const char* name;
        std::function<void()> edit;
        QString password;
    };
    // Typing after the dots stores only what was typed, "after", since the dots are not part of
    // the password; deleting one dot empties it.
    const Case cases[] = {
        {"typed over the dots", [&] { test::typeAndReturn(field, QStringLiteral("n3w pass")); },
         QStringLiteral("n3w pass")},
        {"typed after the dots",
         [&] {
             field->setFocus();
             field->setCursorPosition(int(field->text().size()));
             QTest::keyClicks(field, QStringLiteral("after"));
             QTest::keyClick(field, Qt::Key_Return);
         },
         QStringLiteral("after")},
        {"a dot deleted",
         [&] {
             field->setFocus();
             field->setCursorPosition(int(field->text().size()));
             QTest::keyClick(field, Qt::Key_Backspace);
             QTest::keyClick(field, Qt::Key_Return);
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the secret, saved and shown again, so before holds its enciphered
        // bytes.
        dest->setPassword(secret);
        show(dest);
        saveAll();
        const QByteArray before = dest->passwordData();
        c.edit();
        EXPECT_EQ(dest->password(), c.password);
        if (c.password.isEmpty()) {
            EXPECT_TRUE(dest->passwordData().isEmpty()) << "an emptied field removes the password";
        } else {
            EXPECT_NE(dest->passwordData(), before);
            EXPECT_FALSE(dest->passwordData().contains(c.password.toUtf8())) << "stored enciphered";
        }
        // Afterwards the field shows neither the new password nor, when it was emptied, the
        // secret.
        EXPECT_FALSE(field->text().contains(c.password.isEmpty() ? secret : c.password));
    }
}

// Categories are stored with " -> " between category and subcategory and shown with a single
// right-pointing angle quotation mark. Languages are stored as codes, so "German" is stored as
// "de".
TEST_F(DestinationDetailsTest, CategoryAndLanguagePopUpsStoreTheTextsOfTheControllersMenus)
{
    Destination* dest = userDestination("Cast", "File");
    dest->setValueForKey(true, QStringLiteral("publishPodcast"));
    show(dest);
    PodcastSettingsForm* form = details->podcastForm();

    const struct {
        const char* category;
        const char* choice;
        const char* stored;
        const char* shown;
    } cases[] = {
        {"Arts", "Design", "Arts -> Design", "Arts \u203a Design"},
        {"Arts", "Arts", "Arts", "Arts"},
        {"Health & Fitness", "Mental Health", "Health & Fitness -> Mental Health",
         "Health & Fitness \u203a Mental Health"},
        {"History", "History", "History", "History"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        QAction* action = categoryAction(QString::fromUtf8(c.category), QString::fromUtf8(c.choice));
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(dest->podcastCategory(), QString::fromUtf8(c.stored));
        // The pop-up's text is updated after the store change, so the event loop is turned before
        // reading it.
        test::turnEventLoop(2);
        EXPECT_EQ(form->categoryPopUp()->currentText(), QString::fromUtf8(c.shown));
    }

    QComboBox* languages = form->languagePopUp();
    test::activate(languages, QStringLiteral("German"));
    EXPECT_EQ(dest->podcastLanguage(), QStringLiteral("de"));

    // A code the list does not know is shown as it is, not replaced by a neighbour.
    dest->setValueForKey(QStringLiteral("tlh"), QStringLiteral("podcastLanguage"));
    context()->processPendingChanges();
    test::turnEventLoop(2);
    // An unknown code leaves no item selected, and the placeholder shows the code itself.
    EXPECT_EQ(languages->currentIndex(), -1);
    EXPECT_EQ(languages->placeholderText(), QStringLiteral("tlh"));

    // The channel's text fields go to their own keys.
    test::typeAndReturn(form->textField(QStringLiteral("podcastTitle")), QStringLiteral("Studio Cast"));
    test::typeAndReturn(form->textField(QStringLiteral("podcastUrl")), QStringLiteral("https://example.org/cast/"));
    EXPECT_EQ(dest->podcastTitle(), QStringLiteral("Studio Cast"));
    EXPECT_EQ(dest->podcastUrl(), QStringLiteral("https://example.org/cast/"));
    // The visit button opens the URL through the recorded desktop, once.
    form->visitUrlButton()->click();
    ASSERT_EQ(desktop.calls.size(), 1);
    EXPECT_EQ(desktop.calls[0], (test::DesktopCall{"open", "https://example.org/cast/"}));

    // Switching the podcast off dims its settings but keeps them.
    form->publishBox()->click();
    EXPECT_FALSE(dest->publishPodcast());
    EXPECT_FALSE(form->textField(QStringLiteral("podcastTitle"))->isEnabled());
    EXPECT_EQ(dest->podcastTitle(), QStringLiteral("Studio Cast"));
}

// Changes in the store reach the pane after processPendingChanges, not at once, so each check
// waits for the field to catch up.
TEST_F(DestinationDetailsTest, TheDetailsFollowsChangesMadeElsewhere)
{
    Destination* dest = userDestination("Before", "FTP");
    show(dest);

    dest->setName(QStringLiteral("Renamed Elsewhere"));
    dest->setHost(QStringLiteral("elsewhere.example.org"));
    context()->processPendingChanges();
    ASSERT_TRUE(test::waitUntil([&] { return details->nameField()->text() == QStringLiteral("Renamed Elsewhere"); }));
    EXPECT_EQ(details->hostField()->text(), QStringLiteral("elsewhere.example.org"));
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("destinationHeading"))->text(),
              QStringLiteral("Renamed Elsewhere"));

    // What the user is typing stays while the store changes under it (a saved row, as elsewhere sees it).
    saveAll();
    // typeOver leaves the host uncommitted, and the store's new host must not replace it. The
    // untouched user name field follows the store.
    test::typeOver(details->hostField(), QStringLiteral("typing.example.org"));
    dest->setHost(QStringLiteral("third.example.org"));
    dest->setUsername(QStringLiteral("someone"));
    context()->processPendingChanges();
    ASSERT_TRUE(test::waitUntil([&] { return details->usernameField()->text() == QStringLiteral("someone"); }));
    EXPECT_EQ(details->hostField()->text(), QStringLiteral("typing.example.org"));

    // Deleted elsewhere: nothing is shown, and nothing typed is written anywhere.
    context()->deleteObject(dest);
    context()->processPendingChanges();
    // The pane drops the deleted row and hides its fields.
    ASSERT_TRUE(test::waitUntil([&] { return details->destination() == nullptr; }));
    test::turnEventLoop(3);
    EXPECT_FALSE(details->findChild<QWidget*>(QStringLiteral("nameField"))->isVisibleTo(details.get()));
    // The deletion itself updates the rows that pointed at it; nothing else may change.
    const QList<store::ManagedObject*> updated = context()->updatedObjects();
    // Committing now, with the typed host still in its field, must add no update and no insert.
    details->commitEdits();
    context()->processPendingChanges();
    EXPECT_EQ(context()->updatedObjects(), updated);
    EXPECT_EQ(context()->insertedObjects(), QList<store::ManagedObject*>());
    EXPECT_EQ(dest->host(), QStringLiteral("third.example.org")) << "not even the deleted row";
    // No destination in the store got the typed host.
    for (store::ManagedObject* other : d->storeStack().fetchAll(QStringLiteral("Destination")))
        EXPECT_NE(other->valueForKey(QStringLiteral("host")).toString(), QStringLiteral("typing.example.org"))
            << str(other->valueForKey(QStringLiteral("name")).toString());
}

// The presenter installed on d records every state and shows it in one sheet over the pane. A
// folder not yet made fails the check; once the folder is made, the same button passes.
TEST_F(DestinationDetailsTest, TestConnectionRunsTheControllersCheckInItsSheet)
{
    const QString folder = root.filePath(QStringLiteral("Deliveries"));
    Destination* dest = userDestination("Local", "File");
    dest->setInitialDirectory(folder); // not there yet
    show(dest);
    QWidget* window = details.get();
    QList<AppDelegate::ConnectionTestSheet> states;
    d->setConnectionTestSheetPresenter([&](const AppDelegate::ConnectionTestSheet& s) {
        states << s;
        showConnectionTestSheet(window, *d, s);
    });
    // Reads a label of the current sheet by object name, or gives "(no sheet)" when none is open.
    const auto sheetText = [&](const char* name) {
        QDialog* sheet = connectionTestSheetOf(window);
        auto* label = sheet ? sheet->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QStringLiteral("(no sheet)");
    };

    details->testButton()->click();
    // Allows up to 30 seconds for the last state to stop being busy.
    ASSERT_TRUE(test::waitUntil([&] { return !states.isEmpty() && !states.last().busy; }, 30000));
    QPointer<QDialog> sheet = connectionTestSheetOf(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(window->findChildren<QDialog*>(QStringLiteral("connectionTestSheet")).size(), 1)
        << "one sheet, updated in place";
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheetText("titleLabel"), QStringLiteral("Destination Test Failed"));
    EXPECT_TRUE(sheetText("infoLabel").contains(folder)) << str(sheetText("infoLabel"));
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("busyIndicator"))->isVisible());
    test::saveWidgetScreenshot(*sheet, QStringLiteral("connection-test-sheet-failed"));
    auto* button = sheet->findChild<QPushButton*>(QStringLiteral("connectionTestButton"));
    EXPECT_EQ(button->text(), QStringLiteral("OK"));
    // OK closes the sheet; the QPointer turns null once the sheet is destroyed.
    button->click();
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));

    // The folder made, the same button passes; the busy sheet in between offered Cancel.
    QDir().mkpath(folder);
    states.clear();
    details->testButton()->click();
    // The busy state is presented before click returns, so it is first in the list without
    // waiting.
    ASSERT_FALSE(states.isEmpty());
    EXPECT_TRUE(states.first().busy);
    ASSERT_TRUE(test::waitUntil([&] { return !states.last().busy; }, 30000));
    EXPECT_EQ(sheetText("titleLabel"), QStringLiteral("Destination Test Successful"));
    // The passing sheet is closed the same way.
    connectionTestSheetOf(window)->findChild<QPushButton*>(QStringLiteral("connectionTestButton"))->click();
}

// The sheet is first shown directly in its busy state: icon name, title, no information text, a
// Cancel button and busy set.
TEST_F(DestinationDetailsTest, CancellingTheBusySheetStopsTheCheck)
{
    QWidget* window = details.get();
    // The sheet alone, as the controller shows it while a check runs.
    showConnectionTestSheet(window, *d,
                            {QStringLiteral("connect_32"), QStringLiteral("Testing Destination..."), QString(),
                             QStringLiteral("Cancel"), true});
    QPointer<QDialog> sheet = connectionTestSheetOf(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("busyIndicator"))->isVisible());
    test::saveWidgetScreenshot(*sheet, QStringLiteral("connection-test-sheet-busy"));

    // A check that runs for real: the sheet's Cancel reaches the controller, and its outcome never shows.
    QTcpServer silent;
    // The server listens but never answers, so the FTP check stays busy until it is cancelled.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Destination* dest = userDestination("Silent", "FTP");
    dest->setHost(QStringLiteral("127.0.0.1"));
    dest->setPort(QString::number(silent.serverPort()));
    QList<AppDelegate::ConnectionTestSheet> states;
    // Installed after the direct show, so only states from the check below are recorded.
    d->setConnectionTestSheetPresenter([&](const AppDelegate::ConnectionTestSheet& s) {
        states << s;
        showConnectionTestSheet(window, *d, s);
    });
    show(dest);
    details->testButton()->click();
    // The check reuses the sheet already open rather than making another.
    ASSERT_EQ(connectionTestSheetOf(window), sheet.data()) << "the open sheet shows the new check";
    ASSERT_TRUE(d->connectionTestSheet().busy);
    // Escape on the busy sheet cancels the check at once, and the sheet closes.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(d->connectionTestSheet().busy) << "the check was cancelled";
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
    test::turnEventLoop(10);
    // Only the busy state from the click was presented; the cancelled check reports nothing later.
    EXPECT_EQ(states.size(), 1) << "no outcome after the cancel";
}

// Two filled destinations, a folder and an FTP server with podcast settings, are shot in the light
// and the dark palette.
TEST_F(DestinationDetailsTest, Screenshots)
{
    Destination* file = userDestination("Studio Archive", "File");
    file->setDesc(QStringLiteral("Finished cuts for the archive"));
    file->setInitialDirectory(QStringLiteral("/home/editor/Videos/Archive"));
    Destination* ftp = userDestination("Studio Server", "FTP");
    ftp->setHost(QStringLiteral("files.example.org"));
    ftp->setInitialDirectory(QStringLiteral("/pub/episodes"));
    ftp->setUsername(QStringLiteral("editor"));
    ftp->setPassword(QStringLiteral("not-shown"));
    // The podcast settings are set by key in one loop.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QVariant>>{
             {"publishPodcast", true},
             {"podcastUrl", QStringLiteral("https://example.org/episodes/")},
             {"podcastTitle", QStringLiteral("Studio Stories")},
             {"podcastDescription", QStringLiteral("Short films from the studio, every other week.")},
             {"podcastAuthor", QStringLiteral("The Studio")},
             {"podcastCopyright", QStringLiteral("© 2024 The Studio")},
             {"podcastCategory", QStringLiteral("TV & Film -> Film Reviews")},
             {"podcastLanguage", QStringLiteral("en")}})
        ftp->setValueForKey(value, QLatin1String(key));

    // The light palette is kept so it can be restored at the end, leaving later code with the
    // palette it started with.
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? test::darkPalette() : light);
        QApplication::processEvents();
        for (const auto& [dest, name] : {std::pair{file, "file"}, std::pair{ftp, "ftp"}}) {
            show(dest);
            // The event loop is turned so the pane has redrawn the new row before the shot.
            test::turnEventLoop(3);
            test::saveWidgetScreenshot(*details, QStringLiteral("destination-details-%1-%2")
                                                       .arg(QLatin1String(name), dark ? "dark" : "light"));
        }
    }
    QApplication::setPalette(light);
}

} // namespace
