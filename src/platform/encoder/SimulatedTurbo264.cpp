/*
 * An ESTurbo264 whose device state (connected, HD, failing writes and a write counter) sits under
 * one mutex. connectDevice and disconnectDevice change that state and then post the device-count
 * notification. Presets come from a fixed table. exportPresetForID answers a map with a preset's
 * internal number. exportSettingsFromPreset packs a magic number and that internal number with
 * QDataStream. writeMovie unpacks both, finds the table row, and exports through the registered
 * MP4 component, capping the height at the preset's.
 */
#include "platform/encoder/SimulatedTurbo264.h"

#include "platform/core/NotificationCenter.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExportComponent.h"

#include <QDataStream>
#include <QIODevice>

namespace tavlora {

namespace {
// Our device's presets: identifier -> internal number.
struct KnownPreset {
    const char* id;
    int internalID;
    int height; // the picture height the preset encodes at most
};
// Internal numbers are all above 0, which exportSettingsFromPreset requires. writeMovie finds a
// row again by this number, and each row's height caps the output: "iphone" encodes at most 480
// lines.
constexpr KnownPreset kPresets[] = {
    {"ipod", 1, 240},    {"iphone", 2, 480},  {"appletv", 3, 720},   {"youtube", 4, 720},
    {"sony_psp", 5, 272}, {"hd_720p", 6, 720}, {"hd_1080p", 7, 1080},
};
// Leads the settings data, so data from elsewhere is told apart.
constexpr quint32 kSettingsMagic = 0x54323634; // "T264"
} // namespace

SimulatedTurbo264::SimulatedTurbo264(int version) : m_version(version) {}

void SimulatedTurbo264::connectDevice(int vendorID, bool isHD)
{
    {
        // The state is changed under the lock and the notification is posted after it is released.
        // An observer that calls isAvailable() from inside the notification would otherwise lock
        // the non-recursive mutex a second time.
        QMutexLocker lock(&m_mutex);
        m_connected = true;
        m_hd = isHD;
    }
    NotificationCenter::defaultCenter().post(kESTurbo264DeviceCountChangedNotification, this,
                                             {{kESTurbo264DeviceVendorID, vendorID}, {kESTurbo264DeviceIsHD, isHD}});
}

void SimulatedTurbo264::disconnectDevice()
{
    {
        QMutexLocker lock(&m_mutex);
        m_connected = false;
        m_hd = false;
    }
    // A removed device is reported with vendor 0 and not HD, whatever was connected.
    NotificationCenter::defaultCenter().post(kESTurbo264DeviceCountChangedNotification, this,
                                             {{kESTurbo264DeviceVendorID, 0}, {kESTurbo264DeviceIsHD, false}});
}

bool SimulatedTurbo264::isAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

bool SimulatedTurbo264::isHDDeviceAvailable() const
{
    QMutexLocker lock(&m_mutex);
    // HD is reported only while a device is connected, even though m_hd is also cleared on
    // removal.
    return m_connected && m_hd;
}

QStringList SimulatedTurbo264::knownPresetIDs()
{
    QStringList ids;
    for (const auto& p : kPresets)
        ids << QString::fromLatin1(p.id);
    return ids;
}

std::optional<QVariantMap> SimulatedTurbo264::exportPresetForID(const QString& presetID) const
{
    for (const auto& p : kPresets)
        if (presetID == QLatin1String(p.id))
            return QVariantMap{{kESTurbo264PresetInternalID, p.internalID},
                               {QStringLiteral("ESTurbo264PresetName"), presetID}};
    return std::nullopt;
}

QByteArray SimulatedTurbo264::exportSettingsFromPreset(const QVariantMap& preset) const
{
    bool ok = false;
    // ok is false when the key is missing or not a number; such a map, or a number of 0 or below,
    // gives empty settings.
    const int internalID = preset.value(kESTurbo264PresetInternalID).toInt(&ok);
    if (!ok || internalID <= 0)
        return {};
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Both ends fix the same stream version, so writeMovie reads what this writes: four bytes of
    // magic, then a 32-bit internal number.
    out.setVersion(QDataStream::Qt_6_4);
    out << kSettingsMagic << qint32(internalID);
    return data;
}

void SimulatedTurbo264::setFailsWrites(bool fails)
{
    QMutexLocker lock(&m_mutex);
    m_failsWrites = fails;
}

int SimulatedTurbo264::writeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

bool SimulatedTurbo264::writeMovie(const Movie& movie, const QString& path, const QByteArray& settings, Error* error,
                                   const MovieWriteProgress& progress)
{
    {
        QMutexLocker lock(&m_mutex);
        // Every call is counted, including the ones refused below for a missing device or forced
        // failure.
        ++m_writes;
        if (!m_connected)
            return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, QStringLiteral("No Turbo.264 device is connected.")});
        if (m_failsWrites)
            return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, QStringLiteral("The Turbo.264 device stopped responding.")});
    }
    // The settings are read outside the lock, since they belong to the caller and touch no device
    // state.
    QDataStream in(settings);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    qint32 internalID = 0;
    in >> magic >> internalID;
    const KnownPreset* preset = nullptr;
    for (const auto& p : kPresets)
        if (in.status() == QDataStream::Ok && magic == kSettingsMagic && p.internalID == internalID)
            preset = &p;
    if (!preset)
        return setError(error, {kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("These are not Turbo.264 settings.")});
    // The export goes through whatever component is registered under these codes. If none is
    // registered, the write fails with "unsupported".
    const MovieExportComponent* mp4 = ExportComponents::componentWith(osType("mpg4"), osType("appl"));
    if (!mp4)
        return setError(error, {kMovieErrorDomain, MovieErrorUnsupported, QStringLiteral("No MP4 writer is registered.")});
    const int sourceHeight = int(movie.naturalSize().height());
    QVariantMap s{{ExportSettings::kContainer, QStringLiteral("mp4")},
                  {ExportSettings::kVideoCodec, QStringLiteral("libx264")},
                  {ExportSettings::kAudioCodec, QStringLiteral("aac")},
                  {ExportSettings::kFastStart, true}};
    // The height is only ever lowered: a 1080-line source with "iphone" is exported at 480 lines,
    // while a 360-line source keeps its own size.
    if (sourceHeight > preset->height)
        s.insert(ExportSettings::kHeight, preset->height);
    return exportMovie(movie, path, *mp4, s, error, progress);
}

} // namespace tavlora
