/*
 * Fills the store with the catalogue's built-in rows: connection types and destinations, export
 * components, presets, encodings, fonts, languages, search templates and YouTube categories. Some
 * steps change the main context directly, with undo registration paused or the undo actions
 * cleared afterwards. Others go through runInSeedingContext, which runs them on a private context
 * on a background queue and saves it, while a shared State counts the jobs still pending. Anything
 * read on the main thread, such as folders, font families or the language table, is copied into
 * the job before it is handed off. seedAll runs the steps in a fixed order, and the destructor
 * waits for the background jobs.
 */
#include "model/CatalogueSeeder.h"

#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/Encoding.h"
#include "model/ExchangeFormat.h"
#include "model/ExportComponent.h"
#include "model/Font.h"
#include "model/Language.h"
#include "model/Preset.h"
#include "model/SearchTemplate.h"
#include "model/SeparatorRow.h"
#include "model/StoreStack.h"
#include "model/YouTubeCategory.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localizable.h"
#include "platform/defaults/UserDefaults.h"
#include "model/MovieExportComponentList.h"
#include "platform/plist/Plist.h"
#include "platform/text/TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtDebug>

namespace tavlora {

using store::ManagedObject;
using store::ManagedObjectContext;
using store::Predicate;
using store::UndoRegistrationPause;

namespace {

// An empty format gives an unfiltered Predicate, so every object of T's entity is returned;
// otherwise the format is filled with args.
template <class T>
QList<T*> fetch(ManagedObjectContext* c, const QString& format = {}, const QVariantList& args = {})
{
    return T::fetchAllObjectsUsingPredicate(format.isEmpty() ? Predicate() : Predicate::withFormat(format, args), c);
}

// Returns the first object in whatever order fetch gives, or null when nothing matches; further
// matches are ignored.
template <class T>
T* fetchFirst(ManagedObjectContext* c, const QString& format, const QVariantList& args)
{
    const QList<T*> all = fetch<T>(c, format, args);
    return all.isEmpty() ? nullptr : all.first();
}

// The new object belongs to c and is of the entity named by T::kEntityName.
template <class T>
T* insert(ManagedObjectContext* c)
{
    return c->insertNewObject<T>(QLatin1String(T::kEntityName));
}

// Reads the 32 bits as signed before widening, so codes with the high bit set are stored as
// negative numbers: 0xFFFFFFFF gives -1, not 4294967295.
qint64 signedCode(quint32 code)
{
    return qint64(qint32(code));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Tables

const QStringList& CatalogueSeeder::builtinConnectionTypes()
{
    // setupDefaultDestinations matches these against ConnectionType rows by name; the "File" row
    // is the one that file-type destinations join.
    static const QStringList types = {QStringLiteral("File"), QStringLiteral("FTP"), QStringLiteral("SFTP"),
                                      QStringLiteral("WebDAV"), QStringLiteral("Secure WebDAV")};
    return types;
}

const QList<quint32>& CatalogueSeeder::builtinEncodings()
{
    // setupEncodings makes these encodings active only when it first inserts their row; rows that
    // already exist keep their own active flag.
    static const QList<quint32> encodings = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 30};
    return encodings;
}

const QList<CatalogueSeeder::SearchTemplateDefault>& CatalogueSeeder::defaultSearchTemplates()
{
    // setupSearchTemplates matches rows by title, so renaming a title here adds a new row beside
    // the old one instead of updating it.
    static const QList<SearchTemplateDefault> templates = {
        {"Subscene", "https://subscene.com/filmsearch.aspx?q=%@", true, true},
        {"tvsubtitles.net", "https://www.tvsubtitles.net/search.php?q=%@", false, true},
        {"Podnapisi Movies", "https://www.podnapisi.net/subtitles/search/advanced?keywords=%@&movie_type=movie", true,
         false},
        {"Podnapisi TV Shows",
         "https://www.podnapisi.net/subtitles/search/advanced?keywords=%@&movie_type=tv-series&seasons=%d&episodes=%d",
         false, true},
        {"Swesub", "https://swesub.nu/?s=%@", true, true},
        {"SubtitleSource", "https://subtitlesource.org/search.php?q=%@", true, true},
        {"DivX Subtitles",
         "https://www.divxsubtitles.net/page_searchedsubtitles.php?_language=-1&_format=-1&_framerate=-1&_date=-1&"
         "nbcd=-1&_grade=-2&_character=-1&_free=%@&firstSearch=true&pageNo=1&recPerPage=40",
         true, true},
        {"addic7ed.com", "https://www.addic7ed.com/search?query=%@+s%de%d", false, true},
        {"moviesubtitles.org", "https://www.moviesubtitles.org/search.php?q=%@", true, false},
        {"tvsubs.net", "https://www.tvsubs.net/search.php?q=%@", false, true},
        {"allsubs.org", "https://www.allsubs.org/search.php?search=%@&Submit=Search", true, true},
        {"bierdopje.com", "https://www.bierdopje.com/search.php?zoeknaar=%@&tab=shows", false, true},
        {"undertexter.se", "https://www.undertexter.se/?p=soek&add=arkiv&str=%@&submit=S%F6k&select2=", true, true},
        {"OpenSubtitles", "https://www.opensubtitles.org/en/search2/sublanguageid-all/moviename-%@", true, true},
    };
    return templates;
}

// setupSearchTemplates looks for a stored template with this URL string and deletes it.
QString CatalogueSeeder::formerSearchTemplateHelpUrl()
{
    return QStringLiteral("https://tavlora.org/help/search-templates.html");
}

// ---------------------------------------------------------------------------------------------------

CatalogueSeeder::CatalogueSeeder(StoreStack& stack) : m_stack(stack), m_state(std::make_shared<State>()) {}

CatalogueSeeder::~CatalogueSeeder()
{
    // Background steps use the store stack; they finish before it can go away. Their merges that are
    // still queued for the main thread are dropped by the stack itself once it is gone.
    dispatchWaitAll();
}

// Only a null m_presetsFolder falls back to the bundled "Presets" resource. A set but empty path
// stays empty, and setupBuiltinPresets then installs nothing and deletes every non-structural
// built-in preset.
QString CatalogueSeeder::presetsFolder() const
{
    return m_presetsFolder.isNull() ? bundle::pathForResource(QStringLiteral("Presets")) : m_presetsFolder;
}

// As with the presets folder, only a null value falls back to the bundle. An empty path makes
// setupLanguages read no table.
QString CatalogueSeeder::languagesFile() const
{
    return m_languagesFile.isNull() ? bundle::pathForResource(QStringLiteral("languages"), QStringLiteral("plist"))
                                    : m_languagesFile;
}

// Without a store coordinator the work is dropped without a message, and pending is not raised. If
// no private context can be made, the work is skipped but pending is still lowered.
void CatalogueSeeder::runInSeedingContext(std::function<void(ManagedObjectContext*)> work)
{
    StoreStack* stack = &m_stack;
    if (!stack->persistentStoreCoordinator()) // opens the store on the main thread first
        return;
    std::shared_ptr<State> state = m_state;
    // Raised on the main thread and lowered there too (see below), so the counter is only touched
    // from one thread. It lives in a shared_ptr, so the queued lambdas keep it alive after the
    // seeder is gone.
    ++state->pending;
    // The stack is captured as a raw pointer; the destructor's dispatchWaitAll keeps the seeder,
    // and so the stack it refers to, alive until this job has run.
    dispatchAsync([stack, state, work = std::move(work)] {
        std::unique_ptr<ManagedObjectContext> context = stack->newPrivateContext();
        if (context) {
            work(context.get());
            Error e;
            // A failed save is only logged; the step is not retried.
            if (!stack->savePrivateContext(context.get(), &e))
                qWarning("Catalogue seeding could not save: %s", qPrintable(e.toString()));
        }
        // Queued after the merge that the save handed to the main thread.
        runOnMain([state] { --state->pending; }, false);
    });
}

// Each step returns once its own work is done or queued. activateFfmpegPresets comes after
// setupBuiltinPresets because the presets are installed synchronously on the main context, which
// activation then fetches from.
void CatalogueSeeder::seedAll()
{
    setupDefaultDestinations();
    setupExportComponents();
    setupBuiltinPresets();
    activateFfmpegPresets();
    setupEncodings();
    setupFonts();
    setupLanguages();
    setupWatchedFolder();
    setupSearchTemplates();
}

// ---------------------------------------------------------------------------------------------------
// Connection types and destinations

void CatalogueSeeder::removeOldConnectionTypes()
{
    // The deletions are not registered with the window's undo manager while `seeding` lives. They
    // happen on the main context and are not saved here.
    const UndoRegistrationPause seeding(m_stack.windowWillReturnUndoManager());
    for (const char* name : {"Amazon S3", ".Mac"})
        if (ConnectionType* t = m_stack.fetchConnectionTypeWithName(QLatin1String(name)))
            m_stack.managedObjectContext()->deleteObject(t);
}

void CatalogueSeeder::setupDefaultDestinations()
{
    // Without a main context the whole step is skipped, including the background part.
    if (!m_stack.managedObjectContext())
        return;
    removeOldConnectionTypes();
    // The folder paths are worked out on the main thread and copied into the job.
    const QString movies = bundle::moviesDir();
    const QString desktop = bundle::desktopDir();
    runInSeedingContext([movies, desktop](ManagedObjectContext* c) {
        ConnectionType* file = nullptr;
        for (const QString& name : builtinConnectionTypes()) {
            // Types are matched by name: a missing one is inserted and an existing one is kept.
            // The File row is remembered so destinations can join it below.
            ConnectionType* t = fetchFirst<ConnectionType>(c, "name == %@", {name});
            if (!t) {
                t = insert<ConnectionType>(c);
                t->setName(name);
            }
            if (name == QLatin1String("File"))
                file = t;
        }
        // Only the first destination with the old identifier is deleted.
        if (Destination* old = fetchFirst<Destination>(c, "identifier == %@", {QStringLiteral("idiskmovies")}))
            c->deleteObject(old);

        // Keeps the last built-in match, or else the first match of any kind, or else a new row,
        // and then forces it to be built-in. For example, matches [user A, built-in B, built-in C]
        // give C.
        auto group = [&](const QString& identifier, const QString& name, const QString& desc, unsigned sortIndex) {
            Destination* g = nullptr;
            for (Destination* d : fetch<Destination>(c, "identifier == %@", {identifier}))
                if (d->isBuiltin() || !g)
                    g = d->isBuiltin() ? d : (g ? g : d);
            if (!g)
                g = insert<Destination>(c);
            g->setBuiltin(true);
            g->setName(name);
            g->setDesc(desc);
            g->setIdentifier(identifier);
            g->setSortIndex(sortIndex);
            return g;
        };
        // The built-in group sorts first (0) and the custom group second (1).
        Destination* builtin = group(QStringLiteral("builtin"), Localizable::tr("Built-in"), Localizable::tr("Default destinations"), 0);
        // A user's copy of the "custom" group is no group.
        for (Destination* d : fetch<Destination>(c, "identifier == %@", {QStringLiteral("custom")}))
            if (!d->isBuiltin())
                d->setIdentifier(QString(""));
        // Because the user copies above had their identifier cleared, this group can only reuse a
        // built-in row or insert a new one.
        Destination* custom = group(QStringLiteral("custom"), Localizable::tr("Custom"), Localizable::tr("Your custom Destinations"), 1);
        // The custom group sits at the top level even if it had been moved under another row.
        custom->setParent(nullptr);

        // A destination with the older "separator" identifier is removed; only the first match
        // goes.
        if (Destination* old = fetchFirst<Destination>(c, "identifier == %@", {QStringLiteral("separator")}))
            c->deleteObject(old);
        QList<Destination*> separators = fetch<Destination>(c, "identifier == %@", {QLatin1String(kSeparatorIdentifier)});
        // With two or more separators, every one is deleted; a single one is kept and reused
        // below.
        if (separators.size() >= 2)
            for (Destination* d : separators)
                c->deleteObject(d);
        Destination* separator = fetchFirst<Destination>(c, "identifier == %@", {QLatin1String(kSeparatorIdentifier)});
        if (!separator)
            separator = insert<Destination>(c);
        separator->setBuiltin(true);
        separator->setName(QLatin1String(kSeparatorIdentifier));
        separator->setIdentifier(QLatin1String(kSeparatorIdentifier));

        struct Row {
            const char* identifier;
            QString name;
            QString desc;
            bool fileType;
            QString initialDirectory; // null: none set at creation
        };
        // The initial directory is applied only when a row is created, so existing rows keep
        // theirs. "sameassource" has a null one and gets none. "youtube" is not a file type and
        // never joins the File connection.
        const Row rows[] = {
            {"youtube", Localizable::tr("YouTube"), Localizable::tr("Upload to my YouTube account"), false, QStringLiteral("/")},
            {"itunes", Localizable::tr("iTunes"), Localizable::tr("Add to my iTunes library"), true, QStringLiteral("/")},
            {"moviesfolder", Localizable::tr("Movies Folder"), Localizable::tr("Put in my Movies folder"), true, movies},
            {"desktop", Localizable::tr("Desktop"), Localizable::tr("Put on local Desktop"), true, desktop},
            {"sameassource", Localizable::tr("Same As Source"), Localizable::tr("Put in the same folder as the Source File"), true, QString()},
        };
        for (const Row& r : rows) {
            const QString identifier = QLatin1String(r.identifier);
            Destination* d = nullptr;
            // Only a built-in row counts. A user's destination with the same identifier is left
            // alone, and a new built-in row is inserted beside it.
            for (Destination* candidate : fetch<Destination>(c, "identifier == %@", {identifier}))
                if (candidate->isBuiltin()) {
                    d = candidate;
                    break;
                }
            if (!d) {
                d = insert<Destination>(c);
                d->setIdentifier(identifier);
                d->setBuiltin(true);
                if (!r.initialDirectory.isNull())
                    d->setInitialDirectory(r.initialDirectory);
            }
            d->setName(r.name);
            d->setDesc(r.desc);
            // A built-in destination that already has a parent keeps it; only an orphan goes under
            // the built-in group.
            if (!d->parent())
                d->setParent(builtin);
            // It joins File only when it has no connection type yet and a File row was found.
            if (r.fileType && !d->connectionType() && file)
                file->addDestinationsObject(d);
        }
        // Every user destination without a parent is collected under the custom group.
        for (Destination* d : fetch<Destination>(c, "builtin == NO"))
            if (!d->parent())
                d->setParent(custom);
    });
}

// ---------------------------------------------------------------------------------------------------
// Export components

void CatalogueSeeder::setupExportComponents()
{
    // The test hook m_exportComponents replaces the platform list when it is set. The list is read
    // here on the main thread.
    const std::vector<MovieExportComponentInfo> components =
        m_exportComponents ? m_exportComponents() : threadSafeFileExportComponents();
    runInSeedingContext([components](ManagedObjectContext* c) {
        // All ExportComponent rows are deleted and rebuilt on every run, so stored rows always
        // mirror the current list.
        for (ExportComponent* row : fetch<ExportComponent>(c))
            c->deleteObject(row);
        for (const MovieExportComponentInfo& component : components) {
            auto* row = insert<ExportComponent>(c);
            row->setName(component.name);
            // Packs the identifier big-endian into four bytes: 0x41424344 gives the bytes 0x41,
            // 0x42, 0x43 and 0x44 in that order.
            QByteArray id(4, '\0');
            for (int i = 0; i < 4; ++i)
                id[i] = char((component.identifier >> (8 * (3 - i))) & 0xff);
            row->setValueForKey(id, QStringLiteral("component"));
            row->setValueForKey(signedCode(component.type), QStringLiteral("type"));
            row->setValueForKey(signedCode(component.subtype), QStringLiteral("subtype"));
            row->setValueForKey(signedCode(component.manufacturer), QStringLiteral("manufacturer"));
            // The extension is stored trimmed, and only when something is left after trimming.
            if (!component.extension.trimmed().isEmpty())
                row->setValueForKey(component.extension.trimmed(), QStringLiteral("extension"));
        }
        // An extra row named "FFMPEG", with no codes, is appended after the components.
        insert<ExportComponent>(c)->setName(QStringLiteral("FFMPEG"));
    });
}

// ---------------------------------------------------------------------------------------------------
// Built-in presets

void CatalogueSeeder::setupBuiltinPresets()
{
    // Runs synchronously on the main context, so the presets are in place when the next step runs.
    ManagedObjectContext* c = m_stack.managedObjectContext();
    if (!c)
        return;
    const QString folder = presetsFolder();
    const QByteArray equalizerIcon = Preset::defaultIconData();

    const QList<Preset*> builtins = fetch<Preset>(c, "builtin == %@", {true});
    QList<Preset*> remaining;
    // When the stack asks for it, every built-in preset is deleted and logged, and none of the
    // file checks below run.
    if (m_stack.deleteAllBuiltInPresets()) {
        for (Preset* p : builtins) {
            qInfo("builtin: %s", qPrintable(p->identifier()));
            c->deleteObject(p);
        }
    } else {
        remaining = builtins;
    }
    static const QStringList structural = {QStringLiteral("folder"), QStringLiteral("custom"),
                                           QStringLiteral("builtin"), QLatin1String(kSeparatorIdentifier)};
    // A built-in preset named "Generic" is removed whatever its identifier.
    for (Preset* p : remaining) {
        if (p->name() == QLatin1String("Generic")) {
            c->deleteObject(p);
            continue;
        }
        const QString id = p->identifier();
        // A non-structural built-in preset survives only if folder/<id>.xml is a file. For
        // example, "HD_ffmpeg" needs HD_ffmpeg.xml. Empty identifiers, identifiers with a slash,
        // or an empty folder mean deletion.
        if (!structural.contains(id) &&
            (folder.isEmpty() || id.isEmpty() || id.contains(QLatin1Char('/')) ||
             !QFileInfo(QDir(folder).filePath(id + QStringLiteral(".xml"))).isFile())) {
            qInfo("Delete: %s", qPrintable(id));
            c->deleteObject(p);
        }
    }
    // Only the built-in preset of that name goes; a user's preset called so stays.
    if (Preset* turbo = fetchFirst<Preset>(c, "name == %@ AND builtin == %@", {QStringLiteral("Turbo 264"), true}))
        c->deleteObject(turbo);

    // A user's preset with the "custom" identifier loses it, so it can no longer be taken for the
    // group. Any "custom" row without an icon gets the default icon.
    for (Preset* p : fetch<Preset>(c, "identifier == %@", {QStringLiteral("custom")})) {
        if (!p->isBuiltin())
            p->setIdentifier(QString(""));
        if (p->iconData().isEmpty() && !equalizerIcon.isEmpty())
            p->setIconData(equalizerIcon);
    }

    // Reuses the first built-in match or inserts a new row. Unlike the destination groups, a
    // user's row is never taken over.
    auto group = [&](const QString& identifier, const QString& name, unsigned sortIndex) {
        Preset* g = nullptr;
        for (Preset* p : fetch<Preset>(c, "identifier == %@", {identifier}))
            if (p->isBuiltin()) {
                g = p;
                break;
            }
        if (!g)
            g = insert<Preset>(c);
        g->setIdentifier(identifier);
        g->setBuiltin(true);
        g->setName(name);
        g->setSortIndex(sortIndex);
        return g;
    };
    group(QStringLiteral("builtin"), Localizable::tr("Built-in"), 0);
    Preset* custom = group(QStringLiteral("custom"), Localizable::tr("Custom"), 1);
    custom->setParent(nullptr);
    if (custom->iconData().isEmpty() && !equalizerIcon.isEmpty())
        custom->setIconData(equalizerIcon);

    if (Preset* old = fetchFirst<Preset>(c, "identifier == %@", {QStringLiteral("separator")}))
        c->deleteObject(old);
    // The first separator is reused. Unlike destinations, extra separators are not removed here.
    Preset* separator = fetchFirst<Preset>(c, "identifier == %@", {QLatin1String(kSeparatorIdentifier)});
    if (!separator) {
        separator = insert<Preset>(c);
        separator->setIdentifier(QLatin1String(kSeparatorIdentifier));
    }
    separator->setBuiltin(true);
    separator->setName(QLatin1String(kSeparatorIdentifier));

    // A user preset without a parent goes under the custom group; the guard keeps the group from
    // becoming its own parent.
    for (Preset* p : fetch<Preset>(c, "builtin == NO"))
        if (!p->parent() && p != custom)
            p->setParent(custom);

    // When the stack asks for it, "-vpre medium " or "-vpre baseline " is removed from user
    // presets, ignoring case: "-vpre medium -b 1M" becomes "-b 1M". An option at the very end,
    // with no space after it, stays.
    if (m_stack.updateCustomPresetsForNewFFMPEGVersion()) {
        static const QRegularExpression oldPresetOptions(QStringLiteral("-vpre (medium|baseline) "),
                                                         QRegularExpression::CaseInsensitiveOption);
        for (Preset* p : fetch<Preset>(c, "builtin == NO"))
            if (!p->ffmpegArguments().isEmpty())
                p->setFfmpegArguments(QString(p->ffmpegArguments()).remove(oldPresetOptions));
    }

    if (!folder.isEmpty()) {
        // Files are read in name order, hidden ones included. A file that cannot be read or
        // installed is logged and skipped, and the rest still go in.
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo& entry : entries) {
            Result<QVariantMap> d = exchange::readExchangeFile(entry.filePath());
            if (!d.ok()) {
                qWarning("Couldn't read %s: %s", qPrintable(entry.fileName()), qPrintable(d.error().message));
                continue;
            }
            Result<Preset*> row = exchange::installBuiltinPreset(d.value(), c);
            if (!row.ok())
                qWarning("Couldn't read %s: %s", qPrintable(entry.fileName()), qPrintable(row.error().message));
        }
    }
    // Pending changes are processed and the undo stack emptied, so none of this seeding can be
    // undone. Nothing is saved here.
    c->processPendingChanges();
    if (c->undoManager())
        c->undoManager()->removeAllActions();
}

void CatalogueSeeder::activateFfmpegPresets()
{
    ManagedObjectContext* c = m_stack.managedObjectContext();
    if (!c)
        return;
    // The flag changes are not registered for undo. The match on "_ffmpeg" ignores case and
    // diacritics.
    const UndoRegistrationPause seeding(c->undoManager());
    for (Preset* p : fetch<Preset>(c, "identifier ENDSWITH[cd] %@", {QStringLiteral("_ffmpeg")}))
        p->setActive(true);
}

// ---------------------------------------------------------------------------------------------------
// Encodings, fonts, languages

void CatalogueSeeder::setupEncodings()
{
    runInSeedingContext([](ManagedObjectContext* c) {
        // The row with encoding -1 is the Guess entry. It is forced active and renamed on every
        // run.
        Encoding* guess = fetchFirst<Encoding>(c, "encoding == %@", {qint64(-1)});
        if (!guess) {
            guess = insert<Encoding>(c);
            guess->setEncoding(-1);
        }
        guess->setActive(true);
        guess->setName(Localizable::tr(" Guess"));
        // Names are refreshed on every run; only newly inserted rows get the default active flag.
        for (const text::StringEncoding e : text::availableStringEncodings()) {
            Encoding* row = fetchFirst<Encoding>(c, "encoding == %@", {qint64(e)});
            if (!row) {
                row = insert<Encoding>(c);
                row->setEncoding(qint64(e));
                if (builtinEncodings().contains(e))
                    row->setActive(true);
            }
            row->setName(text::localizedNameOfStringEncoding(e));
        }
    });
}

void CatalogueSeeder::setupFonts()
{
    // The font database is read here on the main thread; only the store work goes to the queue.
    QStringList families;
    // The test hook wins. Without a GUI application no families are read, so every Font row is
    // deleted and none is inserted.
    if (m_fontFamilies)
        families = m_fontFamilies();
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        families = QFontDatabase::families();
    // Sorting first, then removing duplicates, leaves one row per family in alphabetical order.
    families.sort();
    families.removeDuplicates();
    runInSeedingContext([families](ManagedObjectContext* c) {
        for (Font* f : fetch<Font>(c))
            c->deleteObject(f);
        for (const QString& name : families)
            if (!name.startsWith(QLatin1Char('#')))
                insert<Font>(c)->setName(name);
    });
}

void CatalogueSeeder::setupLanguages()
{
    // The table is read on the main thread. An unreadable file is logged and leaves the table
    // empty, so no languages are added or updated.
    QVariantMap table;
    const QString path = languagesFile();
    if (!path.isEmpty()) {
        Result<QVariant> read = plist::readFile(path);
        if (read.ok())
            table = read.value().toMap();
        else
            qWarning("The language list cannot be read: %s", qPrintable(read.error().message));
    }
    runInSeedingContext([table](ManagedObjectContext* c) {
        // An entry needs a QT_CODE convertible to an integer and an ISO639_1 convertible to a
        // string. Rows are matched by macCode, so an existing row is updated in place.
        for (const QVariant& value : table) {
            const QVariantMap v = value.toMap();
            const QVariant code = v.value(QStringLiteral("QT_CODE"));
            if (!code.canConvert<qint64>() || !v.value(QStringLiteral("ISO639_1")).canConvert<QString>())
                continue;
            Language* row = fetchFirst<Language>(c, "macCode == %@", {code.toLongLong()});
            if (!row)
                row = insert<Language>(c);
            row->setMacCode(code.toLongLong());
            const QString two = v.value(QStringLiteral("ISO639_1")).toString();
            // An empty two-letter code is stored as a null string, not an empty one. Such rows
            // then fall to the "twoCharCode = nil" deletion below, together with rows that never
            // had a code.
            row->setTwoCharCode(two.isEmpty() ? QString() : two);
            row->setThreeCharCode(v.value(QStringLiteral("ISO639_2")).toString());
        }
        for (Language* row : fetch<Language>(c, "twoCharCode = nil"))
            c->deleteObject(row);
    });
}

// ---------------------------------------------------------------------------------------------------
// Search templates

bool CatalogueSeeder::setupSearchTemplates(Error* error)
{
    // Runs synchronously on the main context and saves it. Without a context it fails with error
    // code 3 and changes nothing.
    ManagedObjectContext* c = m_stack.managedObjectContext();
    if (!c)
        return setError(error, Error(kTavloraErrorDomain, 3, QStringLiteral("The store is not open.")));
    // Seeding cannot be undone (Undo would take the default sites away again).
    const UndoRegistrationPause seeding(c->undoManager());
    // The template pointing at the former help page is deleted before the defaults are written.
    if (SearchTemplate* old = m_stack.fetchSearchTemplateWithURLString(formerSearchTemplateHelpUrl()))
        c->deleteObject(old);
    for (const SearchTemplateDefault& t : defaultSearchTemplates()) {
        const QString title = QString::fromUtf8(t.title);
        // Matched by title: existing rows get the default URL and flags again, and user templates
        // with other titles are untouched.
        SearchTemplate* row = m_stack.fetchSearchTemplateWithTitle(title);
        if (!row)
            row = insert<SearchTemplate>(c);
        row->setTitle(title);
        row->setUrlString(QString::fromUtf8(t.urlString));
        row->setForTVShows(t.forTVShows);
        row->setForMovies(t.forMovies);
    }
    Error e;
    // A failed save is logged and handed to the caller; the rows stay changed in the context.
    if (m_stack.save(&e))
        return true;
    qWarning("The catalogue could not be saved: %s", qPrintable(e.toString()));
    return setError(error, e);
}

void CatalogueSeeder::resetSearchTemplates()
{
    // Every SearchTemplate row goes, user templates included, before the defaults are written
    // again; none of this is registered for undo.
    const UndoRegistrationPause seeding(m_stack.windowWillReturnUndoManager());
    m_stack.removeAllObjectsForEntity(QStringLiteral("SearchTemplate"));
    setupSearchTemplates();
}

// ---------------------------------------------------------------------------------------------------
// YouTube categories

void CatalogueSeeder::setupYouTubeCategories(std::function<void(const Error&)> done)
{
    // Without a fetcher, done is called at once with error code 4, and the categories stay as they
    // are.
    if (!m_youTubeCategoryFetcher) {
        if (done)
            done(Error(kTavloraErrorDomain, 4, QStringLiteral("YouTube categories need a signed-in YouTube account.")));
        return;
    }
    // The callback holds only a weak reference, so an answer that comes after the seeder is
    // destroyed is dropped without touching `this`, and done is not called.
    std::weak_ptr<State> alive = m_state;
    m_youTubeCategoryFetcher([this, alive, done](Result<QList<YouTubeCategoryRow>> answer) {
        if (!alive.lock())
            return;
        Error e;
        if (!answer.ok()) {
            qWarning("The YouTube categories could not be fetched: %s", qPrintable(answer.error().toString()));
            e = answer.error();
        } else {
            // Errors from the replacement land in e. A default Error reaches done on success.
            replaceYouTubeCategories(answer.value(), &e);
        }
        if (done)
            done(e);
    });
}

bool CatalogueSeeder::replaceYouTubeCategories(const QList<YouTubeCategoryRow>& rows, Error* error)
{
    // An empty answer is rejected before anything is deleted, so the stored categories survive.
    if (rows.isEmpty())
        return setError(error, Error(kTavloraErrorDomain, 2, QStringLiteral("The service lists no category.")));
    ManagedObjectContext* c = m_stack.managedObjectContext();
    if (!c)
        return setError(error, Error(kTavloraErrorDomain, 3, QStringLiteral("The store is not open.")));
    // All stored categories are replaced, and none of it is registered for undo. A category
    // without a label takes its term as its label. Nothing is saved here.
    const UndoRegistrationPause seeding(c->undoManager());
    for (YouTubeCategory* row : fetch<YouTubeCategory>(c))
        c->deleteObject(row);
    for (const YouTubeCategoryRow& category : rows) {
        auto* row = insert<YouTubeCategory>(c);
        row->setTerm(category.term);
        row->setLabel(category.label.isEmpty() ? category.term : category.label);
    }
    return true;
}

} // namespace tavlora
