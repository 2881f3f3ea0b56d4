// The metadata page of the item view on a live store: every editor kind of the table writes the item,
// ratings show their name and store the rating country's string, the video kind switches the rows, an
// edit made elsewhere shows up without closing the editor in use, the artwork well takes dropped and
// pasted pictures, and the lookup buttons reach the item. Drawn light and dark for a look.
#include "PaneTestFixture.h"

#include "model/MediaItem.h"
#include "ui/items/MetadataPane.h"
#include "ui/items/MetadataTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// Installs a MediaItem environment that records every rating, lookup, details and URL request in
// the lists below, so each test can check what the pane asked for. It then shows a 720 by 360
// MetadataPane with fixed genre, content rating and rating name lists.
class MetadataPaneTest : public test::PaneTest {
protected:
    void SetUp() override
    {
        test::PaneTest::SetUp();
        MediaItem::Environment env;
        // Each request is logged as "kind:name", and only names in the small lists are known;
        // unknown names give an empty string. For example, "PG" as a movie gives "mpaa|PG|100|",
        // and "X-99" as TV gives an empty string, which the rating test expects to clear the
        // stored value.
        env.ratingFromString = [this](const QString& name, bool tv) {
            asked << QStringLiteral("%1:%2").arg(tv ? "tv" : "movie", name);
            const QStringList known = tv ? QStringList{"TV-PG", "TV-MA"} : QStringList{"G", "PG", "R"};
            return known.contains(name) ? QStringLiteral("%1|%2|100|").arg(tv ? "us-tv" : "mpaa", name) : QString();
        };
        // Only the query text is kept; the lookup test expects it to be the item's name.
        env.fetchMetadata = [this](MediaItem*, const QString& query) { lookedUp << query; };
        // Only the result id is kept, so a picked lookup title can be checked by its id alone.
        env.fetchMetadataDetails = [this](MediaItem*, const QString& id, const QVariantMap&) { details << id; };
        env.openUrl = [this](const QUrl& url) { opened << url; };
        MediaItem::setEnvironment(env);
        // This name is the query the lookup button sends, and the fixed title the screenshots
        // show.
        item->setValueForKey(QStringLiteral("Blade Runner"), QStringLiteral("mdName"));

        pane = showPane<MetadataPane>({720, 360});
        ItemViewActions actions;
        actions.genres = [] { return QStringList{"Action", "Comedy", "Drama", "Documentary"}; };
        actions.contentRatings = [] { return QStringList{"None", "Clean", "Explicit"}; };
        // The genre and content rating pop-ups opened later must list exactly these strings, in
        // this order.
        pane->setActions(actions);
        // Rating pop-ups take their names from this call, with tv choosing between the two lists.
        pane->setRatingNames([](bool tv) { return tv ? QStringList{"TV-PG", "TV-MA"} : QStringList{"G", "PG", "R"}; });
    }
    void TearDown() override
    {
        // The pane is destroyed before the base fixture's own teardown runs.
        pane.reset();
        test::PaneTest::TearDown();
    }

