// Podcast feeds: reading downloaded text safely, keywords, the manage-podcast rows written back, the
// written file judged by pugixml and xmllint, typed and enclosure addresses escaped once (or refused),
// and the episode item a media item adds to its destination's feed.
#include "CatalogueFixture.h"

#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/PodcastFeed.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <pugixml.hpp>

using namespace tavlora;
using namespace tavlora::podcast;
using namespace tavlora::test;

namespace {

QStringList elementNames(const pugi::xml_node& parent)
{
    QStringList names;
    for (pugi::xml_node n : parent.children())
        if (n.type() == pugi::node_element)
            names << QString::fromUtf8(n.name());
    return names;
}

QString text(const pugi::xml_node& n) { return QString::fromUtf8(n.text().get()); }

// The written bytes read back by pugixml, and by xmllint from a file.
FeedDocument writtenAndReadBack(const pugi::xml_document& feed)
{
    // The declaration must be the first bytes and must name UTF-8, because the feed file is served
    // as written and xmllint reads it from disk with no other hint.
    const QByteArray bytes = feedBytes(feed);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bytes.left(60).constData();
    // QTemporaryDir deletes the folder when it goes out of scope, so the file lives only long
    // enough for xmllint to check it here.
    QTemporaryDir dir;
    const QString path = dir.filePath("podcast.xml");
    EXPECT_TRUE(writeFileBytes(path, bytes));
    // xmlProblems gives an empty string when xmllint reports nothing, so any message it prints
    // shows up in the failure output.
    EXPECT_EQ(xmlProblems(path), QString());
    Result<FeedDocument> back = parseFeed(bytes);
    EXPECT_TRUE(back.ok()) << qPrintable(back.error().toString());
    // On a failed parse an empty document is returned so callers keep running. Their lookups then
    // find null nodes, and text() reads them as "", while the EXPECT above has already failed the
    // test.
    return back.ok() ? back.value() : std::make_shared<pugi::xml_document>();
}

TEST(PodcastFeed, RefusesTextThatIsNotAFeed)
{
    struct Case {
        const char* what;
        QByteArray text;
        int code;
    };
    // The body alone is kMaxFeedBytes long and the markup around it pushes the total past the
    // limit. The rest is well-formed, so only the size can cause the refusal.
    QByteArray huge = "<?xml version=\"1.0\"?><rss><channel><title>";
    huge += QByteArray(kMaxFeedBytes, 'x') + "</title></channel></rss>";
    // Text without a leading XML declaration, the empty string included, fails as not XML before
    // any parsing. A document that parses but has no rss/channel, such as an Atom feed, fails with
    // FeedNoChannel.
    const Case cases[] = {
        {"html page", "<!DOCTYPE html><html><body>Not found</body></html>", FeedNotXml},
        {"no declaration", "<rss version=\"2.0\"><channel/></rss>", FeedNotXml},
        {"empty", "", FeedNotXml},
        {"too large", huge, FeedTooLarge},
        {"malformed", "<?xml version=\"1.0\"?><rss><channel><title>x</channel></rss>", FeedMalformed},
        {"no channel", "<?xml version=\"1.0\"?><rss version=\"2.0\"><item/></rss>", FeedNoChannel},
        {"atom feed", "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"/>", FeedNoChannel},
    };
    for (const Case& c : cases) {
        Result<FeedDocument> r = parseFeed(c.text);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().domain, kPodcastErrorDomain) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
    }
    // Leading bytes and whitespace before the declaration are still accepted, and an empty channel
    // is enough for a valid feed.
    EXPECT_TRUE(parseFeed("\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?><rss><channel/></rss>").ok());
}

TEST(PodcastFeed, DocumentTypeTricksExpandNothing)
{
    // The entity points at a local file. If it were expanded, that file's text would end up in the
    // title and in every rewritten feed.
    const QByteArray external = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<rss version="2.0"><channel><title>&x;</title></channel></rss>)";
    // Each lolN entity holds ten references to lolN-1. Expanding lol9 would therefore produce 10^9
    // copies of "lol", about 3 GB from a few hundred bytes.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + QByteArray::number(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<rss version=\"2.0\"><channel><title>&lol9;</title></channel></rss>";

