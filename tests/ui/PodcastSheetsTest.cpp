// The podcast sheets on a live store with the real controller: the set-up sheet writes the item's
// destination on OK only (Cancel, Escape and closing write nothing, and fields the user left alone keep
// what was changed elsewhere meanwhile); the manage-podcast sheet answers exactly once, with the edited
// rows on OK (a cell still being typed in included) and nothing otherwise; and a feed served over HTTP on
// 127.0.0.1, managed through the controller, is saved with the edit and without the removed episode.
#include "../app/TestDestinations.h"
#include "ProgramWindowFixture.h"
#include "WidgetActions.h"
#include "WidgetPictures.h"

#include "LocalHttpServer.h"
#include "model/PodcastFeed.h"
#include "ui/sheets/PodcastSheets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// The feed the manage tests edit: three items told apart by their guids, only the first with an
// enclosure (its URL percent-encoded), only the second with a description, and a channel link
// after the items so the saved file can be checked for elements that the rows do not carry.
const char* const kThreeEpisodes = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" version="2.0">
  <channel>
    <title>Studio Stories</title>
    <item><title>One</title><guid isPermaLink="false">g1</guid><itunes:keywords>cats</itunes:keywords>
      <enclosure url="http://example.org/one%20a.m4v" length="1" type="video/x-m4v"/></item>
    <item><title>Two</title><guid isPermaLink="false">g2</guid><description>The second</description></item>
    <item><title>Three</title><guid isPermaLink="false">g3</guid></item>
    <link>http://example.org/</link>
  </channel>
</rss>
)";

// If the feed fails to parse, this returns an empty list, so the callers' size checks fail instead
// of reading a missing document.
QList<QVariantMap> episodeRows(const QByteArray& feed)
{
    const Result<podcast::FeedDocument> doc = podcast::parseFeed(feed);
    return doc.ok() ? podcast::itemRows(*doc.value()) : QList<QVariantMap>();
}

// Reads each row's "title" in order; a row without one adds an empty string, so the list always
// has as many entries as there are rows.
QStringList titlesOf(const QList<QVariantMap>& rows)
{
    QStringList titles;
    for (const QVariantMap& row : rows)
        titles << row.value(QStringLiteral("title")).toString();
    return titles;
}

// Each test runs on the fixture's program window and store, with a file destination "Studio Cast"
// whose podcast title, category and language are already set, so the sheets have stored values to
// show and to keep.
class PodcastSheetsTest : public test_fixtures::ProgramWindowFixture {
protected:
    Destination* cast = nullptr;

    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        // A failed base set-up leaves no store to build the destination in, so the rest is
        // skipped.
        if (HasFatalFailure())
            return;
        cast = test::testDestination(d->storeStack(), QStringLiteral("File"), root.path(), destination("custom"));
        cast->setName(QStringLiteral("Studio Cast"));
        // "Old Title" is what the set-up sheet must show on opening and what must survive every
        // cancelled round.
        cast->setValueForKey(QStringLiteral("Old Title"), QStringLiteral("podcastTitle"));
        cast->setValueForKey(QStringLiteral("Arts"), QStringLiteral("podcastCategory"));
        cast->setValueForKey(QStringLiteral("en"), QStringLiteral("podcastLanguage"));
    }
    // Inserts an item into the context and points it at dest, which may be null; nothing is saved
    // here, so callers call saveAll before they rely on hasChanges.
    MediaItem* itemGoingTo(Destination* dest)
    {
        auto* it = context()->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
        it->movieIsLoading = false;
        it->setDestinationWithoutCheckingForAltKey(dest);
        return it;
    }
    // How many change reports name the object from now on.
    std::shared_ptr<int> countReports(store::ManagedObject* object)
    {
        // The counter is shared with the observer's lambda, so it stays valid after this returns;
        // the token stays in m_tokens for as long as the fixture lives.
        auto count = std::make_shared<int>(0);
        // The lambda captures the object's ID, not its pointer, and a notification counts once
        // however many of its changes name that ID.
        const store::ManagedObjectID id = object->objectID();
        m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            store::kContextObjectsDidChangeNotification, context(), [count, id](const Notification& n) {
                if (store::changedObjectIDs(n.userInfo).contains(id))
                    ++*count;
            }));
        return count;
    }
    // Looks two levels deep: a top action titled category that has a submenu, then an entry titled
    // title in that submenu; returns null if either is missing.
    static QAction* subcategory(PodcastSettingsForm* form, const QString& category, const QString& title)
    {
        for (QAction* a : form->categoryMenu()->actions())
            if (a->menu() && a->text() == category)
                for (QAction* sub : a->menu()->actions())
                    if (sub->text() == title)
                        return sub;
        return nullptr;
    }
    // Every edit the set-up sheet offers, made as the user makes them (the texts typed and not left:
    // Return in a sheet's field is its OK).
    static void editEverything(PodcastSettingsForm* form)
    {
        // The click turns publishing on, which the OK round later checks through publishPodcast().
        form->publishBox()->click();
        test::typeOver(form->textField(QStringLiteral("podcastTitle")), QStringLiteral("New Title"));
        form->descriptionField()->setFocus();
        QTest::keyClicks(form->descriptionField(), QStringLiteral("Films from the studio"));
        QAction* design = subcategory(form, QStringLiteral("Arts"), QStringLiteral("Design"));
        // This assertion returns only from this helper, so the calling test keeps running after it
        // fails.
        ASSERT_NE(design, nullptr);
        design->trigger();
        // The language is picked by its shown name; the OK round expects the stored code "de".
        test::activate(form->languagePopUp(), QStringLiteral("German"));
    }

    std::vector<NotificationCenter::Token> m_tokens;
};

