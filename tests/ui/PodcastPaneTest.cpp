// The podcast page of the item view on a live store: episode fields written when their editing ends and
// not overwritten while typed in, the keywords line (round trip, completion of the word being typed, the
// feed's keyword menu), and a destination that publishes no podcast, also when it stops publishing one
// while the user types.
#include "PaneTestFixture.h"

#include "model/Destination.h"
#include "ui/items/PodcastPane.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// Fixture for the podcast page: on top of PaneTest's store and single item, it gives the item a
// destination that publishes a podcast and carries keyword tags, so each test starts with the
// episode fields enabled.
class PodcastPaneTest : public test::PaneTest {
protected:
    void SetUp() override
    {
        test::PaneTest::SetUp();
        feed = destination("Studio Feed", true);
        // The tags hold "video" and "Video" as separate entries and several words sharing the "vi"
        // prefix; the completion and menu tests rely on this order and these exact spellings.
        feed->setPodcastTags({"video", "vinyl", "Video", "audio", "vintage"});
        item->setDestinationWithoutCheckingForAltKey(feed);
        // Processing pending changes lets the store settle the new destination before a test shows
        // a pane, so showPane finds the item already set up.
        context()->processPendingChanges();
    }
    // Inserts a destination into the live context with the given name and publishPodcast flag; the
    // caller processes pending changes when a pane has to see it.
    Destination* destination(const char* name, bool publishes)
    {
        auto* d = insert<Destination>();
        d->setName(QLatin1String(name));
        d->setValueForKey(publishes, QStringLiteral("publishPodcast"));
        return d;
    }
    // Focus goes to the field first so the key clicks arrive as a user's typing would, and a later
    // focus change is what ends the edit.
    static void type(QWidget* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Emitting aboutToShow makes the pane fill the menu as it would just before opening; with
    // enabledOnly false every action is listed, disabled ones included.
    static QStringList menuTexts(const PodcastPane& pane, bool enabledOnly)
    {
        emit pane.keywordsMenu()->aboutToShow();
        QStringList out;
        for (QAction* a : pane.keywordsMenu()->actions())
            if (!enabledOnly || a->isEnabled())
                out << a->text();
        return out;
    }

    // Set in SetUp; tests switch the item back to it whenever the fields must be enabled again.
    Destination* feed = nullptr;
};

TEST_F(PodcastPaneTest, FieldsAreWrittenWhenTheirEditingEnds)
{
    item->setValueForKey(QStringLiteral("Stored title"), QStringLiteral("podcastTitle"));
    auto pane = showPane<PodcastPane>();
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("Stored title"));

