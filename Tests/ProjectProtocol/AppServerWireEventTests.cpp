/*
 * Checks the JSON form of three wire types against literal texts: a resource event with its
 * subscription identifier, a transcript message and a turn result. Values go through the shared
 * decodeWire and encodeWire helpers, and comparing the encoder's output with a string pins key
 * order, slash escaping and left-out optional keys, not just the values. Malformed inputs run
 * through a table that names the expected error case and the coding path at which it is raised.
 */
#include "ProjectProtocol/Protocol/AppServerTranscriptMessage.h"
#include "ProjectProtocol/Protocol/AppServerTurnResult.h"
#include "ProjectProtocol/Protocol/AppServerWireEvent.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::decodeWire;
using test::encodeWire;
using K = DecodingError::Case;

TEST(AppServerWireEvent, CarriesSubscriptionTypeAndBase64Payload)
{
    // The payload is Base64 of the bytes themselves, not nested JSON: "e30=" stands for the two
    // bytes { and }.
    const char* text = R"({"subscriptionID":{"rawValue":"7C9E6679-7425-40DE-944B-E07FC1F90AE7"},"type":"message","payload":"e30="})";
    const auto event = decodeWire<AppServerWireEvent>(text);
    EXPECT_EQ(event.subscriptionID, AppServerSubscriptionID("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    EXPECT_EQ(event.payload, (Data { '{', '}' }));
    EXPECT_FALSE(event.coalescingKey);
    EXPECT_EQ(encodeWire(event), text);

    AppServerWireEvent withKey = event;
    // Sets the optional key, which then appears last in the object. The bytes FB FF encode to
    // "+/8=", so this payload covers both the standard Base64 alphabet and the escaping of its
    // slash, written as "+\/8=".
    withKey.coalescingKey = "k";
    withKey.payload = Data { 0xFB, 0xFF };
    EXPECT_EQ(encodeWire(withKey),
        R"({"subscriptionID":{"rawValue":"7C9E6679-7425-40DE-944B-E07FC1F90AE7"},"type":"message","payload":"+\/8=","coalescingKey":"k"})");
    EXPECT_EQ(decodeWire<AppServerWireEvent>(encodeWire(withKey)), withKey);
}

TEST(AppServerWireEvent, RefusesMalformedEvents)
{
    // The last column is the path of the failing container or value. A missing key is reported at
    // the object that lacks it: no payload gives the empty root path, while no rawValue gives
    // "subscriptionID". A wrong value is reported at its own key.
    test::expectDecodingFailures<AppServerWireEvent>({
        { "bare subscription identifier", R"({"subscriptionID":"x","type":"message","payload":""})", K::typeMismatch, "subscriptionID" },
        { "capital type", R"({"subscriptionID":{"rawValue":"x"},"type":"Message","payload":""})", K::dataCorrupted, "type" },
        { "unpadded Base64", R"({"subscriptionID":{"rawValue":"x"},"type":"message","payload":"e30"})", K::dataCorrupted, "payload" },
        { "missing payload", R"({"subscriptionID":{"rawValue":"x"},"type":"message"})", K::keyNotFound, "" },
        { "identifier without raw value", R"({"subscriptionID":{},"type":"message","payload":""})", K::keyNotFound, "subscriptionID" },
    });
}

TEST(AppServerSubscriptionID, FreshIdentifiersAreDistinctUpperCaseUUIDs)
{
    const AppServerSubscriptionID a;
    const AppServerSubscriptionID b;
    EXPECT_NE(a, b);
    // 32 hex digits and 4 hyphens make 36 characters.
    EXPECT_EQ(a.rawValue.size(), 36u);
    EXPECT_TRUE(UUID::fromString(a.rawValue));
    // Finding none of a to f shows that the hex digits are upper case; digits and hyphens have no
    // case.
    EXPECT_EQ(a.rawValue.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(AppServerSubscriptionID("x"), AppServerSubscriptionID("x"));
    // Equal identifiers must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<AppServerSubscriptionID>()(AppServerSubscriptionID("x")),
        std::hash<AppServerSubscriptionID>()(AppServerSubscriptionID("x")));
}

TEST(AppServerTranscriptMessage, CarriesFiveFieldsOfTheAgentsMessage)
{
    AIMessage message;
    message.id = "m1";
    message.role = AIMessage::Role::assistant;
    message.content = { AIMessage::ContentBlock::text("Done \xE2\x9C\x85") };
    message.endTurn = true;
    message.isStreaming = false;
    const std::string text
        = R"({"id":"m1","role":"assistant","content":[{"type":"text","text":"Done ✅"}],"endTurn":true,"isStreaming":false})";
    EXPECT_EQ(encodeWire(AppServerTranscriptMessage(message)), text);
    EXPECT_EQ(encodeWire(decodeWire<AppServerTranscriptMessage>(text)), text);
    test::expectDecodingFailures<AppServerTranscriptMessage>({
        { "no isStreaming", R"({"id":"m","role":"user","content":[],"endTurn":false})", K::keyNotFound, "" },
        { "unknown role", R"({"id":"m","role":"system","content":[],"endTurn":false,"isStreaming":false})", K::dataCorrupted, "role" },
        { "unknown block", R"({"id":"m","role":"user","content":[{"type":"audio"}],"endTurn":false,"isStreaming":false})", K::dataCorrupted,
            "content[0].type" },
    });
}

TEST(AppServerTurnResult, BothFieldsAreOptional)
{
    EXPECT_EQ(encodeWire(AppServerTurnResult {}), "{}");
    EXPECT_EQ(decodeWire<AppServerTurnResult>("{}"), AppServerTurnResult {});
    const char* full
        = R"({"usage":{"input_tokens":5,"output_tokens":6,"cache_creation_input_tokens":0,"cache_read_input_tokens":1,"model":"m"},"contextWindow":200000})";
    EXPECT_EQ(encodeWire(decodeWire<AppServerTurnResult>(full)), full);
    // An explicit null reads as absent, and encoding then drops the key instead of writing null
    // back.
    EXPECT_EQ(encodeWire(decodeWire<AppServerTurnResult>(R"({"usage":null,"contextWindow":7})")), R"({"contextWindow":7})");
}

} // namespace
} // namespace vorlix
