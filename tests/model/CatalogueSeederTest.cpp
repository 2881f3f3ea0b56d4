// Seeding of the built-in catalogue: a first launch fills it, a second adds nothing and puts built-in
// rows back in order, and the YouTube categories come from a document served on 127.0.0.1.

#include "CatalogueFixture.h"

#include "model/CatalogueSeeder.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/Encoding.h"
#include "model/ExportComponent.h"
#include "model/Font.h"
#include "model/Language.h"
#include "model/MovieExportComponentList.h"
#include "model/Preset.h"
#include "model/SearchTemplate.h"
#include "model/YouTubeCategory.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/plist/Plist.h"

#include <QSet>


using namespace tavlora;
using namespace tavlora::test;

namespace {

constexpr int kBuiltinDestinationRows = 8; // two groups, the separator, five destinations

// Gives the seeder two export components through its provider; the first extension has spaces on
// both sides, which the seeder trims, as the later check for "m4v" shows.
std::vector<MovieExportComponentInfo> components()
{
    return {{"Apple Device (H.264, M4V)", " m4v ", 0x73706974, 0x4d345620, 0x6170706c, 0x7a560003},
            {"Matroska", "mkv", 0x73706974, 0x4d6b7646, 0x5461766c, 0x7a560006}};
}

// Adds a seeder to the catalogue store fixture; it is made after the store opens and dropped
// before the store closes, because it is built on the current stack.
class CatalogueSeederTest : public CatalogueStoreTest {
protected:
    void SetUp() override
    {
        CatalogueStoreTest::SetUp();
        // User defaults are reset so that each test seeds from the shipped defaults and not from
        // an earlier test's values.
        UserDefaults::resetStandardUserDefaults();
        makeSeeder();
    }
    void TearDown() override
    {
        // The seeder goes first because it refers to the stack that the base TearDown destroys.
        m_seeder.reset();
        CatalogueStoreTest::TearDown();
        UserDefaults::resetStandardUserDefaults();
    }
    void makeSeeder()
    {
        m_seeder = std::make_unique<CatalogueSeeder>(stack());
        m_seeder->setPresetsFolder(presetsFolder());
        m_seeder->setLanguagesFile(resourcesDir() + "/languages.plist");
        m_seeder->setExportComponentProvider([] { return components(); });
        // The font list holds a name starting with # and a duplicate; the first-launch test
        // expects neither to become a row of its own.
        m_seeder->setFontFamiliesProvider([] {
            return QStringList{"Liberation Serif", "#Hidden", "DejaVu Sans", "DejaVu Sans"};
        });
    }
    // Virtual so that a subclass can point the seeder at a folder that does not exist.
    virtual QString presetsFolder() { return resourcesDir() + "/Presets"; }
    void seed()
    {
        // seedAll finishes in the background; the test waits up to 60000 ms for the seeder to
        // report idle and fails otherwise.
        m_seeder->seedAll();
        ASSERT_TRUE(waitUntil([&] { return m_seeder->isIdle(); }, 60000));
    }
    // Saves, opens the store again and seeds it with a new seeder, as a second launch does.
    void relaunch()
    {
        // The seeder is released before reopen destroys the stack it was made with.
        m_seeder.reset();
        reopen();
        makeSeeder();
        seed();
    }
    // Row counts of every seeded entity, compared between launches; a failed count shows as -1.
    QMap<QString, int> counts()
    {
        QMap<QString, int> m;
        for (const char* e : {"ConnectionType", "Destination", "ExportComponent", "Preset", "Encoding", "Font",
                              "Language", "SearchTemplate"})
            m.insert(QLatin1String(e), count(QLatin1String(e)));
        return m;
    }
    Destination* destination(const QString& identifier)
    {
        return dynamic_cast<Destination*>(stack().fetchDestinationWithIdentifier(identifier));
    }
    Preset* preset(const QString& identifier)
    {
        return dynamic_cast<Preset*>(stack().fetchPresetWithIdentifier(identifier));
    }
    // Only plain files are counted, one preset row each.
    int presetFileCount() { return int(QDir(presetsFolder()).entryList(QDir::Files).size()); }

