#include "Service/Relay/RelayHostDeviceType.h"
#include "Service/Relay/RelayWire.h"

#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vorlix;

namespace {

const std::string upper = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
const std::string lower = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

template<class T>
T decode(std::string_view text)
{
    return JSONDecoder().decode<T>(text);
}

} // namespace

TEST(RelayWire, URLFollowsTheEnvironment)
{
    const std::string productionHost = VorlixClientEnvironment::production.apiBaseURL().host(QUrl::FullyEncoded).toStdString();
    EXPECT_EQ(relayURL("/relay/host", VorlixClientEnvironment::production).toString().toStdString(), "wss://" + productionHost + "/relay/host");
    EXPECT_EQ(relayURL("/relay/discover", VorlixClientEnvironment::staging).scheme(), "wss");
    EXPECT_EQ(relayURL("/relay/host", VorlixClientEnvironment::makeLocal(4000)).toString().toStdString(), "ws://localhost:4000/relay/host");
    EXPECT_EQ(relayURL("/relay/host", VorlixClientEnvironment::production).port(), -1);
}

TEST(RelayWire, HostRecordsDecodeWithOptionalKeysAndFailOnUnknownDeviceTypes)
{
    const auto full = decode<RelayHost>(R"({"id":"H-1","name":"Studio","device_type":"mac_studio","min_protocol_version":28,"max_protocol_version":29})");
    EXPECT_EQ(full, (RelayHost { RelayHostID { "H-1" }, "Studio", RelayHostDeviceType::macStudio, 28, 29 }));
    const auto bare = decode<RelayHost>(R"({"id":"H-1","name":"Studio","device_type":null})");
    EXPECT_EQ(bare, (RelayHost { RelayHostID { "H-1" }, "Studio", std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_NE(full, bare);
    EXPECT_EQ(JSONEncoder().encode(bare), R"({"id":"H-1","name":"Studio"})");
    for (const std::string_view bad : { R"({"id":"H-1"})", R"({"id":"H-1","name":"S","device_type":"MacBookPro"})", R"({"id":1,"name":"S"})" })
        EXPECT_THROW(decode<RelayHost>(bad), DecodingError) << bad;
}

TEST(RelayWire, ControlAndDiscoveryMessagesDecodeByType)
{
    using Host = RelayServerToHostMessage;
    EXPECT_EQ(decode<Host>(R"({"type":"registered","host_id":"AbC"})"), (Host { Host::Registered { RelayHostID { "AbC" } } }));
    EXPECT_EQ(decode<Host>(R"({"type":"client_connected","client_id":")" + upper + "\"}"), (Host { Host::ClientConnected { RelayClientID { lower } } }));
    EXPECT_EQ(decode<Host>(R"({"type":"client_disconnected","client_id":"x","extra":1})"), (Host { Host::ClientDisconnected { RelayClientID { "x" } } }));
    for (const std::string_view bad : { R"({"type":"client_connected","host_id":"x"})", R"({"type":"host_meta","name":"x"})", R"({"client_id":"x"})" })
        EXPECT_THROW(decode<Host>(bad), DecodingError) << bad;

    using Discovery = RelayDiscoveryMessage;
    const auto snapshot = decode<Discovery>(R"({"type":"snapshot","hosts":[{"id":"a","name":"A"},{"id":"b","name":"B","device_type":"imac"}]})");
    EXPECT_EQ(std::get<Discovery::Snapshot>(snapshot.value).hosts.size(), 2u);
    EXPECT_EQ(decode<Discovery>(R"({"type":"host_disconnected","host_id":"a"})"), (Discovery { Discovery::HostDisconnected { RelayHostID { "a" } } }));
    EXPECT_TRUE(std::holds_alternative<Discovery::HostConnected>(decode<Discovery>(R"({"type":"host_connected","host":{"id":"a","name":"A"}})").value));
    EXPECT_TRUE(std::holds_alternative<Discovery::HostUpdated>(decode<Discovery>(R"({"type":"host_updated","host":{"id":"a","name":"A"}})").value));
    EXPECT_THROW(decode<Discovery>(R"({"type":"snapshot","hosts":[{"id":"a","name":"A"},{"id":"b","name":"B","device_type":"toaster"}]})"), DecodingError);
}

TEST(RelayWire, MetaMessagesLeaveAbsentFieldsOut)
{
    EXPECT_EQ(JSONEncoder().encode(RelayHostMetaMessage { "host_meta", "Mac", std::nullopt, std::nullopt, std::nullopt }), R"({"type":"host_meta","name":"Mac"})");
    EXPECT_EQ(JSONEncoder().encode(RelayHostMetaMessage { "host_meta", "Mac", RelayHostDeviceType::macMini, 28, 28 }),
        R"({"type":"host_meta","name":"Mac","device_type":"mac_mini","min_protocol_version":28,"max_protocol_version":28})");
}

TEST(RelayWire, MuxFramesCarryTheClientAndTheType)
{
    EXPECT_EQ(makeMuxHeader(upper, true), makeMuxHeader(lower, true));
    ASSERT_TRUE(makeMuxHeader(lower, false));
    EXPECT_EQ(makeMuxHeader(lower, false)->size(), 17u);
    EXPECT_EQ(makeMuxHeader(lower, false)->at(0), 0x0a);
    EXPECT_EQ(makeMuxHeader(lower, false)->at(16), 1);
    EXPECT_EQ(makeMuxHeader(lower, true)->at(16), 2);
    EXPECT_FALSE(makeMuxHeader("not-a-uuid", true));

    struct Case {
        std::string name;
        Data message;
        std::optional<MuxFrame> frame;
    };
    Data header = *makeMuxHeader(upper, false);
    Data sixteen(header.begin(), header.begin() + 16);
    Data typeZero = sixteen;
    typeZero.push_back(0);
    Data typeThree = sixteen;
    typeThree.push_back(3);
    Data binary = *makeMuxHeader(lower, true);
    binary.insert(binary.end(), { 0, 255 });
    const std::vector<Case> cases = {
        { "header only", header, MuxFrame { lower, false, {} } },
        { "binary payload", binary, MuxFrame { lower, true, { 0, 255 } } },
        { "16 bytes", sixteen, std::nullopt },
        { "type 0", typeZero, std::nullopt },
        { "type 3", typeThree, std::nullopt },
        { "empty", {}, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseMuxFrame(c.message), c.frame) << c.name;
}

TEST(RelayWire, ErrorsDescribeThemselves)
{
    EXPECT_EQ(RelayError(RelayError::Case::notConnected).description(), "Not connected to relay");
    EXPECT_EQ(RelayError(RelayError::Case::disconnected).description(), "Disconnected from relay");
    EXPECT_EQ(RelayError(RelayError::Case::alreadyConnected).description(), "Already connected or connecting");
    EXPECT_EQ(RelayError(RelayError::Case::invalidClientId).description(), "Client ID is not a valid UUID");
}

TEST(RelayHostDeviceType, ClassifiesModelsByPrefixThenByTable)
{
    using T = RelayHostDeviceType;
    const std::vector<std::pair<std::optional<std::string>, T>> cases = {
        { "Mac14,8", T::macPro }, { "Mac17,5", T::macbookNeo }, { "Mac13,1", T::macStudio }, { "MacBookPro18,3", T::macbookPro },
        { "MacBookAir10,1", T::macbookAir }, { "iMacPro1,1", T::imac }, { "Macmini9,1", T::macMini }, { "MacPro7,1", T::macPro },
        { "MacBook10,1", T::unknown }, { "Mac99,1", T::unknown }, { "", T::unknown }, { std::nullopt, T::unknown }, { "mac14,8", T::unknown },
    };
    for (const auto& [model, type] : cases)
        EXPECT_EQ(classifyHardwareModel(model), type) << model.value_or("(none)");

    const std::vector<std::pair<T, std::vector<std::string>>> table = {
        { T::macbookPro, { "Mac16,1", "Mac16,5", "Mac16,6", "Mac16,7", "Mac16,8", "Mac17,2", "Mac17,6", "Mac17,7", "Mac17,8", "Mac17,9", "Mac15,3",
                             "Mac15,6", "Mac15,7", "Mac15,8", "Mac15,9", "Mac15,10", "Mac15,11", "Mac14,5", "Mac14,6", "Mac14,7", "Mac14,9", "Mac14,10" } },
        { T::macbookAir, { "Mac14,2", "Mac14,15", "Mac15,12", "Mac15,13", "Mac16,12", "Mac16,13", "Mac17,3", "Mac17,4" } },
        { T::imac, { "Mac15,4", "Mac15,5", "Mac16,2", "Mac16,3" } },
        { T::macMini, { "Mac14,3", "Mac14,12", "Mac16,10", "Mac16,11" } },
        { T::macStudio, { "Mac13,1", "Mac13,2", "Mac14,13", "Mac14,14", "Mac15,14", "Mac16,9" } },
        { T::macPro, { "Mac14,8" } },
        { T::macbookNeo, { "Mac17,5" } },
    };
    std::size_t count = 0;
    for (const auto& [type, models] : table) {
        for (const auto& model : models) {
            EXPECT_EQ(classifyHardwareModel(model), type) << model;
            ++count;
        }
    }
    EXPECT_EQ(count, 46u);
}

TEST(RelayHostDeviceType, SymbolsAndRawTexts)
{
    using T = RelayHostDeviceType;
    EXPECT_EQ(symbolName(T::macbookPro), "macbook.gen2");
    EXPECT_EQ(symbolName(T::macbookAir), "macbook.gen2");
    EXPECT_EQ(symbolName(T::macbookNeo), "macbook");
    EXPECT_EQ(symbolName(T::imac), "desktopcomputer");
    EXPECT_EQ(symbolName(T::unknown), "desktopcomputer");
    EXPECT_EQ(symbolName(T::macMini), "macmini");
    EXPECT_EQ(symbolName(T::macStudio), "macstudio");
    EXPECT_EQ(symbolName(T::macPro), "macpro.gen3");
    EXPECT_EQ(decode<T>(R"("macbook_pro")"), T::macbookPro);
    EXPECT_THROW(decode<T>(R"("MacBookPro")"), DecodingError);
}

TEST(RelayHostDeviceType, ReadsTheModelFileTrimmingControlCharacters)
{
    const auto file = test::temporaryRoot() / "product_name";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { "MacBookPro18,3\n", "MacBookPro18,3" }, { std::string("Mac14,8\0", 8), "Mac14,8" }, { "\n", std::nullopt }, { "", std::nullopt },
        { "Mac\xff", "Mac\xef\xbf\xbd" },
    };
    for (const auto& [content, model] : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(readHardwareModel(file), model);
    }
    EXPECT_EQ(readHardwareModel(test::temporaryRoot() / "missing"), std::nullopt);
}
