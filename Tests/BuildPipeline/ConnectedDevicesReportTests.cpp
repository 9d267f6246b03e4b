/*
 * Checks how a devicectl report turns into lists of devices by family, calling devicesFromReport
 * directly with no tool or clock involved. Small builders supply the nesting of a report, so each
 * case spells out just the members it is about. One test follows which devices are kept and how
 * their fields are filled; the other shows that one bad member rejects the whole report.
 */
#include "BuildPipeline/Run/ConnectedDevicesManager.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Family = Device::Family;

JSON report(JSON devices)
{
    return { { "result", { { "devices", std::move(devices) } } } };
}

JSON device(const std::string& identifier, JSON connection, JSON hardware, const std::string& name = "Device")
{
    return { { "identifier", identifier }, { "deviceProperties", { { "name", name } } }, { "connectionProperties", std::move(connection) },
        { "hardwareProperties", std::move(hardware) } };
}

TEST(ConnectedDevicesReport, ListsDevicesByFamilyWithTheirPairingAndIdentifiers)
{
    // Three of the seven are dropped: B because its tunnel is unavailable, F and G because their
    // types belong to no listed family. C has no type, so its marketing name supplies the family.
    // E has its type in lower case and still counts as an iPhone.
    const JSON devices = JSON::array({
        device("A", { { "tunnelState", "connected" } }, { { "deviceType", "iPhone15,2" }, { "udid", "UDID-A" } }, "Ana's iPhone"),
        device("B", { { "tunnelState", "unavailable" } }, { { "deviceType", "iPhone15,2" } }),
        device("C", JSON::object(), { { "marketingName", "iPad Pro" } }),
        device("D",
            { { "tunnelState", "disconnected" }, { "localHostnames", { "watch.local", "00008310-0011223344556677.coredevice.local" } } },
            { { "deviceType", "Watch6,1" } }),
        device(
            "E", { { "localHostnames", { "plain.local", "0000831-00112233445566778.coredevice.local" } } }, { { "deviceType", "iphone" } }),
        device("F", { { "tunnelState", "connected" } }, { { "deviceType", "AppleTV11,1" } }),
        device("G", { { "tunnelState", "connected" } }, { { "deviceType", "Mac14,2" }, { "marketingName", "iPhone look-alike" } }),
    });
    const auto listed = ConnectedDevicesManager::devicesFromReport(report(devices));
    ASSERT_TRUE(listed);
    struct Expected {
        Family family;
        std::string id;
        std::string udid;
        std::string modelName;
        bool isPaired;
    };
    // D has no udid, so it comes from the second host name, the part before ".coredevice.local"
    // with 8 characters, a dash and 16 more. E's host name has 7 and 17, the same total length,
    // and is refused, so the position of the dash matters.
    const Expected expected[] = {
        // A udid of its own wins.
        { Family::iphone, "A", "UDID-A", "iPhone", true },
        // A type that names no family is left out even when the marketing name would.
        { Family::ipad, "C", "C", "iPad Pro", false },
        { Family::watch, "D", "00008310-0011223344556677", "Apple Watch", false },
        // No well-formed host name: the identifier.
        { Family::iphone, "E", "E", "iPhone", false },
    };
    // Counted over all families, so a device that should have been dropped shows up here even
    // though the loop below looks up expected ones alone.
    std::size_t count = 0;
    for (const auto& [family, list] : *listed)
        count += list.size();
    EXPECT_EQ(count, std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const auto& list = listed->at(e.family);
        // Looked up by identifier, so the loop does not depend on the order within a family.
        const auto found = std::ranges::find_if(list, [&](const ConnectedDevice& d) { return d.id == e.id; });
        ASSERT_NE(found, list.end());
        EXPECT_EQ(found->udid, e.udid);
        EXPECT_EQ(found->modelName, e.modelName);
        EXPECT_EQ(found->isPaired, e.isPaired);
        EXPECT_EQ(found->family, e.family);
    }
    EXPECT_EQ(listed->at(Family::iphone).front().name, "Ana's iPhone");
}

TEST(ConnectedDevicesReport, AReportWithAMissingOrMistypedMemberIsNoReport)
{
    JSON withoutName = device("A", JSON::object(), { { "deviceType", "iPhone" } });
    withoutName["deviceProperties"].erase("name");
    // A valid device listed before the broken one, to show that the good entry does not rescue the
    // report.
    const JSON fine = device("B", JSON::object(), { { "deviceType", "iPhone" } });
    // After the missing name come members of the wrong type: a number as tunnel state, a string
    // where a list of host names belongs, a number as udid. The last three are broken further out,
    // in the frame of the report.
    const JSON cases[] = {
        report(JSON::array({ fine, withoutName })),
        report(JSON::array({ device("A", { { "tunnelState", 3 } }, JSON::object()) })),
        report(JSON::array({ device("A", { { "localHostnames", "host" } }, JSON::object()) })),
        report(JSON::array({ device("A", JSON::object(), { { "udid", 7 } }) })),
        { { "result", { { "devices", "none" } } } },
        { { "info", "no result" } },
        JSON::array(),
    };
    for (const JSON& c : cases) {
        SCOPED_TRACE(c.dump());
        EXPECT_FALSE(ConnectedDevicesManager::devicesFromReport(c));
    }
    // An empty list is a valid report of no devices and gives an empty result, which callers can
    // tell apart from no result.
    EXPECT_EQ(ConnectedDevicesManager::devicesFromReport(report(JSON::array())), ConnectedDevicesManager::Devices {});
}

} // namespace
} // namespace vorlix