    std::unique_ptr<CatalogueSeeder> m_seeder;
};

TEST_F(CatalogueSeederTest, FirstLaunchSeedsTheWholeCatalogue)
{
    seed();

    // Five connection types are seeded; the names are sorted because fetch order is not fixed.
    QStringList types;
    for (ConnectionType* t : ConnectionType::fetchAllObjects())
        types << t->name();
    types.sort();
    EXPECT_EQ(types, (QStringList{"FTP", "File", "SFTP", "Secure WebDAV", "WebDAV"}));

    EXPECT_EQ(count("Destination"), kBuiltinDestinationRows);
    // Built-in destinations hang under the builtin group, and YouTube is the only one that is not
    // a file destination.
    Destination* builtin = destination("builtin");
    ASSERT_NE(builtin, nullptr);
    for (const char* id : {"youtube", "itunes", "moviesfolder", "desktop", "sameassource"}) {
        Destination* d = destination(QLatin1String(id));
        ASSERT_NE(d, nullptr) << id;
        EXPECT_TRUE(d->isBuiltin()) << id;
        EXPECT_EQ(d->parent(), builtin) << id;
        EXPECT_EQ(d->isFileDestination(), QLatin1String(id) != QLatin1String("youtube")) << id;
    }
    EXPECT_EQ(destination("moviesfolder")->initialDirectory(), bundle::moviesDir());
    EXPECT_EQ(destination("desktop")->initialDirectory(), bundle::desktopDir());
    EXPECT_EQ(destination("youtube")->name(), QStringLiteral("YouTube"));
    // The custom group is a top-level row.
    EXPECT_EQ(destination("custom")->parent(), nullptr);

    // One row per provided component, plus one FFMPEG row that the seeder adds on its own.
    EXPECT_EQ(count("ExportComponent"), int(components().size()) + 1);
    EXPECT_EQ(count("ExportComponent", "name == %@", {QStringLiteral("FFMPEG")}), 1);
    ExportComponent* m4v = stack().fetchExportComponentWithManufacturer(qint64(0x6170706c), qint64(0x4d345620));
    ASSERT_NE(m4v, nullptr); // appl, M4V
    EXPECT_EQ(m4v->extension(), QStringLiteral("m4v"));
    // The component field holds the provider entry's last number as four big-endian bytes:
    // 0x7a560003 becomes 7a 56 00 03.
    EXPECT_EQ(m4v->component(), QByteArray("\x7a\x56\x00\x03", 4));
    EXPECT_EQ(m4v->type().toLongLong(), 0x73706974);

    // Every preset file, the groups, the separator and one row per folder.
    QSet<QString> folders;
    // Presets with a folder value get a folder row, one for each distinct folder name.
    for (const QString& f : QDir(presetsFolder()).entryList(QDir::Files)) {
        const QString folder = plist::readFile(presetsFolder() + "/" + f).value().toMap().value("folder").toString();
        if (!folder.isEmpty())
            folders << folder;
    }
    // Expected preset rows: one per file, three fixed rows (builtin, custom and the separator) and
    // one per folder.
    EXPECT_EQ(count("Preset"), presetFileCount() + 3 + int(folders.size()));
    EXPECT_EQ(count("Preset", "identifier == %@", {QStringLiteral("folder")}), int(folders.size()));
    ASSERT_NE(preset("apple_720p"), nullptr);
    EXPECT_TRUE(preset("apple_720p")->isBuiltin());
    // A preset sits under its folder row, which sits under builtin; flattened hangs directly under
    // builtin.
    EXPECT_EQ(preset("apple_720p")->parent()->name(), QStringLiteral("Apple"));
    EXPECT_EQ(preset("apple_720p")->parent()->parent(), preset("builtin"));
    EXPECT_EQ(preset("flattened")->parent(), preset("builtin"));
    EXPECT_TRUE(preset("custom")->iconData().startsWith("\x89PNG")); // the equalizer icon
    // Every preset whose identifier ends in _ffmpeg is seeded active.
    for (Preset* p : Preset::fetchAllObjectsUsingPredicate(store::Predicate::withFormat("identifier ENDSWITH %@", {"_ffmpeg"})))
        EXPECT_TRUE(p->isActive()) << qPrintable(p->identifier());

    // Sixteen encodings start active and the others are inactive; number -1 is a guessing entry
    // whose name starts with a space.
    EXPECT_EQ(count("Encoding", "active == YES"), 16);
    EXPECT_NE(stack().fetchEncodingWithNumber(-1), nullptr);
    EXPECT_EQ(stack().fetchEncodingWithNumber(-1)->name(), QStringLiteral(" Guess"));
    EXPECT_GT(count("Encoding"), 16);

    QStringList fonts;
    for (Font* f : Font::fetchAllObjectsSortedBy("name", true))
        fonts << f->name();
    EXPECT_EQ(fonts, (QStringList{"DejaVu Sans", "Liberation Serif"}));

    const QVariantMap languages = plist::readFile(resourcesDir() + "/languages.plist").value().toMap();
    // One Language row per plist entry, and every row gets a two-letter code.
    EXPECT_EQ(count("Language"), languages.size());
    EXPECT_EQ(count("Language", "twoCharCode == nil"), 0);
    Language* english = stack().fetchLanguageWithTwoCharCode("en");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->macCode(), 0);
    EXPECT_EQ(english->threeCharCode(), QStringLiteral("eng"));

