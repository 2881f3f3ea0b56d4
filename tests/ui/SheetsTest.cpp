// The sheets that name a new preset or destination and the one that confirms an import, driven as the
// user drives them over the program's window and controller: OK goes on only with a name, the
// controller then makes the row; Cancel, Escape and closing make nothing; the import shows the whole
// summary and stores only on "Import", never on Return. And for all five sheets: the end function runs
// exactly once, even when the window goes away under an open sheet.
#include "ProgramWindowFixture.h"
#include "SheetFixture.h"

#include "app/UserInterface.h"
#include "model/ExchangeFormat.h"
#include "model/ExportComponent.h"
#include "model/Preset.h"
#include "model/SubtitleObject.h"
#include "ui/sheets/AddDestinationSheet.h"
#include "ui/sheets/ImportConfirmSheet.h"
#include "ui/sheets/MetadataSheet.h"
#include "ui/sheets/NewPresetSheet.h"
#include "ui/sheets/SubtitleLinesSheet.h"
#include "ui/views/Sheets.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// --- decisions -------------------------------------------------------------------------------------

TEST(NameSheetsDecisionTest, ANameMustBeMoreThanBlanks)
{
    // Each name with whether it counts as usable: a name with at least one non-blank character
    // passes, even with blanks around it ("  x "), while an empty name or one of only spaces, tabs
    // or newlines fails.
    const struct {
        const char* name;
        bool usable;
    } names[] = {{"Web clip", true}, {"  x ", true}, {"", false}, {"   ", false}, {"\t\n", false}};
    for (const auto& n : names) {
        EXPECT_EQ(isUsableDestinationName(QString::fromUtf8(n.name)), n.usable) << n.name;
        // Component 0 of 2 is a valid choice, so here only the name decides whether the preset is
        // complete.
        EXPECT_EQ(newPresetIsComplete(QString::fromUtf8(n.name), 0, 2), n.usable) << n.name;
    }
    // A preset also needs one of the components.
    EXPECT_FALSE(newPresetIsComplete(QStringLiteral("Clip"), -1, 2));
    // The component index must lie in [0, count): -1 and 2 fall outside 2 components, and a count
    // of 0 leaves nothing to choose; only index 1 of 2 passes.
    EXPECT_FALSE(newPresetIsComplete(QStringLiteral("Clip"), 2, 2));
    EXPECT_FALSE(newPresetIsComplete(QStringLiteral("Clip"), 0, 0));
    EXPECT_TRUE(newPresetIsComplete(QStringLiteral("Clip"), 1, 2));

    // A confirmation given with three fields asks the question with the name in curly quotes, the
    // same wording as the File origin case in the next test.
    EXPECT_EQ(importConfirmationQuestion({true, QStringLiteral("Web"), {}}), QStringLiteral("Import the preset \u201cWeb\u201d?"));
    EXPECT_EQ(importConfirmationQuestion({false, QStringLiteral("NAS"), {}}),
              QStringLiteral("Import the destination \u201cNAS\u201d?"));
    // Three hyphens (in "-i", "-b:v" and "a-b") should each get one U+2060 word joiner after them,
    // so the count is 3.
    const QString summary = QStringLiteral("-i {INFILE} -b:v 1000k\nFolder: /srv/a-b");
    const QString shown = summaryForDisplay(summary);
    EXPECT_EQ(shown.count(QChar(0x2060)), 3) << "one joiner after each hyphen";
    EXPECT_TRUE(shown.contains(QStringLiteral("-\u2060b:v")));
    // Going back from the display form drops every joiner and gives the summary exactly as it
    // came.
    EXPECT_EQ(summaryFromDisplay(shown), summary);

    // The name comes from the file: it can neither break the question's line nor turn it around.
    const QString question = importConfirmationQuestion({true, QStringLiteral("A\u202Eb\nc"), {}});
    // The right-to-left override and the newline must not reach the question: each is written out
    // as visible text, "[U+202E]" and a backslash followed by "n".
    EXPECT_FALSE(question.contains(QChar(0x202E))) << question.toStdString();
    EXPECT_FALSE(question.contains(QLatin1Char('\n'))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("A[U+202E]b\\nc"))) << question.toStdString();
}

