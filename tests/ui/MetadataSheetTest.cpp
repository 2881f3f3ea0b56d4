// The metadata sheet on a live store: edits stay in the sheet until OK, which writes exactly what was
// typed in each editor kind (text, combo box, pop-up, check box, a rating by name, the artwork) and the
// video kind first; Cancel, Escape and closing leave the item and the store's change reports alone.
// Drawn light and dark for a look.
#include "SheetFixture.h"

#include "model/MediaItem.h"
#include "ui/items/MetadataPane.h"
#include "ui/sheets/MetadataSheet.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// --- decisions -------------------------------------------------------------------------------------

TEST(MetadataSheetDecisionTest, OKWritesOnlyEditsThatChangeTheStoredValue)
{
    // Every pair is checked both ways. Nil, an empty string, empty bytes and a null picture all
    // count as empty, qint64(2) equals int 2, and 0 is a value unlike nil.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    struct Case {
        const char* name;
        QVariant a, b;
        bool same;
    };
    const Case cases[] = {
        {"nil and an empty text", QVariant(), QString(), true},
        {"empty text and empty bytes", QString(""), QByteArray(), true},
        {"nil and a null picture", QVariant(), QImage(), true},
        {"the same text", QStringLiteral("Alien"), QStringLiteral("Alien"), true},
        {"another text", QStringLiteral("Alien"), QStringLiteral("Aliens"), false},
        {"a text where there was none", QVariant(), QStringLiteral("x"), false},
        {"a text cleared", QStringLiteral("x"), QString(), false},
        {"numbers of two types", qint64(2), 2, true},
        {"another number", qint64(2), qint64(1), false},
        {"zero is a value, not nothing", QVariant(), qint64(0), false},
        {"a picture where there was none", QVariant(), picture, false},
        {"the same picture", picture, picture, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameMetadataValue(c.a, c.b), c.same);
        EXPECT_EQ(sameMetadataValue(c.b, c.a), c.same);
    }

    // metadataWrites keeps only edits that differ from the stored value read through the callback.
    // The retyped name, the re-picked 2 (an int against qint64(2)) and the empty genre (against no
    // stored genre) drop out, leaving the changed director and the new year.
    const QVariantMap stored{{"mdName", "Alien"}, {"mdHDVideo", qint64(2)}, {"mdDirector", "Scott"}};
    const QVariantMap edits{{"mdName", "Alien"},           // typed again as it was
                            {"mdHDVideo", 2},              // picked again
                            {"mdGenre", ""},               // opened and left empty
                            {"mdDirector", "Ridley Scott"}, // changed
                            {"mdYear", "1979"}};            // new
    const QVariantMap writes = metadataWrites(edits, [&](const QString& key) { return stored.value(key); });
    EXPECT_EQ(writes, (QVariantMap{{"mdDirector", "Ridley Scott"}, {"mdYear", "1979"}}));
}

// --- the sheet -------------------------------------------------------------------------------------

class MetadataSheetTest : public test::SheetTest {
protected:
    void SetUp() override
    {
        test::SheetTest::SetUp();
        // Stops before touching the item if the base setup had a fatal failure.
        if (HasFatalFailure())
            return;
        MediaItem::Environment env;
        // Only the details call is recorded; every sheet test expects it never to be made.
        env.fetchMetadataDetails = [this](MediaItem*, const QString& id, const QVariantMap&) { detailsAsked << id; };
        MediaItem::setEnvironment(env);
        item->setValueForKey(QStringLiteral("Blade Runner"), QStringLiteral("mdName"));
        item->setValueForKey(QStringLiteral("A blade runner must pursue and terminate four replicants."),
                             QStringLiteral("mdDescription"));
        item->setValueForKey(QStringLiteral("mpaa|R|400|"), QStringLiteral("mdMovieRatingString"));
        item->setValueForKey(QStringLiteral("Drama"), QStringLiteral("mdGenre"));
        item->setValueForKey(QStringLiteral("1982"), QStringLiteral("mdYear"));
        // The values above become the saved starting state, so the later checks of hasChanges and
        // change reports see only what the sheet does.
        saveAndForget();
    }
    void TearDown() override
    {
        // The QPointer is null once the sheet is deleted, so close is only called on a live sheet;
        // letSheetGo lets it go before the base teardown.
        if (sheet)
            sheet->close();
        test::letSheetGo();
        test::SheetTest::TearDown();
    }

