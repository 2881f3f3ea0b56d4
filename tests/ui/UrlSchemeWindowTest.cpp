// A "tavlora:" link opened while the program runs, in the program's own window assembly: the import
// question comes up on the window with the row's whole summary; Import stores the row and shows it
// selected in the presets or destinations window, Cancel leaves the store and the windows as they were;
// the template command asks in a message sheet first.
#include "ProgramWindowFixture.h"
#include "WidgetActions.h"

#include "model/ExchangeFormat.h"
#include "model/Preset.h"
#include "model/SearchTemplate.h"
#include "ui/sheets/ImportConfirmSheet.h"
#include "ui/windows/DestinationsWindow.h"
#include "ui/windows/PresetsWindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

using UrlSchemeWindowTest = test_fixtures::ProgramWindowFixture;

// The ffmpeg argument line carried in the link's preset. It must appear in the sheet's summary and
// on the stored row.
const QString kArguments = QStringLiteral("-i {INFILE} -vcodec libx264 -preset slow -b:v 1200k {OUTFILE}");

TEST_F(UrlSchemeWindowTest, ImportStoresALinksPresetAndShowsItSelectedInThePresetsWindow)
{
    // Precondition: the presets window is not showing yet, so its visibility afterwards is caused
    // by the import.
    ASSERT_FALSE(window->hasPresetsWindow() && window->presetsWindow()->isVisible());
    const QVariantMap preset{{QStringLiteral("name"), QStringLiteral("From a link")},
                             {QStringLiteral("ffmpegArguments"), kArguments}};
    d->handleOpenLocation(exchange::exchangeUrl(exchange::Kind::Preset, preset));

    // The sheet is looked up by object name among the main window's shown children.
    auto* sheet = test::shownChild<ImportConfirmSheet>(window, QStringLiteral("importPresetPanel"));
    ASSERT_TRUE(sheet) << "the question comes up on the main window";
    EXPECT_EQ(sheet->questionLabel()->text(),
              QStringLiteral("Would you like to import the preset \"From a link\" downloaded from the internet?"));
    EXPECT_TRUE(summaryFromDisplay(sheet->summaryView()->toPlainText()).contains(kArguments));
    program->saveSnapshot(test::screenshotPath(QStringLiteral("url-scheme-import-question")));
    // Storing happens after the click, not inside it, so the test polls the store for the preset
    // by name.
    sheet->importButton()->click();

    Preset* made = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        made = dynamic_cast<Preset*>(d->storeStack().fetchPresetWithName(QStringLiteral("From a link")));
        return made != nullptr;
    }));
    // A preset that arrives by link is stored as the user's own, not as a built-in.
    EXPECT_FALSE(made->isBuiltin());
    EXPECT_EQ(made->ffmpegArguments(), kArguments);
    ASSERT_TRUE(window->hasPresetsWindow());
    EXPECT_TRUE(window->presetsWindow()->isVisible());
    // The window and its array controller must agree on the new row as the selection.
    EXPECT_EQ(window->presetsWindow()->selectedPreset(), made);
    EXPECT_EQ(window->presetsArrayController()->firstSelectedObject(), made);
}

TEST_F(UrlSchemeWindowTest, CancelLeavesAnOpenedDestinationLinkUnstoredAndItsWindowClosed)
{
    const QVariantMap nas{{QStringLiteral("name"), QStringLiteral("Linked NAS")},
                          {QStringLiteral("initialDirectory"), QStringLiteral("/srv/movies")}};
    // Saving first means that any pending change found afterwards could only come from the link.
    saveAll();
    d->handleOpenLocation(exchange::exchangeUrl(exchange::Kind::Destination, nas));
    auto* sheet = test::shownChild<ImportConfirmSheet>(window, QStringLiteral("importDestinationPanel"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->summaryView()->toPlainText().contains(QStringLiteral("/srv/movies")));
    sheet->cancelButton()->click();
    // Turns the event loop so that anything the cancel deferred would have run before the checks.
    test::turnEventLoop(5);
    EXPECT_EQ(d->storeStack().fetchDestinationWithName(QStringLiteral("Linked NAS")), nullptr);
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_FALSE(window->hasDestinationsWindow() && window->destinationsWindow()->isVisible());
}

TEST_F(UrlSchemeWindowTest, TheTemplateCommandAsksInAMessageSheetAndReinstallsOnReinstall)
{
    // The default templates are seeded, and the first one is then changed and saved. A reinstall
    // will therefore show as the address returning to the default's.
    d->catalogueSeeder().setupSearchTemplates();
    const auto& first = CatalogueSeeder::defaultSearchTemplates().first();
    SearchTemplate* row = d->storeStack().fetchSearchTemplateWithTitle(QString::fromUtf8(first.title));
    ASSERT_NE(row, nullptr);
    row->setUrlString(QStringLiteral("https://example.org/changed?q=%@"));
    saveAll();

    d->handleOpenLocation(QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates"));
    auto* box = test::shownChild<QMessageBox>(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Reinstall the default subtitle search templates?"));
    // The button is found by its text, since the box carries more than one button.
    QPushButton* reinstall = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QLatin1String("Reinstall"))
            reinstall = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(reinstall);
    EXPECT_EQ(row->urlString(), QStringLiteral("https://example.org/changed?q=%@")) << "nothing before the answer";
    reinstall->click();
    // Reinstalling happens after the click returns, so the test waits for the default address to
    // come back.
    EXPECT_TRUE(test::waitUntil([&] { return row->urlString() == QString::fromUtf8(first.urlString); }));
}

// The address arrives while the window is raised, maybe while the user types elsewhere: a Return that
// lands on the question keeps the user's templates.
TEST_F(UrlSchemeWindowTest, ReturnOnTheTemplateQuestionKeepsAChangedTemplate)
{
    d->catalogueSeeder().setupSearchTemplates();
    const auto& first = CatalogueSeeder::defaultSearchTemplates().first();
    SearchTemplate* row = d->storeStack().fetchSearchTemplateWithTitle(QString::fromUtf8(first.title));
    ASSERT_NE(row, nullptr);
    const QString changed = QStringLiteral("https://example.org/changed?q=%@");
    row->setUrlString(changed);
    saveAll();

    d->handleOpenLocation(QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates"));
    // QPointer becomes null if the box deletes itself after answering, so the wait below never
    // touches a freed widget.
    QPointer<QMessageBox> box = test::shownChild<QMessageBox>(window);
    ASSERT_TRUE(box);
    // Return goes to the box's default button. The test expects that choice to leave the changed
    // address, with no unsaved changes.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !box || !box->isVisible(); })) << "Return answers the question";
    test::turnEventLoop(5);
    EXPECT_EQ(row->urlString(), changed);
    EXPECT_FALSE(context()->hasChanges());
}

} // namespace
