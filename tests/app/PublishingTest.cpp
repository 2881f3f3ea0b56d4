// Publishing finished exports: into a podcast feed kept on a server (loaded over HTTP from 127.0.0.1,
// sent back by FTP beside the episodes), the manage-podcast sheet's edits, the podcast menus, and the
// upload to a YouTube account through a stand-in of the video service on 127.0.0.1.
#include "DeliveryFixture.h"
#include "LocalHttpServer.h"
#include "YouTubeStandIn.h"
#include "model/PodcastFeed.h"
#include "model/YouTubeCategory.h"
#include "platform/net/OAuthSession.h"
#include "platform/net/YouTubeService.h"
#include "platform/desktop/Desktop.h"

#include <pugixml.hpp>

using namespace tavlora;
using test::fileBytes;
using test::waitUntil;
using test::writeFileBytes;

namespace {

// A web server over a folder: what the podcast's web address shows of the FTP server's files.
void serveFolder(test::LocalHttpServer& web, const QString& folder)
{
    // Every request the fixture has no set answer for lands here, so a feed path written into the
    // folder is served without registering each file. Percent escapes are decoded first, so
    // "/one%20a.m4v" looks up "one a.m4v" in the folder.
    web.setFallback([folder](const test::RecordedRequest& request) {
        const QString path = QUrl::fromPercentEncoding(request.path());
        QFile file(folder + path);
        // A path with ".." anywhere, or a file that will not open, gets 404. A folder, a missing
        // file or an unreadable one all give the same answer, which the feed loader sees as "not
        // found".
        if (path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly))
            return test::HttpAnswer{404, "not here", "text/plain"};
        // Every file that is found goes out as "application/rss+xml", whatever it holds. That
        // includes episode movies, which only the feed path is ever asked for in these tests.
        return test::HttpAnswer{200, file.readAll(), "application/rss+xml"};
    });
}

// A missing node gives pugixml's null text, whose get() returns an empty string, so checks on
// absent elements compare against an empty QString rather than crashing.
QString text(const pugi::xml_node& node) { return QString::fromUtf8(node.text().get()); }

// The titles of a feed file's episodes in order; a file that is no XML gives "(unreadable)".
QStringList episodeTitles(const QString& feedPath)
{
    // pugixml parses an in-memory copy of the file. A missing file reads as empty bytes and fails
    // to parse like any non-XML content.
    pugi::xml_document feed;
    const QByteArray bytes = fileBytes(feedPath);
    // load_buffer's result converts to false on a parse error, so a truncated feed such as the one
    // written in the "broken" step gives the single "(unreadable)" entry.
    if (!feed.load_buffer(bytes.constData(), size_t(bytes.size())))
        return {QStringLiteral("(unreadable)")};
    QStringList titles;
    // A well-formed file without rss/channel yields a null node whose children are empty. Such a
    // file gives an empty list, not "(unreadable)". Items are listed in document order, so items
    // added after <link> still come last.
    for (pugi::xml_node item : feed.first_element_by_path("rss/channel").children("item"))
        titles << text(item.child("title"));
    return titles;
}
// Like text(), an absent attribute reads as an empty string, so a missing enclosure URL or length
// compares as "" or 0.
QString attribute(const pugi::xml_node& node, const char* name) { return QString::fromUtf8(node.attribute(name).value()); }

// Three episodes, each with a distinct shape: one with a guid, an enclosure and keywords; one with
// no guid and untidy keywords "dogs ,birds"; one with no keywords. The <link> after the items lets
// the tests check that non-item channel elements survive rewrites and that new items go before
// </channel>.
const char* const kThreeEpisodes = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" version="2.0">
  <channel>
    <title>Cast</title>
    <item><title>One</title><guid isPermaLink="false">g1</guid><itunes:keywords>cats, dogs</itunes:keywords>
      <enclosure url="http://example.org/one%20a.m4v" length="1" type="video/x-m4v"/></item>
    <item><title>Two without guid</title><itunes:keywords>dogs ,birds</itunes:keywords></item>
    <item><title>Three</title><guid isPermaLink="false">g3</guid></item>
    <link>http://example.org/</link>
  </channel>
</rss>
)";

// Podcast tests share one local web server and a question presenter that answers at once with a
// chosen button. Each question's title and button list is recorded, so tests can assert both how
// often the user was asked and what was offered.
class Publishing : public test::DeliveryFixture {
protected:
    // Started in SetUp before any destination is made, because podcastDestination reads its base
    // URL into the podcastUrl setting.
    test::LocalHttpServer web;
    // One entry per question the app asked, in "title: button|button" form unless a test installs
    // its own presenter.
    QStringList questions;
    int answer = 0; // the button the user picks: 0 "Create podcast.xml", 1 "Cancel"