    // The sheet gets its lists and rating step from these choices. ratingFromString answers as in
    // the pane test, e.g. "PG" as a movie gives "mpaa|PG|100|" and an unknown name an empty
    // string.
    static MetadataChoices choices()
    {
        MetadataChoices c;
        c.genres = [] { return QStringList{"Action", "Comedy", "Drama", "Documentary"}; };
        c.contentRatings = [] { return QStringList{"None", "Clean", "Explicit"}; };
        c.ratingNames = [](bool tv) { return tv ? QStringList{"TV-PG", "TV-MA"} : QStringList{"G", "PG", "R"}; };
        c.ratingFromString = [](const QString& name, bool tv) {
            const QStringList known = tv ? QStringList{"TV-PG", "TV-MA"} : QStringList{"G", "PG", "R"};
            return known.contains(name) ? QStringLiteral("%1|%2|100|").arg(tv ? "us-tv" : "mpaa", name) : QString();
        };
        return c;
    }
    void open()
    {
        // Every result code is recorded: the tests expect 1 after OK and 0 after Cancel, Escape or
        // closing.
        QDialog* dialog = runMetadataSheet(window.get(), item, choices(), [this](int code) { codes << code; });
        // A QPointer, so the tests can see the sheet being deleted after it ends.
        sheet = qobject_cast<MetadataSheet*>(dialog);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    QModelIndex valueOf(const char* key)
    {
        const int row = sheet->metadataModel()->rowForKey(QLatin1String(key));
        EXPECT_GE(row, 0) << key;
        return sheet->metadataModel()->index(row, MetadataTableModel::ValueColumn);
    }
    template <class Editor>
    Editor* openEditor(const char* key)
    {
        return PaneTest::openEditor<Editor>(sheet->metadataTable(), valueOf(key));
    }
    void commit(QWidget* editor)
    {
        emit sheet->metadataTable()->itemDelegate()->commitData(editor);
        emit sheet->metadataTable()->itemDelegate()->closeEditor(editor);
    }
    QImage artworkFixture()
    {
        const QString path = m_dir.filePath(QStringLiteral("poster.png"));
        EXPECT_TRUE(test::makeMedia({"-f", "lavfi", "-i", "testsrc=size=200x300:rate=1", "-frames:v", "1", path}));
        return QImage(path);
    }
    // The kind is changed through the sheet's own pop-up, so the item keeps its kind until OK.
    void setKind(int kind) { test::activate(sheet->videoKindPopUp(), kind); }

    QPointer<MetadataSheet> sheet;
    QList<int> codes;
    QStringList detailsAsked;
};

TEST_F(MetadataSheetTest, OKWritesExactlyWhatWasEnteredInEveryEditorKind)
{
    const QImage poster = artworkFixture();
    ASSERT_FALSE(poster.isNull());
    open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window.get());
    // The buttons carry tags 1 and 0, the same codes the result callback receives.
    EXPECT_EQ(sheet->okButton()->property("tag").toInt(), 1);
    EXPECT_EQ(sheet->cancelButton()->property("tag").toInt(), 0);
    EXPECT_EQ(sheet->videoKindPopUp()->currentIndex(), 0);
    // The sheet starts with the rows for kind 0, the item's kind.
    EXPECT_EQ(sheet->metadataModel()->rows(), metadataRowsForKind(item->metadataMappings, 0));
    EXPECT_EQ(valueOf("mdMovieRatingString").data().toString(), QStringLiteral("R")) << "a rating shows its name";

    // Text.
    auto* director = openEditor<QLineEdit>("mdDirector");
    ASSERT_NE(director, nullptr);
    director->setText(QStringLiteral("Ridley Scott"));
    commit(director);
    // A combo box that takes typed text.
    auto* genre = openEditor<QComboBox>("mdGenre");
    ASSERT_NE(genre, nullptr);
    genre->setEditText(QStringLiteral("Science Fiction"));
    commit(genre);
    // A pop-up stores the index of the name picked.
    auto* hd = openEditor<QComboBox>("mdHDVideo");
    ASSERT_NE(hd, nullptr);
    // Picking index 2 makes the cell show "1080p", while the sheet holds the index to write on OK.
    test::activate(hd, 2);
    EXPECT_EQ(valueOf("mdHDVideo").data().toString(), QStringLiteral("1080p"));
    // A check box, from the keyboard.
    sheet->metadataTable()->setFocus();
    sheet->metadataTable()->setCurrentIndex(valueOf("mdIsPodcast"));
    QTest::keyClick(sheet->metadataTable(), Qt::Key_Space);
    EXPECT_EQ(valueOf("mdIsPodcast").data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // A rating is picked by name and stored as the country's rating string.
    auto* rating = openEditor<QComboBox>("mdMovieRatingString");
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->currentText(), QStringLiteral("R"));
    test::activate(rating, 1);
    EXPECT_EQ(valueOf("mdMovieRatingString").data().toString(), QStringLiteral("PG"));
    // The artwork well takes a picture.
    emit sheet->artworkWell()->imageChosen(poster);
    EXPECT_EQ(sheet->artworkWell()->image().size(), poster.size());
    // And a text still being typed when OK is pressed.
    auto* producer = openEditor<QLineEdit>("mdProducer");
    ASSERT_NE(producer, nullptr);
    // The producer text is typed and never committed, yet the expected values below include it, so
    // OK must take an open editor's text.
    QTest::keyClicks(producer, QStringLiteral("Michael Deeley"));