    // Fourteen search templates with distinct titles, each with a %@ placeholder and a valid URL.
    EXPECT_EQ(count("SearchTemplate"), 14);
    QSet<QString> titles;
    for (SearchTemplate* t : SearchTemplate::fetchAllObjects()) {
        titles << t->title();
        EXPECT_TRUE(t->urlString().contains("%@")) << qPrintable(t->title());
        EXPECT_TRUE(QUrl(t->urlString()).isValid()) << qPrintable(t->title());
    }
    EXPECT_EQ(titles.size(), 14);

    // The search templates' step saved the main context: everything is in the file.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(CatalogueSeederTest, SecondLaunchAddsNothingAndRestoresBuiltInRows)
{
    seed();
    const QMap<QString, int> first = counts();

    // The edits below change fields the seeder owns as well as fields that stay the user's.
    destination("youtube")->setName("My Tube");
    destination("desktop")->setConnectionType(stack().fetchConnectionTypeWithName("FTP"));
    preset("apple_720p")->setName("Renamed");
    stack().fetchEncodingWithNumber(4)->setActive(false); // UTF-8 switched off by the user
    SearchTemplate* t = stack().fetchSearchTemplateWithTitle("OpenSubtitles");
    t->setUrlString("https://example.org/?q=%@");
    t->setValueForKey(false, "enabled");
    relaunch();

    // Counts stay the same; the destination name, preset name and template address go back to
    // their shipped values, while desktop's connection type, UTF-8's active flag and the
    // template's enabled flag keep the user's choice.
    EXPECT_EQ(counts(), first);
    EXPECT_EQ(destination("youtube")->name(), QStringLiteral("YouTube"));
    EXPECT_EQ(destination("desktop")->destinationTypeName(), QStringLiteral("FTP")); // the user's type stays
    EXPECT_EQ(preset("apple_720p")->name(), QStringLiteral("Apple TV & iPad, 720p"));
    EXPECT_FALSE(stack().fetchEncodingWithNumber(4)->isActive());
    t = stack().fetchSearchTemplateWithTitle("OpenSubtitles");
    EXPECT_TRUE(t->urlString().contains("opensubtitles"));
    EXPECT_FALSE(t->isEnabled());

    // A third launch still adds nothing, so repeated seeding gives the same catalogue.
    relaunch();
    EXPECT_EQ(counts(), first);
}

TEST_F(CatalogueSeederTest, LaunchRepairsTheTrees)
{
    seed();
    // Two extra built-in separators; with the seeded one that makes three rows, which must fold
    // into one.
    for (int i = 0; i < 2; ++i) {
        auto* s = insert<Destination>();
        s->setIdentifier("z_separator");
        s->setBuiltin(true);
    }
    // A second row claiming the custom group's identifier; on relaunch it loses the identifier and
    // becomes a child of the real group.
    auto* groupCopy = insert<Destination>();
    groupCopy->setIdentifier("custom");
    groupCopy->setName("Copy of group");
    // A preset with no parent is put under the custom group.
    auto* orphan = insert<Preset>();
    orphan->setName("Loose preset");
    // Each name pair has a custom and a built-in preset; the relaunch keeps only the one that is
    // not built in, whether or not the built-in one has an identifier.
    auto* customGeneric = insert<Preset>();
    customGeneric->setName("Generic");
    customGeneric->setParent(preset("custom"));
    auto* builtinGeneric = insert<Preset>();
    builtinGeneric->setName("Generic");
    builtinGeneric->setBuiltin(true);
    auto* customTurbo = insert<Preset>();
    customTurbo->setName("Turbo 264");
    auto* builtinTurbo = insert<Preset>();
    builtinTurbo->setName("Turbo 264");
    builtinTurbo->setBuiltin(true);
    builtinTurbo->setIdentifier("turbo_264");
    // A built-in preset whose identifier matches no preset file is deleted, and so is a connection
    // type the seeder does not know.
    auto* gone = insert<Preset>();
    gone->setIdentifier("retired_device");
    gone->setBuiltin(true);
    auto* oldType = insert<ConnectionType>();
    oldType->setName("Amazon S3");
    relaunch();

    EXPECT_EQ(count("Destination", "identifier == %@", {QStringLiteral("z_separator")}), 1);
    Destination* copy = dynamic_cast<Destination*>(stack().fetchDestinationWithName("Copy of group"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->identifier().isEmpty());
    EXPECT_EQ(copy->parent(), destination("custom"));
    EXPECT_TRUE(destination("custom")->isBuiltin());

    auto* loose = dynamic_cast<Preset*>(stack().fetchPresetWithName("Loose preset"));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->parent(), preset("custom"));
    EXPECT_EQ(count("Preset", "name == %@", {QStringLiteral("Generic")}), 1);
    EXPECT_EQ(count("Preset", "name == %@ AND builtin == NO", {QStringLiteral("Generic")}), 1);
    EXPECT_EQ(count("Preset", "name == %@", {QStringLiteral("Turbo 264")}), 1);
    EXPECT_EQ(count("Preset", "name == %@ AND builtin == NO", {QStringLiteral("Turbo 264")}), 1);
    EXPECT_EQ(preset("retired_device"), nullptr);
    EXPECT_EQ(stack().fetchConnectionTypeWithName("Amazon S3"), nullptr);
}

TEST_F(CatalogueSeederTest, ExportComponentsComeFromTheMovieLayersRegistry)
{
    CatalogueSeeder seeder(stack()); // no provider set: the registry itself
    // Seeds only the export components, without seedAll, and waits for them as seed() does.
    seeder.setupExportComponents();
    ASSERT_TRUE(waitUntil([&] { return seeder.isIdle(); }, 60000));
    // The same list the seeder reads; the ASSERT is there because an empty list would let the loop
    // pass without checking anything.
    const auto registry = threadSafeFileExportComponents();
    ASSERT_FALSE(registry.empty());
    EXPECT_EQ(count("ExportComponent"), int(registry.size()) + 1);
    for (const MovieExportComponentInfo& c : registry) {
        // Rows are looked up by manufacturer and subtype, narrowed to qint32 like the stored
        // values.
        ExportComponent* row = stack().fetchExportComponentWithManufacturer(qint32(c.manufacturer), qint32(c.subtype));
        ASSERT_NE(row, nullptr) << qPrintable(c.name);
        EXPECT_EQ(row->name(), c.name);
        EXPECT_EQ(row->extension(), c.extension.trimmed());
        // Whether a preset of it can be duplicated (its settings edited) is the registry's own answer,
        // with nothing installed by hand.
        EXPECT_TRUE(row->hasUserInterface()) << qPrintable(c.name);
    }
    // The extra FFMPEG row reports no settings dialog, even with the real registry.
    const auto ffmpeg = context()->executeFetchRequest(store::FetchRequest(
        QStringLiteral("ExportComponent"), store::Predicate::withFormat("name == %@", {QStringLiteral("FFMPEG")})));
    ASSERT_TRUE(ffmpeg.ok() && ffmpeg->size() == 1);
    EXPECT_FALSE(dynamic_cast<ExportComponent*>(ffmpeg->first())->hasUserInterface());
}

TEST_F(CatalogueSeederTest, StoresOfOlderVersionsGetTheirPresetsRefreshed)
{
    seed();
    auto* upper = insert<Preset>();
    upper->setName("Upper");
    upper->setFfmpegArguments("-i {INFILE} -VPRE Medium -vcodec libx264 -vpre baseline {OUTFILE}");
    auto* tail = insert<Preset>();
    tail->setName("Tail");
    tail->setFfmpegArguments("-i {INFILE} {OUTFILE} -vpre medium");
    // The built-in preset's uuid shows whether the preset was kept or made again.
    const QString builtinUuid = preset("apple_720p")->uuid();

    // A store last written by version 2.0 of the model: custom ffmpeg templates lose the old option presets.
    auto markVersion = [&](const char* version) {
        // Saves through reopen, closes the store, rewrites the version string in the saved file
        // and then opens and seeds as a fresh launch; the ASSERT on 3.0 makes sure the replace has
        // something to change.
        m_seeder.reset();
        reopen();
        m_seeder.reset();
        StoreStack::setShared(nullptr);
        m_stack.reset();
        QFile f(QDir(m_dir.path()).filePath("Tavlora.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray xml = f.readAll();
        f.close();
        ASSERT_TRUE(xml.contains("<string>3.0</string>"));
        xml.replace("<string>3.0</string>", QByteArray("<string>") + version + "</string>");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
        f.close();
        open();
        makeSeeder();
        seed();
    };
    markVersion("2.0");
    // At 2.0 Upper loses both -VPRE Medium and -vpre baseline, matched without regard to case,
    // while Tail, whose option comes after {OUTFILE}, is left as it was, and the built-in preset
    // keeps its uuid.
    EXPECT_EQ(dynamic_cast<Preset*>(stack().fetchPresetWithName("Upper"))->ffmpegArguments(),
              QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}"));
    EXPECT_EQ(dynamic_cast<Preset*>(stack().fetchPresetWithName("Tail"))->ffmpegArguments(),
              QStringLiteral("-i {INFILE} {OUTFILE} -vpre medium"));
    EXPECT_EQ(preset("apple_720p")->uuid(), builtinUuid);

    // Version 1: every built-in preset is made again from its file; the user's presets stay.
    const QMap<QString, int> before = counts();
    // At 1.0 the built-in presets get new uuids but the counts stay the same, so each one is
    // replaced and none is added.
    markVersion("1.0");
    EXPECT_NE(preset("apple_720p")->uuid(), builtinUuid);
    EXPECT_EQ(counts(), before);
    EXPECT_NE(stack().fetchPresetWithName("Upper"), nullptr);
}

class CatalogueSeederWithoutPresetsTest : public CatalogueSeederTest {
protected:
    // Points the seeder at a folder inside the test's temporary directory that is never created.
    QString presetsFolder() override { return m_dir.path() + "/no-such-folder"; }
};

TEST_F(CatalogueSeederWithoutPresetsTest, MissingPresetFolderLeavesTheGroups)
{
    seed();
    // With no preset files, only the builtin, custom and separator rows are made.
    EXPECT_EQ(count("Preset"), 3);
    EXPECT_NE(preset("builtin"), nullptr);
    EXPECT_NE(preset("custom"), nullptr);
    EXPECT_NE(preset("z_separator"), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// YouTube categories, as the signed-in account's fetcher answers them

QStringList categoryRows()
{
    // Lists the categories as term=label sorted by term, so each case compares against a plain
    // list.
    QStringList out;
    for (YouTubeCategory* c : YouTubeCategory::fetchAllObjectsSortedBy("term", true))
        out << c->term() + "=" + c->label();
    return out;
}

TEST_F(CatalogueSeederTest, YouTubeCategoriesReplaceTheOldRowsOrKeepThemOnFailure)
{
    using Rows = QList<CatalogueSeeder::YouTubeCategoryRow>;
    struct Case {
        const char* what;
        bool haveFetcher;
        Result<Rows> answer;
        QStringList expected;
    };
    // The no-account case clears the fetcher and the failure case answers with an Error; an empty
    // label is seeded as its term, as 10=10 shows.
    const Case cases[] = {
        {"a list", true, Rows{{"1", "Film & Animation"}, {"10", ""}}, {"1=Film & Animation", "10=10"}},
        {"no account", false, Rows{}, {"Old=Old"}},
        {"a failure", true, Error(QStringLiteral("test"), 1, QStringLiteral("refused")), {"Old=Old"}},
        {"an empty list", true, Rows{}, {"Old=Old"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a single Old row, so whether the table was kept or replaced is
        // plain to see.
        for (YouTubeCategory* row : YouTubeCategory::fetchAllObjectsSortedBy("term", true))
            row->managedObjectContext()->deleteObject(row);
        auto* old = insert<YouTubeCategory>();
        old->setTerm("Old");
        old->setLabel("Old");
        // The fetcher answers at once, before returning, with the case's result.
        m_seeder->setYouTubeCategoryFetcher(
            c.haveFetcher ? CatalogueSeeder::YouTubeCategoryFetcher([&](auto answer) { answer(c.answer); })
                          : CatalogueSeeder::YouTubeCategoryFetcher());
        bool done = false;
        Error error;
        m_seeder->setupYouTubeCategories([&](const Error& e) {
            error = e;
            done = true;
        });
        // The completion has run by the time setupYouTubeCategories returns, in every case.
        ASSERT_TRUE(done) << c.what;
        // An error is reported exactly when the old rows are kept: with no fetcher, on a failure
        // and on an empty list; only a non-empty list replaces them, and it reports no error.
        EXPECT_EQ(error.isNull(), c.expected != QStringList{"Old=Old"}) << c.what;
        EXPECT_EQ(categoryRows(), c.expected) << c.what;
    }
}

} // namespace