    void SetUp() override
    {
        DeliveryFixture::SetUp();
        // A fatal failure in the base SetUp leaves `d` unusable, so the rest of setup is skipped
        // and the test body is not reached.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(web.start());
        // The reply is called synchronously inside the presenter, so the app sees the answer
        // before the question call returns. Tests change `answer` before the action that asks.
        d->setQuestionPresenter([this](const AppDelegate::Question& q, std::function<void(int)> reply) {
            questions << q.title + ": " + q.buttons.join('|');
            reply(answer);
        });
    }
    // The FTP server's folder served as the podcast's web address, with a feed of three episodes in it,
    // and a destination that publishes there.
    Destination* podcastWithThreeEpisodes(test::LocalFtpServer& ftp)
    {
        // The fallback must be in place before any load, since the feed URL and the FTP root refer
        // to the same files.
        serveFolder(web, ftp.root());
        // The feed is written straight into the FTP root, so the web fallback serves it and later
        // FTP uploads overwrite it in place.
        writeFileBytes(ftp.root() + "/podcast.xml", kThreeEpisodes);
        return podcastDestination(ftp);
    }
    Destination* podcastDestination(test::LocalFtpServer& ftp)
    {
        // A new destination on every call; tests that loop call this once per case, so no cached
        // feed carries over between cases.
        Destination* dest = serverDestination("FTP", ftp.port(), ftp.username(), ftp.password(), "/");
        dest->setValueForKey(true, "publishPodcast");
        // The trailing slash makes the podcast address the web root, where the tests expect the
        // feed at "/podcast.xml" (see the alert text checked in the managed-episodes test).
        dest->setValueForKey(web.baseUrl() + "/", "podcastUrl");
        dest->setValueForKey(QStringLiteral("Tavlora Test Cast"), "podcastTitle");
        // The "Parent -> Child" form is what the feed test expects to be written as two nested
        // itunes:category elements, "Arts" around "Design".
        dest->setValueForKey(QStringLiteral("Arts -> Design"), "podcastCategory");
        return dest;
    }
    bool feedLoaded(Destination* dest)
    {
        // The callback fires for success and failure alike, so a true result only says the load
        // finished, not that a feed was found.
        bool done = false;
        d->whenPodcastFeedLoaded(dest, [&] { done = true; });
        // waitUntil gives up after 30 seconds and returns false, which the callers turn into a
        // failed assertion.
        return waitUntil([&] { return done; }, 30000);
    }
    // The Log rows of failures (each says what could not be done).
    QStringList errorRows()
    {
        // Only rows containing "could not" count. A row such as "is not a valid web address" is
        // logged but not counted, which the mistyped-address case relies on.
        QStringList out;
        for (const QString& m : logMessages())
            if (m.contains(QLatin1String("could not")))
                out << m;
        return out;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Podcast feeds

TEST_F(Publishing, ARealExportGoesIntoTheServersPodcastFeed)
{
    // A web preset gives a real H.264 export, so the file on the server can be probed as a
    // playable video.
    store::ManagedObject* preset = seedWebPreset();
    ASSERT_NE(preset, nullptr);
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    // The FTP root starts empty, so the first load finds no feed. The presenter's default answer 0
    // creates one, giving the single question checked at the end.
    serveFolder(web, ftp.root());
    Destination* dest = podcastDestination(ftp);

    QStringList published;
    for (const QString& title : {QStringLiteral("Episode One"), QStringLiteral("Episode Two")}) {
        MediaItem* it = importClip(QStringLiteral("clip %1 #1.mov").arg(title), 1);
        ASSERT_NE(it, nullptr);
        it->setPresetWithoutCheckingForAltKey(preset);
        // The first is the user's choice, which reads the feed at once; the second is chosen as the import
        // chooses the default destination: the feed is read when the episode is delivered.
        if (published.isEmpty())
            it->setDestination(dest);
        else
            it->setDestinationWithoutCheckingForAltKey(dest);
        it->setValueForKey(title, "podcastTitle");
        it->setValueForKey(QStringLiteral("About ") + title, "podcastDescription");
        // Untidy keywords on purpose: "alpha, ,beta gamma," splits into "alpha", "", "beta gamma",
        // "". The blank entries are dropped and the rest trimmed, which gives the "alpha, beta
        // gamma" checked in the feed.
        it->setPodcastKeywordsString(QStringLiteral("alpha, ,beta gamma,"));
        // Taken before export because the episode's guid is expected to be this UUID, with
        // isPermaLink="false".
        const QString uuid = it->uuid();
        ExportTask* task = it->addToExportQueue();
        ASSERT_NE(task, nullptr);
        // Only the file name is kept. The server copy is looked up under the FTP root, and its
        // name, escaped, makes up the enclosure URL.
        const QString name = QFileInfo(task->outfilePath()).fileName();
        ASSERT_TRUE(exportedFully(task));
        // The feed is uploaded after the movie, so it is read only once no upload is running.
        // Otherwise it could still hold the previous round's contents.
        ASSERT_TRUE(waitUntil([&] { return !d->isUploading(); }, 30000));
        published << name;

        const QString feedPath = ftp.root() + "/podcast.xml";
        // On failure the log's error rows are printed, which usually say why the feed never
        // arrived.
        ASSERT_TRUE(QFile::exists(feedPath)) << qPrintable(errorRows().join('\n'));
        EXPECT_EQ(test::xmlProblems(feedPath), QString());
        pugi::xml_document feed;
        const QByteArray bytes = fileBytes(feedPath);
        ASSERT_TRUE(feed.load_buffer(bytes.constData(), size_t(bytes.size())));
        const pugi::xml_node channel = feed.first_element_by_path("rss/channel");
        EXPECT_EQ(text(channel.child("title")), QStringLiteral("Tavlora Test Cast"));
        EXPECT_EQ(attribute(channel.child("itunes:category"), "text"), QStringLiteral("Arts"));
        EXPECT_EQ(attribute(channel.child("itunes:category").child("itunes:category"), "text"),
                  QStringLiteral("Design"));
        QList<pugi::xml_node> items;
        for (pugi::xml_node item : channel.children("item"))
            items << item;
        // The feed began empty, so after round n it must hold exactly n items; a duplicate or lost
        // item changes the count.
        ASSERT_EQ(items.size(), published.size());
        const pugi::xml_node item = items.last();
        EXPECT_EQ(text(item.child("title")), title);
        EXPECT_EQ(text(item.child("description")), QStringLiteral("About ") + title);
        const pugi::xml_node enclosure = item.child("enclosure");
        EXPECT_EQ(attribute(enclosure, "url"),
                  web.baseUrl() + "/" + QString(name).replace(' ', "%20").replace('#', "%23"));
        // The length attribute must match the byte size of the uploaded file itself, not the local
        // export.
        EXPECT_EQ(attribute(enclosure, "length").toLongLong(), QFileInfo(ftp.root() + "/" + name).size());
        EXPECT_TRUE(attribute(enclosure, "type").startsWith("video/")) << qPrintable(attribute(enclosure, "type"));
        EXPECT_EQ(text(item.child("guid")), uuid);
        EXPECT_EQ(attribute(item.child("guid"), "isPermaLink"), QStringLiteral("false"));
        EXPECT_FALSE(text(item.child("pubDate")).isEmpty());
        EXPECT_EQ(text(item.child("itunes:keywords")), QStringLiteral("alpha, beta gamma"));
        // The episode itself is on the server, and it plays.
        EXPECT_EQ(streams(probe(ftp.root() + "/" + name), "video", "codec_name"), QStringList{"h264"});
    }
    // The feed was not there at first: the user was asked once (not again when the first episode was
    // delivered), and said to start one.
    EXPECT_EQ(questions, QStringList{"Podcast file not found: Create podcast.xml|Cancel"});
    EXPECT_TRUE(errorRows().isEmpty()) << qPrintable(errorRows().join('\n'));
}

// Each case serves a different bad answer for the feed. It checks that the load finishes with no
// feed held, the expected number of questions and error rows appears, and no podcast.xml is ever
// created on the FTP server.
TEST_F(Publishing, AFeedThatCannotBeReadIsReportedAndNeverReplaced)
{
    // One case: what the web returns for podcast.xml, whether a question presenter exists, the
    // button it picks, and how many questions and error rows are expected.
    struct Case {
        const char* what;
        test::HttpAnswer served;
        bool presenter;
        int answer;
        int questionsAsked;
        bool errorRow;
    };
    // A 404 is the one answer that means "not there", the only kind that can lead to a question.
    // The other cases all say they could not be read without asking.
    const test::HttpAnswer missing{404, "gone", "text/html"};
    // With no presenter a missing feed becomes an error row. A cancel at the question is the
    // user's choice, so it gives no row. A 500, an HTML page or an oversized body are errors
    // without a question.
    const Case cases[] = {
        {"missing, nobody to ask", missing, false, 0, 0, true},
        {"missing, the user cancels", missing, true, 1, 1, false},
        {"a server error", {500, "oops", "text/html"}, true, 0, 0, true},
        {"an error page", {200, "<html><body>Welcome</body></html>", "text/html"}, true, 0, 0, true},
        {"too large", {200, "<?xml version=\"1.0\"?><rss><channel>" + QByteArray(podcast::kMaxFeedBytes, ' ') +
                                 "</channel></rss>", "application/rss+xml"}, true, 0, 0, true},
    };
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web.setAnswer("/podcast.xml", c.served);
        // An empty QuestionPresenter stands for "no one to ask". Its default-constructed
        // std::function is false, which the "nobody to ask" case needs.
        d->setQuestionPresenter(c.presenter ? AppDelegate::QuestionPresenter(
                                                  [this](const AppDelegate::Question& q, std::function<void(int)> reply) {
                                                      questions << q.title;
                                                      reply(answer);
                                                  })
                                            : AppDelegate::QuestionPresenter());
        answer = c.answer;
        // Questions and log are cleared per case, so each case's counts start from zero.
        questions.clear();
        d->clearAllLogEntries();
        Destination* dest = podcastDestination(ftp);
        ASSERT_TRUE(feedLoaded(dest));
        // A null podcastXML after the load means no feed is held, so a later delivery would not
        // build on a made-up or empty feed.
        EXPECT_EQ(dest->podcastXML(), nullptr);
        EXPECT_EQ(questions.size(), c.questionsAsked);
        EXPECT_EQ(errorRows().size(), c.errorRow ? 1 : 0) << qPrintable(errorRows().join('\n'));
        EXPECT_FALSE(QFile::exists(ftp.root() + "/podcast.xml")) << "nothing replaces a feed that could not be read";
    }

    // A delivery to a destination whose feed the server cannot give: the movie arrives, the feed on the
    // server stays as it was, and both ends are in the log.
    writeFileBytes(ftp.root() + "/podcast.xml", kThreeEpisodes);
    web.setAnswer("/podcast.xml", {500, "oops", "text/html"});
    d->clearAllLogEntries();
    ExportTask* task = finishExport(item("episode.mov", podcastDestination(ftp)));
    ASSERT_TRUE(waitUntil([&] { return ended(task) && !d->isUploading(); }, 60000));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(fileBytes(ftp.root() + "/" + QFileInfo(task->outfilePath()).fileName()), QByteArray("the exported movie"));
    // The server's feed must be byte for byte the original, showing that no feed built without
    // reading it was uploaded over it.
    EXPECT_EQ(fileBytes(ftp.root() + "/podcast.xml"), QByteArray(kThreeEpisodes));
    // Exactly one error row: the feed failure. The movie upload itself succeeded and adds no
    // failure.
    EXPECT_EQ(errorRows().size(), 1) << qPrintable(logMessages().join('\n'));

    // A mistyped feed address is said, and loads nothing.
    d->clearAllLogEntries();
    Destination* mistyped = podcastDestination(ftp);
    // A space in the host and a port above 65535 make the URL invalid, so no request is sent.
    mistyped->setValueForKey(QStringLiteral("http://my host:99999/cast"), "podcastUrl");
    // The load still reports completion, so waiters are not left hanging on a bad address.
    EXPECT_TRUE(feedLoaded(mistyped));
    ASSERT_EQ(errorRows().size(), 0);
    ASSERT_EQ(logMessages().size(), 1);
    EXPECT_TRUE(logMessages()[0].contains("is not a valid web address")) << qPrintable(logMessages()[0]);

    // A destination without a feed address asks the web nothing.
    const int requests = web.requests().size();
    Destination* silent = podcastDestination(ftp);
    silent->setValueForKey(QString(), "podcastUrl");
    // Made with no destination, then given one through the user's choice, which is the path that
    // would normally start a feed read.
    MediaItem* it = item("quiet.mov", nullptr);
    it->setDestination(silent);
    EXPECT_TRUE(feedLoaded(silent));
    EXPECT_EQ(web.requests().size(), requests);
}

// Someone edits the feed on the server while the program runs, by hand or with another program: every
// delivery adds its episode to the feed as the server has it at that moment, whatever was read before,
// and one it cannot read any more stays as it is.
TEST_F(Publishing, EachDeliveryUpdatesTheFeedAsItIsNowAndLeavesAnUnreadableOneAlone)
{
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    // A local folder destination, checked beside the server one, shows the same rule holds when
    // the feed is read from disk instead of the web.
    const QString castFolder = root.filePath("Cast");
    QDir().mkpath(castFolder);
    Destination* folderCast = destination("File", castFolder);
    folderCast->setValueForKey(true, "publishPodcast");
    // This address is never served, so any feed read for the folder destination must come from the
    // folder itself.
    folderCast->setValueForKey(web.baseUrl() + "/not-served/", "podcastUrl");
    struct Road {
        const char* name;
        Destination* destination;
        QString folder; // where the episodes and the feed end up
    };
    const Road roads[] = {
        {"server", podcastWithThreeEpisodes(ftp), ftp.root()},
        {"folder", folderCast, castFolder},
    };
    // Written after podcastWithThreeEpisodes, so both destinations start from the same
    // three-episode feed.
    writeFileBytes(castFolder + "/podcast.xml", kThreeEpisodes);
    // Inserts a new item just before </channel>, after <link>, and gives it a keyword equal to its
    // title. That keyword only reaches an item if the feed is read again after this edit.
    const auto addByHand = [](const QString& feedPath, const QString& title) {
        QByteArray feed = fileBytes(feedPath);
        feed.replace("</channel>", "<item><title>" + title.toUtf8() + "</title><itunes:keywords>" + title.toUtf8() +
                                       "</itunes:keywords></item></channel>");
        writeFileBytes(feedPath, feed);
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString feedPath = road.folder + "/podcast.xml";
        // An episode; with a keyword given, the user chooses its destination first, which reads the feed
        // (waited for through the keywords it offers).
        const auto deliver = [&](const QString& title, const QString& keyword) {
            MediaItem* it = item(title + ".mov", nullptr);
            it->setValueForKey(title, "podcastTitle");
            if (!keyword.isEmpty()) {
                it->setDestination(road.destination);
                // "birds" comes from the second stock episode. "by hand" can only appear if
                // choosing the destination read the feed anew after the hand edit, not from the
                // earlier load.
                EXPECT_TRUE(waitUntil([&] { return it->podcastKeywordsArray.contains(keyword); }, 30000))
                    << qPrintable(errorRows().join('\n'));
            } else {
                it->setDestinationWithoutCheckingForAltKey(road.destination);
            }
            // finishExport drives the export to its end. The wait below also covers the movie and
            // feed uploads that follow.
            ExportTask* task = finishExport(it);
            EXPECT_TRUE(waitUntil([&] { return ended(task) && !d->isUploading(); }, 60000));
            EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
            EXPECT_EQ(fileBytes(road.folder + "/" + QFileInfo(task->outfilePath()).fileName()),
                      QByteArray("the exported movie"));
        };
        d->clearAllLogEntries();
        deliver("first", "birds");
        addByHand(feedPath, "by hand");
        deliver("second", "by hand"); // read on the choice, and again for the delivery
        addByHand(feedPath, "later by hand");
        // No keyword means no choice and so no read on choice. "later by hand" surviving in the
        // final list shows the delivery itself read the current feed.
        deliver("third", {});
        EXPECT_EQ(episodeTitles(feedPath),
                  (QStringList{"One", "Two without guid", "Three", "first", "by hand", "second", "later by hand", "third"}));
        EXPECT_TRUE(errorRows().isEmpty()) << qPrintable(errorRows().join('\n'));

        // Loaded and changed a moment ago, broken now: the feed on the server is left as it is.
        const QByteArray broken = "<?xml version=\"1.0\"?>\n<rss><channel><title>Cast</title><item><title>Half";
        writeFileBytes(feedPath, broken);
        deliver("fourth", {});
        // The broken file is left byte for byte, so a feed read moments earlier is not used to
        // overwrite one that can no longer be read.
        EXPECT_EQ(fileBytes(feedPath), broken);
        ASSERT_EQ(errorRows().size(), 1) << qPrintable(logMessages().join('\n'));
        EXPECT_TRUE(errorRows()[0].contains("was not updated")) << qPrintable(errorRows()[0]);
    }
    // Every load in this test finds a feed, so the app never had reason to ask.
    EXPECT_TRUE(questions.isEmpty()) << qPrintable(questions.join('\n'));
}

// A podcast on a server of one's own, with a certificate from a private authority (here the server's own,
// self-signed one): its feed is read with the trust its uploads have, and certificates are always checked.
TEST_F(Publishing, AFeedOnAServerWithAPrivateCertificateIsReadWithTheUploadsTrust)
{
    // The server runs over HTTPS with a self-signed certificate, which is the "private authority"
    // the test title speaks of.
    test::LocalWebDavServer dav(test::LocalWebDavServer::Options{true, true});
    ASSERT_TRUE(dav.start()) << qPrintable(dav.errorString());
    writeFileBytes(dav.root() + "/podcast.xml", kThreeEpisodes);
    Destination* dest = serverDestination("Secure WebDAV", dav.port(), dav.username(), dav.password(), "/");
    dest->setValueForKey(true, "publishPodcast");
    // The feed address points at the same HTTPS server, so reading it meets the same certificate
    // as the uploads.
    dest->setValueForKey(QStringLiteral("https://127.0.0.1:%1/").arg(dav.port()), "podcastUrl");
    const auto episode = [&](const QString& title) {
        MediaItem* it = item(title + ".mov", nullptr);
        it->setValueForKey(title, "podcastTitle");
        it->setDestination(dest); // the choice reads the feed
        return it;
    };

    // Not trusted: neither the feed nor the movie goes anywhere, and the log says why.
    MediaItem* refused = episode("refused");
    // The choice's feed read fails on the certificate, producing the first error row.
    ASSERT_TRUE(waitUntil([&] { return !errorRows().isEmpty(); }, 30000));
    EXPECT_TRUE(errorRows()[0].contains("certificate")) << qPrintable(errorRows()[0]);
    // Nothing was loaded, so no keywords are offered to the item.
    EXPECT_TRUE(refused->podcastKeywordsArray.isEmpty());
    ExportTask* failed = finishExport(refused);
    ASSERT_TRUE(waitUntil([&] { return ended(failed) && !d->isUploading(); }, 60000));
    // The upload goes to the same untrusted server, so the task fails rather than ending as Done.
    EXPECT_EQ(failed->status(), ExportTask::Status::Failed);
    EXPECT_TRUE(errorRows().last().contains("certificate")) << qPrintable(errorRows().last());
    // Neither the movie nor a rewritten feed reached the server.
    EXPECT_EQ(fileBytes(dav.root() + "/podcast.xml"), QByteArray(kThreeEpisodes));

    // Trusted (beside the system's authorities): the feed is read on the choice and for the delivery.
    trust(dav.certificateFile());
    d->clearAllLogEntries();
    MediaItem* it = episode("trusted");
    // "birds" arriving proves the feed was read over HTTPS once the certificate was trusted.
    ASSERT_TRUE(waitUntil([&] { return it->podcastKeywordsArray.contains("birds"); }, 30000))
        << qPrintable(errorRows().join('\n'));
    ExportTask* task = finishExport(it);
    ASSERT_TRUE(waitUntil([&] { return ended(task) && !d->isUploading(); }, 60000));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    // The trusted delivery appended its episode to the three existing ones.
    EXPECT_EQ(episodeTitles(dav.root() + "/podcast.xml"), (QStringList{"One", "Two without guid", "Three", "trusted"}));
    EXPECT_TRUE(errorRows().isEmpty()) << qPrintable(errorRows().join('\n'));
    EXPECT_TRUE(questions.isEmpty()) << qPrintable(questions.join('\n'));
}

TEST_F(Publishing, ALoadedFeedOffersItsKeywordsToTheItemsOfItsDestination)
{
    // The feed has moved, and its old address says where.
    web.setAnswer("/cast/podcast.xml", {200, kThreeEpisodes, "application/rss+xml"});
    // An empty-bodied 301 whose Location points to the feed's new address. The load must follow it
    // to get any keywords.
    test::HttpAnswer moved{301, "", "text/html"};
    moved.headers = {{"Location", (web.baseUrl() + "/cast/podcast.xml").toUtf8()}};
    web.setAnswer("/old/podcast.xml", moved);
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    Destination* dest = podcastDestination(ftp);
    // No trailing slash here; the test serves the feed at "/old/podcast.xml", so the feed name is
    // added after a slash.
    dest->setValueForKey(web.baseUrl() + "/old", "podcastUrl");
    // An item on a different destination, checked below to show keywords stay with items of the
    // feed's own destination.
    MediaItem* other = item("other.mov", destination("File", root.path()));
    MediaItem* it = item("episode.mov", nullptr);
    it->setDestination(dest); // the user's choice starts the load
    ASSERT_TRUE(waitUntil([&] { return !it->podcastKeywordsArray.isEmpty(); }, 30000));
    // Keywords are gathered across items in first-seen order, trimmed and without repeats: "cats,
    // dogs" gives cats, dogs; "dogs ,birds" adds only birds. Item Three has none.
    EXPECT_EQ(it->podcastKeywordsArray, (QVariantList{"cats", "dogs", "birds"}));
    EXPECT_TRUE(other->podcastKeywordsArray.isEmpty());
    EXPECT_EQ(dest->podcastTags(), (QStringList{"cats", "dogs", "birds"}));
    // Completion keeps only the tags starting with "d": of cats, dogs and birds that is "dogs"
    // alone.
    EXPECT_EQ(it->podcastKeywordCompletions("d"), QStringList{"dogs"});
}

TEST_F(Publishing, ManagedEpisodesAreSavedAndSentBesideTheFiles)
{
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    Destination* dest = podcastWithThreeEpisodes(ftp);
    QList<QVariantMap> shown;
    // The presenter edits at once and reports done(true), as a user would by saving the sheet
    // immediately.
    d->setManagePodcastPresenter([&](Destination*, const QList<QVariantMap>& rows,
                                     std::function<void(bool, QList<QVariantMap>)> done) {
        shown = rows;
        QList<QVariantMap> edited = rows;
        // After removing row 0 the old row 1 ("Two without guid") becomes index 0, so the edit
        // below applies to the guid-less item.
        edited.removeAt(0);                                        // "One" is deleted
        edited[0]["title"] = QStringLiteral("Two, renamed");       // the item without a guid is edited
        done(true, edited);
    });
    d->managePodcast(dest);
    // Three things must all hold: the sheet was shown, no upload is running, and the server's feed
    // differs from the original, meaning the saved feed has arrived.
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty() && !d->isUploading() &&
                                       fileBytes(ftp.root() + "/podcast.xml") != QByteArray(kThreeEpisodes); },
                          60000))
        << qPrintable(errorRows().join('\n'));
    ASSERT_EQ(shown.size(), 3);
    // The row shows the enclosure address percent-decoded: "one%20a.m4v" in the feed appears as
    // "one a.m4v".
    EXPECT_EQ(shown[0].value("enclosure").toString(), QStringLiteral("http://example.org/one a.m4v"));
    // The itunes:keywords element appears under the row key "itunes_keywords".
    EXPECT_EQ(shown[0].value("itunes_keywords").toString(), QStringLiteral("cats, dogs"));

    const QString feedPath = ftp.root() + "/podcast.xml";
    EXPECT_EQ(test::xmlProblems(feedPath), QString());
    // Editing an item without a guid still updates that item rather than adding a new one, and the
    // deleted "One" is gone.
    EXPECT_EQ(episodeTitles(feedPath), (QStringList{"Two, renamed", "Three"}));
    EXPECT_TRUE(fileBytes(feedPath).contains("<link>")) << "the channel's other elements stay";

    // A destination whose feed is not there says so, and shows no sheet.
    QStringList alerts;
    d->setAlertPresenter([&](const QString& title, const QString& body) { alerts << title + ": " + body; });
    // With the file gone, the web fallback answers 404 for the feed.
    QFile::remove(feedPath);
    shown.clear();
    d->managePodcast(dest);
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 30000));
    // The alert names the full feed address, the podcast URL plus "podcast.xml".
    EXPECT_TRUE(alerts[0].startsWith("Podcast file not found: The podcast file could not be found at the destination " +
                                     web.baseUrl() + "/podcast.xml."))
        << qPrintable(alerts[0]);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(Publishing, EpisodesAddedWhileTheSheetIsOpenSurviveItsSave)
{
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    Destination* dest = podcastWithThreeEpisodes(ftp);
    QList<QVariantMap> shown;
    // Holding on to the sheet's completion keeps the sheet "open" until the test calls it.
    std::function<void(bool, QList<QVariantMap>)> closeSheet;
    d->setManagePodcastPresenter([&](Destination*, const QList<QVariantMap>& rows,
                                     std::function<void(bool, QList<QVariantMap>)> done) {
        shown = rows;
        closeSheet = std::move(done);
    });
    d->managePodcast(dest);
    // A callable std::function converts to true, so this waits until the sheet is up.
    ASSERT_TRUE(waitUntil([&] { return bool(closeSheet); }, 30000));

    const auto episode = [&](const char* title) {
        MediaItem* it = item(QString::fromLatin1(title) + ".mov", dest);
        it->setValueForKey(QString::fromLatin1(title), "podcastTitle");
        return it;
    };
    // While the sheet is open, one episode is delivered, one is added on the server by hand, and another
    // is on its way when the sheet is saved.
    ExportTask* first = finishExport(episode("first"));
    ASSERT_TRUE(waitUntil([&] { return ended(first) && !d->isUploading(); }, 60000));
    // A hand edit made directly on the server, after the first delivery updated it.
    QByteArray feed = fileBytes(ftp.root() + "/podcast.xml");
    feed.replace("</channel>", "<item><title>by hand</title></item></channel>");
    writeFileBytes(ftp.root() + "/podcast.xml", feed);
    // Not waited for: the second delivery may still be running when the sheet is saved below.
    ExportTask* second = finishExport(episode("second"));
    // The sheet's rows are those shown at opening, the three stock episodes. The save must not
    // drop items added since.
    QList<QVariantMap> edited = shown;
    edited.removeAt(0); // "One" is deleted in the sheet
    closeSheet(true, edited);
    ASSERT_TRUE(waitUntil([&] { return ended(second) && !d->isUploading(); }, 60000));

    // The deletion of "One" applies, while "first", "by hand" and "second", which the sheet never
    // showed, are all kept.
    EXPECT_EQ(episodeTitles(ftp.root() + "/podcast.xml"),
              (QStringList{"Two without guid", "Three", "first", "by hand", "second"}));
    EXPECT_TRUE(errorRows().isEmpty()) << qPrintable(errorRows().join('\n'));
    EXPECT_FALSE(QFile::exists(paths.scratchDir + "/feed-" + dest->uuid() + "/podcast.xml"))
        << "the feed written for the sheet's upload is not left behind";
}