    // In both documents the parse succeeds but the entity is never resolved. The title keeps the
    // literal reference, and the written bytes drop the document type declaration entirely.
    for (const auto& [source, reference] : {std::pair{external, "&x;"}, std::pair{laughs, "&lol9;"}}) {
        Result<FeedDocument> r = parseFeed(source);
        ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
        EXPECT_EQ(text(r.value()->first_element_by_path("rss/channel/title")), QString::fromLatin1(reference));
        const QByteArray written = feedBytes(*r.value());
        EXPECT_FALSE(written.contains("root:")) << written.constData();
        EXPECT_FALSE(written.contains("lollol"));
        EXPECT_FALSE(written.contains("DOCTYPE"));
        // Any expansion at all, even of lol1, would push the output past this 400-byte bound.
        EXPECT_LT(written.size(), 400);
    }
}

TEST(PodcastFeed, StylesheetAndCommentsSurviveARewrite)
{
    Result<FeedDocument> r = parseFeed(R"(<?xml version="1.0" encoding="UTF-8"?>
<?xml-stylesheet type="text/xsl" href="feed.xsl"?>
<!-- made by hand -->
<rss version="2.0"><channel><title>Show</title><!-- episodes below --><item><title>One</title></item></channel></rss>)");
    ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
    FeedDocument back = writtenAndReadBack(*r.value());
    const QByteArray written = feedBytes(*back);
    // The rewrite emits its own declaration, so the one kept from the source must not be written a
    // second time.
    EXPECT_EQ(written.count("<?xml "), 1) << written.constData();
    EXPECT_TRUE(written.contains("<?xml-stylesheet type=\"text/xsl\" href=\"feed.xsl\"?>")) << written.constData();
    // A stylesheet instruction only takes effect before the root element, so it must keep its
    // position.
    EXPECT_LT(written.indexOf("<?xml-stylesheet"), written.indexOf("<rss"));
    EXPECT_TRUE(written.contains("<!-- made by hand -->")) << written.constData();
    EXPECT_TRUE(written.contains("<!-- episodes below -->")) << written.constData();
    EXPECT_EQ(itemRows(*back).size(), 1);
}

TEST(PodcastFeed, KeywordsAreCollectedOnceInFeedOrder)
{
    Result<FeedDocument> r = parseFeed(R"(<?xml version="1.0"?>
<rss xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" version="2.0"><channel>
<item><itunes:keywords>cats, dogs</itunes:keywords></item>
<item><title>none</title></item>
<item><itunes:keywords>dogs ,birds, ,</itunes:keywords></item>
</channel></rss>)");
    ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
    // Keywords are split on commas and trimmed, and blanks are dropped. Each keyword appears once,
    // at its first position, and items with no keywords element add nothing.
    EXPECT_EQ(collectKeywords(*r.value()), (QStringList{"cats", "dogs", "birds"}));
    // The given list comes first, then the feed's keywords not already in it. "birds" from the
    // feed is skipped because the given list already has it.
    EXPECT_EQ(collectKeywords(*r.value(), {"birds", "fish"}), (QStringList{"birds", "fish", "cats", "dogs"}));
}

// Items are interleaved with channel elements (itunes:image between them, language after them).
// Two items have no guid, and the first has a CDATA description and an enclosure address that is
// already escaped.
const char* kManagedFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" version="2.0">
<channel>
<title>Show</title>
<link>http://example.org/pod</link>
<item><title>First</title><description><![CDATA[<p>one</p>]]></description><itunes:keywords>a</itunes:keywords>
  <enclosure url="http://example.org/pod/My%20Movie.m4v" length="10" type="video/x-m4v"/><guid>G1</guid></item>
<item><title>No guid kept</title><description>two</description></item>
<item><title>Second</title><guid>G2</guid></item>
<itunes:image href="http://example.org/cover.jpg"/>
<item><title>No guid deleted</title></item>
<language>en</language>
</channel>
</rss>)";

