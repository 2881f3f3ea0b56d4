// The subtitle-lines sheet: typed times read as "hh:mm:ss,mmm" or are refused in their cell, the table's
// own rules for a line (an end never before its start, a start moved past the end takes the end along),
// and on a live store: OK stores exactly the edited, added and removed lines through the track, Cancel,
// Escape, closing and an OK without edits store nothing and report no change.
#include "SheetFixture.h"

#include "model/SubtitleObject.h"
#include "ui/sheets/SubtitleLinesSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// Builds one subtitle line from a start and an end in milliseconds and a text; the tests below
// compare whole SubtitleItem values, so the text must carry the exact trailing newline expected.
SubtitleItem cue(quint32 begin, quint32 end, const char* text)
{
    SubtitleItem c;
    c.begin_time = begin;
    c.end_time = end;
    c.setLine(QString::fromUtf8(text));
    return c;
}

// --- decisions -------------------------------------------------------------------------------------

TEST(SubtitleLinesDecisionTest, TypedTimesReadOrAreRefused)
{
    // Each typed string is paired with the milliseconds it must read as, or with nullopt where it
    // must be refused. For example, "01:02:03,004" is 1·3600000 + 2·60000 + 3·1000 + 4 = 3723004,
    // and "1193:02:47,295" sums to 4294967295, the quint32 maximum.
    const struct {
        const char* typed;
        std::optional<quint32> ms;
    } cases[] = {
        {"00:00:01,500", 1500},
        {"01:02:03,004", 3723004},
        {" 00:00:02.25 ", 2250},           // a full stop, blanks around, a short fraction is a decimal
        {"0:0:7,5", 7500},
        {"00:00:05", 5000},                 // no fraction
        {"100:00:00,000", 360000000},       // hours past two digits
        {"1193:02:47,295", 4294967295u},    // the last time a line can hold
        {"1193:02:47,296", std::nullopt},   // one past it
        {"00:60:00,000", std::nullopt},
        {"00:00:60,000", std::nullopt},
        {"00:00:01,5000", std::nullopt},
        {"-00:00:01,000", std::nullopt},
        {"00:01,500", std::nullopt},        // no hours
        {"00:00:01,", std::nullopt},
        {"0a:00:01,000", std::nullopt},
        {"00:00:01,500 x", std::nullopt},
        {"", std::nullopt},
    };
    // The typed text is streamed after a failing expectation, so a failure names the case.
    for (const auto& c : cases)
        EXPECT_EQ(cueTimeFromText(QString::fromUtf8(c.typed)), c.ms) << c.typed;
    // The shown form must read back to the same value across the whole range, from 0 up to the
    // quint32 maximum.
    for (const quint32 ms : {0u, 1500u, 3723004u, 360000000u, 4294967295u})
        EXPECT_EQ(cueTimeFromText(cueTimeText(ms)), ms) << "the shown form reads back: " << ms;
    // The shown form pads hours, minutes and seconds to two digits and milliseconds to three, with
    // a comma before the fraction.
    EXPECT_EQ(cueTimeText(3723004), QStringLiteral("01:02:03,004"));
}

