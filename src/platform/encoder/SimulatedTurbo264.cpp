#include "platform/encoder/SimulatedTurbo264.h"

#include "platform/core/NotificationCenter.h"

#include <QDataStream>
#include <QIODevice>

namespace tavlora {

namespace {
// Our device's presets: identifier -> internal number.
struct KnownPreset {
    const char* id;
    int internalID;
};
constexpr KnownPreset kPresets[] = {
    {"ipod", 1}, {"iphone", 2}, {"appletv", 3}, {"youtube", 4}, {"sony_psp", 5}, {"hd_720p", 6}, {"hd_1080p", 7},
};
// Leads the settings data, so data from elsewhere is told apart.
constexpr quint32 kSettingsMagic = 0x54323634; // "T264"
} // namespace

SimulatedTurbo264::SimulatedTurbo264(int version) : m_version(version) {}

void SimulatedTurbo264::connectDevice(int vendorID, bool isHD)
{
    {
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
    const int internalID = preset.value(kESTurbo264PresetInternalID).toInt(&ok);
    if (!ok || internalID <= 0)
        return {};
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kSettingsMagic << qint32(internalID);
    return data;
}

} // namespace tavlora
