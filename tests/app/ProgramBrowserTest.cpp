// The subtitle browser in the built program, on an X server of the test's own and driven from the keyboard
// as a user would (xdotool): the movie handed to the program is searched for from its subtitles pane on a
// site served from 127.0.0.1, the archive the site serves is saved, unpacked and offered, and Return
// answers the question, so the movie has the subtitles when the program quits.

#include "BuiltProgram.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "model/SearchTemplate.h"
#include "model/StoreStack.h"
#include "platform/store/ManagedObjectContext.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test::program;

namespace {

constexpr const char* kXdotoolMissing = "xdotool is not installed (Debian package xdotool)";

const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,500\nBonjour\n\n2\n00:00:03,000 --> 00:00:04,000\nAu revoir\n";

// xdotool on the test's display; its output, or nothing when it failed.
QByteArray xdotool(const QStringList& args)
{
    const test::ToolResult r = test::runTool(QStringLiteral("xdotool"), args, 20000);
    return r.ok() ? r.out.trimmed() : QByteArray();
}

// The store as the program left it, with the loopback site as the only search template it offers.
::testing::AssertionResult offerOnlyTheLoopbackSite(const test::IsolatedHome& home, const QString& searchAddress)
{
    StoreStack stack(home.path() + QStringLiteral("/.local/share/Tavlora"));
    StoreStack::setShared(&stack);
    store::ManagedObjectContext* context = stack.managedObjectContext();
    if (!context)
        return ::testing::AssertionFailure() << "the store does not open";
    for (SearchTemplate* t : SearchTemplate::fetchAllObjectsInContext(context))
        t->setValueForKey(false, QStringLiteral("enabled"));
    auto* site = dynamic_cast<SearchTemplate*>(context->insertNewObjectForEntityForName(QStringLiteral("SearchTemplate")));
    site->setTitle(QStringLiteral("Loopback Subs"));
    site->setUrlString(searchAddress);
    site->setForMovies(true);
    site->setValueForKey(true, QStringLiteral("enabled"));
    Error error;
    const bool saved = stack.save(&error);
    StoreStack::setShared(nullptr);
    return saved ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << error.message.toStdString();
}

TEST(ProgramBrowser, ASubtitleFoundOnTheSiteIsDownloadedUnpackedAndImportedIntoTheMovie)
{
    if (!test::installed(QStringLiteral("xdotool")))
        GTEST_SKIP() << kXdotoolMissing;
    test::IsolatedHome home;
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Videos")));

    // The site: the result page leads on to the archive, a subtitle in a folder beside a text file.
    test::LocalHttpServer site;
    ASSERT_TRUE(site.start());
    const QByteArray zip = test::zipArchive({{QStringLiteral("Amelie/Amelie.FR.srt"), kSrt},
                                             {QStringLiteral("Amelie/readme.txt"), "made by somebody"}});
    site.setFallback([&](const test::RecordedRequest& r) {
        if (r.path() == "/search")
            return test::HttpAnswer{200,
                                    "<html><head><title>Results</title>"
                                    "<meta http-equiv='refresh' content='0; url=/dl/subs.zip'></head>"
                                    "<body>Amelie subtitles</body></html>",
                                    "text/html"};
        if (r.path() == "/dl/subs.zip") {
            test::HttpAnswer a{200, zip, "application/zip"};
            a.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"Amelie.FR.zip\"")));
            return a;
        }
        return test::HttpAnswer{404, "not here", "text/plain"};
    });

    // A first launch writes the catalogue (and shows its welcome once); the site is then the only one offered.
    const ProgramRun seeding = runProgram({}, true);
    ASSERT_EQ(seeding.exitCode, 0) << seeding.err.toStdString();
    ASSERT_TRUE(offerOnlyTheLoopbackSite(home, site.baseUrl() + QStringLiteral("/search?q=%@")));

    const QString movie = home.path() + QStringLiteral("/Amelie.mp4");
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, true, QStringLiteral("320x240")));
    const QString snapshot = home.path() + QStringLiteral("/window.png");
    QProcess program;
    ASSERT_TRUE(startFirstInstance(program, home,
                                   {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                    {QStringLiteral("TAVLORA_WINDOW_SNAPSHOT"), snapshot}}));
    const ProgramRun handing = runProgram({movie}, false);
    ASSERT_EQ(handing.exitCode, 0) << handing.err.toStdString();
    QByteArray err;
    ASSERT_TRUE(waitForOutput(program, err, {"Poster frame of Amelie.mp4"}, 60000)) << err.toStdString();

    // The subtitles pane (Ctrl+2) of the selected movie, then through its controls with Tab until the
    // search pop-up takes End and the site is asked.
    QByteArray window;
    ASSERT_TRUE(test::waitUntil([&] {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Tavlora$")}).split('\n').value(0);
        return !window.isEmpty();
    }, 30000));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window)});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+2")});
    // End picks the pop-up's last row (the site) and does nothing to the pane's other controls; Down
    // would move the focus on from a button, so the walk would depend on which buttons are enabled.
    for (int tab = 0; tab < 12 && site.requests().isEmpty(); ++tab) {
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        xdotool({QStringLiteral("key"), QStringLiteral("End")});
        test::waitUntil([&] { return !site.requests().isEmpty(); }, 1500);
    }
    ASSERT_FALSE(site.requests().isEmpty()) << "the search pop-up was not reached\n" << err.toStdString();
    EXPECT_EQ(site.requests().first().target, "/search?q=Amelie");

    // The question comes up on the main window with Yes as its default: Return answers it.
    ASSERT_TRUE(test::waitUntil([&] { return site.targets().contains("/dl/subs.zip"); }, 60000));
    // (The question is a window of its own, titled as the program, beside the main window.)
    QByteArray question;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const QByteArray& w : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--classname"), QStringLiteral(".")}).split('\n'))
            if (!w.isEmpty() && w != window && xdotool({QStringLiteral("getwindowname"), QString::fromLatin1(w)}) == "Tavlora")
                question = w;
        return !question.isEmpty();
    }, 60000)) << err.toStdString();
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(question)});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitForOutput(program, err, {"Amelie/Amelie.FR.srt\" (2 cues, language \"fr\") to \"" + movie.toUtf8() + "\""}))
        << err.toStdString();

    ASSERT_TRUE(terminate(program, &err));
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.toStdString();
    EXPECT_FALSE(err.contains("ERROR: AddressSanitizer")) << err.toStdString();
    // The window pictured at quit shows the track in the subtitles pane.
    EXPECT_FALSE(QImage(snapshot).isNull());
    QFile::copy(snapshot, test::screenshotPath(QStringLiteral("program-subtitle-browser-import")));
}

} // namespace
