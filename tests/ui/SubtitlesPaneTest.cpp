// The subtitles page of the item view on a live store: the table's rows and its edits (enabled track,
// language, offset, encoding), removal and the buttons that act on the selection, the drop rule and a
// real drop of a SubRip file read by the import, and the search pop-up of subtitle sites. Drawn light and
// dark for a look.
#include "PaneTestFixture.h"

#include "model/EditingEnvironment.h"
#include "model/Encoding.h"
#include "model/Language.h"
#include "model/MediaItem.h"
#include "model/SearchTemplate.h"
#include "model/SubtitleImportForwarder.h"
#include "model/SubtitleObject.h"
#include "ui/items/PaneTables.h"
#include "ui/items/SubtitlesPane.h"

#include "SubtitleTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// Builds the map that addSubtitleObjects takes for one subtitle file. Each cue i is "Line i+1",
// starts at i×2000 ms and lasts 1500 ms, so cues=3 gives 0–1500, 2000–3500 and 4000–5500. The
// export check later relies on the first of these, 0–1500.
QVariantMap fileResult(const QString& path, int cues, const QString& language, qint64 encoding)
{
    QList<SubtitleItem> list;
    for (int i = 0; i < cues; ++i)
        list << test::cue(QStringLiteral("Line %1").arg(i + 1), quint32(i * 2000), quint32(i * 2000 + 1500));
    return {{"filePath", path}, {"subtitlesArray", QVariant::fromValue(list)}, {"languageTwoCharCode", language},
            {"encodingUsed", encoding}};
}

// Each test gets a pane on a live store that holds five languages and four encodings, with one of
// each inactive. The pane's two outward actions are replaced by recorders.
class SubtitlesPaneTest : public test::PaneTest {
protected:
    void SetUp() override
    {
        test::PaneTest::SetUp();
        // The locale is saved, forced to US English and restored in TearDown. Text the pane
        // formats through the default locale, such as language names and "2.4", then matches the
        // expectations on any machine.
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

        struct Lang {
            int mac;
            const char* code;
            bool active;
        };
        // Japanese is the inactive language, which is why the language pop-up later lists exactly
        // four names.
        for (const Lang& l : {Lang{0, "en", true}, Lang{1, "fr", true}, Lang{2, "de", true}, Lang{5, "sv", true},
                              Lang{11, "ja", false}}) {
            auto* row = insert<Language>();
            row->setMacCode(l.mac);
            row->setTwoCharCode(QLatin1String(l.code));
            row->setActive(l.active);
        }
        struct Enc {
            qint64 number;
            const char* name;
            bool active;
        };
        // Mac OS Roman is the inactive encoding, so the encoding pop-up offers three items. The
        // Guess row is stored with a leading space but is expected to show as "Guess" at the top.
        for (const Enc& e : {Enc{-1, " Guess", true}, Enc{4, "Unicode (UTF-8)", true},
                             Enc{12, "Western (Windows Latin 1)", true}, Enc{30, "Western (Mac OS Roman)", false}}) {
            auto* row = insert<Encoding>();
            row->setEncoding(e.number);
            row->setName(QLatin1String(e.name));
            row->setActive(e.active);
        }

        // Setting empty actions in the last button test turns Edit Lines and the search pop-up
        // off. The actions set here are what keep them usable in the other tests.
        pane = showPane<SubtitlesPane>({700, 260});
        pane->setActions(actions());
    }
    void TearDown() override
    {
        // The pane is destroyed before the base fixture's TearDown, so it goes while the store and
        // item it shows still exist.
        pane.reset();
        QLocale::setDefault(savedLocale);
        test::PaneTest::TearDown();
    }

