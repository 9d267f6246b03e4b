/*
 * Checks the parts of BonjourBrowser that work without a browse being started: turning TXT record
 * entries into typed values, ordering found servers, and stopping while idle. The first two are
 * static calls on plain data, so expected results are compared whole; only the last test builds a
 * browser and reads its observable values.
 */
#include "ProjectClient/Connection/BonjourBrowser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlix;

TEST(BonjourBrowserTests, ReadsTheTXTRecordEntriesItKnows)
{
    using TXT = BonjourBrowser::TXTValues;
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        TXT expected;
    };
    // A number counts only when the whole value is one optionally signed decimal that fits 64
    // bits. 9223372036854775807 is the largest such value and is kept; one more gives no value
    // instead of being clamped. An entry that cannot be read leaves its own field empty and does
    // not spoil the others.
    const std::vector<Case> cases {
        { "all three", { "minV=28", "maxV=28", "devT=mac_studio" }, { RelayHostDeviceType::macStudio, 28, 28 } },
        { "a plus sign", { "minV=+28", "maxV=-3" }, { std::nullopt, 28, -3 } },
        { "empty values", { "minV=", "maxV", "devT=" }, {} },
        { "trailing letters", { "minV=28x", "maxV= 28" }, {} },
        { "a lone sign", { "minV=+", "maxV=-" }, {} },
        { "two signs", { "minV=++28", "maxV=+-28" }, {} },
        { "outside 64 bits", { "minV=9223372036854775807", "maxV=9223372036854775808" }, { std::nullopt, 9223372036854775807, std::nullopt } },
        { "an unknown device type", { "devT=toaster" }, {} },
        { "a device type in other case", { "devT=iMac" }, {} },
        { "the unknown device type", { "devT=unknown" }, { RelayHostDeviceType::unknown, std::nullopt, std::nullopt } },
        { "no TXT record at all", {}, {} },
        { "keys in other case, first one counts", { "MINV=27", "minV=28" }, { std::nullopt, 27, std::nullopt } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BonjourBrowser::readTXTRecord(c.entries), c.expected);
    }
}

TEST(BonjourBrowserTests, SortsByNameIgnoringCaseAndKeepsEqualNamesInOrder)
{
    auto server = [](std::string name, std::string address) {
        BonjourBrowser::DiscoveredServer s;
        s.name = name;
        s.id = BonjourServerID { name + "._vorlix._tcplocal" };
        s.endpoint.address = std::move(address);
        return s;
    };
    // The two servers named beta also share an identifier, so the address alone tells them apart:
    // 1 must stay ahead of 4, which requires a stable sort.
    std::vector<BonjourBrowser::DiscoveredServer> servers {
        server("beta", "1"), server("Alpha", "2"), server("gamma", "3"), server("beta", "4"),
    };
    BonjourBrowser::sortByName(servers);
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& s : servers)
        order.emplace_back(s.name, s.endpoint.address);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>> { { "Alpha", "2" }, { "beta", "1" }, { "beta", "4" }, { "gamma", "3" } }));
}

TEST(BonjourBrowserTests, StoppingAnIdleBrowserLeavesItEmptyAndNotBrowsing)
{
    BonjourBrowser browser;
    browser.stopBrowsing();
    EXPECT_TRUE(browser.discoveredServers().value().empty());
    EXPECT_FALSE(browser.isBrowsing().value());
}