TEST(SubtitleLinesDecisionTest, TextsNewLinesAndWhatIsStored)
{
    // The editor shows the text without its final newline, and storing adds exactly one back, so a
    // plain edit round-trips.
    EXPECT_EQ(cueTextForEditing(QStringLiteral("Two\nlines\n")), QStringLiteral("Two\nlines"));
    EXPECT_EQ(cueTextForEditing(QStringLiteral("No feed")), QStringLiteral("No feed"));
    EXPECT_EQ(cueLineFromEditedText(QStringLiteral("Two\nlines")), QStringLiteral("Two\nlines\n"));
    EXPECT_EQ(cueLineFromEditedText(QStringLiteral("Ends\n")), QStringLiteral("Ends\n"));
    // Blank lines at the end would only make a row taller: neither shown nor stored.
    EXPECT_EQ(cueTextForEditing(QStringLiteral("Hello\n\n")), QStringLiteral("Hello"));
    // A CRLF inside the text is kept as typed, while the trailing blank line (even one holding
    // only a space) is dropped with its line break.
    EXPECT_EQ(cueTextForEditing(QStringLiteral("Two\r\nlines\r\n \r\n")), QStringLiteral("Two\r\nlines"));
    EXPECT_EQ(cueLineFromEditedText(QStringLiteral("Ends\n\n")), QStringLiteral("Ends\n"));
    // Text that is only whitespace and breaks stores as an empty string, which is what
    // linesToStore later drops as a blank line.
    EXPECT_EQ(cueLineFromEditedText(QStringLiteral(" \n ")), QString());

    // Two lines with a gap between them, used to show where a new line is placed.
    const QList<SubtitleItem> lines{cue(1000, 2000, "a\n"), cue(5000, 6000, "b\n")};
    const struct {
        int after;
        quint32 begin, end;
    } adds[] = {{0, 2000, 4000}, {1, 6000, 8000}, {-1, 6000, 8000}, {7, 6000, 8000}};
    // After row 0 (ending at 2000), the new line starts at that end and lasts 2000 ms, giving
    // 2000–4000. Both −1 and the out-of-range row 7 give the same result as adding after the last
    // row.
    for (const auto& a : adds) {
        const SubtitleItem made = newLineAfter(lines, a.after);
        EXPECT_EQ(made.begin_time, a.begin) << a.after;
        EXPECT_EQ(made.end_time, a.end) << a.after;
        EXPECT_TRUE(made.line().isEmpty());
    }
    // With no lines at all, a new line starts at zero.
    EXPECT_EQ(newLineAfter({}, -1).begin_time, 0u);
    // 4294967000 + 2000 would overflow a quint32, so the end is clamped to the largest time
    // instead of wrapping round to a small value.
    EXPECT_EQ(newLineAfter({cue(0, 4294967000u, "x\n")}, 0).end_time, 4294967295u) << "no wrap past the last time";

    // Blank lines go; the rest in order of start, equal starts as they were.
    EXPECT_EQ(linesToStore({cue(3000, 4000, "c\n"), cue(1000, 2000, "a\n"), cue(0, 1, ""), cue(1000, 1500, "b\n"),
                            cue(0, 9, " \n")}),
              (QList<SubtitleItem>{cue(1000, 2000, "a\n"), cue(1000, 1500, "b\n"), cue(3000, 4000, "c\n")}));
}

