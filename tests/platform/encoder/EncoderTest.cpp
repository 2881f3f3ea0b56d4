// The encoder framework stand-in: absent by default, and a simulated device that behaves like the
// framework the program expects (notifications on connect and removal, presets, settings).
#include "platform/core/NotificationCenter.h"
#include "platform/encoder/SimulatedTurbo264.h"

#include <gtest/gtest.h>

using namespace tavlora;

namespace {
// Uninstalls the framework whenever a test leaves scope, even through a failed ASSERT, so a later
// test such as AbsentOnAPlainMachine does not find one left behind.
struct FrameworkGuard {
    ~FrameworkGuard() { ESTurbo264::installFramework(nullptr); }
};
} // namespace

TEST(ESTurbo264, AbsentOnAPlainMachine)
{
    // This holds only while no test has left a framework installed.
    EXPECT_EQ(ESTurbo264::lookUp(), nullptr);
}

TEST(ESTurbo264, InstalledFrameworkIsTheSharedObjectUntilRemoved)
{
    FrameworkGuard guard;
    // The number given to the constructor is what version() reports, 6 here.
    auto sim = std::make_shared<SimulatedTurbo264>(6);
    ESTurbo264::installFramework(sim);
    ASSERT_EQ(ESTurbo264::lookUp(), sim.get());
    EXPECT_EQ(&ESTurbo264::sharedTurbo264(), sim.get());
    EXPECT_EQ(ESTurbo264::sharedTurbo264().version(), 6);
    ESTurbo264::installFramework(nullptr);
    EXPECT_EQ(ESTurbo264::lookUp(), nullptr);
}

TEST(SimulatedTurbo264, ConnectAndRemovePostTheDeviceCountNotification)
{
    SimulatedTurbo264 sim(7);
    QList<Notification> seen;
    // Appends each device-count notification to seen, so the order and contents of all three can
    // be checked at the end.
    auto token = NotificationCenter::defaultCenter().addObserver(kESTurbo264DeviceCountChangedNotification, nullptr,
                                                                 [&](const Notification& n) { seen << n; });
    EXPECT_FALSE(sim.isAvailable());
    EXPECT_FALSE(sim.isHDDeviceAvailable());

    sim.connectDevice(35, true);
    EXPECT_TRUE(sim.isAvailable());
    EXPECT_TRUE(sim.isHDDeviceAvailable());
    sim.disconnectDevice();
    EXPECT_FALSE(sim.isAvailable());
    EXPECT_FALSE(sim.isHDDeviceAvailable());
    sim.connectDevice(34, false);
    EXPECT_TRUE(sim.isAvailable());
    EXPECT_FALSE(sim.isHDDeviceAvailable());

    // Three notifications are expected: connect, disconnect, connect. The one for the disconnect
    // carries IsHD false, and the last carries vendor 34 and IsHD false from the second connect.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].object, &sim);
    EXPECT_EQ(seen[0].userInfo.value(kESTurbo264DeviceVendorID).toInt(), 35);
    EXPECT_TRUE(seen[0].userInfo.value(kESTurbo264DeviceIsHD).toBool());
    EXPECT_FALSE(seen[1].userInfo.value(kESTurbo264DeviceIsHD).toBool());
    EXPECT_EQ(seen[2].userInfo.value(kESTurbo264DeviceVendorID).toInt(), 34);
    EXPECT_FALSE(seen[2].userInfo.value(kESTurbo264DeviceIsHD).toBool());
}

TEST(SimulatedTurbo264, PresetsAndSettings)
{
    SimulatedTurbo264 sim;
    // Every known preset ID must export a preset that holds its internal ID and yields non-empty
    // settings.
    for (const QString& id : SimulatedTurbo264::knownPresetIDs()) {
        SCOPED_TRACE(id.toStdString());
        const auto preset = sim.exportPresetForID(id);
        ASSERT_TRUE(preset.has_value());
        EXPECT_TRUE(preset->contains(kESTurbo264PresetInternalID));
        EXPECT_FALSE(sim.exportSettingsFromPreset(*preset).isEmpty());
    }
    // Different presets give different settings.
    EXPECT_NE(sim.exportSettingsFromPreset(*sim.exportPresetForID(QStringLiteral("ipod"))),
              sim.exportSettingsFromPreset(*sim.exportPresetForID(QStringLiteral("appletv"))));

    // Unknown and empty IDs export nothing; an empty preset, or one whose internal ID matches no
    // known preset, gives empty settings.
    EXPECT_FALSE(sim.exportPresetForID(QStringLiteral("no_such_preset")).has_value());
    EXPECT_FALSE(sim.exportPresetForID(QString()).has_value());
    EXPECT_TRUE(sim.exportSettingsFromPreset({}).isEmpty());
    EXPECT_TRUE(sim.exportSettingsFromPreset({{kESTurbo264PresetInternalID, QStringLiteral("x")}}).isEmpty());
}
