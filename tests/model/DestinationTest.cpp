// Destinations: password storage under the per-user key, derived values, duplicates and the podcast
// channel update.

#include "CatalogueFixture.h"

#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/DestinationPasswordKey.h"
#include "toolkit/PasswordCipher.h"

#include <QFileInfo>
#include <pugixml.hpp>

#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// type reuses a connection type the stack finds by name, so repeated calls share one row.
// destination leaves the type unset for an empty name. byName gives null when the fetched object
// is not a Destination.
class DestinationTest : public CatalogueStoreTest {
protected:
    ConnectionType* type(const QString& name)
    {
        if (ConnectionType* t = stack().fetchConnectionTypeWithName(name))
            return t;
        auto* t = insert<ConnectionType>();
        t->setName(name);
        return t;
    }
    Destination* destination(const QString& name, const QString& typeName)
    {
        auto* d = insert<Destination>();
        d->setName(name);
        if (!typeName.isEmpty())
            d->setConnectionType(type(typeName));
        return d;
    }
    Destination* byName(const QString& name)
    {
        return dynamic_cast<Destination*>(stack().fetchDestinationWithName(name));
    }
};

// Returns the permission bits of path (masked with 0777), or 0 when stat fails, so a missing file
// never matches an expected mode.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The password is set and the store reopened. The raw store file must then hold neither the
// password nor the key secret, whether raw, hex or base64, nor a password attribute carrying the
// plain value.
TEST_F(DestinationTest, PasswordSurvivesReopenAndNeitherItNorTheKeyIsInTheStoreFile)
{
    const QString password = QStringLiteral("s3cr\u00e9t-Pa55");
    Destination* d = destination("Server", "SFTP");
    d->setPassword(password);
    const QString uuid = d->uuid();
    reopen();

    Destination* back = byName("Server");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->password(), password);
    EXPECT_EQ(back->uuid(), uuid);

    const QByteArray file = storeFileBytes();
    ASSERT_FALSE(file.isEmpty());
    Result<QByteArray> secret = DestinationPasswordKey::secret();
    ASSERT_TRUE(secret.ok()) << qPrintable(secret.error().toString());
    EXPECT_FALSE(file.contains(password.toUtf8()));
    EXPECT_FALSE(file.contains(secret.value()));
    EXPECT_FALSE(file.contains(secret.value().toHex()));
    EXPECT_FALSE(file.contains(secret.value().toBase64()));
    EXPECT_FALSE(file.contains(QByteArray("password\">") + password.toUtf8()));

    // What the store holds alone does not decipher: the uuid beside it is not the pass phrase.
    ASSERT_FALSE(back->passwordData().isEmpty());
    // Deciphering the stored bytes with the row's uuid as pass phrase must give no value.
    EXPECT_FALSE(dataDecryptedWithPassword(back->passwordData(), uuid).has_value());

    // The key lives outside the store, private to the user.
    const QString keyPath = DestinationPasswordKey::keyFilePath();
    // Besides these modes, the key file must be exactly kSecretSize bytes long.
    EXPECT_FALSE(keyPath.startsWith(stack().applicationSupportFolder()));
    EXPECT_EQ(modeOf(keyPath), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(keyPath).absolutePath()), mode_t(0700));
    EXPECT_EQ(QFileInfo(keyPath).size(), DestinationPasswordKey::kSecretSize);
}

// B receives A's ciphered bytes directly. After reopening, A still reads "alpha" but B reads
// empty, so the bytes are of no use on another row.
TEST_F(DestinationTest, PasswordDataCopiedToAnotherRowGivesNoPassword)
{
    Destination* a = destination("A", "FTP");
    a->setPassword(QStringLiteral("alpha"));
    Destination* b = destination("B", "FTP");
    b->setValueForKey(a->passwordData(), QStringLiteral("passwordData"));
    const QByteArray foreign = a->passwordData();
    reopen();
    EXPECT_EQ(byName("A")->password(), QStringLiteral("alpha"));
    EXPECT_EQ(byName("B")->password(), QString());

    // Saving the row again keeps the bytes it cannot read; setting a password replaces them.
    byName("B")->setHost(QStringLiteral("example.org"));
    reopen();
    EXPECT_EQ(byName("B")->passwordData(), foreign);
    byName("B")->setPassword(QStringLiteral("beta"));
    reopen();
    EXPECT_EQ(byName("B")->password(), QStringLiteral("beta"));
}