    // Typing alone stores nothing, and a reload in the meantime leaves the typed text alone.
    pane->titleEdit()->selectAll();
    // The selectAll just above makes the typing replace the stored title, so the field reads
    // exactly "Episode 12".
    type(pane->titleEdit(), QStringLiteral("Episode 12"));
    item->setValueForKey(QStringLiteral("Changed elsewhere"), QStringLiteral("podcastDescription"));
    context()->processPendingChanges();
    // Waiting on the description proves the reload from the store has happened before the title is
    // checked against the typed text.
    ASSERT_TRUE(test::waitUntil([&] { return pane->descriptionEdit()->toPlainText() == "Changed elsewhere"; }));
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("Episode 12"));
    EXPECT_EQ(item->stringValue("podcastTitle"), QStringLiteral("Stored title"));
    // Return ends the line edit's editing, which is the moment the title is written.
    QTest::keyClick(pane->titleEdit(), Qt::Key_Return);
    EXPECT_EQ(item->stringValue("podcastTitle"), QStringLiteral("Episode 12"));

    // The description, two lines, is written when the focus leaves it.
    pane->descriptionEdit()->selectAll();
    type(pane->descriptionEdit(), QStringLiteral("Line one"));
    QTest::keyClick(pane->descriptionEdit(), Qt::Key_Return);
    QTest::keyClicks(pane->descriptionEdit(), QStringLiteral("Line two"));
    EXPECT_EQ(item->stringValue("podcastDescription"), QStringLiteral("Changed elsewhere"));
    // Moving focus to another field ends the description's editing; the Return typed inside the
    // plain text edit only added a line break, hence the newline in the stored value.
    pane->keywordsEdit()->setFocus();
    EXPECT_EQ(item->stringValue("podcastDescription"), QStringLiteral("Line one\nLine two"));

    // Keywords as typed become the stored list; the line then shows the stored form.
    struct Case {
        const char* typed;
        QStringList stored;
        const char* shown;
    };
    // Each case types over the whole line: commas split keywords, surrounding spaces are trimmed,
    // empty pieces are dropped and spaces inside a keyword are kept, so "  alpha,beta , ,gamma,"
    // stores three keywords and shows them joined by ", ". Typing nothing stores an empty list.
    for (const Case& c : std::vector<Case>{{"alpha, beta gamma", {"alpha", "beta gamma"}, "alpha, beta gamma"},
                                           {"  alpha,beta , ,gamma,", {"alpha", "beta", "gamma"}, "alpha, beta, gamma"},
                                           {"", {}, ""}}) {
        pane->keywordsEdit()->selectAll();
        QTest::keyClick(pane->keywordsEdit(), Qt::Key_Backspace);
        QTest::keyClicks(pane->keywordsEdit(), QString::fromUtf8(c.typed));
        QTest::keyClick(pane->keywordsEdit(), Qt::Key_Return);
        EXPECT_EQ(item->podcastKeywords(), c.stored) << c.typed;
        EXPECT_EQ(pane->keywordsEdit()->text(), QString::fromUtf8(c.shown)) << c.typed;
    }

    // Typing left in a field does not follow the pane to another item.
    MediaItem* other = newItem(QStringLiteral("/movies/Other.mp4"));
    pane->titleEdit()->setFocus();
    QTest::keyClicks(pane->titleEdit(), QStringLiteral(" (draft)"));
    // Switching items with unwritten text: the field reloads empty for the other item, and Return
    // afterwards writes nothing into it.
    pane->setMediaItem(other);
    EXPECT_EQ(pane->titleEdit()->text(), QString());
    QTest::keyClick(pane->titleEdit(), Qt::Key_Return);
    EXPECT_TRUE(other->stringValue("podcastTitle").isEmpty());
}

TEST_F(PodcastPaneTest, TypingInAFieldThatAChangeElsewhereDisablesIsWritten)
{
    Destination* folder = destination("Movies Folder", false);
    auto pane = showPane<PodcastPane>();
    struct Case {
        const char* name;
        QWidget* field;
        std::function<QString()> stored;
    };
    for (const Case& c : std::vector<Case>{
             {"title", pane->titleEdit(), [&] { return item->stringValue("podcastTitle"); }},
             {"description", pane->descriptionEdit(), [&] { return item->stringValue("podcastDescription"); }},
             {"keywords", pane->keywordsEdit(), [&] { return item->podcastKeywordsString(); }}}) {
        // Each case starts on the publishing feed so the field is enabled before the typing.
        item->setDestinationWithoutCheckingForAltKey(feed);
        context()->processPendingChanges();
        ASSERT_TRUE(test::waitUntil([&] { return c.field->isEnabled(); })) << c.name;
        type(c.field, QStringLiteral("typed"));
        // The destination stops publishing a podcast while the user types: the reload disables the
        // field under the typing, which ends its edit.
        item->setDestinationWithoutCheckingForAltKey(folder);
        context()->processPendingChanges();
        ASSERT_TRUE(test::waitUntil([&] { return !c.field->isEnabled(); })) << c.name;
        // The reload that disabled the field still wrote what was typed, though no Return or focus
        // change happened.
        EXPECT_EQ(c.stored(), QStringLiteral("typed")) << c.name;
    }
}

