#pragma once
// The program's entry on Linux docks and task bars: a progress bar and a count drawn over its icon.
// Docks learn about them from the launcher-entry broadcast (interface com.canonical.Unity.LauncherEntry,
// signal Update(s app_uri, a{sv} properties)) on the session bus; they match app_uri to a desktop file,
// so only programs launched from that file get the decorations.
//
// The entry keeps the numbers it shows, so the window can show the same ones, and broadcasts a change
// only when what docks show changes, with only the properties that changed. Without a session bus the
// numbers are still kept and nothing fails; the entry says so once in the log.
//
// Thread contract: use the entry on the thread that made it (the main thread); changed() is emitted on
// that thread from inside the setter.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavlora::launcher {

inline const QString kLauncherEntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
inline const QString kLauncherEntrySignal = QStringLiteral("Update");
// Docks listen to the interface from any sender and path; one fixed path is all we need.
inline const QString kLauncherEntryPath = QStringLiteral("/org/tavlora/LauncherEntry");
inline const QString kDefaultDesktopFileId = QStringLiteral("tavlora.desktop");

class LauncherEntry : public QObject {
    Q_OBJECT
public:
    // desktopFileId names the desktop file the program is launched from ("tavlora.desktop"). Nothing is
    // broadcast until the first change.
    explicit LauncherEntry(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                           const QString& desktopFileId = kDefaultDesktopFileId, QObject* parent = nullptr);
    // Hides what is still shown, so the bar and count do not outlive the entry on docks that keep them
    // after the program ends.
    ~LauncherEntry() override;

    // The fraction done, clamped to 0..1 (NaN counts as 0); nullopt hides the bar.
    void setProgress(std::optional<double> progress);
    // A count below 1 hides it, like nullopt: there is nothing to count, and a dock badge saying "0"
    // would only draw the eye.
    void setCount(std::optional<int> count);

    // What docks are shown: nullopt when hidden, else the value after clamping.
    std::optional<double> progress() const { return m_progress; }
    std::optional<int> count() const { return m_count; }

    QString desktopFileId() const { return m_desktopFileId; }
    QString appUri() const { return appUriFor(m_desktopFileId); }

    // "application://" followed by the desktop file id, as docks expect.
    static QString appUriFor(const QString& desktopFileId);
    // The properties of one Update that shows or hides the bar: "progress-visible" (b) and, when shown,
    // "progress" (d). The value is sent as given.
    static QVariantMap progressProperties(std::optional<double> progress);
    // The same for the count: "count-visible" (b) and, when shown, "count" (x, the protocol's int64).
    static QVariantMap countProperties(std::optional<int> count);
    // The Update signal at kLauncherEntryPath carrying properties (merge the two maps above to change
    // both at once).
    static QDBusMessage updateMessage(const QString& desktopFileId, const QVariantMap& properties);

signals:
    // progress() or count() changed.
    void changed();

private:
    void broadcast(const QVariantMap& properties);

    QDBusConnection m_bus;
    QString m_desktopFileId;
    std::optional<double> m_progress;
    std::optional<int> m_count;
    bool m_reportedNoBus = false;
};

} // namespace tavlora::launcher