    // Nothing has reached the item yet.
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_FALSE(reportedChangeOf(item));
    EXPECT_EQ(item->stringValue("mdDirector"), QString());
    PaneTest::screenshot(sheet, QStringLiteral("metadata_sheet"));
    // The dark palette is only for the second picture and is set back so later drawing uses the
    // standard one.
    QApplication::setPalette(test::darkPalette());
    PaneTest::screenshot(sheet, QStringLiteral("metadata_sheet-dark"));
    QApplication::setPalette(QApplication::style()->standardPalette());

    // Stored values before OK, so the expected map is everything as it was plus the six edited
    // keys.
    const QVariantMap before = test::storedValues(item);
    sheet->okButton()->click();
    EXPECT_EQ(codes, QList<int>{1});
    EXPECT_TRUE(reportedChangeOf(item));
    // No metadata change post is counted, because the kind stayed 0.
    EXPECT_EQ(metadataChangedPosts, 0) << "the kind did not change";

    QVariantMap expected = before;
    expected.insert("mdDirector", QStringLiteral("Ridley Scott"));
    expected.insert("mdGenre", QStringLiteral("Science Fiction"));
    expected.insert("mdHDVideo", qint64(2));
    expected.insert("mdIsPodcast", true);
    expected.insert("mdMovieRatingString", QStringLiteral("mpaa|PG|100|"));
    expected.insert("mdProducer", QStringLiteral("Michael Deeley"));
    QVariantMap after = test::storedValues(item);
    // The artwork is taken out of both maps and checked by size; every other key is compared with
    // sameMetadataValue, so int and qint64 count as equal.
    const QImage stored = after.take("mdArtwork").value<QImage>();
    expected.remove("mdArtwork");
    EXPECT_EQ(stored.size(), poster.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_TRUE(sameMetadataValue(after.value(it.key()), it.value()))
            << qPrintable(it.key()) << ": " << str(after.value(it.key()).toString()) << " for "
            << str(it.value().toString());

    test::letSheetGo();
    EXPECT_TRUE(sheet.isNull()) << "the sheet goes once it has ended";
}

TEST_F(MetadataSheetTest, CancelEscapeAndClosingLeaveTheItemAsItWas)
{
    // The item starts with saved artwork, so clearing the well in the sheet has something to lose.
    item->setValueForKey(artworkFixture(), QStringLiteral("mdArtwork"));
    saveAndForget();
    const QVariantMap before = test::storedValues(item);
    struct Case {
        const char* name;
        std::function<void(MetadataSheet&)> end;
    };
    const Case cases[] = {
        {"Cancel", [](MetadataSheet& s) { s.cancelButton()->click(); }},
        {"Escape", [](MetadataSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"closed", [](MetadataSheet& s) { s.close(); }},
    };
    // Each way of ending follows the same three edits: director, kind 1 and cleared artwork.
    // Afterwards the code must be 0 and the stored values, store changes, change reports and kind
    // posts must be as before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case so only this case's code is compared.
        codes.clear();
        open();
        ASSERT_FALSE(sheet->artworkWell()->image().isNull()) << "the item's artwork is shown";
        auto* director = openEditor<QLineEdit>("mdDirector");
        ASSERT_NE(director, nullptr);
        director->setText(QStringLiteral("Somebody Else"));
        commit(director);
        setKind(1);
        ASSERT_GE(sheet->metadataModel()->rowForKey(QStringLiteral("mdShow")), 0);
        emit sheet->artworkWell()->clearRequested();
        EXPECT_TRUE(sheet->artworkWell()->image().isNull());

        c.end(*sheet);
        EXPECT_EQ(codes, QList<int>{0});
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_FALSE(reportedChangeOf(item));
        EXPECT_EQ(metadataChangedPosts, 0);
        EXPECT_EQ(test::storedValues(item), before);
        // The sheet must be gone before the next case opens a new one.
        test::letSheetGo();
        EXPECT_TRUE(sheet.isNull());
    }
}

TEST_F(MetadataSheetTest, AnotherKindShowsItsRowsAndIsWrittenWithThem)
{
    // Each info map holds only an id, and picking a title must not call the details lookup.
    item->metadataTitles = {QStringLiteral("Blade Runner"), QStringLiteral("Blade Runner 2049")};
    item->metadataTitlesInfo = {QVariantMap{{"id", 78}}, QVariantMap{{"id", 335984}}};
    open();

    // A title of the last lookup is only taken as text: asking for its details would write the item now.
    auto* title = openEditor<QComboBox>("mdName");
    ASSERT_NE(title, nullptr);
    // The title is stored as text only; detailsAsked stays empty here and after OK.
    test::activate(title, 1);
    commit(title);
    EXPECT_EQ(valueOf("mdName").data().toString(), QStringLiteral("Blade Runner 2049"));
    EXPECT_TRUE(detailsAsked.isEmpty());

    // Kind 1 rebuilds the sheet's rows, while the item keeps kind 0 until OK.
    setKind(1);
    EXPECT_EQ(sheet->metadataModel()->rows(), metadataRowsForKind(item->metadataMappings, 1));
    EXPECT_EQ(item->mdVideoKindIndex(), 0);
    auto* show = openEditor<QLineEdit>("mdSeason");
    ASSERT_NE(show, nullptr);
    show->setText(QStringLiteral("2"));
    commit(show);
    // The TV rating takes TV names.
    auto* rating = openEditor<QComboBox>("mdTVShowRatingString");
    ASSERT_NE(rating, nullptr);
    // Only the two TV names are offered; index 1 is "TV-MA".
    EXPECT_EQ(rating->count(), 2);
    test::activate(rating, 1);
    EXPECT_EQ(valueOf("mdTVShowRatingString").data().toString(), QStringLiteral("TV-MA"));
    PaneTest::screenshot(sheet, QStringLiteral("metadata_sheet_tv"));

    // Back and forth: the rows follow, the edits stay.
    setKind(3);
    EXPECT_EQ(sheet->metadataModel()->rows(), metadataRowsForKind(item->metadataMappings, 3));
    setKind(1);
    EXPECT_EQ(valueOf("mdSeason").data().toString(), QStringLiteral("2"));
    EXPECT_FALSE(context()->hasChanges());

    // OK writes kind 1 and posts one metadata change. The TV rating goes through ratingFromString,
    // and the movie rating from SetUp, never edited, stays as it was.
    sheet->okButton()->click();
    EXPECT_EQ(codes, QList<int>{1});
    EXPECT_EQ(item->mdVideoKindIndex(), 1);
    EXPECT_EQ(metadataChangedPosts, 1) << "the item views hear of the new kind";
    EXPECT_EQ(item->mdName(), QStringLiteral("Blade Runner 2049"));
    EXPECT_EQ(item->stringValue("mdSeason"), QStringLiteral("2"));
    EXPECT_EQ(item->stringValue("mdTVShowRatingString"), QStringLiteral("us-tv|TV-MA|100|"));
    EXPECT_EQ(item->stringValue("mdMovieRatingString"), QStringLiteral("mpaa|R|400|"));
    EXPECT_TRUE(detailsAsked.isEmpty());
}

TEST_F(MetadataSheetTest, AnItemDeletedWhileTheSheetIsOpenIsLeftAlone)
{
    open();
    auto* director = openEditor<QLineEdit>("mdDirector");
    ASSERT_NE(director, nullptr);
    director->setText(QStringLiteral("Late"));
    commit(director);
    // Deleting and saving the item while the sheet is open clears the sheet's item; OK then still
    // reports code 1 but leaves the store without changes.
    context()->deleteObject(item);
    saveAndForget();
    EXPECT_EQ(sheet->mediaItem(), nullptr);
    sheet->okButton()->click();
    EXPECT_EQ(codes, QList<int>{1});
    EXPECT_FALSE(context()->hasChanges());
}

} // namespace