TEST_F(Publishing, AFeedSentAfterTheScratchFolderWasRemovedLeavesItPrivate)
{
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    Destination* dest = podcastDestination(ftp);
    // A feed is set directly from the template, so the upload below needs no load first. value()
    // unwraps the template's result.
    dest->setPodcastXML(podcast::feedTemplate().value());
    // The scratch folder is removed, so writing the feed has to make it again.
    ASSERT_TRUE(QDir(paths.scratchDir).removeRecursively());
    // Sent by the destination's URI form rather than by pointer.
    d->uploadPodcastFeed(dest->uriRepresentation());
    ASSERT_TRUE(waitUntil([&] { return !d->isUploading(); }, 30000));
    EXPECT_TRUE(QFile::exists(ftp.root() + "/podcast.xml")) << qPrintable(logMessages().join('\n'));
    // The next launch refuses a scratch folder that others can open.
    EXPECT_EQ(QFileInfo(paths.scratchDir).permissions() & (QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                           QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

TEST_F(Publishing, AFolderDestinationKeepsItsFeedInItsFolder)
{
    const QString folder = root.filePath("Cast");
    QDir().mkpath(folder);
    writeFileBytes(folder + "/podcast.xml", kThreeEpisodes);
    Destination* dest = destination("File", folder);
    dest->setValueForKey(true, "publishPodcast");
    dest->setValueForKey(web.baseUrl() + "/not-served/", "podcastUrl"); // the web does not have it (yet)
    ExportTask* task = finishExport(item("local episode.mov", dest));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 30000));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_TRUE(questions.isEmpty()) << "the folder's own feed is read, not the web's";
    // Four items: the three stock episodes plus the new one, read from the folder's own feed.
    EXPECT_EQ(episodeTitles(folder + "/podcast.xml").size(), 4) << qPrintable(episodeTitles(folder + "/podcast.xml").join('|'));
    // A side file of the export with a "png" extension is written beside the movie with the
    // podcast picture's bytes.
    EXPECT_EQ(fileBytes(folder + "/" + exportSidePath(QFileInfo(task->outfilePath()).fileName(), "png")),
              QByteArray("podcast picture"));
}

TEST_F(Publishing, AFeedThatCannotBeWrittenIsSaidAndTheMovieStillArrives)
{
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    Destination* dest = podcastDestination(ftp);
    // A feed is already held, so the failure comes only from writing it.
    dest->setPodcastXML(podcast::feedTemplate().value());
    // A folder at the feed file's path makes writing the feed fail while the movie upload is
    // unaffected.
    QDir().mkpath(paths.scratchDir + "/podcast.xml"); // a folder where the feed file would be written
    ExportTask* task = finishExport(item("episode.mov", dest));
    ASSERT_TRUE(waitUntil([&] { return ended(task) && !d->isUploading(); }, 60000));
    EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
    EXPECT_EQ(fileBytes(ftp.root() + "/" + QFileInfo(task->outfilePath()).fileName()), QByteArray("the exported movie"));
    ASSERT_EQ(errorRows().size(), 1) << qPrintable(logMessages().join('\n'));
    // One error row, and its wording says the movie arrived but the feed did not.
    EXPECT_TRUE(errorRows()[0].contains("but the podcast feed could not be")) << qPrintable(errorRows()[0]);
}

TEST_F(Publishing, AnItemsPodcastButtonOpensItsSetUpSheet)
{
    QList<MediaItem*> sheets;
    // Records each item whose set-up sheet was asked for, so the test can check both that it opens
    // and for whom.
    d->setPodcastSetupPresenter([&](MediaItem* it) { sheets << it; });
    MediaItem* it = item("episode.mov", destination("File", root.path()));
    it->setupPodcast();
    d->setupPodcast(destination("File", root.path())); // a destination has no such sheet
    EXPECT_EQ(sheets, QList<MediaItem*>{it});
}

TEST_F(Publishing, AnEnclosureOpensAtItsExactWebAddressOnly)
{
    QStringList opened;
    desktop::setHandler([&](const QString& action, const QString& target) { opened << action + ": " + target; });
    // The address is handed on as written, with its %20 and %23 escapes kept, not decoded.
    d->viewEnclosure({{podcast::kRowEnclosureAddress, "http://example.org/clip%20One%20%231.m4v"}});
    // A file: address produces no call to the handler at all.
    d->viewEnclosure({{podcast::kRowEnclosureAddress, "file:///etc/passwd"}});
    // The handler is cleared before `opened` goes out of scope, so later code cannot call into a
    // lambda referring to a dead list.
    desktop::setHandler(nullptr);
    EXPECT_EQ(opened, QStringList{"open: http://example.org/clip%20One%20%231.m4v"});
}

TEST_F(Publishing, PodcastMenusSetTheDestinationsCategoryAndLanguage)
{
    const QList<AppDelegate::PodcastMenuEntry> categories = AppDelegate::podcastCategoriesMenu();
    const AppDelegate::PodcastMenuEntry* design = nullptr;
    const AppDelegate::PodcastMenuEntry* arts = nullptr;
    // Pointers into `categories`, which lives to the end of the test, so they stay valid while the
    // selections below use them.
    for (const auto& c : categories)
        if (c.title == QLatin1String("Arts")) {
            arts = &c;
            for (const auto& sub : c.children)
                if (sub.title == QLatin1String("Design"))
                    design = &sub;
        }
    ASSERT_NE(arts, nullptr);
    ASSERT_NE(design, nullptr);
    Destination* dest = destination("File", root.path());
    // A child entry stores "Parent -> Child"; selecting the top-level entry stores only its own
    // title.
    AppDelegate::selectPodcastCategory(dest, *design);
    EXPECT_EQ(dest->podcastCategory(), QStringLiteral("Arts -> Design"));
    AppDelegate::selectPodcastCategory(dest, *arts);
    EXPECT_EQ(dest->podcastCategory(), QStringLiteral("Arts"));

    const QList<AppDelegate::PodcastMenuEntry> languages = AppDelegate::podcastLanguagesMenu();
    ASSERT_GT(languages.size(), 10);
    // Each adjacent pair must be in order, which for the whole list means it is sorted by title
    // using QString comparison.
    for (qsizetype i = 1; i < languages.size(); ++i)
        EXPECT_LE(languages[i - 1].title, languages[i].title) << "ordered by name";
    const auto german = std::find_if(languages.begin(), languages.end(),
                                     [](const auto& e) { return e.title == QLatin1String("German"); });
    ASSERT_NE(german, languages.end());
    AppDelegate::selectPodcastLanguage(dest, *german);
    // The menu entry maps the shown name to a language code; "German" gives "de".
    EXPECT_EQ(dest->podcastLanguage(), QStringLiteral("de"));
}

// ---------------------------------------------------------------------------------------------------
// YouTube

namespace {

// Adds a local video service whose URLs replace the real ones through user defaults, and signs in
// through a browser hook.
class YouTubePublishing : public Publishing {
protected:
    test::YouTubeStandIn youTube;

    void SetUp() override
    {
        Publishing::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(youTube.start());
        // The third category carries a false flag, and the first test waits for exactly two stored
        // categories, so the flagged one is left out.
        youTube.setCategories({{"1", "Film & Animation"}, {"10", "Music"}, {"18", "Short Movies", false}});
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Every address and credential the app uses for the service is pointed at the local server
        // before any sign-in.
        defaults.setObject(QString::fromLatin1(test::YouTubeStandIn::kClientId), AppDelegate::kYouTubeClientIDKey);
        defaults.setObject(QString::fromLatin1(test::YouTubeStandIn::kClientSecret), AppDelegate::kYouTubeClientSecretKey);
        defaults.setObject(youTube.authorizationUrl().toString(), AppDelegate::kYouTubeAuthorizationURLKey);
        defaults.setObject(youTube.tokenUrl().toString(), AppDelegate::kYouTubeTokenURLKey);
        defaults.setObject(youTube.apiBase().toString(), AppDelegate::kYouTubeAPIURLKey);
        // The user agrees in the browser; small chunks, so a movie of a second goes in several.
        d->youTubeSession().setBrowser(&test::YouTubeStandIn::openLikeABrowser);
        net::YouTubeUploadTuning tuning;
        // 256 << 10 is 262144 bytes, so even a short export is sent in more than one chunk and a
        // failed chunk can be resumed.
        tuning.chunkBytes = 256 << 10;
        // Keeps the retry after a dropped chunk to 10 ms so the test does not wait long.
        tuning.firstRetryDelayMs = 10;
        d->youTubeService().setTuning(tuning);
    }
    void TearDown() override
    {
        // No secret of the account reaches the program's log.
        if (messages) {
            for (const QByteArray& secret : youTube.secrets())
                for (const test::MessageLog::Message& m : messages->messages())
                    EXPECT_FALSE(m.text.contains(QString::fromUtf8(secret))) << qPrintable(m.text);
        }
        Publishing::TearDown();
    }
    Destination* youTubeDestination()
    {
        // dynamic_cast yields null if the stored object with identifier "youtube" is not a
        // Destination.
        return dynamic_cast<Destination*>(d->storeStack().fetchDestinationWithIdentifier("youtube"));
    }
};

} // namespace

TEST_F(YouTubePublishing, ARealExportIsUploadedToTheAccountAndResumesAfterADroppedConnection)
{
    // Signing in (through the browser) brings the account's category list.
    d->setupYouTubeCategories();
    ASSERT_TRUE(waitUntil([&] { return YouTubeCategory::fetchAllObjects().size() == 2; }, 30000));
    // Exactly one authorization code was exchanged, so the export below reuses that sign-in.
    EXPECT_EQ(youTube.codeExchanges(), 1);
    // 0x0077 covers the group and other read, write and execute bits in Qt's permission flags. All
    // must be clear on the token file.
    EXPECT_EQ(QFileInfo(AppDelegate::youTubeTokenFile()).permissions() & 0x0077, 0) << "the token is private";

    store::ManagedObject* preset = seedWebPreset();
    MediaItem* it = importClip(QStringLiteral("clip for youtube.mov"), 1);
    ASSERT_NE(it, nullptr);
    it->setPresetWithoutCheckingForAltKey(preset);
    it->setDestinationWithoutCheckingForAltKey(youTubeDestination());
    it->setValueForKey(QStringLiteral("My Clip"), "mdName");
    it->setValueForKey(QStringLiteral("Music"), "youTubeCategoryName");
    // "live, , stage" splits into three parts; the blank one is dropped, giving the two tags
    // checked below.
    it->setValueForKey(QStringLiteral("live, , stage"), "youTubeTags");
    it->setValueForKey(true, "youTubeMoviePrivate");
    // The first chunk sent is dropped, so the upload must ask the server how far it got and carry
    // on from there.
    youTube.failNextChunks(1);
    ExportTask* task = it->addToExportQueue();
    ASSERT_NE(task, nullptr);
    // Kept before the upload because the file is deleted once uploaded, which is checked below.
    const QString scratchCopy = task->outfilePath();
    const QString name = QFileInfo(scratchCopy).fileName();
    ASSERT_TRUE(exportedFully(task));

    ASSERT_EQ(youTube.uploads().size(), 1);
    const test::YouTubeStandIn::Upload upload = youTube.uploads().first();
    EXPECT_TRUE(upload.complete);
    EXPECT_GT(youTube.statusQueries(), 0) << "the dropped chunk was resumed, not restarted";
    const QJsonObject snippet = upload.metadata.value("snippet").toObject();
    EXPECT_EQ(snippet.value("title").toString(), QStringLiteral("My Clip"));
    EXPECT_EQ(snippet.value("description").toString(), QStringLiteral("My Clip")) << "the title stands in";
    EXPECT_EQ(snippet.value("tags").toArray(), (QJsonArray{"live", "stage"}));
    // "Music" is matched by name to the id "10" given in SetUp.
    EXPECT_EQ(snippet.value("categoryId").toString(), QStringLiteral("10"));
    EXPECT_EQ(upload.metadata.value("status").toObject().value("privacyStatus").toString(), QStringLiteral("private"));
    EXPECT_TRUE(upload.declaredType.startsWith("video/")) << upload.declaredType.constData();
    const QString received = root.filePath("received.mp4");
    writeFileBytes(received, upload.bytes);
    EXPECT_EQ(streams(probe(received), "video", "codec_name"), QStringList{"h264"});

    EXPECT_FALSE(QFile::exists(scratchCopy)) << "the uploaded file is not kept";
    EXPECT_TRUE(logMessages().contains(name + " was successfully uploaded to YouTube.")) << qPrintable(logMessages().join('\n'));
    // The last log path is the watch page built from the id the server assigned.
    EXPECT_EQ(logPaths().last(), "https://www.youtube.com/watch?v=" + upload.id);
    EXPECT_TRUE(desktop.contains("notification: Export Completed / " + name + " was exported successfully."))
        << qPrintable(desktop.join('\n'));
}

TEST_F(YouTubePublishing, ARefusedUploadGoesToTheDesktopUnderAFreeNameOrStaysWhereItIs)
{
    // The server turns the upload away, so the export fails and the file has to go somewhere else.
    youTube.exceedQuota(true);
    ExportTask* task = finishExport(item("refused.mov", youTubeDestination()));
    const QString name = QFileInfo(task->outfilePath()).fileName();
    const QString onDesktop = QDir(bundle::desktopDir()).filePath(name);
    QDir().mkpath(bundle::desktopDir());
    // A file with the same name is put on the desktop first, so the moved copy must take another
    // name.
    writeFileBytes(onDesktop, "the user's own file");
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 60000));
    EXPECT_EQ(task->status(), ExportTask::Status::Failed);
    // The free name inserts "_1" before the last suffix: "name.ext" becomes "name_1.ext".
    const QString freeName = QDir(bundle::desktopDir()).filePath(QFileInfo(name).completeBaseName() + "_1." +
                                                                  QFileInfo(name).suffix());
    EXPECT_EQ(fileBytes(freeName), QByteArray("the exported movie"));
    EXPECT_EQ(fileBytes(onDesktop), QByteArray("the user's own file")) << "nothing on the desktop is replaced";
    ASSERT_EQ(errorRows().size(), 1);
    EXPECT_TRUE(errorRows()[0].startsWith(QFileInfo(freeName).fileName() +
                                          " could not be uploaded and has been moved to your desktop. Error: "))
        << qPrintable(errorRows()[0]);
    EXPECT_EQ(logPaths().last(), freeName);

    // A desktop that cannot take the file: the only copy is kept where no launch clears it, and the entry
    // says where.
    QDir(bundle::desktopDir()).removeRecursively();
    // A plain file where the desktop folder should be makes moving to the desktop fail.
    writeFileBytes(bundle::desktopDir(), "a file where the folder should be");
    ExportTask* kept = finishExport(item("kept.mov", youTubeDestination()));
    // The kept copy keeps the export's own file name inside the kept folder.
    const QString keptCopy = QDir(d->keptFolder()).filePath(QFileInfo(kept->outfilePath()).fileName());
    ASSERT_TRUE(waitUntil([&] { return ended(kept); }, 60000));
    EXPECT_EQ(fileBytes(keptCopy), QByteArray("the exported movie"));
    EXPECT_TRUE(errorRows().last().contains("it is kept at " + keptCopy)) << qPrintable(errorRows().last());
    EXPECT_EQ(logPaths().last(), keptCopy);
}