// A row that came with a "tavlora:" link says it was downloaded, with its name written out (the controller
// hands the name the row will get, never an empty one); the sheet asks that question under the kind's
// title. A file's question stays as it was.
TEST(ImportConfirmSheetTest, ALinksQuestionSaysTheRowWasDownloaded)
{
    using Origin = UserInterface::ImportConfirmation::Origin;
    // Link-origin cases use straight quotes and the "downloaded from the internet" wording, and
    // they still write out the override and newline in the name; the File case keeps the
    // curly-quoted form.
    const struct {
        UserInterface::ImportConfirmation confirmation;
        QString question;
    } cases[] = {
        {{true, QStringLiteral("Web"), {}, Origin::Link},
         QStringLiteral("Would you like to import the preset \"Web\" downloaded from the internet?")},
        {{false, QStringLiteral("NAS"), {}, Origin::Link},
         QStringLiteral("Would you like to import the destination \"NAS\" downloaded from the internet?")},
        {{true, QStringLiteral("A\u202Eb\nc"), {}, Origin::Link},
         QStringLiteral("Would you like to import the preset \"A[U+202E]b\\nc\" downloaded from the internet?")},
        {{true, QStringLiteral("Web"), {}, Origin::File}, QStringLiteral("Import the preset \u201cWeb\u201d?")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(importConfirmationQuestion(c.confirmation), c.question);
        // The sheet is built on its own, without a window, to check that its label shows the same
        // question the free function builds.
        ImportConfirmSheet sheet(c.confirmation);
        EXPECT_EQ(sheet.questionLabel()->text(), c.question);
        // The title depends only on whether the row is a preset or a destination, whatever the
        // origin.
        EXPECT_EQ(sheet.windowTitle(), c.confirmation.isPreset ? QStringLiteral("Import Preset") : QStringLiteral("Import Destination"));
    }
}

// A message sheet's texts often quote what came from outside (a file name, a value from an imported file):
// they show as written, never as rich text with links to follow.
TEST(MessageSheetTest, TextsShowAsWritten)
{
    // The window is shown so the message sheet has a visible parent to open over.
    QWidget window;
    window.show();
    // Markup with a link and bold: read as rich text it would show "x" and "y". Finding the raw
    // strings unchanged in the labels proves they are shown as plain text.
    const QString text = QStringLiteral("<a href=\"file:///etc\">x</a>");
    const QString informative = QStringLiteral("<b>y</b>");
    MessageSheet sheet;
    sheet.text = text;
    sheet.informative = informative;
    sheet.buttons = messageSheetButtons({QStringLiteral("OK")});
    // Held in a QPointer so the test sees the box as null if it is deleted.
    QPointer<QMessageBox> box = runMessageSheet(&window, sheet);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    QStringList shown;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        // A label with empty text is skipped; every other label must use plain text.
        if (label->text().isEmpty())
            continue; // the icon
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains(text)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(informative)) << shown.join(QLatin1Char('|')).toStdString();
    // Ends the box so it does not stay open after the test.
    box->done(0);
}

// Return presses the default button a sheet's OK and Cancel were set up with, wherever the focus is
// between them: a sheet whose default is Cancel never takes Return as OK.
TEST(SheetButtonsTest, ReturnPressesTheDefaultButtonWhereverTheFocusIs)
{
    // Each default button with the tag its end reports: 1 for OK, 0 for Cancel.
    const struct {
        const char* name;
        SheetDefaultButton defaultButton;
        int code; // the default button's tag
    } cases[] = {{"OK", SheetDefaultButton::OK, 1}, {"Cancel", SheetDefaultButton::Cancel, 0}};
    QWidget window;
    window.show();
    for (const auto& c : cases) {
        // Return is pressed once with the focus on OK and once on Cancel, so the button that ends
        // the sheet cannot depend on where the focus is.
        for (const bool onOK : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (onOK ? ", Return on OK" : ", Return on Cancel"));
            auto sheet = std::make_unique<QDialog>(&window);
            auto* ok = new QPushButton(QStringLiteral("OK"), sheet.get());
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet.get());
            // Besides the default, this sets the object names checked next; the end test further
            // down finds "cancelButton" by that name.
            setUpSheetButtons(ok, cancel, c.defaultButton);
            EXPECT_EQ(ok->objectName(), QStringLiteral("okButton"));
            EXPECT_EQ(cancel->objectName(), QStringLiteral("cancelButton"));
            QList<int> ends;
            // Each end call appends its code, so more than one call would show up as more than one
            // entry.
            runSheet(sheet.get(), [&ends](int code) { ends << code; });
            QTest::keyClick(onOK ? ok : cancel, Qt::Key_Return);
            // Exactly one end call, carrying the default button's tag.
            EXPECT_EQ(ends, QList<int>{c.code});
        }
    }
}

