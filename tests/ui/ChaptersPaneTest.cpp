// The chapters page of the item view on a live store: rows in the order chapters start (across time
// scales) that follow changes made elsewhere and an item deleted and brought back, edits in place with
// bad starts refused, adding at the preview's time and every few minutes, removing from the keyboard, and
// chapter files both ways (none read into an item deleted while the file panel was open).
#include "PaneTestFixture.h"

#include "model/ChapterObject.h"
#include "platform/movie/Movie.h"
#include "ui/items/ChaptersPane.h"
#include "ui/items/PaneTables.h"
#include "ui/models/ArrayController.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class ChaptersPaneTest : public test::PaneTest {
protected:
    ChapterObject* chapter(const QString& title, qint64 value, qint32 scale, MediaItem* owner = nullptr)
    {
        ChapterObject* c = (owner ? owner : item)->insertChapter(title, MovieTime{value, scale});
        context()->processPendingChanges();
        return c;
    }
    // Each row as "start title".
    static QStringList rows(const ChaptersPane& pane)
    {
        QStringList out;
        const QAbstractItemModel* m = pane.model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, ChaptersPane::StartColumn).data().toString() + u' '
                       + m->index(r, ChaptersPane::TitleColumn).data().toString();
        return out;
    }
    static bool showsRows(const ChaptersPane& pane, const QStringList& expected)
    {
        return test::waitUntil([&] { return rows(pane) == expected; });
    }
    static void selectRow(ChaptersPane& pane, int row)
    {
        pane.tableView()->selectionModel()->setCurrentIndex(
            pane.model()->index(row, ChaptersPane::StartColumn),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static QAction* intervalAction(ChaptersPane& pane, int minutes)
    {
        for (QAction* a : pane.addEveryButton()->menu()->actions())
            if (a->data().toInt() == minutes)
                return a;
        ADD_FAILURE() << "no menu item for " << minutes << " minutes";
        return nullptr;
    }
};

TEST_F(ChaptersPaneTest, RowsFollowTheStoreInTheOrderChaptersStart)
{
    // 10 s in scale 600 is the larger raw value's opposite: 5 s in scale 90000 must still come first.
    chapter(QStringLiteral("Ten"), 6000, 600);
    chapter(QStringLiteral("Five"), 450000, 90000);
    MediaItem* other = newItem(QStringLiteral("/movies/Other.mp4"));
    chapter(QStringLiteral("Someone else's"), 1000, 1000, other);
    auto pane = showPane<ChaptersPane>();
    EXPECT_TRUE(showsRows(*pane, {"00:00:05.000 Five", "00:00:10.000 Ten"})) << rows(*pane).join(" | ").toStdString();

    // Changes made elsewhere show up by themselves.
    ChapterObject* seven = chapter(QStringLiteral("Seven"), 7000, 1000);
    EXPECT_TRUE(showsRows(*pane, {"00:00:05.000 Five", "00:00:07.000 Seven", "00:00:10.000 Ten"}));
    seven->setTitle(QStringLiteral("Seven and a half"));
    seven->setStartTime(MovieTime{7500, 1000});
    context()->processPendingChanges();
    EXPECT_TRUE(showsRows(*pane, {"00:00:05.000 Five", "00:00:07.500 Seven and a half", "00:00:10.000 Ten"}));
    context()->deleteObject(seven);
    context()->processPendingChanges();
    EXPECT_TRUE(showsRows(*pane, {"00:00:05.000 Five", "00:00:10.000 Ten"}));
    EXPECT_FALSE(pane->findChild<QLabel*>(QStringLiteral("emptyTableText"))->isVisible());

    // Another item shows its own chapters; a deleted item leaves an empty, disabled table.
    pane->setMediaItem(other);
    EXPECT_TRUE(showsRows(*pane, {"00:00:01.000 Someone else's"}));
    context()->deleteObject(other);
    context()->processPendingChanges();
    EXPECT_TRUE(showsRows(*pane, {}));
    EXPECT_FALSE(pane->tableView()->isEnabled());
    EXPECT_TRUE(pane->findChild<QLabel*>(QStringLiteral("emptyTableText"))->isVisible());

    // Undone, the item comes back with its chapters.
    context()->undoManager()->undo();
    context()->processPendingChanges();
    EXPECT_TRUE(showsRows(*pane, {"00:00:01.000 Someone else's"}));
    EXPECT_TRUE(pane->tableView()->isEnabled());
}

TEST_F(ChaptersPaneTest, EditsGoToTheStoreAndBadStartsAreRefused)
{
    item->setValueForKey(120.0, QStringLiteral("durationInSeconds"));
    ChapterObject* intro = chapter(QStringLiteral("Intro"), 5 * 600, 600);
    ChapterObject* outro = chapter(QStringLiteral("Outro"), 60 * 600, 600);
    auto pane = showPane<ChaptersPane>();
    ASSERT_TRUE(showsRows(*pane, {"00:00:05.000 Intro", "00:01:00.000 Outro"}));
    StoreTableModel* model = pane->model();
    const auto start = [&](int row) { return model->index(row, ChaptersPane::StartColumn); };

    // A title typed in the table, opened with Return as the keyboard does it.
    pane->tableView()->setFocus();
    pane->tableView()->setCurrentIndex(model->index(0, ChaptersPane::TitleColumn));
    QTest::keyClick(pane->tableView(), Qt::Key_Return);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "Return opens the cell for typing";
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Opening"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return intro->title() == QLatin1String("Opening"); })) << qPrintable(intro->title());
    EXPECT_EQ(QApplication::focusWidget(), pane->tableView()) << "the edit ended";

    struct Bad {
        const char* text;
        const char* why;
    };
    for (const Bad& b : std::vector<Bad>{{"1:30", "cut short"},
                                         {"00:60:00.000", "60 minutes"},
                                         {"00:00:59.5", "two digits of milliseconds"},
                                         {"00:00:10,000", "a comma"},
                                         {"", "nothing"},
                                         {"soon", "no time"},
                                         {"00:02:00.000", "at the movie's end"},
                                         {"01:00:00.000", "past the movie's end"}}) {
        EXPECT_FALSE(model->setData(start(1), QString::fromUtf8(b.text))) << b.why;
        EXPECT_EQ(outro->startTime(), (MovieTime{60 * 600, 600})) << b.why;
        EXPECT_TRUE(pane->noteLabel()->isVisibleTo(pane.get())) << b.why;
        EXPECT_EQ(start(1).data().toString(), QStringLiteral("00:01:00.000")) << b.why;
    }

    // Good starts keep the chapter's time scale when they fit it exactly; the row moves to its place
    // (before the first) with the selection on it.
    struct Good {
        const char* text;
        MovieTime stored;
    };
    selectRow(*pane, 1);
    for (const Good& g : std::vector<Good>{{" 00:00:30 ", {30 * 600, 600}},
                                           {"00:00:01.500", {900, 600}},
                                           {"00:00:01.001", {1001, 1000}}}) {
        const int row = model->rowOf(outro);
        EXPECT_TRUE(model->setData(start(row), QString::fromUtf8(g.text))) << g.text;
        EXPECT_EQ(outro->startTime(), g.stored) << g.text;
        EXPECT_FALSE(pane->noteLabel()->isVisibleTo(pane.get())) << g.text;
    }
    EXPECT_TRUE(showsRows(*pane, {"00:00:01.001 Outro", "00:00:05.000 Opening"}));
    ASSERT_EQ(pane->selectedChapters().size(), 1);
    EXPECT_EQ(pane->selectedChapters().first(), outro);
}

TEST_F(ChaptersPaneTest, AddingAtThePreviewTimeAndEveryFewMinutes)
{
    auto pane = showPane<ChaptersPane>();
    EXPECT_FALSE(pane->addButton()->isEnabled()) << "no preview player at all";
    EXPECT_FALSE(pane->addEveryButton()->isEnabled()) << "no movie open";

    std::optional<MovieTime> previewTime;
    QStringList alerts;
    EditingEnvironment env;
    env.previewCurrentTime = [&] { return previewTime; };
    env.showAlert = [&](const QString& title, const QString&) { alerts << title; };
    setEditingEnvironment(env);
    pane->reloadNow();
    ASSERT_TRUE(pane->addButton()->isEnabled());

    // The player is there but plays nothing: the note says what to do, and nothing is added.
    pane->addButton()->click();
    EXPECT_TRUE(pane->noteLabel()->isVisibleTo(pane.get()));
    EXPECT_TRUE(item->chapters().isEmpty());

    previewTime = MovieTime{12345, 1000};
    pane->addButton()->click();
    EXPECT_TRUE(showsRows(*pane, {"00:00:12.345 Untitled Chapter 1"}));
    EXPECT_FALSE(pane->noteLabel()->isVisibleTo(pane.get()));
    // The new chapter's title is open for typing.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Untitled Chapter 1"));
    QTest::keyClick(editor, Qt::Key_Escape);

    // A movie of 25 and a half minutes.
    const QString path = m_dir.filePath(QStringLiteral("long.m4a"));
    ASSERT_TRUE(test::makeMedia({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "1530", "-c:a", "aac", path}));
    Error error;
    item->setMovie(Movie::movieWithFile(path, &error));
    ASSERT_TRUE(item->movie()) << qPrintable(error.message);
    pane->reloadNow();
    ASSERT_TRUE(pane->addEveryButton()->isEnabled());

    intervalAction(*pane, 10)->trigger();
    EXPECT_TRUE(showsRows(*pane, {"00:00:12.345 Untitled Chapter 1", "00:10:00.000 Chapter 1",
                                  "00:20:00.000 Chapter 2"}));
    EXPECT_TRUE(alerts.isEmpty());
    // Longer than the movie: the window's alert, no chapter.
    intervalAction(*pane, 30)->trigger();
    test::spin(50);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Can't add chapters")});
    EXPECT_EQ(rows(*pane).size(), 3);
}

TEST_F(ChaptersPaneTest, RemovingKeepsASelectionForTheNextDelete)
{
    for (int i = 1; i <= 4; ++i)
        chapter(QStringLiteral("Scene %1").arg(i), i * 1000, 1000);
    auto pane = showPane<ChaptersPane>();
    ASSERT_TRUE(test::waitUntil([&] { return pane->model()->rowCount() == 4; }));
    EXPECT_FALSE(pane->removeButton()->isEnabled()) << "nothing selected";

    // Two rows by the button: the row after them takes the selection.
    pane->tableView()->selectionModel()->select(
        QItemSelection(pane->model()->index(1, 0), pane->model()->index(2, 1)), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(pane->removeButton()->isEnabled());
    pane->removeButton()->click();
    EXPECT_TRUE(showsRows(*pane, {"00:00:01.000 Scene 1", "00:00:04.000 Scene 4"}));
    EXPECT_EQ(pane->selectedChapters().value(0)->title(), QStringLiteral("Scene 4"));

    // The Delete key, twice: the last row removed hands the selection to the one before it.
    pane->tableView()->setFocus();
    QTest::keyClick(pane->tableView(), Qt::Key_Delete);
    EXPECT_TRUE(showsRows(*pane, {"00:00:01.000 Scene 1"}));
    QTest::keyClick(pane->tableView(), Qt::Key_Delete);
    EXPECT_TRUE(showsRows(*pane, {}));
    EXPECT_EQ(context()->countForFetchRequest(store::FetchRequest(QStringLiteral("Chapter"))).value(), 0);
    EXPECT_FALSE(pane->removeButton()->isEnabled());
}

TEST_F(ChaptersPaneTest, ChapterFilesBothWays)
{
    chapter(QStringLiteral("Opening"), 0, 1000);
    chapter(QStringLiteral("Finale"), 61500, 1000);
    auto pane = showPane<ChaptersPane>();
    EXPECT_FALSE(pane->importButton()->isEnabled()) << "no file panels in this window";

    const QString file = m_dir.filePath(QStringLiteral("Holiday.chapters.txt"));
    QString answer = file;
    EditingEnvironment env;
    env.chooseSaveFile = [&](const QString&, const QString&) { return answer; };
    env.chooseOpenFiles = [&](const QString&, const QStringList&) { return QStringList{answer}; };
    setEditingEnvironment(env);
    pane->reloadNow();

    pane->exportButton()->click();
    EXPECT_EQ(test::fileBytes(file), QByteArray("CHAPTER01=00:00:00.000\nCHAPTER01NAME=Opening\n"
                                                "CHAPTER02=00:01:01.500\nCHAPTER02NAME=Finale\n"));
    pane->importButton()->click();
    EXPECT_TRUE(showsRows(*pane, {"00:00:00.000 Opening", "00:00:00.000 Opening", "00:01:01.500 Finale",
                                  "00:01:01.500 Finale"}));
    EXPECT_FALSE(pane->noteLabel()->isVisibleTo(pane.get()));

    // A file without a chapter adds none and says so.
    answer = m_dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(test::writeFileBytes(answer, "shopping list\n"));
    pane->importButton()->click();
    EXPECT_TRUE(pane->noteLabel()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->noteLabel()->text().contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(item->chapters().size(), 4);

    // The item deleted while the panel was open: a good file then adds no chapter to what is gone.
    const auto chapterCount = [&] { return context()->countForFetchRequest(store::FetchRequest("Chapter")).value(); };
    int left = -1;
    env.chooseOpenFiles = [&](const QString&, const QStringList&) {
        context()->deleteObject(item);
        context()->processPendingChanges();
        left = chapterCount();
        return QStringList{file};
    };
    setEditingEnvironment(env);
    pane->importButton()->click();
    EXPECT_GE(left, 0) << "the panel was asked";
    EXPECT_EQ(chapterCount(), left);
}

TEST_F(ChaptersPaneTest, Screenshots)
{
    chapter(QStringLiteral("Opening Titles"), 0, 600);
    chapter(QStringLiteral("The Harbour"), 95 * 600 + 300, 600);
    chapter(QStringLiteral("Night Market"), 612345, 1000);
    chapter(QStringLiteral("Credits"), 1410 * 90000, 90000);
    EditingEnvironment env;
    env.previewCurrentTime = [] { return std::optional<MovieTime>(); };
    env.chooseOpenFiles = [](const QString&, const QStringList&) { return QStringList(); };
    env.chooseSaveFile = [](const QString&, const QString&) { return QString(); };
    setEditingEnvironment(env);
    auto pane = showPane<ChaptersPane>({480, 260});
    ASSERT_TRUE(test::waitUntil([&] { return pane->model()->rowCount() == 4; }));
    selectRow(*pane, 1);
    screenshots(pane.get(), QStringLiteral("item-pane-chapters"), [&] {
        pane->addButton()->click(); // no preview: the note shows
    });
}

} // namespace
