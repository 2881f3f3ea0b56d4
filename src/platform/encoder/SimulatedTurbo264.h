#pragma once
// A stand-in device for tests: a framework of a chosen version to which a device with a vendor
// identifier (and an HD flag) can be connected and removed. Connecting and removing post the
// device-count notification, like the real framework does.

#include "platform/encoder/ESTurbo264.h"

#include <QMutex>

namespace tavlora {

class SimulatedTurbo264 : public ESTurbo264 {
public:
    explicit SimulatedTurbo264(int version = kESTurbo264FirstVersionWithHDKey);

    // Plugs in a device and posts the notification with its vendor identifier and HD flag.
    void connectDevice(int vendorID, bool isHD);
    // Removes the device and posts the notification (vendor 0, not HD).
    void disconnectDevice();

    int version() const override { return m_version; }
    bool isAvailable() const override;
    bool isHDDeviceAvailable() const override;
    std::optional<QVariantMap> exportPresetForID(const QString& presetID) const override;
    QByteArray exportSettingsFromPreset(const QVariantMap& preset) const override;
    // The device's encoder is our own H.264 exporter at the preset's picture size.
    bool writeMovie(const Movie& movie, const QString& path, const QByteArray& settings, Error* error,
                    const MovieWriteProgress& progress) override;

    // Makes every write fail (a device that breaks mid-job), or work again.
    void setFailsWrites(bool fails);
    int writeCount() const;

    // The preset identifiers this device knows.
    static QStringList knownPresetIDs();

private:
    const int m_version;
    mutable QMutex m_mutex;
    bool m_connected = false;
    bool m_hd = false;
    bool m_failsWrites = false;
    int m_writes = 0;
};

} // namespace tavlora