TEST_F(PodcastSheetsTest, TheSetUpSheetWritesTheDestinationOnOKOnly)
{
    MediaItem* item = itemGoingTo(cast);
    saveAll();
    // Taken after saveAll, so every round is compared against all the podcast settings, not only
    // the edited ones.
    const PodcastSettings before = podcastSettingsOf(*cast);
    const struct {
        const char* name;
        std::function<void(QDialog*)> end;
    } cancels[] = {
        {"Cancel", [](QDialog* s) { s->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); }},
        {"Escape", [](QDialog* s) { QTest::keyClick(s, Qt::Key_Escape); }},
        {"closed", [](QDialog* s) { s->close(); }},
    };
    for (const auto& c : cancels) {
        SCOPED_TRACE(c.name);
        // Each round gets a fresh counter starting at zero, so a report from one round is not
        // counted against the next.
        auto reports = countReports(cast);
        QPointer<QDialog> sheet = runPodcastSetupSheet(window, item);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        auto* form = sheet->findChild<PodcastSettingsForm*>();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->textField(QStringLiteral("podcastTitle"))->text(), QStringLiteral("Old Title"));
        editEverything(form);
        c.end(sheet);
        // The QPointer becomes null once the dialog is destroyed; the wait allows the dialog to be
        // deleted later than the click.
        ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
        // Pending changes are processed first, so a change that was made but not yet reported
        // would show in hasChanges and in the report count.
        context()->processPendingChanges();
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_EQ(*reports, 0);
        EXPECT_EQ(podcastSettingsOf(*cast), before);
    }

    QPointer<QDialog> sheet = runPodcastSetupSheet(window, item);
    auto* form = sheet->findChild<PodcastSettingsForm*>();
    editEverything(form);
    EXPECT_EQ(cast->podcastTitle(), QStringLiteral("Old Title")) << "nothing is written before OK";
    // Changed elsewhere while the sheet is open, and left alone in it: that change stays.
    cast->setValueForKey(QStringLiteral("Someone Else"), QStringLiteral("podcastAuthor"));
    test::saveWidgetScreenshot(*sheet, QStringLiteral("podcast-setup-sheet"));
    // OK writes what was edited; the author was not touched in the sheet, so it keeps "Someone
    // Else" and not the value the sheet read on opening.
    sheet->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    EXPECT_TRUE(cast->publishPodcast());
    EXPECT_EQ(cast->podcastTitle(), QStringLiteral("New Title")) << "typed, never left";
    EXPECT_EQ(cast->podcastDescription(), QStringLiteral("Films from the studio"));
    // Category and subcategory are stored joined by " -> ": Arts then Design gives "Arts ->
    // Design".
    EXPECT_EQ(cast->podcastCategory(), QStringLiteral("Arts -> Design"));
    EXPECT_EQ(cast->podcastLanguage(), QStringLiteral("de"));
    EXPECT_EQ(cast->podcastAuthor(), QStringLiteral("Someone Else"));
}