TEST_F(YouTubePublishing, WithoutAClientTheUploadFailsNamingTheSetting)
{
    // An empty client id leaves the app without a client, so it must not try to sign in at all.
    UserDefaults::standardUserDefaults().setObject(QString(), AppDelegate::kYouTubeClientIDKey);
    ExportTask* task = finishExport(item("unconfigured.mov", youTubeDestination()));
    ASSERT_TRUE(waitUntil([&] { return ended(task); }, 30000));
    ASSERT_EQ(errorRows().size(), 1);
    EXPECT_TRUE(errorRows()[0].contains(AppDelegate::kYouTubeClientIDKey)) << qPrintable(errorRows()[0]);
    // No code exchange shows that sign-in was never tried.
    EXPECT_EQ(youTube.codeExchanges(), 0);
}

TEST_F(YouTubePublishing, ProgressShowsPercentSpeedAndRemainingTimeAndNeverGoesBack)
{
    MediaItem* it = item("progress.mov", youTubeDestination());
    ExportTask* task = it->addToExportQueue();
    // Starting 10 seconds ago makes the speed and time left computable from the first report.
    task->setTimeStarted(QDateTime::currentDateTimeUtc().addSecs(-10));
    const qint64 mib = 1 << 20;
    // 25 MiB of 100 in 10 s is 2560 KiB per second, shown as "2560 kbps". The remaining 75 MiB at
    // that rate take 30 seconds.
    d->youTubeUploadProgress(25 * mib, 100 * mib, it->uriRepresentation());
    EXPECT_DOUBLE_EQ(task->percentDone(), 0.25);
    EXPECT_EQ(task->statusMessage(), QStringLiteral("Completed: 25%, Speed: 2560 kbps, Remaining: 30 seconds."));
    // A lower byte count arriving later leaves percentDone at 0.25, so the bar never moves
    // backwards.
    d->youTubeUploadProgress(20 * mib, 100 * mib, it->uriRepresentation());
    EXPECT_DOUBLE_EQ(task->percentDone(), 0.25);
    EXPECT_TRUE(task->statusMessage().startsWith("Completed: 25%")) << qPrintable(task->statusMessage());
}