// --- over the program's window and controller ------------------------------------------------------

// The controller's questions answered by the sheets, on the program's window.
class SheetInterface : public UserInterface {
public:
    // Set by the fixture's SetUp to the program's window before the controller asks for any sheet.
    QWidget* window = nullptr;
    void runNewPresetSheet(const QStringList& names,
                           std::function<void(int returnCode, int componentIndex, const QString& name)> done) override
    {
        // Qualified with ui:: so it calls the free function and not this member of the same name,
        // which would call itself.
        ui::runNewPresetSheet(window, names, std::move(done));
    }
    void runAddDestinationSheet(std::function<void(int returnCode, const QString& name)> done) override
    {
        ui::runAddDestinationSheet(window, std::move(done));
    }
    void confirmImport(const ImportConfirmation& confirmation, std::function<void(bool store)> done) override
    {
        ui::runImportConfirmSheet(window, confirmation, std::move(done));
    }
};

// The program's window and controller, with the real sheets answering the controller's questions.
class ControllerSheetsTest : public test_fixtures::ProgramWindowFixture {
protected:
    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The sheets open over the program's window, and the controller asks this interface from
        // here on.
        sheets.window = window;
        d->setUserInterface(&sheets);
        Error e;
        // Saved first, so the later hasChanges checks see only what a sheet caused.
        ASSERT_TRUE(context()->save(&e)) << qPrintable(e.toString());
    }
    void TearDown() override
    {
        // d can be null when SetUp stopped early; otherwise the fixture's own interface is put
        // back.
        if (d)
            d->setUserInterface(interface);
        // Finished sheets are let go before the fixture tears the window and store down.
        test::letSheetGo();
        ProgramWindowFixture::TearDown();
    }
    // The sheet shown on the window, which it keeps from the rest of the window.
    template <class Sheet>
    Sheet* openSheet()
    {
        Sheet* sheet = test::shownChild<Sheet>(window);
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
            // Window-modal: the sheet blocks its own window and leaves the rest of the program
            // usable.
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        }
        return sheet;
    }
    // Pending events are run first so the picture shows the laid-out sheet, taken at scale 2.0
    // over the sheet's window colour.
    static void screenshot(QWidget* sheet, const QString& name)
    {
        QApplication::processEvents();
        test::saveWidgetScreenshot(*sheet, name, 2.0, sheet->palette().color(QPalette::Window));
    }
    int count(const char* entity)
    {
        auto rows = context()->executeFetchRequest(store::FetchRequest(QLatin1String(entity)));
        // -1 when the fetch fails, so a failed count never matches a real number of rows.
        return rows.ok() ? int(rows.value().size()) : -1;
    }

    SheetInterface sheets;
};