TEST_F(PodcastSheetsTest, TheSetUpSheetOfAnItemWithoutAPodcastPlaceHasNothingToWrite)
{
    const struct {
        const char* name;
        Destination* destination;
    } cases[] = {{"no destination", nullptr}, {"YouTube", destination("youtube")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaItem* item = itemGoingTo(c.destination);
        saveAll();
        QPointer<QDialog> sheet = runPodcastSetupSheet(window, item);
        auto* form = sheet->findChild<PodcastSettingsForm*>();
        EXPECT_FALSE(form->publishBox()->isEnabled());
        EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("okButton"))->isEnabled());
        EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("podcastSetupNote"))->text().isEmpty());
        // A disabled button emits nothing, so only the Cancel click below can close the sheet.
        sheet->findChild<QPushButton*>(QStringLiteral("okButton"))->click(); // disabled: nothing happens
        sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
        EXPECT_FALSE(context()->hasChanges());
    }
}

TEST_F(PodcastSheetsTest, TheManageSheetAnswersOnceWithTheEditedRows)
{
    // The rows are One, Two and Three, in the feed's order.
    const QList<QVariantMap> rows = episodeRows(kThreeEpisodes);
    ASSERT_EQ(rows.size(), 3);
    struct Answer {
        bool save;
        QList<QVariantMap> rows;
    };
    QList<Answer> answers;
    const auto open = [&](QWidget* on) {
        answers.clear();
        // answers is cleared on every open, so a size of 1 after a close means the callback ran
        // exactly once for that sheet.
        return QPointer<QDialog>(runManagePodcastSheet(on, *d, cast, rows, [&](bool save, QList<QVariantMap> r) {
            answers.append({save, std::move(r)});
        }));
    };

    // OK: "One" removed with the button, "Two" renamed in its cell, OK pressed while still typing in it.
    QPointer<QDialog> sheet = open(window);
    auto* table = sheet->findChild<QTableView*>(QStringLiteral("episodesTable"));
    ASSERT_NE(table, nullptr);
    // Column 3 shows the enclosure URL decoded: "%20" is shown as a space.
    EXPECT_EQ(table->model()->index(0, 3).data().toString(), QStringLiteral("http://example.org/one a.m4v"));
    table->selectRow(0);
    test::saveWidgetScreenshot(*sheet, QStringLiteral("manage-podcast-sheet"));
    sheet->findChild<QToolButton*>(QStringLiteral("removeEpisodeButton"))->click();
    // With "One" removed, row 0 holds "Two" and row 1 holds "Three".
    ASSERT_EQ(table->model()->rowCount(), 2);
    const QModelIndex two = table->model()->index(0, 0);
    table->setCurrentIndex(two);
    // The open editor's text is not yet in the model when OK is clicked, so "Two, renamed" arrives
    // only if OK commits the edit first.
    table->edit(two);
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Two, renamed"));
    sheet->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].save);
    EXPECT_EQ(titlesOf(answers[0].rows), (QStringList{"Two, renamed", "Three"}));
    EXPECT_EQ(answers[0].rows[0].value(QStringLiteral("guid")), rows[1].value(QStringLiteral("guid")))
        << "a row keeps every key it came with";
    // Removing a row must not change the other rows' keys: answered row 0 is input row 1, with the
    // same guid and item index.
    EXPECT_EQ(answers[0].rows[0].value(podcast::kRowItemIndex), rows[1].value(podcast::kRowItemIndex));

    // Every other end answers "not saved" with no rows, once.
    const struct {
        const char* name;
        std::function<void(QDialog*)> end;
    } others[] = {
        {"Cancel", [](QDialog* s) { s->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); }},
        {"Escape", [](QDialog* s) { QTest::keyClick(s, Qt::Key_Escape); }},
        {"closed", [](QDialog* s) { s->close(); }},
    };
    // Each round removes a row with Delete and then ends without OK; the answer must not include
    // that removal.
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        sheet = open(window);
        table = sheet->findChild<QTableView*>(QStringLiteral("episodesTable"));
        table->selectRow(0);
        // The key comes as from the keyboard: to the table holding the focus of the active sheet.
        sheet->activateWindow();
        // Waiting for the sheet to become active sends the key where a real keystroke would go.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.data()));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete);
        EXPECT_EQ(table->model()->rowCount(), 2) << "the Delete key removes the selected episode";
        c.end(sheet);
        ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }));
        ASSERT_EQ(answers.size(), 1);
        EXPECT_FALSE(answers[0].save);
        EXPECT_TRUE(answers[0].rows.isEmpty());
    }

    // Its window going away with the sheet open answers "not saved" too.
    auto other = std::make_unique<QWidget>();
    other->show();
    sheet = open(other.get());
    other.reset();
    // Checked at once, with no waiting: the sheet is gone as soon as its parent is deleted.
    EXPECT_TRUE(sheet.isNull());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0].save);
}