TEST_F(YouTubePublishing, TheEntryFallsBackToTheTitleAndToFilmAndAnimation)
{
    // Only "Music" is known, so any other category name has no match.
    ASSERT_TRUE(d->catalogueSeeder().replaceYouTubeCategories({{"10", "Music"}}));
    struct Case {
        const char* what;
        QString title, category, description, tags;
        QString expectTitle, expectCategory, expectDescription;
        QStringList expectTags;
    };
    // With no title the expected title is "no title", the base name of the path given below. The
    // description and tags fall back to whatever title results. A tags string of " , " holds only
    // blank entries, so it counts as none. Any category not found gives "1".
    const Case cases[] = {
        {"everything given", "Song", "Music", "About", "a, b", "Song", "10", "About", {"a", "b"}},
        {"no category", "Song", "", "", "", "Song", "1", "Song", {"Song"}},
        {"a category nobody has", "Song", "Nope", "", " , ", "Song", "1", "Song", {"Song"}},
        {"no title", "", "Music", "", "", "no title", "10", "no title", {"no title"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaItem* it = item("entry.mov", youTubeDestination());
        // Empty strings become null QVariants, so the key is unset rather than set to "" and the
        // fallbacks are tried.
        it->setValueForKey(c.title.isEmpty() ? QVariant() : QVariant(c.title), "mdName");
        it->setValueForKey(c.category.isEmpty() ? QVariant() : QVariant(c.category), "youTubeCategoryName");
        it->setValueForKey(c.description.isEmpty() ? QVariant() : QVariant(c.description), "youTubeDesc");
        it->setValueForKey(c.tags.isEmpty() ? QVariant() : QVariant(c.tags), "youTubeTags");
        const net::YouTubeVideoEntry entry = d->youTubeEntryForItem(it, root.filePath("no title.m4v"));
        EXPECT_EQ(entry.title, c.expectTitle);
        EXPECT_EQ(entry.categoryTerm, c.expectCategory);
        EXPECT_EQ(entry.description, c.expectDescription);
        EXPECT_EQ(entry.keywords, c.expectTags);
        // youTubeMoviePrivate is never set in these cases, so every entry is public.
        EXPECT_FALSE(entry.isPrivate);
    }
}