    // manageSubtitles appends the track it gets to managed. searchSubtitles appends the filled
    // address and the item's URI to searched. Nothing opens, so tests can count the calls.
    ItemViewActions actions()
    {
        ItemViewActions a;
        a.manageSubtitles = [this](SubtitleObject* s) { managed << s; };
        a.searchSubtitles = [this](const QString& text, const QUrl& uri) { searched << qMakePair(text, uri); };
        return a;
    }
    // The movies and TV flags decide the pop-up label's suffix, for example both give "(TV Shows &
    // Movies)". A template stored with enabled false is left out of the pop-up.
    SearchTemplate* site(const char* title, const char* url, bool movies, bool tv, bool enabled = true)
    {
        auto* t = insert<SearchTemplate>();
        t->setTitle(QLatin1String(title));
        t->setUrlString(QLatin1String(url));
        t->setForMovies(movies);
        t->setForTVShows(tv);
        t->setValueForKey(enabled, "enabled");
        return t;
    }
    QTableView* table() { return pane->tableView(); }
    StoreTableModel* model() { return pane->tableModel(); }
    int rows() { return model()->rowCount(); }
    QString cell(int row, int column) { return model()->index(row, column).data().toString(); }
    // Collects the display text from the language column up to ColumnCount. The expectations list
    // five cells: language, file, line count, encoding and offset.
    QStringList rowTexts(int row)
    {
        QStringList out;
        for (int c = SubtitlesPane::LanguageColumn; c < SubtitlesPane::ColumnCount; ++c)
            out << cell(row, c);
        return out;
    }
    template <class Editor>
    Editor* openEditor(int row, int column)
    {
        return PaneTest::openEditor<Editor>(table(), model()->index(row, column));
    }
    // Two tracks: a SubRip file in UTF-8 and a track of the movie itself.
    void addTwoTracks()
    {
        // A file track with three cues, the "en" language code and encoding 4, which is the
        // store's UTF-8 row.
        item->addSubtitleObjects({fileResult(m_dir.filePath(QStringLiteral("Film.en.srt")), 3, "en", 4)});
        // This track has a fileName but no filePath. The table shows it with an empty encoding
        // that cannot be edited.
        item->addSubtitleObjects({QVariantMap{{"fileName", "Embedded"},
                                              {"subtitlesArray", QVariant::fromValue(QList<SubtitleItem>{test::cue("x", 0, 1)})},
                                              {"languageTwoCharCode", "de"},
                                              {"encodingUsed", 4}}});
        // New tracks reach the table asynchronously, so the helper waits for both rows before any
        // test reads them.
        ASSERT_TRUE(test::waitUntil([&] { return rows() == 2; }));
    }
    // Sends a drag-enter and then a drop to the viewport's centre, offering copy or link. entered
    // is true only if the enter was accepted with the link action.
    void dragAndDrop(const QList<QUrl>& urls, bool* entered, bool* dropped)
    {
        QMimeData data;
        data.setUrls(urls);
        QWidget* target = table()->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        *entered = enter.isAccepted() && enter.dropAction() == Qt::LinkAction;
        QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        // A freshly made event starts out accepted. Clearing the flag first means isAccepted
        // afterwards shows that the pane took the drop.
        drop.setAccepted(false);
        QApplication::sendEvent(target, &drop);
        *dropped = drop.isAccepted();
    }

    QLocale savedLocale;
    std::unique_ptr<SubtitlesPane> pane;
    // Every track the pane asked to edit lines for, in order. Empty means Edit Lines asked for
    // nothing.
    QList<SubtitleObject*> managed;
    QList<QPair<QString, QUrl>> searched;
};