TEST(PodcastFeed, RowsWrittenBackKeepUnguidedItemsAndTheChannelOrder)
{
    Result<FeedDocument> r = parseFeed(kManagedFeed);
    ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
    const QList<QVariantMap> shown = itemRows(*r.value());
    QList<QVariantMap> rows = shown;
    // The channel holds four items, one row each. Non-item channel children produce no rows.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].value("title").toString(), "First");
    // The CDATA wrapper is removed, and the row holds the markup as plain text.
    EXPECT_EQ(rows[0].value("description").toString(), "<p>one</p>");
    EXPECT_EQ(rows[0].value("itunes_keywords").toString(), "a");
    // The row's "enclosure" holds the unescaped address for display. The raw attribute value
    // travels separately under kRowEnclosureAddress so it can be written back unchanged.
    EXPECT_EQ(rows[0].value("enclosure").toString(), "http://example.org/pod/My Movie.m4v");
    EXPECT_EQ(rows[0].value(kRowEnclosureAddress).toString(), "http://example.org/pod/My%20Movie.m4v");
    // An item without an enclosure has no address key at all, not an empty one.
    EXPECT_FALSE(rows[1].contains(kRowEnclosureAddress));
    EXPECT_EQ(rows[0].value("guid").toString(), "G1");
    // kRowItemIndex is the item's position among the channel's items, 0 to 3 here. Rows are
    // matched back to items by this index.
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].value(kRowItemIndex).toInt(), i);

    // The sheet edits the first row, drops "Second" and the last guid-less item, and hands the rest
    // back in its own sort order. The guid-less row asks for keywords its item has no element for.
    rows[0]["title"] = "First, edited";
    rows[0]["itunes_keywords"] = "x, y";
    rows[1]["itunes_keywords"] = "ignored";
    // The sheet's own order is passed in, reversed.
    const QList<QVariantMap> kept = {rows[1], rows[0]};
    applyItemRows(*r.value(), shown, kept);

    FeedDocument back = writtenAndReadBack(*r.value());
    const pugi::xml_node channel = back->first_element_by_path("rss/channel");
    // Only the deleted items disappear. The survivors keep their original places among the
    // channel's other children, so the reversed row order does not move them.
    EXPECT_EQ(elementNames(channel), (QStringList{"title", "link", "item", "item", "itunes:image", "language"}));
    const pugi::xml_node first = channel.child("item");
    const pugi::xml_node second = first.next_sibling("item");
    EXPECT_EQ(text(first.child("title")), "First, edited");
    EXPECT_EQ(text(first.child("itunes:keywords")), "x, y");
    EXPECT_EQ(text(first.child("description")), "<p>one</p>");
    // The stored raw address is written back as it was, not re-escaped into %2520.
    EXPECT_STREQ(first.child("enclosure").attribute("url").value(), "http://example.org/pod/My%20Movie.m4v");
    EXPECT_EQ(text(second.child("title")), "No guid kept");
    // Row edits only fill elements the item already has. No keywords element is created for the
    // guid-less item.
    EXPECT_FALSE(second.child("itunes:keywords"));
}

// The sheet's rows are a snapshot: an episode delivered while it was open must outlive the save.
TEST(PodcastFeed, ItemsAddedAfterTheRowsWereShownAreKept)
{
    Result<FeedDocument> r = parseFeed(kManagedFeed);
    ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
    const QList<QVariantMap> shown = itemRows(*r.value());
    pugi::xml_node channel = r.value()->first_element_by_path("rss/channel");
    // These two items are added after the snapshot, so neither matches any shown row.
    pugi::xml_node added = channel.append_child("item");
    added.append_child("title").text().set("Delivered meanwhile");
    added.append_child("guid").text().set("G3");
    channel.append_child("item").append_child("title").text().set("Delivered meanwhile, no guid");

    QList<QVariantMap> edited = {shown[0], shown[1]}; // "Second" and the last guid-less item deleted
    edited[0]["title"] = "First, edited";
    applyItemRows(*r.value(), shown, edited);

    QStringList titles;
    for (pugi::xml_node item : channel.children("item"))
        titles << text(item.child("title"));
    // Only items that had a shown row can be edited or deleted. Both late items remain at the end,
    // in their original order.
    EXPECT_EQ(titles, (QStringList{"First, edited", "No guid kept", "Delivered meanwhile", "Delivered meanwhile, no guid"}));
}

