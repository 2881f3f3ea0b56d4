// The small catalogue entities: language names, log files and reveals, connection types' destinations,
// export components' settings dialogs, search templates' pop-up titles and filled addresses.
#include "model/ConnectionType.h"
#include "model/ExportComponent.h"
#include "model/FileRevealer.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/SearchTemplate.h"
#include "model/StoreStack.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QSet>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::store;

namespace {

// Each test gets a store in its own temporary folder, shared as the process-wide stack, and a
// reveal handler that records each request as "action:target" in seen.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stack is shared before any entity is made, because entities such as Log work out
        // their paths through the shared stack.
        StoreStack::setShared(&stack);
        FileRevealer::setHandler([this](const QString& action, const QString& target) { seen << action + ":" + target; });
        // The default locale is saved so that tests which change it cannot carry it into later
        // tests.
        savedLocale = QLocale();
    }
    // Undoes each global that SetUp and the tests install: the locale, the reveal handler, the
    // export component registry and, last, the shared stack.
    void TearDown() override
    {
        QLocale::setDefault(savedLocale);
        FileRevealer::setHandler(nullptr);
        ExportComponent::setComponentRegistry(nullptr);
        StoreStack::setShared(nullptr);
    }
    // Creates an entity by name and casts it; the result is null when the object made is not a T,
    // so every caller must pass the entity name that matches the class.
    template <class T>
    T* make(const char* entity)
    {
        return dynamic_cast<T*>(stack.createNewObjectForEntity(entity));
    }
    // dir is declared before stack, so it is built first and its path exists when the stack opens
    // there; swapping the two members would make the stack read the path of a folder not yet
    // built.
    QTemporaryDir dir;
    StoreStack stack{dir.path()};
    QStringList seen;
    QLocale savedLocale;
};

} // namespace

TEST_F(Catalogue, LanguageNamesFollowTheCurrentLocale)
{
    auto* lang = make<Language>("Language");
    lang->setTwoCharCode("de");
    // The name comes from the two-letter code in the current default locale, so the same row reads
    // differently after each setDefault; valueForKey("name") takes the same path.
    QLocale::setDefault(QLocale("en_US"));
    EXPECT_EQ(lang->name(), "German");
    EXPECT_EQ(lang->valueForKey("name").toString(), "German");
    QLocale::setDefault(QLocale("de_DE"));
    EXPECT_EQ(lang->name(), "Deutsch");
    // Setting a name maps it back to a code by matching it in the current locale, here German.
    lang->setName("Französisch");
    EXPECT_EQ(lang->twoCharCode(), "fr");
    // An unmatched or empty name falls back to "en"; the code is set to "fr" first so that each
    // pass shows a real change and not a leftover.
    for (const char* unknown : {"Klingonisch-nicht", ""}) {
        lang->setTwoCharCode("fr");
        lang->setName(unknown);
        EXPECT_EQ(lang->twoCharCode(), "en") << unknown;
    }
    // Setting "name" through key-value coding does the same reverse lookup as setName.
    lang->setValueForKey("Spanisch", "name");
    EXPECT_EQ(lang->twoCharCode(), "es");
    // With no code there is no name: the result is a null string, not an empty one.
    lang->setTwoCharCode(QString());
    EXPECT_TRUE(lang->name().isNull());
}