// An empty password removes passwordData entirely, leaving it nil rather than holding empty bytes.
TEST_F(DestinationTest, ClearingThePasswordStoresNoData)
{
    Destination* a = destination("A", "FTP");
    a->setPassword(QStringLiteral("alpha"));
    EXPECT_FALSE(a->passwordData().isEmpty());
    a->setPassword(QString());
    EXPECT_TRUE(a->isNilValue(QStringLiteral("passwordData")));
    reopen();
    EXPECT_EQ(byName("A")->password(), QString());
}

// Inside an IsolatedHome, a key file of kSecretSize bytes of 'k' is given mode 0644 in a 0700
// folder. secret must fail and leave both the mode and the content as they were.
TEST(DestinationPasswordKeyTest, RefusesAKeyFileOpenToOthersAndLeavesItAlone)
{
    IsolatedHome home;
    const QString path = DestinationPasswordKey::keyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(DestinationPasswordKey::kSecretSize, 'k'));
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);

    Result<QByteArray> key = DestinationPasswordKey::secret();
    EXPECT_FALSE(key.ok());
    EXPECT_EQ(modeOf(path), mode_t(0644));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(DestinationPasswordKey::kSecretSize, 'k'));
}

TEST(DestinationPasswordKeyTest, RefusesAShortKeyFileAndALink)
{
    // Each pass builds its own IsolatedHome. The first writes a 5-byte key at 0600; the second
    // puts a full-size key elsewhere and a symbolic link at the key path. Both must be refused.
    for (const bool link : {false, true}) {
        IsolatedHome home;
        const QString path = DestinationPasswordKey::keyFilePath();
        const QString dir = QFileInfo(path).absolutePath();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // In the link pass the target has the right size and mode, so only the link itself can
        // cause the refusal.
        const QString target = link ? dir + "/elsewhere" : path;
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(link ? DestinationPasswordKey::kSecretSize : 5, 'k'));
        f.close();
        ::chmod(QFile::encodeName(target).constData(), 0600);
        if (link) {
            ASSERT_TRUE(QFile::link(target, path));
        }
        EXPECT_FALSE(DestinationPasswordKey::secret().ok()) << (link ? "link" : "short file");
    }
}

// A 5-byte key file makes the key unusable. setPassword then keeps the value on the object but
// writes no passwordData, and after reopening the store file holds no plain password.
TEST_F(DestinationTest, WithoutAUsableKeyThePasswordIsNotStored)
{
    const QString path = DestinationPasswordKey::keyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("short");
    f.close();
    Destination* d = destination("Server", "FTP");
    d->setPassword(QStringLiteral("hunter2"));
    EXPECT_EQ(d->password(), QStringLiteral("hunter2")); // kept on the object for this run
    EXPECT_TRUE(d->isNilValue(QStringLiteral("passwordData")));
    reopen();
    EXPECT_FALSE(storeFileBytes().contains("hunter2"));
}

// Each case sets port 2121 before the type. The server types replace it with 21, 22, 80 or 443,
// while File leaves 2121.
TEST_F(DestinationTest, ConnectionTypeSetsTheDefaultPortOfServers)
{
    struct Case {
        const char* type;
        const char* port;
    };
    for (const Case& c : {Case{"FTP", "21"}, Case{"SFTP", "22"}, Case{"WebDAV", "80"}, Case{"Secure WebDAV", "443"},
                          Case{"File", "2121"}}) {
        // A fresh destination without a type is made for each case, so one case's port does not
        // carry into the next.
        Destination* d = destination("X", {});
        d->setPort(QStringLiteral("2121"));
        d->setConnectionType(type(QLatin1String(c.type)));
        EXPECT_EQ(d->port(), QLatin1String(c.port)) << c.type;
    }
}