// Each row ties one item. Items sharing a guid take the row that carries their own position first, so
// the sheet deleting the first of them removes that one; rows without positions go in order.
TEST(PodcastFeed, ItemsSharingAGuidEachTakeTheirOwnRow)
{
    const QByteArray source = R"(<?xml version="1.0"?>
<rss version="2.0"><channel>
<item><title>one</title><link>1</link><guid>D</guid></item>
<item><title>two</title><link>2</link><guid>D</guid></item>
<item><title>three</title><link>3</link><guid>D</guid></item>
</channel></rss>)";
    // Link is left unedited to identify each item, and title carries the edit, so a "link=title"
    // pair shows which item each row reached.
    const auto linksAndTitles = [](const pugi::xml_document& feed) {
        QStringList out;
        for (const pugi::xpath_node& x : feed.select_nodes("rss/channel/item"))
            out << text(x.node().child("link")) + QLatin1Char('=') + text(x.node().child("title"));
        return out;
    };

    Result<FeedDocument> r = parseFeed(source);
    ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
    QList<QVariantMap> shown = itemRows(*r.value());
    // All three items share guid D. The first shown row is left out, so the item at index 0 is the
    // one deleted.
    QList<QVariantMap> edited = {shown[2], shown[1]};
    edited[0]["title"] = "three, edited";
    applyItemRows(*r.value(), shown, edited);
    // Matching by index removes "one", not "three", and the edit lands on the item that was shown
    // third.
    EXPECT_EQ(linksAndTitles(*r.value()), (QStringList{"2=two", "3=three, edited"}));

    r = parseFeed(source);
    ASSERT_TRUE(r.ok());
    shown = itemRows(*r.value());
    // Without indexes, rows with guid D are matched to items with guid D in order. The two rows
    // claim "one" and "two", and the third shown item, with no kept row, is deleted.
    for (QVariantMap& row : shown)
        row.remove(kRowItemIndex);
    edited = {shown[0], shown[1]};
    edited[0]["title"] = "A";
    edited[1]["title"] = "B";
    applyItemRows(*r.value(), shown, edited);
    EXPECT_EQ(linksAndTitles(*r.value()), (QStringList{"1=A", "2=B"}));
}