    QTableView* table() { return pane->metadataTable(); }
    // Finds the row for a key among the current kind's rows; a key the kind lacks gives a negative
    // row, and the failed expectation names that key.
    QModelIndex valueOf(const char* key)
    {
        const int row = pane->metadataModel()->rowForKey(QLatin1String(key));
        EXPECT_GE(row, 0) << key;
        return pane->metadataModel()->index(row, MetadataTableModel::ValueColumn);
    }
    template <class Editor>
    Editor* openEditor(const char* key)
    {
        return PaneTest::openEditor<Editor>(table(), valueOf(key));
    }
    // Ends an edit the way the view does when the editor is left.
    void commit(QWidget* editor)
    {
        // commitData makes the delegate write the editor's value into the model, and closeEditor
        // then removes the editor. Both are sent, in that order, because the tests read the item
        // right after and expect the editor to be gone.
        emit table()->itemDelegate()->commitData(editor);
        emit table()->itemDelegate()->closeEditor(editor);
    }
    // The text the cell displays, which for pop-ups and ratings is a name rather than the stored
    // value.
    QString shown(const char* key) { return valueOf(key).data().toString(); }
    QStringList items(QComboBox* combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    // Writes a one-frame test pattern picture of the given size into the fixture's directory and
    // returns its path; "64x48" gives the 64 by 48 picture that the artwork checks compare
    // against.
    QString pngFixture(const QString& name, const QString& size)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(test::makeMedia({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=1", "-frames:v", "1", path}));
        return path;
    }

    std::unique_ptr<MetadataPane> pane;
    // Filled by the environment callbacks from SetUp and compared as whole lists, so an extra or
    // repeated request fails a test.
    QStringList asked, lookedUp, details;
    QList<QUrl> opened;
};

// Each section opens one row's editor, changes it and reads the item straight after, so the pane
// must write an edit to the item when it is committed.
TEST_F(MetadataPaneTest, EveryEditorKindWritesTheItem)
{
    // Text.
    auto* director = openEditor<QLineEdit>("mdDirector");
    ASSERT_NE(director, nullptr);
    director->setText(QStringLiteral("Ridley Scott"));
    commit(director);
    EXPECT_EQ(item->stringValue("mdDirector"), QStringLiteral("Ridley Scott"));

    // A combo box that takes typed text and completes it from its items.
    auto* genre = openEditor<QComboBox>("mdGenre");
    ASSERT_NE(genre, nullptr);
    EXPECT_TRUE(genre->isEditable());
    EXPECT_EQ(items(genre), (QStringList{"Action", "Comedy", "Drama", "Documentary"}));
    EXPECT_EQ(genre->completer()->caseSensitivity(), Qt::CaseInsensitive);
    // The text is in none of the combo's items, so this checks that typed text is stored as typed.
    genre->setEditText(QStringLiteral("Science Fiction"));
    commit(genre);
    EXPECT_EQ(item->stringValue("mdGenre"), QStringLiteral("Science Fiction"));

    // A pop-up stores the chosen index and shows its name.
    auto* hd = openEditor<QComboBox>("mdHDVideo");
    ASSERT_NE(hd, nullptr);
    EXPECT_FALSE(hd->isEditable());
    EXPECT_EQ(items(hd), (QStringList{"No", "720p", "1080p"}));
    // Index 2 is "1080p": the item holds the integer 2 while the cell shows the name, and
    // activation alone removes the editor without a commit.
    hd->setCurrentIndex(2);
    emit hd->activated(2); // picking an item ends the edit
    EXPECT_EQ(item->integerValue("mdHDVideo"), 2);
    EXPECT_EQ(table()->indexWidget(valueOf("mdHDVideo")), nullptr);
    EXPECT_EQ(shown("mdHDVideo"), QStringLiteral("1080p"));

    // A check box, from the keyboard.
    ASSERT_FALSE(item->boolValue("mdIsPodcast"));
    // The table needs focus and a current index on the cell so that Space reaches the check box;
    // the value flips from false to true without any editor opening.
    table()->setFocus();
    table()->setCurrentIndex(valueOf("mdIsPodcast"));
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_TRUE(item->boolValue("mdIsPodcast"));
    EXPECT_EQ(valueOf("mdIsPodcast").data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // The music video's content rating pop-up lists the window's names.
    pane->videoKindButtons()->button(2)->click();
    auto* content = openEditor<QComboBox>("mdContentRatingIndex");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(items(content), (QStringList{"None", "Clean", "Explicit"}));
    content->setCurrentIndex(2);
    emit content->activated(2);
    EXPECT_EQ(item->integerValue("mdContentRatingIndex"), 2);
    EXPECT_EQ(shown("mdContentRatingIndex"), QStringLiteral("Explicit"));
}

TEST_F(MetadataPaneTest, PickingALookupTitleAsksForThatResultsDetails)
{
    // The two lists run in parallel: the title at index 1 pairs with the info whose "id" is
    // 335984, and picking it sends that id as a string to the details call.
    item->metadataTitles = {QStringLiteral("Blade Runner"), QStringLiteral("Blade Runner 2049")};
    item->metadataTitlesInfo = {QVariantMap{{"id", 78}, {"title", "Blade Runner"}},
                                QVariantMap{{"id", 335984}, {"title", "Blade Runner 2049"}}};
    auto* title = openEditor<QComboBox>("mdName");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(items(title), (QStringList{"Blade Runner", "Blade Runner 2049"}));
    // Activation chooses the lookup result, and the commit that follows stores its title text as
    // mdName.
    title->setCurrentIndex(1);
    emit title->activated(1);
    commit(title);
    EXPECT_EQ(item->mdName(), QStringLiteral("Blade Runner 2049"));
    EXPECT_EQ(details, QStringList{"335984"});

    // Typed text is only a title: no result is asked for.
    title = openEditor<QComboBox>("mdName");
    ASSERT_NE(title, nullptr);
    // Typed text matches no list entry, so the details list keeps only the earlier id.
    title->setEditText(QStringLiteral("Blade Runner: The Final Cut"));
    commit(title);
    EXPECT_EQ(item->mdName(), QStringLiteral("Blade Runner: The Final Cut"));
    EXPECT_EQ(details, QStringList{"335984"});
}

TEST_F(MetadataPaneTest, RatingsShowTheirNameAndStoreTheCountrysString)
{
    struct Case {
        const char* stored;
        const char* shown;
    };
    // The cases fix ratingDisplayText: a string with at least three '|' fields shows its second
    // field, even an empty one as in "||", while "PG" or "mpaa|R" is shown unchanged.
    for (const Case& c : {Case{"mpaa|PG-13|300|", "PG-13"}, Case{"us-tv|TV-MA|600|", "TV-MA"}, Case{"a|b|c", "b"},
                          Case{"PG", "PG"}, Case{"mpaa|R", "mpaa|R"}, Case{"", ""}, Case{"||", ""}})
        EXPECT_EQ(ratingDisplayText(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown)) << c.stored;

    item->setValueForKey(QStringLiteral("mpaa|R|400|"), "mdMovieRatingString");
    // reloadNow makes the pane show a value written straight to the item without waiting; the cell
    // then shows "R" rather than the whole string.
    pane->reloadNow();
    EXPECT_EQ(shown("mdMovieRatingString"), QStringLiteral("R"));

    // Only the country's ratings are offered, and no typing.
    auto* rating = openEditor<QComboBox>("mdMovieRatingString");
    ASSERT_NE(rating, nullptr);
    EXPECT_FALSE(rating->isEditable());
    // Only the movie names from setRatingNames are offered, and the current entry is the stored
    // rating's name.
    EXPECT_EQ(items(rating), (QStringList{"G", "PG", "R"}));
    EXPECT_EQ(rating->currentText(), QStringLiteral("R"));
    // Picking "PG" sends the name through ratingFromString, so the item holds the country string
    // "mpaa|PG|100|", and asked shows exactly one movie request.
    rating->setCurrentIndex(1);
    emit rating->activated(1);
    EXPECT_EQ(item->stringValue("mdMovieRatingString"), QStringLiteral("mpaa|PG|100|"));
    EXPECT_EQ(asked, QStringList{"movie:PG"});

    // A TV show's rating is a TV rating; a name the country lacks clears the rating.
    pane->videoKindButtons()->button(1)->click();
    auto* model = pane->metadataModel();
    EXPECT_TRUE(model->setData(valueOf("mdTVShowRatingString"), QStringLiteral("TV-MA")));
    EXPECT_EQ(item->stringValue("mdTVShowRatingString"), QStringLiteral("us-tv|TV-MA|100|"));
    // "X-99" is unknown, so the call answers with an empty string; setData still returns true, and
    // the item's value becomes nil.
    EXPECT_TRUE(model->setData(valueOf("mdTVShowRatingString"), QStringLiteral("X-99")));
    EXPECT_TRUE(item->isNilValue("mdTVShowRatingString"));
    EXPECT_EQ(asked, (QStringList{"movie:PG", "tv:TV-MA", "tv:X-99"}));
}

TEST_F(MetadataPaneTest, TheKindChoosesTheRowsAndChangesElsewhereShowUp)
{
    // The keys of the model's current rows, in display order.
    const auto keys = [&] {
        QStringList out;
        for (const MetadataRow& r : pane->metadataModel()->rows())
            out << r.key;
        return out;
    };
    EXPECT_TRUE(pane->videoKindButtons()->button(0)->isChecked());
    EXPECT_EQ(keys().mid(0, 3), (QStringList{"mdName", "mdDescription", "mdDirector"}));

    // A short table scrolled down starts at the top again with the rows of another kind.
    pane->resize(720, 140);
    QTest::qWait(0);
    table()->scrollToBottom();
    ASSERT_GT(table()->verticalScrollBar()->value(), 0);
    // The click writes kind 1 to the item and rebuilds the rows with mdShow first; a scroll value
    // of 0 shows that the view went back to the top.
    pane->videoKindButtons()->button(1)->click();
    EXPECT_EQ(item->mdVideoKindIndex(), 1);
    EXPECT_EQ(keys().mid(0, 4), (QStringList{"mdShow", "mdName", "mdSeason", "mdEpisode"}));
    EXPECT_EQ(table()->verticalScrollBar()->value(), 0);

    // An edit made elsewhere shows up and leaves the editor in use open.
    auto* episode = openEditor<QLineEdit>("mdEpisode");
    ASSERT_NE(episode, nullptr);
    // The episode text is typed but not committed, so the refresh for mdShow must leave the same
    // editor widget on the cell with "5" still in it.
    episode->setText(QStringLiteral("5"));
    item->setValueForKey(QStringLiteral("Lost"), "mdShow");
    // The test waits rather than checking at once, because the pane is not required to show the
    // change within setValueForKey.
    ASSERT_TRUE(test::waitUntil([&] { return shown("mdShow") == QStringLiteral("Lost"); }));
    EXPECT_EQ(table()->indexWidget(valueOf("mdEpisode")), episode);
    EXPECT_EQ(episode->text(), QStringLiteral("5"));

    // So does a kind chosen elsewhere (a lookup's answer).
    item->setMdVideoKindIndex(qint64(3));
    ASSERT_TRUE(test::waitUntil([&] { return pane->videoKindButtons()->button(3)->isChecked(); }));
    EXPECT_EQ(keys(), (QStringList{"mdName", "youTubeDesc", "youTubeTags", "youTubeCategoryName", "youTubeMoviePrivate"}));

    // No item: nothing to edit.
    pane->setMediaItem(nullptr);
    EXPECT_EQ(pane->metadataModel()->rowCount(), 0);
    EXPECT_FALSE(pane->videoKindButtons()->button(0)->isEnabled());
    EXPECT_FALSE(pane->artworkWell()->isEnabled());
}

TEST_F(MetadataPaneTest, ArtworkWellTakesDroppedAndPastedPicturesAndClears)
{
    const QString png = pngFixture(QStringLiteral("poster.png"), QStringLiteral("64x48"));
    const QString notes = m_dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(test::writeFileBytes(notes, "not a picture"));

    // What a drop or the clipboard carries.
    QMimeData withImage;
    withImage.setImageData(QImage(8, 6, QImage::Format_RGB32));
    QMimeData withFiles;
    withFiles.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(png)});
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/poster.png"))});
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(notes)});
    EXPECT_EQ(ArtworkWell::imageFromMimeData(&withImage).size(), QSize(8, 6));
    EXPECT_EQ(ArtworkWell::imageFromMimeData(&withFiles).size(), QSize(64, 48));
    EXPECT_TRUE(ArtworkWell::imageFromMimeData(&remote).isNull());
    EXPECT_TRUE(ArtworkWell::imageFromMimeData(&text).isNull());