TEST_F(ControllerSheetsTest, TheNewPresetSheetMakesAPresetOnlyWhenOKEndsItWithAName)
{
    // Row count before the sheet, compared against after each outcome.
    const int presets = count("Preset");
    QStringList componentNames;
    for (const ExportComponent* c : d->exportComponents())
        componentNames << c->name();
    // Where FFMPEG sits among the components; the pop-up must offer the same names in the same
    // order for this index to pick it.
    const int ffmpeg = int(componentNames.indexOf(QStringLiteral("FFMPEG")));
    ASSERT_GE(ffmpeg, 0);

    // Cancelled: nothing, whatever was entered.
    d->addPreset();
    // QPointer so that the sheet's deletion after Escape shows as null.
    QPointer<NewPresetSheet> sheet = openSheet<NewPresetSheet>();
    ASSERT_TRUE(sheet);
    QStringList offered;
    for (int i = 0; i < sheet->componentPopUp()->count(); ++i)
        offered << sheet->componentPopUp()->itemText(i);
    EXPECT_EQ(offered, componentNames);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Never"));
    sheet->componentPopUp()->setCurrentIndex(ffmpeg);
    // Escape after a name and a component are set: the cancel still makes nothing.
    QTest::keyClick(sheet, Qt::Key_Escape);
    test::letSheetGo();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(count("Preset"), presets);
    // Not even a pending change is left behind.
    EXPECT_FALSE(context()->hasChanges());

    // A blank name: OK cannot be pressed and Return does nothing.
    d->addPreset();
    sheet = openSheet<NewPresetSheet>();
    ASSERT_TRUE(sheet);
    // Only blanks, which do not make a usable name.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    // Ending the sheet as OK directly, past the disabled button, must also fail: it stays open, so
    // the check applies when the sheet ends, not only to the button.
    sheet->done(NewPresetSheet::kOKTag);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(count("Preset"), presets);

    // A name: the ffmpeg preset is made under "custom" with the name as typed, without the blanks.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Web clip  "));
    sheet->componentPopUp()->setCurrentIndex(ffmpeg);
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    screenshot(sheet, QStringLiteral("new_preset_sheet"));
    // With a usable name, Return in the name field ends the sheet as OK.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(count("Preset"), presets + 1);
    auto* made = dynamic_cast<Preset*>(d->storeStack().fetchPresetWithName(QStringLiteral("Web clip")));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->parent(), nullptr);
    // The new preset's parent is the group whose identifier is "custom".
    EXPECT_EQ(made->parent()->stringValue("identifier"), QStringLiteral("custom"));
    EXPECT_FALSE(made->isBuiltin());
    EXPECT_TRUE(made->isFFMPEGPreset());
}

TEST_F(ControllerSheetsTest, TheNewDestinationSheetNamesTheDestinationTheControllerMakes)
{
    const int destinations = count("Destination");
    // Three ways of ending without OK, each of which must leave the store unchanged.
    const struct {
        const char* name;
        std::function<void(AddDestinationSheet&)> end;
    } cancels[] = {
        {"Cancel", [](AddDestinationSheet& s) { s.cancelButton()->click(); }},
        {"Escape", [](AddDestinationSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"closed", [](AddDestinationSheet& s) { s.close(); }},
    };
    for (const auto& c : cancels) {
        SCOPED_TRACE(c.name);
        d->addDestination();
        QPointer<AddDestinationSheet> sheet = openSheet<AddDestinationSheet>();
        ASSERT_TRUE(sheet);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Never"));
        c.end(*sheet);
        test::letSheetGo();
        EXPECT_TRUE(sheet.isNull());
        EXPECT_EQ(count("Destination"), destinations);
        EXPECT_FALSE(context()->hasChanges());
    }

    d->addDestination();
    QPointer<AddDestinationSheet> sheet = openSheet<AddDestinationSheet>();
    ASSERT_TRUE(sheet);
    // With the field still empty, OK cannot be pressed.
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    // Blanks at both ends; the destination is expected under "Server share".
    QTest::keyClicks(sheet->nameField(), QStringLiteral(" Server share "));
    screenshot(sheet, QStringLiteral("new_destination_sheet"));
    sheet->okButton()->click();
    EXPECT_EQ(count("Destination"), destinations + 1);
    auto* made = dynamic_cast<Destination*>(d->storeStack().fetchDestinationWithName(QStringLiteral("Server share")));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isFileDestination());
    // Placed in the "custom" destination group.
    EXPECT_EQ(made->parent(), destination("custom"));
}