TEST(PodcastFeed, EnclosureAddressesAreEscapedOnce)
{
    struct Case {
        const char* base;
        QString name;
        const char* expected;
    };
    // The base and name are joined with a single slash whether or not the base ends in one. The
    // name is escaped as one path segment, so space, "#", "?", "%", "/" and ":" are encoded while
    // "~" is kept.
    const Case cases[] = {
        {"http://example.org/pod", "My Movie.m4v", "http://example.org/pod/My%20Movie.m4v"},
        {"http://example.org/pod/", "My Movie.m4v", "http://example.org/pod/My%20Movie.m4v"},
        {"http://example.org/pod", "Part #2.m4v", "http://example.org/pod/Part%20%232.m4v"},
        {"http://example.org/pod", "Why?.mp4", "http://example.org/pod/Why%3F.mp4"},
        {"http://example.org/pod", "100%.mp4", "http://example.org/pod/100%25.mp4"},
        {"http://example.org/pod", "My%20Movie.m4v", "http://example.org/pod/My%2520Movie.m4v"},
        {"http://example.org/my%20pod", "a.m4v", "http://example.org/my%20pod/a.m4v"},
        {"http://example.org/my pod/", "a.m4v", "http://example.org/my%20pod/a.m4v"},
        {"http://example.org:8080/pod", QString::fromUtf8("Caf\xC3\xA9.m4v"), "http://example.org:8080/pod/Caf%C3%A9.m4v"},
        {"http://example.org/pod", "a/b:c~d.m4v", "http://example.org/pod/a%2Fb%3Ac~d.m4v"},
        // No valid base, no address: never "/a.m4v".
        {"http://my host/pod", "a.m4v", ""},
        {"http://example.org:99999/pod", "a.m4v", ""},
        {"example.org/pod", "a.m4v", ""},
        {"", "a.m4v", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enclosureUrl(QString::fromLatin1(c.base), c.name), QString::fromLatin1(c.expected))
            << c.base << " + " << qPrintable(c.name);
}

TEST(PodcastFeed, WebAddressIsEscapedOnceOrEmptyWhenNoAddress)
{
    // Spaces are escaped once, in the path and the query alike. Existing escapes are kept, and a
    // scheme other than http is accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.org/my pod", "http://example.org/my%20pod"},
        {"https://example.org/my%20pod/", "https://example.org/my%20pod/"},
        {"http://example.org:8080/a?b=c d", "http://example.org:8080/a?b=c%20d"},
        {"ftp://example.org/pod", "ftp://example.org/pod"},
        {"", ""},
        {"example.org/pod", ""},
        {"/pod", ""},
        {"http://my host/pod", ""},
        {"http://example.org:99999/", ""},
        {"http://example.org:port/", ""},
        {"http:///pod", ""},
        {"https:pod", ""},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(webAddress(QString::fromLatin1(typed)), QString::fromLatin1(expected)) << typed;
}

// The destination's podcast address is already escaped, and the image address mixes a raw space
// with an existing "%20". Every test built on this fixture therefore checks that addresses are
// escaped once.
class PodcastEpisodeTest : public CatalogueStoreTest {
protected:
    void SetUp() override
    {
        CatalogueStoreTest::SetUp();
        destination = insert<Destination>();
        destination->setValueForKey(QStringLiteral("http://example.org/my%20pod"), QStringLiteral("podcastUrl"));
        destination->setValueForKey(QStringLiteral("Arts -> Design"), QStringLiteral("podcastCategory"));
        destination->setValueForKey(QStringLiteral("http://example.org/cover art%20v2.jpg"),
                                    QStringLiteral("podcastImageUrl"));
        item = insert<MediaItem>();
        item->setDestinationWithoutCheckingForAltKey(destination);
    }
    void TearDown() override
    {
        // The environment is static on MediaItem, so it is cleared here to keep one test's hooks
        // from reaching the next.
        MediaItem::setEnvironment({});
        CatalogueStoreTest::TearDown();
    }

    Destination* destination = nullptr;
    MediaItem* item = nullptr;
};

TEST_F(PodcastEpisodeTest, KeywordTextRoundTripsWithoutBlanks)
{
    // Whitespace is trimmed around each keyword, and empty entries between or after commas are
    // dropped.
    item->setPodcastKeywordsString(QStringLiteral(" a, ,b ,"));
    EXPECT_EQ(item->podcastKeywords(), (QStringList{"a", "b"}));
    // The stored list is joined back with ", ". Feeding that string in again yields the same list.
    EXPECT_EQ(item->podcastKeywordsString(), "a, b");
    item->setPodcastKeywordsString(item->podcastKeywordsString());
    EXPECT_EQ(item->podcastKeywords(), (QStringList{"a", "b"}));

    // Selecting a keyword already present adds nothing, a blank selection is ignored, and a new
    // keyword goes to the end.
    item->podcastKeywordSelected(QStringLiteral("b"));
    item->podcastKeywordSelected(QStringLiteral("  "));
    item->podcastKeywordSelected(QStringLiteral("c"));
    EXPECT_EQ(item->podcastKeywords(), (QStringList{"a", "b", "c"}));

    item->setPodcastKeywordsString(QString());
    EXPECT_TRUE(item->podcastKeywords().isEmpty());
    // Clearing stores an empty value rather than removing the key.
    EXPECT_TRUE(item->valueForKey("podcastKeywords").isValid());

    // A row written by an older version holds a plain variant list.
    item->setValueForKey(QVariantList{"x", "y"}, "podcastKeywords");
    EXPECT_EQ(item->podcastKeywordsString(), "x, y");
}

TEST_F(PodcastEpisodeTest, CompletionsComeFromTheFeedCaseSensitiveInFeedOrder)
{
    destination->setPodcastTags({"video", "Video", "avid", "vinyl", "audio"});
    // Completions are feed tags that start with the typed prefix, matched case-sensitively and
    // kept in feed order. "Video" and "avid" do not match.
    EXPECT_EQ(item->podcastKeywordCompletions(QStringLiteral("vi")), (QStringList{"video", "vinyl"}));
    item->setDestinationWithoutCheckingForAltKey(nullptr);
    // Without a destination there is no tag list to draw completions from.
    EXPECT_TRUE(item->podcastKeywordCompletions(QStringLiteral("vi")).isEmpty());
}

TEST_F(PodcastEpisodeTest, ItemElementHasItsChildrenInOrder)
{
    QTemporaryDir dir;
    const QString local = dir.filePath("export.m4v");
    // The file is 1234 bytes long, and that size becomes the enclosure's length attribute.
    ASSERT_TRUE(writeFileBytes(local, QByteArray(1234, 'm')));
    item->setValueForKey(QStringLiteral("Episode & one"), QStringLiteral("podcastTitle"));
    // 3725 seconds is 1 h 2 min 5 s, which is written as "01:02:05".
    item->setValueForKey(3725.0, QStringLiteral("durationInSeconds"));
    item->setPodcastKeywords({"cats", "dogs"});
    // The +3600-second offset is written as "+0100" in pubDate.
    const QDateTime now(QDate(2026, 12, 12), QTime(14, 5, 9), Qt::OffsetFromUTC, 3600);

    const auto doc = item->podcastItemXML(local, QStringLiteral("Ep #1.mp3"), now);
    // The returned document holds the episode item as its only element, ready to be added to a
    // channel.
    ASSERT_EQ(elementNames(*doc), QStringList{"item"});
    const pugi::xml_node episode = doc->child("item");
    EXPECT_EQ(elementNames(episode), (QStringList{"title", "description", "enclosure", "guid", "pubDate",
                                                  "itunes:duration", "itunes:keywords"}));
    EXPECT_EQ(text(episode.child("title")), "Episode & one");
    // An empty description is still written, with no child node at all.
    EXPECT_FALSE(episode.child("description").first_child());

    QStringList attributes;
    for (pugi::xml_attribute a : episode.child("enclosure").attributes())
        attributes << QStringLiteral("%1=%2").arg(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
    // The url joins the destination's podcast address with the escaped remote name. The type
    // matches the remote name's .mp3, not the local .m4v.
    EXPECT_EQ(attributes, (QStringList{"url=http://example.org/my%20pod/Ep%20%231.mp3", "length=1234", "type=audio/mpeg"}));

    EXPECT_EQ(text(episode.child("guid")), item->uuid());
    // The guid is the item's uuid, marked as not a permalink, so feed readers treat it only as an
    // identifier.
    EXPECT_STREQ(episode.child("guid").attribute("isPermaLink").value(), "false");
    EXPECT_EQ(text(episode.child("pubDate")), "Sat, 12 Dec 2026 14:05:09 +0100");
    EXPECT_EQ(text(episode.child("itunes:duration")), "01:02:05");
    EXPECT_EQ(text(episode.child("itunes:keywords")), "cats, dogs");
}

TEST_F(PodcastEpisodeTest, EpisodesJoinTheLoadedFeedAndTheChannelIsUpdatedOnce)
{
    QTemporaryDir dir;
    const QString local = dir.filePath("export.m4v");
    ASSERT_TRUE(writeFileBytes(local, QByteArray(10, 'm')));
    // With no feed loaded on the destination, generating an item fails.
    EXPECT_FALSE(item->generatePodcastItemXML(local, QStringLiteral("one.m4v")));

    Result<FeedDocument> feed = feedTemplate();
    ASSERT_TRUE(feed.ok()) << qPrintable(feed.error().toString());
    destination->setPodcastXML(feed.value());
    ASSERT_TRUE(item->generatePodcastItemXML(local, QStringLiteral("one 100%.m4v")));
    ASSERT_TRUE(item->generatePodcastItemXML(local, QStringLiteral("two.m4v")));

    FeedDocument back = writtenAndReadBack(*destination->podcastXML());
    const pugi::xml_node channel = back->first_element_by_path("rss/channel");
    const QStringList names = elementNames(channel);
    // New episodes go at the end of the channel, after the template's other children.
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{"item", "item"}));
    EXPECT_EQ(names.count("item"), 2);
    // The podcast address is used as the channel link, already escaped and not escaped again.
    EXPECT_EQ(text(channel.child("link")), "http://example.org/my%20pod");
    // The image address's raw space is escaped, and its existing "%20" is kept.
    EXPECT_STREQ(channel.child("itunes:image").attribute("href").value(), "http://example.org/cover%20art%20v2.jpg");
    // "Arts -> Design" becomes one nested subcategory. After two updates there is still exactly
    // one, so the channel update does not add copies.
    EXPECT_EQ(channel.child("itunes:category").select_nodes("itunes:category").size(), 1u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tavlora \\d+\\.\\d+\\.\\d+, https://tavlora\\.org$"))
                    .match(text(channel.child("generator")))
                    .hasMatch())
        << qPrintable(text(channel.child("generator")));

    // The second update rewrote the first episode's address from its unescaped form: still escaped once.
    QStringList urls;
    for (const pugi::xpath_node& x : back->select_nodes("rss/channel/item/enclosure"))
        urls << QString::fromUtf8(x.node().attribute("url").value());
    EXPECT_EQ(urls, (QStringList{"http://example.org/my%20pod/one%20100%25.m4v", "http://example.org/my%20pod/two.m4v"}));

    // The generator text takes the application version. The version is global, so it is reset
    // afterwards.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3"));
    EXPECT_EQ(Destination::podcastGenerator(), "Tavlora 2.3, https://tavlora.org");
    QCoreApplication::setApplicationVersion(QString());
}