TEST_F(DestinationTest, DerivedValuesFollowTheConnectionType)
{
    struct Case {
        const char* type;
        bool builtin;
        const char* identifier;
        const char* summary;
        unsigned tab;
        bool server;
    };
    const Case cases[] = {
        {"File", false, "", "file:///srv/movies", 1, false},
        {"SFTP", false, "", "sftp://example.org/srv/movies", 2, true},
        {"FTP", false, "", "ftp://example.org/srv/movies", 2, true},
        {"WebDAV", false, "", "ftp://example.org/srv/movies", 2, true},
        {"Secure WebDAV", false, "", "ftp://example.org/srv/movies", 2, true},
        {"", true, "youtube", "/srv/movies", 3, false},
        {"File", true, "desktop", "file:///srv/movies", 0, false},
    };
    for (const Case& c : cases) {
        Destination* d = destination("X", QLatin1String(c.type));
        d->setBuiltin(c.builtin);
        d->setIdentifier(QLatin1String(c.identifier));
        d->setHost(QStringLiteral("example.org"));
        d->setInitialDirectory(QStringLiteral("/srv/movies"));
        EXPECT_EQ(d->destinationSummary(), QLatin1String(c.summary)) << c.type << c.identifier;
        EXPECT_EQ(d->connectionTabIndex(), c.tab) << c.type << c.identifier;
        EXPECT_EQ(d->isFTPDestination(), c.server) << c.type;
    }
}

// Between these two built-ins, "custom" is not a leaf even without children, and "builtin" is one
// until Desktop is put under it. A group's sortTerm is its identifier plus "_folder"; a child's is
// its parent's identifier, "_" and its own name.
TEST_F(DestinationTest, TreeValues)
{
    Destination* custom = destination("Custom", {});
    custom->setIdentifier(QStringLiteral("custom"));
    custom->setBuiltin(true);
    Destination* builtin = destination("Built-in", {});
    builtin->setIdentifier(QStringLiteral("builtin"));
    builtin->setBuiltin(true);
    EXPECT_FALSE(custom->isLeaf());
    EXPECT_TRUE(builtin->isLeaf());
    EXPECT_EQ(custom->sortTerm(), QStringLiteral("custom_folder"));
    EXPECT_EQ(builtin->sortTerm(), QStringLiteral("builtin_folder"));

    Destination* mine = destination("Mine", "FTP");
    mine->setParent(custom);
    EXPECT_EQ(mine->sortTerm(), QStringLiteral("custom_Mine"));
    Destination* desk = destination("Desktop", "File");
    desk->setBuiltin(true);
    desk->setParent(builtin);
    EXPECT_EQ(desk->sortTerm(), QStringLiteral("builtin_Desktop"));
    EXPECT_FALSE(builtin->isLeaf());
}

TEST_F(DestinationTest, ChannelAddressesWithAndWithoutTrailingSlash)
{
    Destination* d = destination("Pod", "FTP");
    // With or without the trailing slash, the channel address gets exactly one slash before
    // podcast.xml.
    for (const char* base : {"http://example.org/pod", "http://example.org/pod/"}) {
        d->setValueForKey(QString::fromLatin1(base), QStringLiteral("podcastUrl"));
        EXPECT_EQ(d->channelUrlStringWithoutTimestamp(), QStringLiteral("http://example.org/pod/podcast.xml"));
        EXPECT_TRUE(d->channelUrlString().startsWith(QStringLiteral("http://example.org/pod/podcast.xml?timestamp=")));
    }
    // Two calls in a row differ, so the timestamp query changes from call to call.
    EXPECT_NE(d->channelUrlString(), d->channelUrlString());
}

// Secure WebDAV maps to https on port 443. The address carries the user name, but its text never
// contains the password.
TEST_F(DestinationTest, TestConnectionAddressCarriesNoPassword)
{
    Destination* d = destination("Dav", "Secure WebDAV");
    d->setHost(QStringLiteral("dav.example.org"));
    d->setUsername(QStringLiteral("me"));
    d->setPassword(QStringLiteral("topsecret"));
    const QUrl url = d->testConnectionUrl();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.port(), 443);
    EXPECT_EQ(url.userName(), QStringLiteral("me"));
    EXPECT_FALSE(url.toString().contains(QStringLiteral("topsecret")));
}