TEST_F(PodcastPaneTest, TheKeywordBeingTypedIsCompletedFromTheFeed)
{
    struct Span {
        const char* text;
        int cursor;
        PodcastPane::KeywordSpan span;
        const char* completed; // with "video" put in
    };
    // Each case gives the text, the cursor, the span of the keyword under the cursor and the line
    // with "video" put there. For "alpha, vixen  , beta" at cursor 9 the span is 7 to 12, the
    // whole word, and the spaces after it stay; for "alpha, " at 7 the span is empty, so the
    // keyword is appended.
    for (const Span& s : std::vector<Span>{{"vi", 2, {0, 2}, "video"},
                                           {"alpha, vi", 9, {7, 9}, "alpha, video"},
                                           {"alpha,vi", 8, {6, 8}, "alpha,video"},
                                           {"alpha, vi, beta", 9, {7, 9}, "alpha, video, beta"},
                                           {"alpha, vixen  , beta", 9, {7, 12}, "alpha, video  , beta"},
                                           {"alpha, ", 7, {7, 7}, "alpha, video"},
                                           {"", 0, {0, 0}, "video"}}) {
        const QString text = QString::fromUtf8(s.text);
        EXPECT_EQ(PodcastPane::keywordAt(text, s.cursor), s.span) << s.text;
        int after = -1;
        EXPECT_EQ(PodcastPane::withKeyword(text, s.cursor, QStringLiteral("video"), &after),
                  QString::fromUtf8(s.completed))
            << s.text;
        // The cursor ends right after the inserted keyword: the span's start plus the five letters
        // of "video", e.g. 7 + 5 = 12 in "alpha, video".
        EXPECT_EQ(after, s.span.start + 5) << s.text;
    }

    auto pane = showPane<PodcastPane>();
    // "vinyl" is already on the line, so of the feed's "vi" tags only video and vintage are
    // offered; "Video" is left out because matching is case-sensitive.
    type(pane->keywordsEdit(), QStringLiteral("vinyl, vi"));
    // Case-sensitive, in feed order, without what the line has already.
    EXPECT_EQ(pane->completions(), (QStringList{"video", "vintage"}));
    EXPECT_TRUE(pane->completer()->popup()->isVisible());
    QTest::keyClicks(pane->keywordsEdit(), QStringLiteral("nt"));
    EXPECT_EQ(pane->completions(), QStringList{"vintage"});
    emit pane->completer()->activated(QStringLiteral("vintage"));
    EXPECT_EQ(pane->keywordsEdit()->text(), QStringLiteral("vinyl, vintage"));
    // "vinyl, vintage" is 14 characters long, so the cursor sits at the end of the inserted word.
    EXPECT_EQ(pane->keywordsEdit()->cursorPosition(), 14);
    EXPECT_TRUE(item->podcastKeywords().isEmpty()) << "written when editing ends";
    QTest::keyClicks(pane->keywordsEdit(), QStringLiteral(", Au"));
    EXPECT_TRUE(pane->completions().isEmpty()) << "audio is not Au...";

    // The feed's menu: the line's keywords (typed ones too) are there but checked and not offered
    // again; a chosen one joins the typed ones in the store.
    EXPECT_EQ(menuTexts(*pane, false), (QStringList{"video", "vinyl", "Video", "audio", "vintage"}));
    // vinyl and vintage are on the line, so their actions are disabled; video, Video and audio
    // stay enabled, and "Au" has no action because the feed has no such tag.
    EXPECT_EQ(menuTexts(*pane, true), (QStringList{"video", "Video", "audio"}));
    for (QAction* a : pane->keywordsMenu()->actions())
        if (a->text() == QLatin1String("audio"))
            a->trigger();
    // Triggering a menu action writes to the store at once, taking along the typed "Au" that no
    // Return had written yet.
    EXPECT_EQ(item->podcastKeywords(), (QStringList{"vinyl", "vintage", "Au", "audio"}));
    EXPECT_EQ(pane->keywordsEdit()->text(), QStringLiteral("vinyl, vintage, Au, audio"));

    // A feed not read yet offers nothing to choose.
    feed->setPodcastTags({});
    EXPECT_EQ(menuTexts(*pane, true), QStringList());
    // With no tags the menu still holds one action, and it is not enabled.
    EXPECT_EQ(menuTexts(*pane, false).size(), 1);
}