TEST_F(PodcastEpisodeTest, NoEpisodeJoinsAFeedWithoutAValidPodcastAddress)
{
    QTemporaryDir dir;
    const QString local = dir.filePath("export.m4v");
    ASSERT_TRUE(writeFileBytes(local, QByteArray(10, 'm')));
    Result<FeedDocument> feed = feedTemplate();
    ASSERT_TRUE(feed.ok()) << qPrintable(feed.error().toString());
    destination->setPodcastXML(feed.value());
    // The feed's bytes are captured so the refused generation below can be shown to leave the feed
    // untouched.
    const QByteArray before = feedBytes(*feed.value());

    // The host contains a space, so there is no valid base address and therefore no enclosure url.
    destination->setValueForKey(QStringLiteral("http://my host/pod"), QStringLiteral("podcastUrl"));
    EXPECT_EQ(item->podcastItemXML(local, QStringLiteral("one.m4v"), QDateTime::currentDateTime()), nullptr);
    EXPECT_FALSE(item->generatePodcastItemXML(local, QStringLiteral("one.m4v")));
    EXPECT_EQ(feedBytes(*destination->podcastXML()), before);
}

TEST_F(PodcastEpisodeTest, SetupAsksTheEnvironmentAndAFaultDropsTheFeed)
{
    // With no hook set, setupPodcast does nothing and does not fail.
    item->setupPodcast(); // no environment: nothing happens
    MediaItem* asked = nullptr;
    MediaItem::Environment e;
    // The hook records which item asked, which shows that setupPodcast passes the item itself.
    e.setupPodcast = [&](MediaItem* i) { asked = i; };
    MediaItem::setEnvironment(std::move(e));
    item->setupPodcast();
    EXPECT_EQ(asked, item);

    destination->setPodcastXML(std::make_shared<pugi::xml_document>());
    destination->setPodcastTags({"a"});
    // After a rollback, the destination's in-memory feed and tags are cleared as well.
    context()->rollback();
    EXPECT_EQ(destination->podcastXML(), nullptr);
    EXPECT_TRUE(destination->podcastTags().isEmpty());
}

} // namespace
