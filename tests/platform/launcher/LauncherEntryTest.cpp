// The launcher entry: the form of the Update signal docks read, what a private session bus carries as the
// numbers change, and that a missing bus costs nothing but one log line.
#include "platform/launcher/LauncherEntry.h"
#include "TestSupport.h"

#include <QDBusMetaType>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace tavlora;
using namespace tavlora::launcher;
using test::str;

namespace {

// "key=signature:value" for each property in key order, so both the D-Bus type and the value are
// compared (QVariant's == would call a 32-bit 3 equal to a 64-bit 3).
QString describe(const QVariantMap& properties)
{
    QStringList parts;
    // QVariantMap keeps its keys sorted, so the output lists properties alphabetically, which is
    // why the expected strings put count before progress.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        parts << QStringLiteral("%1=%2:%3")
                     .arg(it.key(), QString::fromLatin1(QDBusMetaType::typeToSignature(it.value().metaType())),
                          it.value().toString());
    return parts.join(' ');
}

QVariantMap merged(QVariantMap a, const QVariantMap& b)
{
    // Entries of b overwrite those of a on equal keys; the two maps merged here share none, so the
    // result holds both sets of properties.
    a.insert(b);
    return a;
}

} // namespace

TEST(LauncherEntryMessage, IsTheUpdateSignalWithTypedProperties)
{
    struct Case {
        const char* name;
        QVariantMap properties;
        QString expected;
    };
    // In the D-Bus signatures "d" is a double and "x" a 64-bit integer; hiding sends only the
    // visible flag, with no value.
    const std::vector<Case> cases = {
        {"progress shown", LauncherEntry::progressProperties(0.25), "progress=d:0.25 progress-visible=b:true"},
        {"progress hidden", LauncherEntry::progressProperties(std::nullopt), "progress-visible=b:false"},
        {"count shown", LauncherEntry::countProperties(7), "count=x:7 count-visible=b:true"},
        {"count hidden", LauncherEntry::countProperties(std::nullopt), "count-visible=b:false"},
        {"both hidden at once",
         merged(LauncherEntry::progressProperties(std::nullopt), LauncherEntry::countProperties(std::nullopt)),
         "count-visible=b:false progress-visible=b:false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage m = LauncherEntry::updateMessage(QStringLiteral("tavlora.desktop"), c.properties);
        EXPECT_EQ(m.type(), QDBusMessage::SignalMessage);
        EXPECT_EQ(str(m.interface()), "com.canonical.Unity.LauncherEntry");
        EXPECT_EQ(str(m.member()), "Update");
        EXPECT_TRUE(m.path().startsWith(QStringLiteral("/org/tavlora/"))) << str(m.path());
        ASSERT_EQ(m.arguments().size(), 2);
        QString signature;
        for (const QVariant& a : m.arguments())
            signature += QString::fromLatin1(QDBusMetaType::typeToSignature(a.metaType()));
        // The two arguments must form the signature sa{sv}: a string, then a map from string to
        // variant.
        EXPECT_EQ(str(signature), "sa{sv}");
        EXPECT_EQ(str(m.arguments().at(0).toString()), "application://tavlora.desktop");
        EXPECT_EQ(str(describe(m.arguments().at(1).toMap())), str(c.expected));
    }
}

TEST(LauncherEntryWithoutBus, KeepsClampedNumbersAndLogsAtMostOnce)
{
    test::MessageLog log;

    const QString name = QStringLiteral("tavlora-launcher-nobus");
    // Connecting to a socket path that does not exist gives a connection that is not connected,
    // standing for a machine without a session bus.
    QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name);
    ASSERT_FALSE(noBus.isConnected());
    {
        // The entry lives in its own block so its destructor runs before the named connection is
        // dropped and before the log is read.
        LauncherEntry entry(noBus);
        EXPECT_EQ(str(entry.appUri()), "application://tavlora.desktop");
        int changes = 0;
        QObject::connect(&entry, &LauncherEntry::changed, [&] { ++changes; });

        const double nan = std::numeric_limits<double>::quiet_NaN();
        struct ProgressCase {
            std::optional<double> given, shown;
        };
        // Each pair is the value given and the value kept: NaN and negatives become 0, values
        // above 1 become 1, and nullopt hides the progress.
        for (const ProgressCase& c : std::vector<ProgressCase>{
                 {0.5, 0.5}, {nan, 0.0}, {-0.2, 0.0}, {1.7, 1.0}, {1.0, 1.0}, {std::nullopt, std::nullopt}}) {
            SCOPED_TRACE(c.given ? std::to_string(*c.given) : "nullopt");
            entry.setProgress(c.given);
            EXPECT_EQ(entry.progress(), c.shown);
        }
        struct CountCase {
            std::optional<int> given, shown;
        };
        // A count of zero or below is kept as hidden, not shown.
        for (const CountCase& c :
             std::vector<CountCase>{{3, 3}, {0, std::nullopt}, {-4, std::nullopt}, {1, 1}, {std::nullopt, std::nullopt}}) {
            SCOPED_TRACE(c.given ? std::to_string(*c.given) : "nullopt");
            entry.setCount(c.given);
            EXPECT_EQ(entry.count(), c.shown);
        }
        // Only what altered the numbers counts, after clamping: 0.5, 0, 1, hidden; 3, hidden, 1, hidden.
        EXPECT_EQ(changes, 8);
        entry.setCount(2); // left shown, so the destructor has something to hide
    }
    QDBusConnection::disconnectFromBus(name);
    const QStringList logged = log.lines();
    // Across every change above and the destructor's hide, the missing bus may cost at most one
    // log line.
    EXPECT_LE(logged.size(), 1) << str(logged.join('\n'));
}

