#pragma once
// The hardware H.264 encoder framework as the program sees it. The framework is optional: lookUp()
// answers null when it is not installed, and then nothing else here is used. No such framework exists on
// a plain Linux machine, so lookUp() is null unless a framework was installed with installFramework(),
// which is how tests plug in SimulatedTurbo264.

#include "platform/core/Error.h"
#include "platform/movie/MovieExport.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tavlora {

// Posted on the default notification center whenever a device is connected or removed.
inline const QString kESTurbo264DeviceCountChangedNotification =
    QStringLiteral("ESTurbo264DeviceCountChangedNotification");
// User-info keys of that notification.
inline const QString kESTurbo264DeviceVendorID = QStringLiteral("ESTurbo264DeviceVendorID"); // integer
inline const QString kESTurbo264DeviceIsHD = QStringLiteral("ESTurbo264DeviceIsHD");         // bool
// Key of a preset dictionary from exportPresetForID().
inline const QString kESTurbo264PresetInternalID = QStringLiteral("ESTurbo264PresetInternalID");

// The framework's movie-export component: type 'Turb', manufacturer 'ElGt' (four-character codes).
inline constexpr quint32 kESTurbo264ComponentSubtype = 0x54757262;      // 'Turb'
inline constexpr quint32 kESTurbo264ComponentManufacturer = 0x456C4774; // 'ElGt'

// From version 7 on, the notification's "is HD" key and isHDDeviceAvailable() are meaningful.
inline constexpr int kESTurbo264FirstVersionWithHDKey = 7;

class ESTurbo264 {
public:
    virtual ~ESTurbo264() = default;

    // The installed framework's shared object, or null when the framework is absent.
    static ESTurbo264* lookUp();
    // The shared object; only valid when lookUp() is not null.
    static ESTurbo264& sharedTurbo264();

    // Installs (or with null removes) the framework. Meant for tests and for a future real driver.
    static void installFramework(std::shared_ptr<ESTurbo264> framework);

    virtual int version() const = 0;
    // True while a device is connected and usable.
    virtual bool isAvailable() const = 0;
    // True when the connected device is the HD model (meaningful from version 7 on).
    virtual bool isHDDeviceAvailable() const = 0;
    // A preset dictionary carrying kESTurbo264PresetInternalID, or nothing for an unknown identifier.
    virtual std::optional<QVariantMap> exportPresetForID(const QString& presetID) const = 0;
    // Settings data for the framework's export component; empty for a dictionary that is no preset.
    virtual QByteArray exportSettingsFromPreset(const QVariantMap& preset) const = 0;
    // Encodes the movie on the device into an MP4 file at path, with settings data made by
    // exportSettingsFromPreset(). progress is the movie writer's (returning false cancels). False with an
    // error when no device is connected, the settings are not the device's, or the write fails; nothing
    // is left at path then.
    virtual bool writeMovie(const Movie& movie, const QString& path, const QByteArray& settings, Error* error,
                            const MovieWriteProgress& progress) = 0;
};

} // namespace tavlora