    ArtworkWell* well = pane->artworkWell();
    const QPoint at = well->rect().center();
    // A drag that carries no picture is refused on enter, so no drop can follow.
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &refused);
    EXPECT_FALSE(refused.isAccepted());

    QDragEnterEvent enter(at, Qt::CopyAction, &withFiles, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The drop writes the 64 by 48 picture to mdArtwork at once; the well's own image and clear
    // button only follow after reloadNow.
    QDropEvent drop(at, Qt::CopyAction, &withFiles, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &drop);
    EXPECT_EQ(item->valueForKey("mdArtwork").value<QImage>().size(), QSize(64, 48));
    pane->reloadNow();
    EXPECT_EQ(well->image().size(), QSize(64, 48));
    EXPECT_TRUE(well->clearButton()->isVisible());

    // Clearing sets mdArtwork to nil; after a reload the well is empty and the clear button
    // hidden.
    well->clearButton()->click();
    EXPECT_TRUE(item->isNilValue("mdArtwork"));
    pane->reloadNow();
    EXPECT_TRUE(well->image().isNull());
    EXPECT_FALSE(well->clearButton()->isVisible());

    // Paste on the focused well stores the clipboard picture in the item, and the wait is for the
    // well to show it. Delete then clears the item again.
    QApplication::clipboard()->setImage(QImage(png));
    well->setFocus();
    QTest::keySequence(well, QKeySequence::Paste);
    EXPECT_EQ(item->valueForKey("mdArtwork").value<QImage>().size(), QSize(64, 48));
    ASSERT_TRUE(test::waitUntil([&] { return !well->image().isNull(); }));
    QTest::keyClick(well, Qt::Key_Delete);
    EXPECT_TRUE(item->isNilValue("mdArtwork"));
}