TEST_F(PodcastPaneTest, WithoutAPodcastTheEpisodeFieldsRest)
{
    // Collects each item the setup action is called with, so the click at the end can be checked.
    QList<MediaItem*> setUp;
    ItemViewActions actions;
    actions.setupPodcast = [&](MediaItem* m) { setUp << m; };

    Destination* folder = destination("Movies Folder", false);
    struct Case {
        const char* name;
        Destination* destination;
        bool fieldsEnabled;
        const char* note; // empty: no note
    };
    auto pane = showPane<PodcastPane>();
    pane->setActions(actions);
    // The cases run in order on one pane: publishing, a folder that does not publish, no
    // destination, then publishing again, which shows the fields come back after being disabled.
    for (const Case& c : std::vector<Case>{{"publishes a podcast", feed, true, ""},
                                           {"a folder", folder, false, "“Movies Folder” does not publish a podcast"},
                                           {"no destination", nullptr, false, "no destination"},
                                           {"publishing again", feed, true, ""}}) {
        // Changed elsewhere: the pane follows by itself.
        item->setDestinationWithoutCheckingForAltKey(c.destination);
        context()->processPendingChanges();
        ASSERT_TRUE(test::waitUntil([&] {
            return pane->titleEdit()->isEnabled() == c.fieldsEnabled
                   && pane->noteLabel()->text().contains(QString::fromUtf8(c.note));
        })) << c.name;
        for (QWidget* w : std::initializer_list<QWidget*>{pane->descriptionEdit(), pane->keywordsEdit(),
                                                          pane->keywordsButton()})
            EXPECT_EQ(w->isEnabled(), c.fieldsEnabled) << c.name;
        // The note label shows only when the case has a note; an empty note string means it stays
        // hidden.
        EXPECT_EQ(pane->noteLabel()->isVisibleTo(pane.get()), *c.note != 0) << c.name;
        // Setting up a podcast is how a destination starts publishing one: always offered.
        EXPECT_TRUE(pane->setupButton()->isEnabled()) << c.name;
    }
    pane->setupButton()->click();
    EXPECT_EQ(setUp, QList<MediaItem*>{item});

    // With no actions set there is no setupPodcast handler, so the button is disabled.
    pane->setActions({});
    EXPECT_FALSE(pane->setupButton()->isEnabled()) << "no sheet to open";
}

TEST_F(PodcastPaneTest, Screenshots)
{
    item->setValueForKey(QStringLiteral("Harbour Lights, episode 12"), QStringLiteral("podcastTitle"));
    item->setValueForKey(QStringLiteral("We walk the old harbour at night and talk to the people who keep its "
                                        "lights burning."),
                         QStringLiteral("podcastDescription"));
    item->setPodcastKeywords({"travel", "night", "harbour"});
    auto pane = showPane<PodcastPane>({480, 300});
    ItemViewActions actions;
    // An empty handler is enough for the setup button to appear enabled in the pictures.
    actions.setupPodcast = [](MediaItem*) {};
    pane->setActions(actions);
    // The dark picture is taken after switching to a non-publishing destination, so it shows the
    // disabled fields and the note; the wait makes sure the reload has happened before drawing.
    screenshots(pane.get(), QStringLiteral("item-pane-podcast"), [&] {
        item->setDestinationWithoutCheckingForAltKey(destination("Movies Folder", false));
        context()->processPendingChanges();
        EXPECT_TRUE(test::waitUntil([&] { return !pane->titleEdit()->isEnabled(); }));
    });
}

} // namespace