TEST_F(Catalogue, LogFileNamesAndReveals)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::LocalTime);
    // The expected name pads the month to two digits but not the day, writes hour, minute and
    // second without padding, and adds the milliseconds since midnight after a semicolon:
    // 7:08:09.010 gives 25689010.
    EXPECT_EQ(Log::logFileNameForTime(t), QString("FFMPEG Log 2024-03-5 7.8.9;%1.txt").arg(QTime(7, 8, 9, 10).msecsSinceStartOfDay()));
    auto* a = make<Log>("Log");
    auto* b = make<Log>("Log");
    a->setTime(t);
    b->setTime(t.toUTC()); // the same instant names the same file
    EXPECT_EQ(a->logFilePath(), b->logFilePath());
    // Log files live in a Logs folder under the store's directory.
    EXPECT_EQ(QFileInfo(a->logFilePath()).dir().path(), QDir(dir.path()).filePath("Logs"));
    EXPECT_FALSE(a->hasLogFile());
    // The test makes the folder itself and writes an empty file; only once that file exists does
    // hasLogFile turn true, seen here through b, which names the same path.
    ASSERT_TRUE(QDir().mkpath(QDir(dir.path()).filePath("Logs")));
    QFile f(a->logFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(b->hasLogFile());
    EXPECT_FALSE(make<Log>("Log")->hasLogFile()); // no time, no file

    // Web addresses are opened and local paths are revealed, each through the handler installed in
    // SetUp.
    for (const char* path : {"https://example.org/v?id=1", "http://example.org/", "/home/u/Movies/x.m4v"}) {
        a->setPath(path);
        a->revealPathInFinder();
    }
    // An empty path sends nothing to the handler, which is why seen holds four entries, the last
    // one from the log-path reveal.
    a->setPath(QString());
    a->revealPathInFinder();
    a->revealLogPathInFinder();
    EXPECT_EQ(seen, (QStringList{"open:https://example.org/v?id=1", "open:http://example.org/",
                                 "reveal:/home/u/Movies/x.m4v", "reveal:" + a->logFilePath()}));

    // Three logs exist at this point; after a is deleted the fetch returns two, so deleted rows
    // are left out of fetchAllObjects.
    a->deleteEntry();
    EXPECT_TRUE(a->isDeleted());
    EXPECT_EQ(Log::fetchAllObjects().size(), 2);
}

TEST_F(Catalogue, ConnectionTypeDestinationsKeepTheirInverse)
{
    auto* ftp = make<ConnectionType>("ConnectionType");
    auto* file = make<ConnectionType>("ConnectionType");
    ftp->setName("FTP");
    file->setName("File");
    // A connection type named "File" counts as a file connection.
    EXPECT_TRUE(file->isFileConnection());
    ManagedObject* dest = stack.createNewObjectForEntity("Destination");
    // Adding a destination also sets its inverse connectionType relationship.
    ftp->addDestinationsObject(dest);
    EXPECT_EQ(dest->objectForRelationship("connectionType"), ftp);
    // A destination has one connection type, so adding it to a second type moves it out of the
    // first type's set.
    file->addDestinationsObject(dest);
    EXPECT_TRUE(ftp->destinations().isEmpty());
    // Removing it clears the inverse back to null.
    file->removeDestinationsObject(dest);
    EXPECT_EQ(dest->objectForRelationship("connectionType"), nullptr);
}

TEST_F(Catalogue, ExportComponentUserInterfaceComesFromTheRegistry)
{
    auto* qt = make<ExportComponent>("ExportComponent");
    qt->setName("MPEG-4");
    // type, subtype and manufacturer are stored as 64-bit values and handed to the registry as
    // signed 32-bit ones.
    qt->setValueForKey(qint64(0x73706974), "type");
    qt->setValueForKey(qint64(0x6d703476), "subtype");
    qt->setValueForKey(qint64(0xf0000000u), "manufacturer"); // read back as a signed 32-bit value
    auto* ff = make<ExportComponent>("ExportComponent");
    ff->setName("FFMPEG");
    // A registry that knows no such component.
    ExportComponent::setComponentRegistry([](qint32, qint32, qint32, quint32, quint32) { return false; });
    // hasUserInterface is the registry's answer, so a registry that refuses every lookup makes it
    // false.
    EXPECT_FALSE(qt->hasUserInterface());
    QList<qint32> asked;
    // This registry records what it is asked and accepts only when flags and mask are both 32 and
    // the subtype is qt's.
    ExportComponent::setComponentRegistry([&](qint32 type, qint32 subtype, qint32 manufacturer, quint32 flags,
                                              quint32 mask) {
        asked << type << subtype << manufacturer;
        return flags == 32 && mask == 32 && subtype == 0x6d703476;
    });
    EXPECT_TRUE(qt->hasUserInterface());
    // The manufacturer arrives as qint32(0xf0000000u), a negative number, which confirms the
    // narrowing.
    EXPECT_EQ(asked, (QList<qint32>{0x73706974, 0x6d703476, qint32(0xf0000000u)}));
    // ff has none of these attributes set, so the registry does not accept it.
    EXPECT_FALSE(ff->hasUserInterface());
    // Changing the subtype changes the answer, so the result is not kept from the earlier call.
    qt->setValueForKey(qint64(1), "subtype");
    EXPECT_FALSE(qt->hasUserInterface());
    ExportComponent::setComponentRegistry({}); // the movie layer's again
}

