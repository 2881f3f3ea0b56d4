/*
 * Keeps a progress fraction and a count for one desktop file id and sends each visible change as
 * one Update signal on the given D-Bus connection. Each setter normalises the value, returns when
 * nothing changed, stores it, broadcasts only that property's map, and then emits changed(). The
 * destructor sends one merged map that hides whatever is still shown. A failed send is logged only
 * once for each entry.
 */
#include "platform/launcher/LauncherEntry.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace tavlora::launcher {

namespace {
const QString kProgress = QStringLiteral("progress");
const QString kProgressVisible = QStringLiteral("progress-visible");
const QString kCount = QStringLiteral("count");
const QString kCountVisible = QStringLiteral("count-visible");
} // namespace

LauncherEntry::LauncherEntry(const QDBusConnection& bus, const QString& desktopFileId, QObject* parent)
    : QObject(parent), m_bus(bus), m_desktopFileId(desktopFileId)
{
}

LauncherEntry::~LauncherEntry()
{
    // Both maps are merged, so a single signal hides the bar and the count together. Nothing is
    // sent when neither is shown.
    QVariantMap hide;
    if (m_progress)
        hide.insert(progressProperties(std::nullopt));
    if (m_count)
        hide.insert(countProperties(std::nullopt));
    if (!hide.isEmpty())
        broadcast(hide);
}

void LauncherEntry::setProgress(std::optional<double> progress)
{
    if (progress)
        progress = std::isnan(*progress) ? 0.0 : std::clamp(*progress, 0.0, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    broadcast(progressProperties(m_progress));
    emit changed();
}

void LauncherEntry::setCount(std::optional<int> count)
{
    // 0 or -3 act like nullopt, so setCount(0) while the count is already hidden sends nothing and
    // emits nothing.
    if (count && *count < 1)
        count.reset();
    if (count == m_count)
        return;
    m_count = count;
    broadcast(countProperties(m_count));
    emit changed();
}

QString LauncherEntry::appUriFor(const QString& desktopFileId)
{
    return QStringLiteral("application://") + desktopFileId;
}

QVariantMap LauncherEntry::progressProperties(std::optional<double> progress)
{
    // The visibility flag is always present; the value goes with it only when shown.
    QVariantMap properties{{kProgressVisible, progress.has_value()}};
    if (progress)
        properties.insert(kProgress, *progress);
    return properties;
}

QVariantMap LauncherEntry::countProperties(std::optional<int> count)
{
    QVariantMap properties{{kCountVisible, count.has_value()}};
    // The protocol's count is a 64-bit integer ("x"); a plain int would go out as "i".
    if (count)
        properties.insert(kCount, qint64(*count));
    return properties;
}

QDBusMessage LauncherEntry::updateMessage(const QString& desktopFileId, const QVariantMap& properties)
{
    QDBusMessage message = QDBusMessage::createSignal(kLauncherEntryPath, kLauncherEntryInterface, kLauncherEntrySignal);
    // The arguments go in the signal's order: the string app URI first, then the property map.
    message << appUriFor(desktopFileId) << properties;
    return message;
}

void LauncherEntry::broadcast(const QVariantMap& properties)
{
    // A missing bus (a bare session, a test machine) only means no dock hears us; the numbers stay
    // right for the window, so it is worth one line in the log and no more.
    if (!m_bus.isConnected() || !m_bus.send(updateMessage(m_desktopFileId, properties))) {
        // The flag is never reset, so later failures on the same entry stay silent even after a
        // send succeeded in between.
        if (!m_reportedNoBus) {
            m_reportedNoBus = true;
            // The bus's last error is quoted when there is one. Otherwise the message says that
            // there is no session bus.
            qInfo("The dock cannot be told about export progress: %s",
                  qPrintable(m_bus.lastError().isValid() ? m_bus.lastError().message()
                                                          : QStringLiteral("no session bus")));
        }
    }
}

} // namespace tavlora::launcher