TEST_F(ControllerSheetsTest, TheImportSheetShowsTheWholeSummaryAndStoresOnlyOnImport)
{
    // 4 leading words, 300 pairs of "-b:v NNNNk" and 3 closing words; each pair adds 11 characters
    // with its spaces, so the line is about 3,300 characters long.
    QStringList words{QStringLiteral("-i"), QStringLiteral("{INFILE}"), QStringLiteral("-vcodec"), QStringLiteral("libx264")};
    for (int n = 0; n < 300; ++n)
        words << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(1000 + n);
    words << QStringLiteral("-f") << QStringLiteral("mp4") << QStringLiteral("{OUTFILE}");
    const QString arguments = words.join(QLatin1Char(' '));
    // Makes sure the line is long enough that any shortening or missing wrap would show.
    ASSERT_GE(arguments.size(), 3000);
    const QVariantMap dictionary{{QStringLiteral("name"), QStringLiteral("Long line")},
                                 {QStringLiteral("desc"), QStringLiteral("Many bit rates")},
                                 {QStringLiteral("ffmpegArguments"), arguments}};
    const int presets = count("Preset");

    // Return declines: Cancel is the default button.
    d->importExchangeDictionary(exchange::Kind::Preset, dictionary);
    QPointer<ImportConfirmSheet> sheet = openSheet<ImportConfirmSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->questionLabel()->text(), QStringLiteral("Import the preset \u201cLong line\u201d?"));
    QTextEdit* summary = sheet->summaryView();
    // Joiners are removed before comparing, because the view shows the display form.
    const QString shown = summaryFromDisplay(summary->toPlainText());
    EXPECT_TRUE(shown.contains(arguments)) << "the whole argument list, never shortened";
    EXPECT_TRUE(summary->isReadOnly());
    EXPECT_TRUE(summary->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(summary->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(test::columnsLineUp(summary->font()));
    // Layout has to finish before the scroll bar ranges are meaningful.
    QApplication::processEvents();
    EXPECT_EQ(summary->horizontalScrollBar()->maximum(), 0) << "wrapped: read down, never across";
    EXPECT_GT(summary->verticalScrollBar()->maximum(), 0) << "and scrolled";
    int wrapped = 0;
    // Every line of every block except the block's last one ended because of a wrap, so each of
    // those lines is counted and checked.
    for (QTextBlock block = summary->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            ++wrapped;
            // With joiners removed and blanks trimmed, a wrapped line ending in '-' would mean the
            // break fell right after an option's hyphen, which the joiners are there to prevent.
            EXPECT_FALSE(summaryFromDisplay(block.text().mid(line.textStart(), line.textLength())).trimmed().endsWith(u'-'))
                << "a line broken after an option's hyphen";
        }
    }
    // More than ten wraps, so the hyphen check above really looked at breaks.
    EXPECT_GT(wrapped, 10);
    screenshot(sheet, QStringLiteral("import_preset_sheet"));
    // A copy is the summary as it came.
    summary->selectAll();
    summary->copy();
    // The clipboard gets the summary without joiners, the same text as the stored arguments.
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
    EXPECT_TRUE(sheet->cancelButton()->isDefault());
    // Tags as reported to the end: 1 for Import, 0 for Cancel.
    EXPECT_EQ(sheet->importButton()->property("tag").toInt(), 1);
    EXPECT_EQ(sheet->cancelButton()->property("tag").toInt(), 0);
    // Return inside the read-only summary presses the default, Cancel, so the sheet closes and
    // stores nothing.
    QTest::keyClick(summary, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    test::letSheetGo();
    EXPECT_EQ(count("Preset"), presets);
    EXPECT_FALSE(context()->hasChanges());

    // Import stores it as shown.
    d->importExchangeDictionary(exchange::Kind::Preset, dictionary);
    sheet = openSheet<ImportConfirmSheet>();
    ASSERT_TRUE(sheet);
    // A click on Import stores the preset before the next line runs.
    sheet->importButton()->click();
    EXPECT_EQ(count("Preset"), presets + 1);
    auto* made = dynamic_cast<Preset*>(d->storeStack().fetchPresetWithName(QStringLiteral("Long line")));
    ASSERT_NE(made, nullptr);
    // Stored exactly as the dictionary gave it, whole and without joiners.
    EXPECT_EQ(made->ffmpegArguments(), arguments);
}

// --- every sheet's end runs once -------------------------------------------------------------------

class SheetEndsTest : public test::SheetTest {};

// Each of the five sheets, ended by a button, destroyed with its window, or refused for lack of an
// object, calls its end exactly once.
TEST_F(SheetEndsTest, EachEndRunsOnceEvenWhenTheWindowGoesAwayFirst)
{
    // A subtitle track with one line on the item, so the lines sheet has something to edit.
    auto* track = context()->insertNewObject<SubtitleObject>(QLatin1String(SubtitleObject::kEntityName));
    track->setMediaItem(item);
    track->setSubtitlesArray({*SubtitleItem::initWithLine(QStringLiteral("Hi"), 0, 1000)});
    // Baseline: everything saved and the reports from that save forgotten.
    saveAndForget();
    // Stored values before any sheet, compared after the sheets are destroyed to show that no edit
    // was kept.
    const QVariantMap itemBefore = test::storedValues(item);
    const QVariantMap trackBefore = test::storedValues(track);

    QMap<QString, QList<int>> ends;
    // Returns an end function that appends each code under the sheet's name; the table's lambdas
    // keep it, which is why ends is captured by reference.
    auto record = [&ends](const char* which) { return [&ends, which](int code) { ends[QLatin1String(which)] << code; }; };
    const struct {
        const char* which;
        std::function<QDialog*(QWidget*)> run;
    } sheets[] = {
        {"preset", [&](QWidget* w) {
             return runNewPresetSheet(w, {QStringLiteral("FFMPEG")},
                                      [r = record("preset")](int code, int, const QString&) { r(code); });
         }},
        {"destination", [&](QWidget* w) {
             return runAddDestinationSheet(w, [r = record("destination")](int code, const QString&) { r(code); });
         }},
        {"import", [&](QWidget* w) {
             // The import's bool end is recorded as 1 for store and 0 for decline, like the other
             // sheets' codes.
             return runImportConfirmSheet(w, {true, QStringLiteral("x"), QStringLiteral("summary")},
                                          [r = record("import")](bool store) { r(store ? 1 : 0); });
         }},
        {"metadata", [&](QWidget* w) { return runMetadataSheet(w, item, {}, record("metadata")); }},
        {"lines", [&](QWidget* w) { return runSubtitleLinesSheet(w, track, record("lines")); }},
    };

    // Ended by a button, then finished again: one call.
    for (const auto& s : sheets) {
        SCOPED_TRACE(s.which);
        QPointer<QDialog> sheet = s.run(window.get());
        ASSERT_TRUE(sheet);
        // Parented to the window, so destroying the window also destroys the sheet.
        EXPECT_EQ(sheet->parentWidget(), window.get());
        EXPECT_TRUE(ends.value(QLatin1String(s.which)).isEmpty()) << "nothing before the sheet ends";
        // Cancel ends the sheet first; the done(1) that follows must not call the end again or
        // change its code.
        sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        sheet->done(1);
        test::letSheetGo();
        EXPECT_TRUE(sheet.isNull());
        // One call only, with Cancel's 0.
        EXPECT_EQ(ends.value(QLatin1String(s.which)), QList<int>{0});
    }

    // Open when their window is destroyed: one call each, as a cancel.
    ends.clear();
    // All five sheets open at the same time on the same window.
    for (const auto& s : sheets)
        ASSERT_NE(s.run(window.get()), nullptr);
    // Destroying the window takes the open sheets with it; each must then report a single cancel.
    window.reset();
    for (const auto& s : sheets)
        EXPECT_EQ(ends.value(QLatin1String(s.which)), QList<int>{0}) << s.which;
    EXPECT_EQ(test::storedValues(item), itemBefore);
    EXPECT_EQ(test::storedValues(track), trackBefore);
    // No sheet left a pending change in the store.
    EXPECT_FALSE(context()->hasChanges());

    // Nothing to edit: no sheet, and the end at once.
    ends.clear();
    // With nothing to edit, no sheet is made and the end runs at once with 0.
    EXPECT_EQ(runMetadataSheet(nullptr, nullptr, {}, record("metadata")), nullptr);
    EXPECT_EQ(runSubtitleLinesSheet(nullptr, nullptr, record("lines")), nullptr);
    EXPECT_EQ(ends.value(QStringLiteral("metadata")), QList<int>{0});
    EXPECT_EQ(ends.value(QStringLiteral("lines")), QList<int>{0});
}

} // namespace