TEST_F(PodcastSheetsTest, ViewOpensTheSelectedEpisodesFile)
{
    QPointer<QDialog> sheet = runManagePodcastSheet(window, *d, cast, episodeRows(kThreeEpisodes), [](bool, auto) {});
    auto* table = sheet->findChild<QTableView*>(QStringLiteral("episodesTable"));
    auto* view = sheet->findChild<QPushButton*>(QStringLiteral("viewEnclosureButton"));
    // Row 1 is "Two", which has no enclosure, so View is disabled for it; row 0 has one.
    table->selectRow(1);
    EXPECT_FALSE(view->isEnabled()) << "an episode without a file";
    table->selectRow(0);
    ASSERT_TRUE(view->isEnabled());
    view->click();
    // The call records the raw encoded URL from the feed, not the decoded text shown in column 3.
    EXPECT_EQ(desktop.calls, (QList<test::DesktopCall>{{"open", "http://example.org/one%20a.m4v"}}));
    sheet->reject();
}

TEST_F(PodcastSheetsTest, AFeedManagedThroughTheControllerIsSavedWithTheEdits)
{
    test::LocalHttpServer web;
    ASSERT_TRUE(web.start());
    // The server serves the feed only at /cast/podcast.xml and answers 404 for every other path.
    web.setFallback([](const test::RecordedRequest& request) {
        if (request.path() == "/cast/podcast.xml")
            return test::HttpAnswer{200, kThreeEpisodes, "application/rss+xml"};
        return test::HttpAnswer{404, "not here", "text/plain"};
    });
    const QString folder = root.filePath(QStringLiteral("Cast"));
    QDir().mkpath(folder);
    cast->setInitialDirectory(folder);
    cast->setValueForKey(true, QStringLiteral("publishPodcast"));
    // The check below for three rows shows that the controller found the feed through this URL.
    cast->setValueForKey(web.baseUrl() + QStringLiteral("/cast/"), QStringLiteral("podcastUrl"));

    QPointer<QDialog> sheet;
    // The presenter sets how the controller shows its sheet: it opens on this window, and sheet
    // points to it.
    d->setManagePodcastPresenter([&](Destination* dest, const QList<QVariantMap>& rows,
                                     std::function<void(bool, QList<QVariantMap>)> done) {
        sheet = runManagePodcastSheet(window, *d, dest, rows, std::move(done));
    });
    d->managePodcast(cast);
    // Allows up to 30 seconds for the feed to be fetched and the sheet to open.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isNull(); }, 30000));
    auto* table = sheet->findChild<QTableView*>(QStringLiteral("episodesTable"));
    ASSERT_EQ(table->model()->rowCount(), 3);
    // Setting the data on the model commits the rename at once, unlike the typed edit in the
    // earlier test.
    ASSERT_TRUE(table->model()->setData(table->model()->index(1, 0), QStringLiteral("Two, renamed")));
    // Removing row 0 drops "One", which leaves "Two, renamed" and "Three".
    table->selectRow(0);
    sheet->findChild<QToolButton*>(QStringLiteral("removeEpisodeButton"))->click();
    sheet->findChild<QPushButton*>(QStringLiteral("okButton"))->click();

    const QString feed = QDir(folder).filePath(QStringLiteral("podcast.xml"));
    // The feed is written as podcast.xml into the destination's folder; waiting allows the save to
    // finish after the click.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(feed); }, 30000));
    const QList<QVariantMap> saved = episodeRows(test::fileBytes(feed));
    EXPECT_EQ(titlesOf(saved), (QStringList{"Two, renamed", "Three"}));
    // The renamed row keeps its description, because rows keep every key they came with.
    EXPECT_EQ(saved.value(0).value(QStringLiteral("description")).toString(), QStringLiteral("The second"));
    EXPECT_TRUE(test::fileBytes(feed).contains("<link>")) << "the channel's other elements stay";
}

} // namespace
