#pragma once
// User defaults: named settings looked up in layers, first match wins:
//   1. the domain's own values, kept in "$XDG_CONFIG_HOME/tavlora/<domain>.plist" (XML plist, mode 0600);
//   2. suites, other domains' files read-only, in the order they were added (the export helper reads the
//      application's settings this way);
//   3. registered defaults, held in memory only.
// A change is written to the file at once (atomically, merged with what another process may have written
// meanwhile, under a lock file), and files changed by another process are re-read on the next lookup.
// All members are safe to call from any thread.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <memory>

namespace tavlora {

class UserDefaults {
public:
    // The program's own domain: the bundle identifier unless setStandardDomain() named another before the
    // first use (the export helper uses its own domain).
    static UserDefaults& standardUserDefaults();
    static void setStandardDomain(const QString& domain);
    // Drops everything the standard instance holds and re-reads the environment (config folder) on next
    // use. For tests that point HOME and XDG folders somewhere else.
    static void resetStandardUserDefaults();

    // A domain name is a reverse-DNS style identifier; names with "/" or that are "." or ".." have no file
    // and live in memory only (with a logged warning).
    explicit UserDefaults(QString domain);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString domain() const;
    QString filePath() const; // empty for an in-memory domain
    static QString pathForDomain(const QString& domain);
    // Fails, naming the file, when the domain's file exists but cannot be read (no permission, an I/O
    // error, not a regular file). Such a file is never treated as damaged: it is not moved aside, and a
    // change is not written over it. A file that reads but does not parse passes this check; the next
    // write keeps it beside the new one as "<file>.broken-<time>".
    bool checkFileIsReadable(Error* err) const;

    void registerDefaults(const QVariantMap& defaults);
    // Registers the dictionary in the resource plist "<name>.plist"; a missing or broken file is logged and
    // answered false (err says why).
    bool registerDefaultsFromResource(const QString& name = QStringLiteral("Defaults"), Error* err = nullptr);

    QVariant objectForKey(const QString& key) const;
    // Stores value (which must have a property-list form; others are refused with a warning). An invalid
    // QVariant removes the key.
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Typed reads. Numbers, booleans and number-like strings ("YES", "true", "12", "1.5") convert as the
    // names say; anything else gives false / 0 / a null string / empty containers.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);

    void addSuiteNamed(const QString& domain);
    void removeSuiteNamed(const QString& domain);

    // Writes changes that could not be written yet and re-reads the files of this domain and its suites.
    // False (with err) when the file cannot be written.
    bool synchronize(Error* err = nullptr);

    // Every visible key with its value, layers merged.
    QVariantMap dictionaryRepresentation() const;

private:
    struct Layer;
    void resetLocked(const QString& domain);
    void refreshLocked(Layer& layer) const;
    bool persistLocked(Error* err);
    QVariant lookupLocked(const QString& key) const;

    mutable QMutex m_mutex;
    std::unique_ptr<Layer> m_own;
    mutable QList<std::shared_ptr<Layer>> m_suites;
    QVariantMap m_registered;
    QVariantMap m_pending;      // changes not yet written: key -> value (invalid = removed)
};

// registerDefaultsFromResource() of the standard instance.
bool registerDefaultsFromResource(const QString& name = QStringLiteral("Defaults"), Error* err = nullptr);

} // namespace tavlora