// Edits go through the model's setData, so these rules hold whatever editor typed the value.
TEST(SubtitleLinesDecisionTest, TheTableKeepsEveryLineALine)
{
    // Each case records the column edited, the text typed, whether setData accepts it, and the
    // whole line that must result.
    const struct {
        const char* name;
        int column;
        const char* typed;
        bool taken;
        quint32 begin, end;
        const char* text;
    } cases[] = {
        {"a new end", SubtitleLinesModel::EndColumn, "00:00:04,000", true, 2000, 4000, "Hi\n"},
        {"an end at the start", SubtitleLinesModel::EndColumn, "00:00:02,000", true, 2000, 2000, "Hi\n"},
        {"an end before the start", SubtitleLinesModel::EndColumn, "00:00:01,999", false, 2000, 3000, "Hi\n"},
        {"an earlier start", SubtitleLinesModel::StartColumn, "00:00:01,000", true, 1000, 3000, "Hi\n"},
        {"a start past the end", SubtitleLinesModel::StartColumn, "00:00:10,000", true, 10000, 11000, "Hi\n"},
        {"a time that does not read", SubtitleLinesModel::StartColumn, "two seconds", false, 2000, 3000, "Hi\n"},
        {"a new text", SubtitleLinesModel::TextColumn, "Hello\nthere", true, 2000, 3000, "Hello\nthere\n"},
        {"an emptied text", SubtitleLinesModel::TextColumn, "", true, 2000, 3000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh model holding one line, 2000–3000 "Hi\n". For example, a
        // start typed as 10000 pushes the end to 11000, keeping the line's 1000 ms length, whereas
        // an end before 2000 is refused and leaves the line as it was.
        SubtitleLinesModel model({cue(2000, 3000, "Hi\n")});
        EXPECT_EQ(model.setData(model.index(0, c.column), QString::fromUtf8(c.typed)), c.taken);
        EXPECT_EQ(model.lines().first(), cue(c.begin, c.end, c.text));
    }
    SubtitleLinesModel model({cue(0, 1, "a\n"), cue(1, 2, "b\n"), cue(2, 3, "c\n"), cue(3, 4, "d\n")});
    // The rows are given unsorted and with a duplicate. Rows 1 and 3 are each removed once, which
    // leaves a and c.
    model.removeLines({3, 1, 3});
    EXPECT_EQ(model.lines(), (QList<SubtitleItem>{cue(0, 1, "a\n"), cue(2, 3, "c\n")}));
}

// --- the sheet -------------------------------------------------------------------------------------

class SubtitleLinesSheetTest : public test::SheetTest {
protected:
    // The track is saved before each test, so hasChanges() and reportedChangeOf() start clean. Any
    // later change is therefore one the sheet made.
    void SetUp() override
    {
        test::SheetTest::SetUp();
        // A fatal failure in the base setup leaves no context to insert into, so setup stops here.
        if (HasFatalFailure())
            return;
        track = context()->insertNewObject<SubtitleObject>(QLatin1String(SubtitleObject::kEntityName));
        ASSERT_NE(track, nullptr);
        track->setMediaItem(item);
        track->setLanguageTwoCharCode(QStringLiteral("en"));
        track->setPath(m_dir.filePath(QStringLiteral("Film.en.srt")));
        track->setSubtitlesArray(original);
        saveAndForget();
    }
    // The QPointer is null if the sheet has already been deleted; otherwise it is closed before
    // letSheetGo lets it go.
    void TearDown() override
    {
        if (sheet)
            sheet->close();
        test::letSheetGo();
        test::SheetTest::TearDown();
    }
    void open()
    {
        // Every end code the sheet reports is appended to codes, so a test can check both the
        // value and that exactly one was reported.
        QDialog* dialog = runSubtitleLinesSheet(window.get(), track, [this](int code) { codes << code; });
        sheet = qobject_cast<SubtitleLinesSheet*>(dialog);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    // A sheet must be open, because the index comes from its own lines model.
    QModelIndex cell(int row, int column) { return sheet->linesModel()->index(row, column); }
    template <class Editor>
    Editor* openEditor(int row, int column)
    {
        return PaneTest::openEditor<Editor>(sheet->linesTable(), cell(row, column));
    }
    // Types into a time cell and presses Return, as the user does.
    void typeTime(int row, int column, const QString& text)
    {
        auto* edit = openEditor<QLineEdit>(row, column);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        test::turnEventLoop(2); // the view ends an accepted edit a turn later
    }

    // Three lines with gaps between them. Every test compares the stored array against this list
    // to prove nothing was stored.
    const QList<SubtitleItem> original{cue(1000, 2500, "Hello.\n"), cue(3000, 4500, "How are you?\n"),
                                       cue(5000, 6000, "Fine.\n")};
    SubtitleObject* track = nullptr;
    // A QPointer rather than a raw pointer, so a test can see the sheet deleted once it has ended.
    QPointer<SubtitleLinesSheet> sheet;
    QList<int> codes;
};

TEST_F(SubtitleLinesSheetTest, OKStoresTheEditedAddedAndRemovedLinesThroughTheTrack)
{
    open();
    // The sheet is window-modal on the test window. The OK and Cancel buttons are told apart by a
    // "tag" property: 1 for OK, 0 for Cancel.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window.get());
    EXPECT_EQ(sheet->okButton()->property("tag").toInt(), 1);
    EXPECT_EQ(sheet->cancelButton()->property("tag").toInt(), 0);
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("headingLabel"))->text().contains(QStringLiteral("Film.en.srt")));
    ASSERT_EQ(sheet->linesModel()->rowCount(), 3);
    EXPECT_EQ(cell(1, SubtitleLinesModel::StartColumn).data().toString(), QStringLiteral("00:00:03,000"));
    EXPECT_EQ(cell(1, SubtitleLinesModel::TextColumn).data().toString(), QStringLiteral("How are you?"));

    // A time.
    typeTime(0, SubtitleLinesModel::EndColumn, QStringLiteral("00:00:02,750"));
    // A null index widget means the editor has closed, so the typed end was accepted.
    EXPECT_EQ(sheet->linesTable()->indexWidget(cell(0, SubtitleLinesModel::EndColumn)), nullptr);
    EXPECT_EQ(cell(0, SubtitleLinesModel::EndColumn).data().toString(), QStringLiteral("00:00:02,750"));

    // A time that does not read stays in its editor, in red, and leaving it keeps the old time.
    QPointer<QLineEdit> start = openEditor<QLineEdit>(0, SubtitleLinesModel::StartColumn);
    ASSERT_TRUE(start);
    start->selectAll();
    QTest::keyClicks(start, QStringLiteral("00:00:xx"));
    QTest::keyClick(start, Qt::Key_Return);
    test::turnEventLoop(2);
    ASSERT_TRUE(start) << "still editing";
    EXPECT_EQ(sheet->linesTable()->indexWidget(cell(0, SubtitleLinesModel::StartColumn)), start.data());
    // A refused time is shown by a text colour that differs from the sheet's own.
    EXPECT_NE(start->palette().color(QPalette::Text), sheet->palette().color(QPalette::Text));
    PaneTest::screenshot(sheet, QStringLiteral("subtitle_lines_sheet_refused_time"));
    QTest::keyClick(start, Qt::Key_Escape);
    EXPECT_EQ(cell(0, SubtitleLinesModel::StartColumn).data().toString(), QStringLiteral("00:00:01,000"));

    // A text over two lines: Shift+Return breaks the line, Return ends the edit.
    auto* text = openEditor<QPlainTextEdit>(1, SubtitleLinesModel::TextColumn);
    ASSERT_NE(text, nullptr);
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("How are you,"));
    QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(text, QStringLiteral("old friend?"));
    QTest::keyClick(text, Qt::Key_Return);
    test::turnEventLoop(2);
    EXPECT_EQ(sheet->linesTable()->indexWidget(cell(1, SubtitleLinesModel::TextColumn)), nullptr);

    // A line removed.
    sheet->linesTable()->selectRow(2);
    ASSERT_TRUE(sheet->removeButton()->isEnabled());
    sheet->removeButton()->click();
    ASSERT_EQ(sheet->linesModel()->rowCount(), 2);

    // A line added after the current one, its text open for typing at once.
    sheet->linesTable()->selectRow(1);
    sheet->addButton()->click();
    ASSERT_EQ(sheet->linesModel()->rowCount(), 3);
    auto* added = qobject_cast<QPlainTextEdit*>(sheet->linesTable()->indexWidget(cell(2, SubtitleLinesModel::TextColumn)));
    ASSERT_NE(added, nullptr);
    QTest::keyClicks(added, QStringLiteral("Goodbye."));
    QTest::keyClick(added, Qt::Key_Return);
    test::turnEventLoop(2);

    // Nothing has reached the track yet.
    EXPECT_EQ(track->subtitlesArray(), original);
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_FALSE(reportedChangeOf(track));
    PaneTest::screenshot(sheet, QStringLiteral("subtitle_lines_sheet"));

    // OK reports code 1 and writes through the track: the edited end, the two-line text and the
    // new line. "Fine." is gone.
    sheet->okButton()->click();
    EXPECT_EQ(codes, QList<int>{1});
    EXPECT_TRUE(reportedChangeOf(track));
    const QList<SubtitleItem> expected{cue(1000, 2750, "Hello.\n"), cue(3000, 4500, "How are you,\nold friend?\n"),
                                       cue(4500, 6500, "Goodbye.\n")};
    EXPECT_EQ(track->subtitlesArray(), expected);
    test::letSheetGo();
    EXPECT_TRUE(sheet.isNull()) << "the sheet goes once it has ended";
}