TEST_F(SubtitlesPaneTest, TableShowsTheTracksAndItsEditsGoToTheStore)
{
    addTwoTracks();
    // Rows follow the order in which tracks were added: the file track first, then the embedded
    // one.
    SubtitleObject* file = pane->subtitleAt(0);
    SubtitleObject* embedded = pane->subtitleAt(1);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(rowTexts(0), (QStringList{"English", "Film.en.srt", "3", "Unicode (UTF-8)", "0.0"}));
    // A track of the movie has no file to read again: no encoding.
    EXPECT_EQ(rowTexts(1), (QStringList{"German", "Embedded", "1", "", "0.0"}));
    EXPECT_FALSE(model()->flags(model()->index(1, SubtitlesPane::EncodingColumn)) & Qt::ItemIsEditable);

    // The newest track is the enabled one; enabling the other leaves only that one enabled.
    EXPECT_EQ(model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Focus and the current index on row 0's enabled cell make Space toggle that track's box.
    // Afterwards the file track is on and the embedded one is off.
    table()->setFocus();
    table()->setCurrentIndex(model()->index(0, SubtitlesPane::EnabledColumn));
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_TRUE(file->isEnabled());
    EXPECT_FALSE(embedded->isEnabled());
    EXPECT_EQ(model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // The language pop-up offers the active languages by name.
    auto* language = openEditor<QComboBox>(0, SubtitlesPane::LanguageColumn);
    ASSERT_NE(language, nullptr);
    QStringList names;
    for (int i = 0; i < language->count(); ++i)
        names << language->itemText(i);
    EXPECT_EQ(names, (QStringList{"English", "French", "German", "Swedish"}));
    EXPECT_EQ(language->currentText(), QStringLiteral("English"));
    // setCurrentIndex alone stores nothing. Emitting activated is what stands for the user's
    // choice, and index 1 is French.
    language->setCurrentIndex(1);
    emit language->activated(1);
    EXPECT_EQ(file->languageTwoCharCode(), QStringLiteral("fr"));
    EXPECT_EQ(cell(0, SubtitlesPane::LanguageColumn), QStringLiteral("French"));
    // A language another track has is not taken twice (the track's own rule).
    EXPECT_TRUE(model()->setData(model()->index(0, SubtitlesPane::LanguageColumn), QStringLiteral("de")));
    EXPECT_NE(file->languageTwoCharCode(), QStringLiteral("de"));

    // The offset is kept to a tenth of a second.
    struct Offset {
        double typed, stored;
        const char* shown;
    };
    // Each case is typed, then stored and shown to a tenth of a second. 2.37 becomes 2.4, -0.5
    // stays, and 0.04 becomes 0.0.
    for (const Offset& o : {Offset{2.37, 2.4, "2.4"}, Offset{-0.5, -0.5, "-0.5"}, Offset{0.04, 0.0, "0.0"}}) {
        auto* spin = openEditor<QDoubleSpinBox>(0, SubtitlesPane::OffsetColumn);
        ASSERT_NE(spin, nullptr);
        spin->setDecimals(2); // as if typed with more precision than shown
        spin->setValue(o.typed);
        // Committing and then closing mirrors the delegate's end of an edit. The value is read
        // from the spin box at commit.
        emit table()->itemDelegate()->commitData(spin);
        emit table()->itemDelegate()->closeEditor(spin);
        EXPECT_DOUBLE_EQ(file->timeOffset(), o.stored) << o.typed;
        EXPECT_EQ(cell(0, SubtitlesPane::OffsetColumn), QString::fromLatin1(o.shown));
    }

    // A new encoding reads the file again.
    QList<std::optional<qint64>> reads;
    // The environment swaps the file import for a recorder. Changing the encoding then logs the
    // requested encoding instead of reading the file.
    EditingEnvironment env;
    env.importSubtitleFiles = [&](MediaItem*, const QStringList&, std::optional<qint64> encoding) { reads << encoding; };
    setEditingEnvironment(env);
    auto* encoding = openEditor<QComboBox>(0, SubtitlesPane::EncodingColumn);
    ASSERT_NE(encoding, nullptr);
    EXPECT_EQ(encoding->count(), 3); // the inactive one is not offered
    EXPECT_EQ(encoding->itemText(0), QStringLiteral("Guess"));
    // The item is looked up by its text rather than by position. It is expected to carry the
    // store's number 12, and the import must be asked once with 12.
    const int latin1 = encoding->findText(QStringLiteral("Western (Windows Latin 1)"));
    ASSERT_GE(latin1, 0);
    encoding->setCurrentIndex(latin1);
    emit encoding->activated(latin1);
    EXPECT_EQ(file->encoding(), 12);
    EXPECT_EQ(reads, (QList<std::optional<qint64>>{qint64(12)}));

    // Tracks made elsewhere show up; removed ones go.
    item->addSubtitleObjects({fileResult(m_dir.filePath(QStringLiteral("Film.sv.srt")), 1, "sv", 4)});
    ASSERT_TRUE(test::waitUntil([&] { return rows() == 3; }));
    // Rows 0 and 2 are both selected, because the second call adds to the selection. Removing them
    // leaves only the embedded track, both in the table and on the item.
    table()->selectRow(0);
    table()->selectionModel()->select(model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    pane->removeButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return rows() == 1; }));
    EXPECT_EQ(pane->subtitleAt(0), embedded);
    EXPECT_EQ(item->subtitles(), QList<SubtitleObject*>{embedded});
}