TEST_F(Catalogue, SearchTemplatesNameTheirKindsAndFillTitleSeasonAndEpisode)
{
    struct Kind {
        bool movies, tv;
        const char* shown;
    };
    // titleWithKind adds the kinds in parentheses, TV shows before movies, and adds nothing when
    // neither is set.
    for (const Kind& k : {Kind{true, true, "Subs - (TV Shows & Movies)"}, Kind{true, false, "Subs - (Movies)"},
                          Kind{false, true, "Subs - (TV Shows)"}, Kind{false, false, "Subs"}}) {
        auto* t = make<SearchTemplate>("SearchTemplate");
        t->setTitle("Subs");
        t->setForMovies(k.movies);
        t->setForTVShows(k.tv);
        EXPECT_EQ(t->titleWithKind(), QString::fromUtf8(k.shown));
    }

    struct Fill {
        const char* urlString;
        const char* title;
        int season, episode;
        const char* filled;
    };
    // fillTemplate puts the title in place of every %@, gives the first %d the season and the
    // second the episode, and leaves any other percent sequence as written.
    const Fill cases[] = {
        {"https://a.example/?q=%@", "Blade Runner", 0, 0, "https://a.example/?q=Blade Runner"},
        {"https://a.example/?q=%@+s%de%d", "Lost", 2, 5, "https://a.example/?q=Lost+s2e5"},
        // Percent signs that are no placeholder are part of the address.
        {"https://a.example/?str=%@&submit=S%F6k&x=100%", "Fors", 1, 1, "https://a.example/?str=Fors&submit=S%F6k&x=100%"},
        // The title is text, not a template: its own "%d" and "%@" stay.
        {"https://a.example/?q=%@&s=%d", "100%d %@ Pure", 3, 0, "https://a.example/?q=100%d %@ Pure&s=3"},
        // Only two numbers are given; a third "%d" stays as written.
        {"%d/%d/%d/%@", "T", 7, 12, "7/12/%d/T"},
        {"%@ and %@", "Up", 0, 0, "Up and Up"},
        {"end%", "x", 0, 0, "end%"},
        {"neg %d", "x", -1, 0, "neg -1"},
    };
    // The template is streamed on failure so that the failing case is named.
    for (const Fill& c : cases)
        EXPECT_EQ(SearchTemplate::fillTemplate(QString::fromUtf8(c.urlString), QString::fromUtf8(c.title), c.season,
                                               c.episode),
                  QString::fromUtf8(c.filled))
            << c.urlString;
}

TEST_F(Catalogue, SearchTemplatesExportTheirValuedAttributesWithKeysSortedWithoutCase)
{
    auto* t = make<SearchTemplate>("SearchTemplate");
    t->setTitle("Subs");
    t->setUrlString("https://a.example/?q=%@");
    t->setValueForKey(QVariant(), "language"); // nil: left out
    const QVariantMap d = t->dictionaryRepresentationForExport();
    EXPECT_EQ(d.value("title").toString(), "Subs");
    EXPECT_EQ(d.value("urlString").toString(), "https://a.example/?q=%@");
    EXPECT_FALSE(d.contains("language"));
    const QStringList keys = t->keysForExport();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(d.keyBegin(), d.keyEnd()));
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(keys, sorted);
}