// The duplicate gets a fresh, non-empty uuid, no identifier and no built-in flag. Its name gains "
// copy" and its parent is the "custom" destination. Host, port and type are copied, and after
// reopening both rows read the password.
TEST_F(DestinationTest, DuplicateHasItsOwnUuidNoRoutingIdentifierAndItsPassword)
{
    Destination* custom = destination("Custom", {});
    custom->setIdentifier(QStringLiteral("custom"));
    custom->setBuiltin(true);
    Destination* yt = destination("YouTube", "FTP");
    yt->setIdentifier(QStringLiteral("youtube"));
    yt->setBuiltin(true);
    yt->setHost(QStringLiteral("example.org"));
    yt->setPort(QStringLiteral("2121"));
    yt->setPassword(QStringLiteral("pw"));

    Destination* copy = yt->duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->uuid(), yt->uuid());
    EXPECT_FALSE(copy->uuid().isEmpty());
    EXPECT_TRUE(copy->identifier().isEmpty());
    EXPECT_FALSE(copy->isBuiltin());
    EXPECT_EQ(copy->name(), QStringLiteral("YouTube copy"));
    EXPECT_EQ(copy->parent(), custom);
    EXPECT_EQ(copy->port(), QStringLiteral("2121"));
    EXPECT_EQ(copy->host(), QStringLiteral("example.org"));
    EXPECT_EQ(copy->destinationTypeName(), QStringLiteral("FTP"));
    reopen();
    EXPECT_EQ(byName("YouTube copy")->password(), QStringLiteral("pw"));
    EXPECT_EQ(byName("YouTube")->password(), QStringLiteral("pw"));

    // A copy of "Same As Source" still saves beside the movie; a copy of a group is no group.
    for (const char* identifier : {"sameassource", "itunes", "moviesfolder", "custom"}) {
        // Each original is a built-in File destination named and identified alike; only
        // "sameassource" keeps its identifier in the copy.
        Destination* original = destination(QString::fromLatin1(identifier), "File");
        original->setIdentifier(QString::fromLatin1(identifier));
        original->setBuiltin(true);
        const QString expected = QLatin1String(identifier) == QLatin1String("sameassource") ? identifier : "";
        EXPECT_EQ(original->duplicate()->identifier(), expected) << identifier;
    }
}

// The starting feed has old channel values, a two-level category and two enclosures on the old
// host, one with an escaped space in its file name.
const char* kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" version="2.0">
<channel><title>Old</title><link/><description/><generator/><language/><copyright/><itunes:author/>
<itunes:image href="old"/><itunes:category text="Old"><itunes:category text="Older"/></itunes:category>
<item><enclosure url="http://old.example.org/a/My%20Movie.m4v"/></item>
<item><enclosure url="http://old.example.org/b/plain.m4v"/></item>
</channel></rss>)";

// "Arts -> Design" becomes a category "Arts" holding one "Design". The space in the image address
// is escaped as %20, and each enclosure keeps its file name under the new base.
TEST_F(DestinationTest, PodcastChannelUpdate)
{
    Destination* d = destination("Pod", "FTP");
    d->setValueForKey(QStringLiteral("Design Talk"), QStringLiteral("podcastTitle"));
    d->setValueForKey(QStringLiteral("Arts -> Design"), QStringLiteral("podcastCategory"));
    d->setValueForKey(QStringLiteral("http://example.org/cover art.jpg"), QStringLiteral("podcastImageUrl"));

    for (const char* base : {"http://example.org/pod", "http://example.org/pod/"}) {
        d->setValueForKey(QString::fromLatin1(base), QStringLiteral("podcastUrl"));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(kFeed));
        d->updatePodcastChannelXML(doc, QStringLiteral("Tavlora 1.0, https://tavlora.example"));
        // A second update of the same document must leave the same result, with still only one
        // nested category.
        d->updatePodcastChannelXML(doc, QStringLiteral("Tavlora 1.0, https://tavlora.example"));

        EXPECT_STREQ(doc.first_element_by_path("rss/channel/title").text().get(), "Design Talk");
        EXPECT_STREQ(doc.first_element_by_path("rss/channel/generator").text().get(),
                     "Tavlora 1.0, https://tavlora.example");
        pugi::xml_node category = doc.first_element_by_path("rss/channel/itunes:category");
        EXPECT_STREQ(category.attribute("text").value(), "Arts");
        EXPECT_EQ(category.select_nodes("itunes:category").size(), 1u);
        EXPECT_STREQ(category.child("itunes:category").attribute("text").value(), "Design");
        EXPECT_STREQ(doc.first_element_by_path("rss/channel/itunes:image").attribute("href").value(),
                     "http://example.org/cover%20art.jpg");
        auto enclosures = doc.select_nodes("rss/channel/item/enclosure");
        ASSERT_EQ(enclosures.size(), 2u);
        EXPECT_STREQ(enclosures[0].node().attribute("url").value(), "http://example.org/pod/My%20Movie.m4v");
        EXPECT_STREQ(enclosures[1].node().attribute("url").value(), "http://example.org/pod/plain.m4v");
    }

    // With the category "Arts" alone, the old nested category is removed and none is added.
    d->setValueForKey(QStringLiteral("Arts"), QStringLiteral("podcastCategory"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(kFeed));
    d->updatePodcastChannelXML(doc, QString());
    pugi::xml_node category = doc.first_element_by_path("rss/channel/itunes:category");
    EXPECT_STREQ(category.attribute("text").value(), "Arts");
    EXPECT_FALSE(category.child("itunes:category"));
}

