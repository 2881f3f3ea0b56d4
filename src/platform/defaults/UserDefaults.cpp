/*
 * Keeps named settings in layers: the domain's own Layer, suite Layers read-only, and registered
 * defaults in memory, with m_pending holding changes not yet on disk. Outside the constructor,
 * members lock m_mutex (directly or through objectForKey) and then call the *Locked helpers, which
 * expect the lock to be held. Before a layer is searched, refreshLocked re-reads its plist only
 * when its FileStamp differs from the one seen last, and for the own layer it lays m_pending back
 * over what it read. A change goes into m_pending and the own values at once, and persistLocked
 * writes it under a lock file, merged with the file's current contents. m_pending is cleared only
 * after a successful write, so a failed write is tried again by the next change, synchronize() or
 * the destructor.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/plist/Plist.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace tavlora {
namespace {

// What identifies one version of a file on disk, to notice when another process has replaced it.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
    // The inode changes when another file is renamed over the path, even if size and times match.
    quint64 inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// An empty path or one stat cannot reach gives a stamp with exists false and all zeros, so one
// missing file compares equal to the next, and refreshLocked clears the layer only once.
FileStamp stampOf(const QString& path)
{
    FileStamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = st.st_size;
    // Nanoseconds narrow the window in which two writes look alike; synchronize() re-reads
    // regardless of the stamp.
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

// Refuses names that would leave the config folder or that a file system path cannot hold: an
// empty name, "." and "..", any "/" and any NUL. For example "../x" fails by its slash.
bool validDomain(const QString& domain)
{
    return !domain.isEmpty() && domain != QLatin1String(".") && domain != QLatin1String("..") &&
           !domain.contains(QLatin1Char('/')) && !domain.contains(QChar(0));
}

// Holds the name given to setStandardDomain under its own mutex; passing set replaces it. An empty
// stored name falls back to bundle::identifier() on each call, so setting an empty name restores
// the default.
QString standardDomainName(const QString* set = nullptr)
{
    static QMutex mutex;
    static QString name;
    QMutexLocker locker(&mutex);
    if (set)
        name = *set;
    return name.isEmpty() ? bundle::identifier() : name;
}

// Case-insensitive after trimming, and an empty string counts as false. Other text that parses as
// a C-locale number is true unless it is zero: "  YES " gives true, "0.0" false, "2e3" true,
// "maybe" nullopt.
std::optional<bool> boolFromString(const QString& s)
{
    const QString t = s.trimmed().toLower();
    if (t == u"yes" || t == u"true" || t == u"y" || t == u"t")
        return true;
    if (t == u"no" || t == u"false" || t == u"n" || t == u"f" || t.isEmpty())
        return false;
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (ok)
        return d != 0.0;
    return std::nullopt;
}

// Bool counts as a number here, so boolForKey and doubleForKey read true as 1. stringForKey tests
// Bool before this, to give "1" rather than Qt's "true".
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

// One domain's file and the contents last read from it. An empty path means memory only, and
// loaded false makes the next refreshLocked read the file whatever its stamp.
struct UserDefaults::Layer {
    QString domain;
    QString path;
    QVariantMap values;
    FileStamp stamp;
    bool loaded = false;
};

// ---- the standard instance

UserDefaults& UserDefaults::standardUserDefaults()
{
    // The domain name is taken at the first call. A name set afterwards is picked up only by
    // resetStandardUserDefaults. The instance is never deleted, so its destructor, and the write
    // of pending changes in it, does not run at exit.
    static UserDefaults* instance = new UserDefaults(standardDomainName()); // lives until exit
    return *instance;
}

void UserDefaults::setStandardDomain(const QString& domain)
{
    standardDomainName(&domain);
}

void UserDefaults::resetStandardUserDefaults()
{
    UserDefaults& d = standardUserDefaults();
    QMutexLocker locker(&d.m_mutex);
    // Takes the stored domain name again. The old layers, the registered defaults and any pending
    // changes are dropped without being written.
    d.resetLocked(standardDomainName());
}

// ---- construction

UserDefaults::UserDefaults(QString domain)
{
    // No lock is taken: no other thread can reach the object before construction ends.
    resetLocked(domain);
}

UserDefaults::~UserDefaults()
{
    QMutexLocker locker(&m_mutex);
    // Only pending changes are written here. A failure can only be logged, because the values are
    // gone once the object is.
    if (!m_pending.isEmpty()) {
        Error err;
        if (!persistLocked(&err))
            qWarning("User defaults of %s are lost: %s", qPrintable(m_own->domain), qPrintable(err.message));
    }
}

void UserDefaults::resetLocked(const QString& domain)
{
    // A fresh Layer has loaded false, so the first lookup reads the file. The path is computed
    // once here, on each reset.
    m_own = std::make_unique<Layer>();
    m_own->domain = domain;
    m_own->path = pathForDomain(domain);
    if (m_own->path.isEmpty())
        qWarning("User defaults domain \"%s\" has no file; its values are kept in memory only", qPrintable(domain));
    m_suites.clear();
    m_registered.clear();
    m_pending.clear();
}

QString UserDefaults::domain() const
{
    QMutexLocker locker(&m_mutex);
    return m_own->domain;
}

QString UserDefaults::filePath() const
{
    QMutexLocker locker(&m_mutex);
    return m_own->path;
}

QString UserDefaults::pathForDomain(const QString& domain)
{
    if (!validDomain(domain))
        return {};
    // For example, "org.example.App" becomes "<configDir>/org.example.App.plist".
    return bundle::configDir() + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

// ---- reading files

bool UserDefaults::checkFileIsReadable(Error* err) const
{
    QMutexLocker locker(&m_mutex);
    if (m_own->path.isEmpty() || !stampOf(m_own->path).exists)
        return true;
    // Only plist::FileError fails the check. A file that reads but does not parse passes, and the
    // next write sets it aside.
    Result<QVariant> read = plist::readFile(m_own->path);
    if (!read && read.error().code == plist::FileError)
        return setError(err, read.error());
    return true;
}

void UserDefaults::refreshLocked(Layer& layer) const
{
    if (layer.path.isEmpty())
        return;
    const FileStamp now = stampOf(layer.path);
    // The read is skipped while the stamp matches the one seen last.
    if (layer.loaded && now == layer.stamp)
        return;
    layer.loaded = true;
    // The stamp is stored before the read. A file that fails to read is therefore not tried again
    // until it changes, and the old values stay.
    layer.stamp = now;
    if (!now.exists) {
        // A file that has gone empties the layer's values.
        layer.values.clear();
        return;
    }
    Result<QVariant> read = plist::readFile(layer.path);
    if (!read) {
        // Keep what we had; the broken file is set aside by the next write of this domain.
        qWarning("Cannot read user defaults: %s", qPrintable(read.error().message));
        return;
    }
    if (read->typeId() != QMetaType::QVariantMap) {
        qWarning("User defaults file %s does not hold a dictionary", qPrintable(layer.path));
        return;
    }
    layer.values = read->toMap();
    // Only the own layer has pending changes; suites are never written.
    if (&layer == m_own.get()) {
        // Changes that could not be written yet still stand over what is on disk.
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            if (it.value().isValid())
                layer.values.insert(it.key(), it.value());
            else
                layer.values.remove(it.key());
        }
    }
}

// With no path, pending changes are dropped, because the values already live in memory. Otherwise
// it takes the lock file, re-reads the file, lays m_pending over it and writes the result, so keys
// another process wrote since our last read survive.
bool UserDefaults::persistLocked(Error* err)
{
    Layer& own = *m_own;
    if (own.path.isEmpty()) {
        m_pending.clear();
        return true;
    }
    const QString dir = QFileInfo(own.path).absolutePath();
    if (!QFileInfo::exists(dir)) {
        // Creates the chain of parent folders with default modes, then the last folder itself for
        // the owner only (0700).
        QDir().mkpath(QFileInfo(dir).absolutePath());
        QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Another process may write the same domain; the lock makes read-merge-write one step.
    QLockFile lock(own.path + QStringLiteral(".lock"));
    // A lock file older than 10 seconds is treated as stale. The attempt gives up after 5 seconds
    // and leaves m_pending for a later write.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        return setError(err, Error(kTavloraErrorDomain, 1,
                                   QStringLiteral("The user defaults file %1 is locked by another program").arg(own.path)));

    QVariantMap merged;
    if (QFileInfo::exists(own.path)) {
        Result<QVariant> read = plist::readFile(own.path);
        if (read && read->typeId() == QMetaType::QVariantMap) {
            merged = read->toMap();
        } else if (!read && read.error().code == plist::FileError) {
            // Unreadable is not damaged: writing now would replace settings we could not see.
            return setError(err, read.error());
        } else {
            // Never overwrite a damaged file silently: keep it beside the new one for the user, each
            // damaged copy under a name of its own.
            const QString aside = files::unusedAsidePath(own.path, QStringLiteral("broken"));
            if (!QFile::rename(own.path, aside))
                return setError(err, Error(kTavloraErrorDomain, 1,
                                           QStringLiteral("The damaged user defaults file %1 cannot be kept aside")
                                               .arg(own.path)));
            qWarning("User defaults file %s was damaged and is kept as %s", qPrintable(own.path), qPrintable(aside));
            // The damaged file gives nothing to merge, so the in-memory values, which already hold
            // the pending changes, become the base.
            merged = own.values;
        }
    }
    // Pending entries overrule the file: valid values replace, and invalid ones remove.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it.value().isValid())
            merged.insert(it.key(), it.value());
        else
            merged.remove(it.key());
    }
    Error writeError;
    // The written file gets mode 0600.
    if (!plist::writeFile(own.path, merged, &writeError, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return setError(err, writeError);
    // This runs only after a successful write. The layer takes the merged result and the new
    // stamp, so the next lookup does not re-read our own write.
    m_pending.clear();
    own.values = merged;
    own.stamp = stampOf(own.path);
    own.loaded = true;
    return true;
}

// ---- lookups

QVariant UserDefaults::lookupLocked(const QString& key) const
{
    // Searches the own layer, then the suites in the order they were added, then the registered
    // defaults. Each file layer is refreshed just before it is searched, so one lookup may touch
    // the disk once per layer it reaches.
    refreshLocked(*m_own);
    auto it = m_own->values.constFind(key);
    if (it != m_own->values.cend())
        return *it;
    for (const auto& suite : m_suites) {
        refreshLocked(*suite);
        it = suite->values.constFind(key);
        if (it != suite->values.cend())
            return *it;
    }
    // An absent key gives an invalid QVariant, which every typed getter turns into its empty
    // value.
    return m_registered.value(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return lookupLocked(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker locker(&m_mutex);
    // Built from the lowest layer up, so higher layers overwrite: registered defaults, then the
    // suites with the last added first, then the own values.
    QVariantMap all = m_registered;
    for (auto s = m_suites.crbegin(); s != m_suites.crend(); ++s) {
        refreshLocked(**s);
        all.insert((*s)->values);
    }
    refreshLocked(*m_own);
    all.insert(m_own->values);
    return all;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Any non-zero number, 0.5 among them, is true. A string that is not bool-like reads as false.
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString)
        return boolFromString(v.toString()).value_or(false);
    return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Reals are truncated toward zero: 2.9 gives 2, and -2.9 gives -2.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return qint64(v.toDouble());
    if (isNumber(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        bool ok = false;
        // Whole-number text is parsed exactly first, so 9007199254740993 keeps its last digit.
        // Text like "1.5" falls back to a C-locale double and is truncated to 1.
        const qint64 i = t.toLongLong(&ok);
        if (ok)
            return i;
        const double d = QLocale::c().toDouble(t, &ok);
        return ok ? qint64(d) : 0;
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = QLocale::c().toDouble(v.toString().trimmed(), &ok);
        return ok ? d : 0.0;
    }
    return 0.0;
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Booleans become "1" or "0" before the general number case, which would give "true" or
    // "false".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(v))
        return v.toString();
    return {};
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // A QStringList comes back as a list of QString variants.
    return (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    const QVariantList list = arrayForKey(key);
    QStringList out;
    for (const QVariant& v : list) {
        // One element that is not a string empties the whole result; it is not just skipped.
        if (v.typeId() != QMetaType::QString)
            return {};
        out << v.toString();
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

// ---- changes

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (value.isValid()) {
        // The value is test-encoded through plist::tryWrite as a one-entry dictionary before the
        // lock is taken. A value with no plist form is then refused before anything changes.
        Result<QByteArray> check = plist::tryWrite(QVariantMap{{key, value}});
        if (!check) {
            qWarning("User default \"%s\" not stored: %s", qPrintable(key), qPrintable(check.error().message));
            return;
        }
    }
    QMutexLocker locker(&m_mutex);
    // The refresh comes first, so the own layer holds the file's current values before the change
    // is laid over them.
    refreshLocked(*m_own);
    // The change stays in m_pending until a write succeeds.
    m_pending.insert(key, value);
    if (value.isValid())
        m_own->values.insert(key, value);
    else
        m_own->values.remove(key);
    Error err;
    // After a failed write, the change stays in memory and in m_pending for the next change,
    // synchronize() or the destructor.
    if (!persistLocked(&err))
        qWarning("User defaults not written yet: %s", qPrintable(err.message));
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    setObject(QVariant(), key);
}

void UserDefaults::setBool(bool value, const QString& key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    // fromValue<qint64> stores the value as LongLong.
    setObject(QVariant::fromValue<qint64>(value), key);
}

void UserDefaults::setDouble(double value, const QString& key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker locker(&m_mutex);
    // A later registration overwrites earlier ones key by key. Registered values are never written
    // to a file.
    m_registered.insert(defaults);
}

bool UserDefaults::registerDefaultsFromResource(const QString& name, Error* err)
{
    const QString path = bundle::pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty()) {
        qWarning("The resource %s.plist is missing; no defaults registered from it", qPrintable(name));
        return setError(err, Error(kTavloraErrorDomain, 1, QStringLiteral("The resource %1.plist is missing").arg(name)));
    }
    Result<QVariant> read = plist::readFile(path);
    if (!read) {
        qWarning("No defaults registered: %s", qPrintable(read.error().message));
        return setError(err, read.error());
    }
    if (read->typeId() != QMetaType::QVariantMap) {
        qWarning("No defaults registered: %s does not hold a dictionary", qPrintable(path));
        return setError(err, Error(plist::kPlistErrorDomain, plist::FormatError,
                                   QStringLiteral("%1 does not hold a dictionary").arg(path)));
    }
    // Goes through registerDefaults, which takes the lock; this member holds no lock itself.
    registerDefaults(read->toMap());
    return true;
}

void UserDefaults::addSuiteNamed(const QString& domain)
{
    QMutexLocker locker(&m_mutex);
    // The own domain and any domain already added are ignored, so no layer appears twice. An
    // invalid domain name still adds a layer, with no path, which stays empty.
    if (domain == m_own->domain)
        return;
    for (const auto& s : m_suites)
        if (s->domain == domain)
            return;
    auto layer = std::make_shared<Layer>();
    layer->domain = domain;
    layer->path = pathForDomain(domain);
    // Appended last, so it is searched after every suite added before it. Its file is read on the
    // first lookup that reaches it.
    m_suites.append(layer);
}

void UserDefaults::removeSuiteNamed(const QString& domain)
{
    QMutexLocker locker(&m_mutex);
    // Removing a domain that is not in the list does nothing.
    m_suites.removeIf([&](const std::shared_ptr<Layer>& s) { return s->domain == domain; });
}

bool UserDefaults::synchronize(Error* err)
{
    QMutexLocker locker(&m_mutex);
    // A failed write returns before any re-read, which keeps the in-memory values that hold the
    // pending changes.
    if (!m_pending.isEmpty() && !persistLocked(err))
        return false;
    // Re-read unconditionally: a file rewritten within the same clock tick with the same size would
    // otherwise look unchanged.
    m_own->loaded = false;
    refreshLocked(*m_own);
    for (const auto& s : m_suites) {
        s->loaded = false;
        refreshLocked(*s);
    }
    return true;
}

bool registerDefaultsFromResource(const QString& name, Error* err)
{
    return UserDefaults::standardUserDefaults().registerDefaultsFromResource(name, err);
}

} // namespace tavlora