TEST_F(MetadataPaneTest, LookupButtonsReachTheItem)
{
    // The query is the mdName set in SetUp.
    pane->lookUpButton()->click();
    EXPECT_EQ(lookedUp, QStringList{"Blade Runner"});
    // The lookup is running until it answers: the indicator turns, the button waits.
    EXPECT_TRUE(item->reloadingMetadata);
    // refreshLookupState is called by hand so the running lookup shows at once. After
    // handleMetadataSearchEnded the pane hides the indicator and enables the button again by
    // itself, hence the wait.
    pane->refreshLookupState();
    EXPECT_TRUE(pane->busyIndicator()->isVisible());
    EXPECT_FALSE(pane->lookUpButton()->isEnabled());
    item->handleMetadataSearchEnded();
    ASSERT_TRUE(test::waitUntil([&] { return !pane->busyIndicator()->isVisible(); }));
    EXPECT_TRUE(pane->lookUpButton()->isEnabled());

    // The imdb button stays disabled until the item has an imdbID. Its click goes through the
    // environment's openUrl with a URL containing that ID, and no browser is opened.
    EXPECT_FALSE(pane->imdbButton()->isEnabled());
    item->imdbID = QStringLiteral("tt0083658");
    ASSERT_TRUE(test::waitUntil([&] { return pane->imdbButton()->isEnabled(); }));
    pane->imdbButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toString().contains(QStringLiteral("tt0083658")));

    // Copying needs the listed items, which this window has not given.
    EXPECT_FALSE(pane->copyToAllButton()->isEnabled());
}

TEST_F(MetadataPaneTest, Screenshots)
{
    // The item gets values for several editor kinds, and the picture is written to the item
    // directly. reloadNow and spin(50) let the pane show them and finish painting before the
    // capture.
    const QString png = pngFixture(QStringLiteral("art.png"), QStringLiteral("200x300"));
    item->setValueForKey(QImage(png), "mdArtwork");
    item->setValueForKey(QStringLiteral("A blade runner must pursue and terminate four replicants."), "mdDescription");
    item->setValueForKey(QStringLiteral("Ridley Scott"), "mdDirector");
    item->setValueForKey(QStringLiteral("1982"), "mdYear");
    item->setValueForKey(QStringLiteral("Science Fiction"), "mdGenre");
    item->setValueForKey(QStringLiteral("mpaa|R|400|"), "mdMovieRatingString");
    item->setValueForKey(qint64(2), "mdHDVideo");
    pane->resize(760, 340);
    pane->reloadNow();
    test::spin(50);
    screenshots(pane.get(), QStringLiteral("item-pane-metadata"));
}

} // namespace