// An episode keeps its file name when the podcast moves: only the last segment of the old address's
// path counts, unescaped once.
TEST_F(DestinationTest, EnclosureKeepsOnlyTheFileNameOfItsOldAddress)
{
    struct Case {
        const char* old;
        const char* expected;
    };
    const Case cases[] = {
        {"https://cdn.example.org/x/ep1.mp3?src=rss", "http://example.org/pod/ep1.mp3"},
        {"https://cdn.example.org/x/ep1.mp3#t=10", "http://example.org/pod/ep1.mp3"},
        {"https://cdn.example.org/x/a%2Fb.mp3", "http://example.org/pod/a%2Fb.mp3"},
        {"https://cdn.example.org/x/100%25%20sure.mp3", "http://example.org/pod/100%25%20sure.mp3"},
        {"https://cdn.example.org/x/Caf%C3%A9.mp3", "http://example.org/pod/Caf%C3%A9.mp3"},
        {"old/Ep%201.m4v?x=1", "http://example.org/pod/Ep%201.m4v"},
        {"http://bad host/x/ep 2.m4v?x=1#y", "http://example.org/pod/ep%202.m4v"},
        {"https://cdn.example.org/x/", "https://cdn.example.org/x/"}, // names no file: left alone
    };
    Destination* d = destination("Pod", "FTP");
    d->setValueForKey(QStringLiteral("http://example.org/pod"), QStringLiteral("podcastUrl"));
    // Each case builds a minimal rss/channel/item/enclosure tree, so only the enclosure rewrite is
    // exercised. Query and fragment are dropped, and an escaped slash stays escaped instead of
    // splitting the name. "ep 2.m4v" from a malformed host still yields "ep%202.m4v".
    for (const Case& c : cases) {
        pugi::xml_document doc;
        pugi::xml_node item = doc.append_child("rss").append_child("channel").append_child("item");
        item.append_child("enclosure").append_attribute("url").set_value(c.old);
        d->updatePodcastChannelXML(doc, QString());
        EXPECT_STREQ(item.child("enclosure").attribute("url").value(), c.expected) << c.old;
    }
}

// A podcast address that is no address empties the link but never sends episodes to "/<name>".
TEST_F(DestinationTest, InvalidPodcastAddressLeavesTheEnclosuresAlone)
{
    // The bases cover a host with a space, port 99999, no scheme and empty text. Each one empties
    // the link and removes the image href, whose own address also has a space in its host, while
    // both enclosures keep their old addresses.
    Destination* d = destination("Pod", "FTP");
    d->setValueForKey(QStringLiteral("http://my host/cover.jpg"), QStringLiteral("podcastImageUrl"));
    for (const char* base : {"http://my host/pod", "http://example.org:99999/pod", "example.org/pod", ""}) {
        d->setValueForKey(QString::fromLatin1(base), QStringLiteral("podcastUrl"));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(kFeed));
        d->updatePodcastChannelXML(doc, QString());
        EXPECT_FALSE(doc.first_element_by_path("rss/channel/link").first_child()) << base;
        EXPECT_FALSE(doc.first_element_by_path("rss/channel/itunes:image").attribute("href")) << base;
        auto enclosures = doc.select_nodes("rss/channel/item/enclosure");
        ASSERT_EQ(enclosures.size(), 2u);
        EXPECT_STREQ(enclosures[0].node().attribute("url").value(), "http://old.example.org/a/My%20Movie.m4v") << base;
        EXPECT_STREQ(enclosures[1].node().attribute("url").value(), "http://old.example.org/b/plain.m4v") << base;
    }
}

} // namespace