namespace {

// Collects Update signals; the slot's parameters match the sa{sv} signature so the bus connection
// made in SetUp can deliver them.
class UpdateRecorder : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString appUri;
        QVariantMap properties;
    };
    std::vector<Update> updates;

public slots:
    // Each signal is stored with its app URI, so markers can be told apart from the entry's own
    // updates.
    void update(const QString& appUri, const QVariantMap& properties) { updates.push_back({appUri, properties}); }
};

// A session bus of the test's own: dbus-daemon listening in a private temporary folder.
class LauncherEntryOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When startOrSkip returns false, SetUp returns at once and no connection is made.
        if (!m_bus.startOrSkip())
            return;
        const QString address = m_bus.address();

        // Sender and listener are separate connections, so the listener receives the signals the
        // sender emits.
        m_sender = QDBusConnection::connectToBus(address, kSenderName);
        m_listener = QDBusConnection::connectToBus(address, kListenerName);
        ASSERT_TRUE(m_sender.isConnected()) << str(m_sender.lastError().message());
        ASSERT_TRUE(m_listener.isConnected()) << str(m_listener.lastError().message());
        // An empty service name matches signals from any sender on the bus.
        ASSERT_TRUE(m_listener.connect(QString(), kLauncherEntryPath, kLauncherEntryInterface, kLauncherEntrySignal,
                                       &m_recorder, SLOT(update(QString, QVariantMap))));
        // The bus handles one connection's messages in order, so once this call is answered the
        // subscription above is in place.
        const QDBusMessage reply = m_listener.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    }

    void TearDown() override
    {
        // Named connections stay registered until removed by name, so both are dropped here and
        // the next test can reuse the names.
        QDBusConnection::disconnectFromBus(kSenderName);
        QDBusConnection::disconnectFromBus(kListenerName);
    }

    // Everything the sender put on the bus before this call has arrived once the marker, sent after it
    // on the same connection, has. Answers those updates and forgets them.
    std::vector<UpdateRecorder::Update> updatesSoFar()
    {
        // Each marker gets a fresh number, so the wait below cannot be met by an earlier marker
        // still in the list.
        const QString marker = QStringLiteral("marker-%1.desktop").arg(++m_markers);
        EXPECT_TRUE(m_sender.send(LauncherEntry::updateMessage(marker, {})));
        const QString markerUri = LauncherEntry::appUriFor(marker);
        EXPECT_TRUE(test::waitUntil(
            [&] { return !m_recorder.updates.empty() && m_recorder.updates.back().appUri == markerUri; }));
        std::vector<UpdateRecorder::Update> updates;
        // Markers are filtered out, so callers see only what the entry itself sent.
        for (const auto& u : m_recorder.updates)
            if (!u.appUri.startsWith(QStringLiteral("application://marker-")))
                updates.push_back(u);
        m_recorder.updates.clear();
        return updates;
    }

    const QString kSenderName = QStringLiteral("tavlora-launcher-sender");
    const QString kListenerName = QStringLiteral("tavlora-launcher-listener");
    test::PrivateBus m_bus;
    // These hold no connection until SetUp assigns the real ones.
    QDBusConnection m_sender{QString()};
    QDBusConnection m_listener{QString()};
    UpdateRecorder m_recorder;
    // Counts the markers sent, giving each one its own name.
    int m_markers = 0;
};

} // namespace