TEST_F(SubtitlesPaneTest, ButtonsActOnTheSelection)
{
    addTwoTracks();
    // Nothing selected: no button that acts on a track is on, and Edit Lines cannot be clicked into
    // asking for a sheet it has no track for.
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    EXPECT_FALSE(pane->exportButton()->isEnabled());
    EXPECT_FALSE(pane->editLinesButton()->isEnabled());
    // A click on the disabled button does nothing. Calling editSubtitleEntries directly checks
    // that the method itself also asks for nothing without a selection.
    QTest::mouseClick(pane->editLinesButton(), Qt::LeftButton);
    pane->editSubtitleEntries();
    EXPECT_TRUE(managed.isEmpty());

    // A row clicked: Edit Lines opens that track's lines.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      table()->visualRect(model()->index(1, SubtitlesPane::FileColumn)).center());
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    EXPECT_TRUE(pane->exportButton()->isEnabled());
    ASSERT_TRUE(pane->editLinesButton()->isEnabled());
    QTest::mouseClick(pane->editLinesButton(), Qt::LeftButton);
    EXPECT_EQ(managed, QList<SubtitleObject*>{pane->subtitleAt(1)});

    // The selection gone, the button goes off again.
    table()->clearSelection();
    EXPECT_FALSE(pane->editLinesButton()->isEnabled());

    // Selecting by code, not only by mouse, turns the button back on.
    table()->selectRow(0);
    EXPECT_TRUE(pane->editLinesButton()->isEnabled());

    // Export writes the selected track where the save panel says.
    EditingEnvironment env;
    QString proposed;
    // Records the proposed name and answers with a path inside the test folder, where the written
    // file is then read back.
    env.chooseSaveFile = [&](const QString&, const QString& name) {
        proposed = name;
        return m_dir.filePath(QStringLiteral("out.srt"));
    };
    setEditingEnvironment(env);
    pane->exportSRTAction()->trigger();
    // The source file Film.en.srt leads to the proposal Film.en.en.srt, with the track's "en"
    // added once more before .srt.
    EXPECT_EQ(proposed, QStringLiteral("Film.en.en.srt"));
    QFile written(m_dir.filePath(QStringLiteral("out.srt")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The first block is cue 1 of fileResult, spanning 0 to 1500 ms, in SubRip form.
    EXPECT_TRUE(written.readAll().startsWith("1\n00:00:00,000 --> 00:00:01,500\nLine 1\n"));

    // Adding asks for files beside the movie.
    QString folder;
    // Returning no files means nothing is imported. Only the folder the dialog was opened at is
    // checked.
    env.chooseOpenFiles = [&](const QString& f, const QStringList&) {
        folder = f;
        return QStringList();
    };
    setEditingEnvironment(env);
    pane->addButton()->click();
    EXPECT_EQ(folder, m_dir.path());

    // The Matroska read's progress shows while it runs.
    item->subtitlesAreLoading = true;
    // Progress is a fraction, so 0.4 is expected to show as 40 on the bar.
    item->subtitleLoadingProgress = 0.4;
    pane->refreshLoadingState();
    EXPECT_TRUE(pane->progressBar()->isVisible());
    EXPECT_EQ(pane->progressBar()->value(), 40);
    item->subtitlesAreLoading = false;
    // No further refreshLoadingState call is made here. The wait checks that the pane hides the
    // bar by itself once the flag is cleared.
    ASSERT_TRUE(test::waitUntil([&] { return !pane->progressBar()->isVisible(); }));

    // Without the editor's window there is no editing.
    ItemViewActions none;
    pane->setActions(none);
    EXPECT_FALSE(pane->editLinesButton()->isEnabled());
    EXPECT_FALSE(pane->searchPopUp()->isEnabled());
}

TEST_F(SubtitlesPaneTest, DropsTakeOnlyLocalFilesWithASubtitleExtension)
{
    struct Case {
        QStringList dropped;
        QStringList taken;
    };
    const QString m = QStringLiteral("/movies/");
    // Only local paths ending in lower-case .srt, .ssa, .sub, .ass or .stl are taken, in the order
    // dropped. Other names, including a bare "srt", are skipped.
    const Case cases[] = {
        {{m + "a.srt"}, {m + "a.srt"}},
        {{m + "a.SRT"}, {}}, // the extension's letter case counts
        {{m + "Film.mp4", m + "a.srt"}, {m + "a.srt"}},
        {{m + "d.ssa", m + "a.sub", m + "x.txt", m + "b.ass", m + "c.stl"},
         {m + "d.ssa", m + "a.sub", m + "b.ass", m + "c.stl"}},
        {{m + "a.Srt", m + "b.srt"}, {m + "b.srt"}},
        {{m + "a.srt.txt", m + "srt", m + "notes"}, {}},
    };
    for (const Case& c : cases) {
        QList<QUrl> urls;
        for (const QString& p : c.dropped)
            urls << QUrl::fromLocalFile(p);
        EXPECT_EQ(subtitleFilesInDrop(urls), c.taken) << c.dropped.join(", ").toStdString();
    }
    // A web address is refused even though its path ends in .srt.
    EXPECT_TRUE(subtitleFilesInDrop({QUrl(QStringLiteral("https://example.org/a.srt"))}).isEmpty());
}

TEST_F(SubtitlesPaneTest, ADroppedSubRipFileIsImported)
{
    // Installs the real file import, so this drop reads the SubRip file from disk.
    installSubtitleFileImport();
    const QString srt = m_dir.filePath(QStringLiteral("Dropped.fr.srt"));
    ASSERT_TRUE(test::writeFileBytes(srt, "1\n00:00:01,000 --> 00:00:02,500\nBonjour\n\n"
                                          "2\n00:00:03,000 --> 00:00:04,000\nAu revoir\n"));
    const QString movie = m_dir.filePath(QStringLiteral("Other.mp4"));
    // A real movie file is dropped alongside the subtitles; it must be refused rather than read.
    ASSERT_TRUE(test::makeClip(movie, 1, true, false, QStringLiteral("64x48")));
    const QString upper = m_dir.filePath(QStringLiteral("Loud.SRT"));
    ASSERT_TRUE(QFile::copy(srt, upper));

    // Both flags start true, so a false result proves the helper wrote them.
    bool entered = true, dropped = true;
    // The only subtitle-like name here has an upper-case extension, so nothing qualifies. The drag
    // is not entered and the drop is not taken.
    dragAndDrop({QUrl::fromLocalFile(upper), QUrl::fromLocalFile(movie)}, &entered, &dropped);
    EXPECT_FALSE(entered);
    EXPECT_FALSE(dropped);

    dragAndDrop({QUrl::fromLocalFile(movie), QUrl::fromLocalFile(srt)}, &entered, &dropped);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    // The real import can be slow, hence the 30-second limit.
    ASSERT_TRUE(test::waitUntil([&] { return rows() == 1; }, 30000));
    // Plain ASCII text is read as such; the store has no row for it here, the name comes all the same.
    EXPECT_EQ(rowTexts(0), (QStringList{"French", "Dropped.fr.srt", "2", "Western (ASCII)", "0.0"}));
    // The event loop runs briefly so that any stray import of the other dropped files would have
    // landed before the count.
    test::spin(100);
    EXPECT_EQ(item->subtitles().size(), 1); // the movie and the capitalised file are not read
}

TEST_F(SubtitlesPaneTest, SearchFillsTheChosenSiteAndItsTitleItemDoesNothing)
{
    // Beta serves TV only and Alpha serves both. Gamma serves movies but is disabled, so only two
    // sites reach the pop-up.
    site("Beta", "https://b.example/?q=%@+s%de%d", false, true);
    site("Alpha", "https://a.example/?q=%@&x=S%F6k", true, true);
    site("Gamma", "https://g.example/?q=%@", true, false, false);
    item->setValueForKey(QStringLiteral("Pilot"), "mdName");
    item->setValueForKey(QStringLiteral("Lost"), "mdShow");
    item->setValueForKey(QStringLiteral("2"), "mdSeason");
    item->setValueForKey(QStringLiteral("05"), "mdEpisode");
    // Video kind 1 makes the item a TV show for the search. It is switched to 0 further down to
    // search as a movie.
    item->setValueForKey(qint64(1), "mdVideoKindIndex");
    QComboBox* popUp = pane->searchPopUp();
    // Three items: the title item, then the enabled sites sorted by title, so Alpha comes before
    // Beta although it was added later.
    ASSERT_TRUE(test::waitUntil([&] { return popUp->count() == 3; }));
    EXPECT_EQ(popUp->itemText(0), QStringLiteral("Search Subtitles…"));
    EXPECT_EQ(popUp->itemText(1), QStringLiteral("Alpha - (TV Shows & Movies)"));
    EXPECT_EQ(popUp->itemText(2), QStringLiteral("Beta - (TV Shows)"));
    EXPECT_TRUE(popUp->isEnabled());

    // Index 0 is the title item, 3 is past the end and -1 is no item. None of them may search.
    for (int index : {0, 3, -1})
        pane->searchSubtitlesUsingTemplate(index);
    EXPECT_TRUE(searched.isEmpty());

    // A TV show is searched by its show; the pop-up shows its title again afterwards.
    popUp->setCurrentIndex(2);
    emit popUp->activated(2);
    ASSERT_EQ(searched.size(), 1);
    // Beta's template is filled with the show "Lost", season "2" and episode "05". The expected
    // address reads "Lost+s2e5", with the episode's leading zero gone.
    EXPECT_EQ(searched[0].first, QStringLiteral("https://b.example/?q=Lost+s2e5"));
    EXPECT_EQ(searched[0].second, item->uriRepresentation());
    EXPECT_EQ(popUp->currentIndex(), 0);

    // A movie by its title.
    item->setValueForKey(qint64(0), "mdVideoKindIndex");
    pane->searchSubtitlesUsingTemplate(1);
    ASSERT_EQ(searched.size(), 2);
    // Only the first placeholder is filled with the movie's title. The template's other percent
    // sequence is expected to pass through unchanged.
    EXPECT_EQ(searched[1].first, QStringLiteral("https://a.example/?q=Pilot&x=S%F6k"));
}

TEST_F(SubtitlesPaneTest, Screenshots)
{
    addTwoTracks();
    // A third track with 412 cues in the store's encoding 12 gives the screenshot a long count and
    // a non-UTF-8 name.
    item->addSubtitleObjects({fileResult(m_dir.filePath(QStringLiteral("Film.sv.srt")), 412, "sv", 12)});
    site("OpenSubtitles", "https://o.example/?q=%@", true, true);
    ASSERT_TRUE(test::waitUntil([&] { return rows() == 3 && pane->searchPopUp()->count() == 2; }));
    pane->subtitleAt(0)->setTimeOffset(-1.5);
    table()->selectRow(2);
    item->subtitlesAreLoading = true;
    item->subtitleLoadingProgress = 0.6;
    pane->refreshLoadingState();
    // Lets the pane process the loading state and repaint before the shots are taken.
    test::spin(50);
    screenshots(pane.get(), QStringLiteral("item-pane-subtitles"));
    item->subtitlesAreLoading = false;
}

} // namespace