TEST_F(SubtitleLinesSheetTest, OnlyOKWithChangesStoresAnything)
{
    struct Case {
        const char* name;
        bool edit;
        std::function<void(SubtitleLinesSheet&)> end;
        int code;
    };
    // The first three end a sheet that has edits and must report 0; the last presses OK with
    // nothing changed and reports 1.
    const Case cases[] = {
        {"Cancel", true, [](auto& s) { s.cancelButton()->click(); }, 0},
        {"Escape", true, [](auto& s) { QTest::keyClick(&s, Qt::Key_Escape); }, 0},
        {"closed", true, [](auto& s) { s.close(); }, 0},
        {"OK without edits", false, [](auto& s) { s.okButton()->click(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // codes persists across rounds, so it is cleared before each one; each round must then
        // report exactly one code.
        codes.clear();
        open();
        // The edits cover a typed start, text set directly on the model, a removed row and an
        // added row, so each kind of change is shown to be discarded.
        if (c.edit) {
            typeTime(0, SubtitleLinesModel::StartColumn, QStringLiteral("00:00:00,500"));
            sheet->linesModel()->setData(cell(2, SubtitleLinesModel::TextColumn), QStringLiteral("Changed"));
            sheet->linesTable()->selectRow(1);
            sheet->removeButton()->click();
            sheet->addButton()->click();
            sheet->linesTable()->setFocus(); // leaves the new line's editor
            ASSERT_EQ(sheet->linesModel()->rowCount(), 3);
        } else {
            // Opened and left without a change.
            auto* text = openEditor<QPlainTextEdit>(0, SubtitleLinesModel::TextColumn);
            ASSERT_NE(text, nullptr);
            QTest::keyClick(text, Qt::Key_Return);
            test::turnEventLoop(2);
        }
        c.end(*sheet);
        EXPECT_EQ(codes, QList<int>{c.code});
        // In every case, including OK without edits, the track keeps its original lines and the
        // context records no change.
        EXPECT_EQ(track->subtitlesArray(), original);
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_FALSE(reportedChangeOf(track));
        test::letSheetGo();
        EXPECT_TRUE(sheet.isNull());
    }
}

} // namespace