TEST_F(LauncherEntryOnBus, EachVisibleChangeSendsOneUpdateWithOnlyWhatChanged)
{
    const QString desktopId = QStringLiteral("org.example.Tavlora.desktop");
    auto entry = std::make_unique<LauncherEntry>(m_sender, desktopId);

    // Each step and the properties of the one Update it should send; "" for none.
    struct Step {
        const char* name;
        std::function<void(LauncherEntry&)> act;
        QString expected;
    };
    // Setting the same value again, or hiding what is already hidden, must send nothing; "count
    // hidden again" sends nothing because the count of zero had already hidden it.
    const std::vector<Step> steps = {
        {"progress shown", [](LauncherEntry& e) { e.setProgress(0.25); }, "progress=d:0.25 progress-visible=b:true"},
        {"same progress", [](LauncherEntry& e) { e.setProgress(0.25); }, ""},
        {"progress past the end", [](LauncherEntry& e) { e.setProgress(2.0); }, "progress=d:1 progress-visible=b:true"},
        {"count shown", [](LauncherEntry& e) { e.setCount(3); }, "count=x:3 count-visible=b:true"},
        {"same count", [](LauncherEntry& e) { e.setCount(3); }, ""},
        {"count of zero", [](LauncherEntry& e) { e.setCount(0); }, "count-visible=b:false"},
        {"count hidden again", [](LauncherEntry& e) { e.setCount(std::nullopt); }, ""},
        {"progress hidden", [](LauncherEntry& e) { e.setProgress(std::nullopt); }, "progress-visible=b:false"},
        {"progress hidden again", [](LauncherEntry& e) { e.setProgress(std::nullopt); }, ""},
        {"progress shown again", [](LauncherEntry& e) { e.setProgress(1.0); }, "progress=d:1 progress-visible=b:true"},
        {"count shown again", [](LauncherEntry& e) { e.setCount(12); }, "count=x:12 count-visible=b:true"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*entry);
        const auto updates = updatesSoFar();
        if (s.expected.isEmpty()) {
            // The streamed message is only built when the expectation fails, so front() is called
            // only on a non-empty vector.
            EXPECT_TRUE(updates.empty()) << str(describe(updates.front().properties));
            continue;
        }
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(str(updates[0].appUri), "application://org.example.Tavlora.desktop");
        EXPECT_EQ(str(describe(updates[0].properties)), str(s.expected));
    }

    // Going away hides both in one Update.
    entry.reset();
    const auto last = updatesSoFar();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(str(describe(last[0].properties)), "count-visible=b:false progress-visible=b:false");
}

TEST_F(LauncherEntryOnBus, BusGoingAwayLeavesTheNumbersWorking)
{
    // Setting progress 0.5 must put exactly one Update on the bus before the bus is taken away.
    LauncherEntry entry(m_sender);
    entry.setProgress(0.5);
    ASSERT_EQ(updatesSoFar().size(), 1u);

    // Killing the bus drops the sender's connection; the wait makes sure the sender has noticed
    // before the setters run.
    ASSERT_TRUE(m_bus.kill());
    ASSERT_TRUE(test::waitUntil([&] { return !m_sender.isConnected(); }));
    entry.setProgress(0.75);
    entry.setCount(4);
    // The numbers are kept locally whatever happens to the bus, so the getters still report them.
    EXPECT_EQ(entry.progress(), 0.75);
    EXPECT_EQ(entry.count(), 4);
}

#include "LauncherEntryTest.moc"
