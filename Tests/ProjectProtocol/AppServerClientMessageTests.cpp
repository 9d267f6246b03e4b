/*
 * Pins the JSON form of the messages a client sends to the app server. A shared table holds one
 * sample per message type, and each sample must decode to its type and encode back to the same
 * text. Other tests cover what reading tolerates (key order, unknown keys, missing or null
 * optionals), the defaults that are filled in, and the exact error and path for malformed input.
 * The names used for handlers are checked over the same table.
 */
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"

#include "ProjectProtocol/ClientMessageCases.h"
#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::decodeWire;
using test::everyMessage;
using test::WireCase;
using test::encodeWire;
using ClientMessage = AppServerClientMessage;
using Type = AppServerClientMessage::Type;

// The count is held in three places: the rows of the table, the alternatives of the variant, and
// the distinct types seen. A new message therefore needs a sample row and a new count here, and a
// duplicated row cannot hide a missing type.
TEST(AppServerClientMessage, EveryMessageReadsAndWritesBackByteForByte)
{
    ASSERT_EQ(everyMessage().size(), 42u);
    ASSERT_EQ(std::variant_size_v<ClientMessage::Value>, 42u);
    std::set<Type> seen;
    for (const WireCase& c : everyMessage()) {
        const ClientMessage message = decodeWire<ClientMessage>(c.json);
        EXPECT_EQ(message.type(), c.type) << c.json;
        // Comparing text and not parsed JSON also fixes the order of the keys and the escaping.
        EXPECT_EQ(encodeWire(message), c.json);
        seen.insert(c.type);
    }
    EXPECT_EQ(seen.size(), 42u);
}

// The expected output is the original text, so the order of keys on writing comes from the message
// and not from what was read.
TEST(AppServerClientMessage, ReadingIgnoresKeyOrderUnknownKeysAndOtherMessagesKeys)
{
    for (const WireCase& c : everyMessage()) {
        JSON object = JSON::parse(c.json);
        // Reverse the members, then add a key no message knows and a key of another message.
        JSON shuffled = JSON::object();
        for (auto it = object.rbegin(); it != object.rend(); ++it)
            shuffled[it.key()] = it.value();
        shuffled["futureKey"] = JSON::array({ 1, 2 });
        // The foreign keys are added just where the message has none of that name, since otherwise
        // they would overwrite real data. Their values, a number and a Boolean, would be wrong for
        // the messages that do use them, so this also shows that a foreign key's value is not
        // checked.
        if (!shuffled.contains("sdp"))
            shuffled["sdp"] = 5;
        if (!shuffled.contains("kind"))
            shuffled["kind"] = false;
        EXPECT_EQ(encodeWire(decodeWire<ClientMessage>(shuffled.dump())), c.json);
    }
}

// The samples are picked by position. If rows are moved or inserted in the table, the indexes here
// must follow, or std::get throws because the variant holds another message.
TEST(AppServerClientMessage, ValuesReadAsTheirOwnTypes)
{
    const auto create = std::get<ClientMessage::CreateProject>(decodeWire<ClientMessage>(everyMessage()[0].json).value);
    EXPECT_EQ(create.id.rawValue(), "p1");
    EXPECT_EQ(create.platforms, SupportedPlatforms(true, false, true, false));
    EXPECT_TRUE(create.systemAdditions.shortcuts);

    const auto import = std::get<ClientMessage::ImportGitHubProject>(decodeWire<ClientMessage>(everyMessage()[1].json).value);
    EXPECT_EQ(import.cloneURL, QUrl("https://github.com/o/r.git"));
    EXPECT_EQ(import.installationID, 42);

    const auto write = std::get<ClientMessage::WriteFile>(decodeWire<ClientMessage>(everyMessage()[7].json).value);
    // The two UTF-8 bytes of a lower-case e with an acute accent, kept as one composed character.
    EXPECT_EQ(write.path.rawValue(), "\xC3\xA9");

    const auto subscribe = std::get<ClientMessage::SubscribeResource>(decodeWire<ClientMessage>(everyMessage()[40].json).value);
    // On the wire the payload is Base64 text; the message holds the decoded bytes, which here
    // happen to be JSON.
    EXPECT_EQ(std::string(subscribe.payload.begin(), subscribe.payload.end()), R"({"projectID":"p1"})");
    EXPECT_EQ(subscribe.subscriptionID.rawValue, "0F6E2B1C-3D4A-4B5C-8D9E-A0B1C2D3E4F5");

    const auto ice = std::get<ClientMessage::SimulatorStreamICECandidate>(decodeWire<ClientMessage>(everyMessage()[38].json).value);
    // The largest signed 32-bit value is still accepted; the refusal table below tries the next
    // one up.
    EXPECT_EQ(ice.sdpMLineIndex, 2147483647);
    EXPECT_EQ(std::get<ClientMessage::SimulatorSetOrientation>(decodeWire<ClientMessage>(everyMessage()[25].json).value).orientation,
        DeviceOrientation::landscapeRight);
    EXPECT_EQ(std::get<ClientMessage::SimulatorSetContentSizeCategory>(decodeWire<ClientMessage>(everyMessage()[28].json).value).category,
        ContentSizeCategory::accessibilityExtraExtraExtraLarge);
}

TEST(AppServerClientMessage, OptionalKeysMissingOrNullReadAsAbsentAndAreNotWritten)
{
    // The two inputs differ only in whether the optional keys are left out or null. Both must give
    // the same message and the same short output.
    const char* bare[] = {
        R"({"type":"sendMessage","projectID":"p1","parts":[]})",
        R"({"type":"sendMessage","projectID":"p1","conversationID":null,"parts":[],"customInstructions":null,"model":null})",
    };
    for (const char* text : bare) {
        const auto send = std::get<ClientMessage::SendMessage>(decodeWire<ClientMessage>(text).value);
        EXPECT_FALSE(send.conversationID);
        EXPECT_FALSE(send.customInstructions);
        EXPECT_FALSE(send.model);
        EXPECT_EQ(encodeWire(ClientMessage(send)), R"({"type":"sendMessage","projectID":"p1","parts":[]})");
    }
    // An index of 0 is a real value and is written, while the null sdpMid is dropped. Treating
    // zero as absent would lose the index.
    EXPECT_EQ(
        encodeWire(decodeWire<ClientMessage>(
            R"({"type":"simulatorStreamICECandidate","projectID":"p","slotID":"s","candidate":"c","sdpMLineIndex":0,"sdpMid":null})")),
        R"({"type":"simulatorStreamICECandidate","projectID":"p","slotID":"s","candidate":"c","sdpMLineIndex":0})");
    const auto active
        = std::get<ClientMessage::SetActiveConversation>(decodeWire<ClientMessage>(R"({"type":"setActiveConversation","projectID":"p1"})").value);
    EXPECT_FALSE(active.conversationID);
}

// Missing platforms and additions are filled in on reading and then written out in full. Such a
// message does not come back as the text it was read from, so it could not serve as a sample in
// the round-trip table.
TEST(AppServerClientMessage, CreateProjectWithoutPlatformsIsForIPhoneAloneAndWritesBothKeys)
{
    const auto message = decodeWire<ClientMessage>(R"({"type":"createProject","projectID":"p","name":"N"})");
    const auto& create = std::get<ClientMessage::CreateProject>(message.value);
    // The first flag is the iPhone's, as the JSON expected below shows.
    EXPECT_EQ(create.platforms, SupportedPlatforms(true, false, false, false));
    EXPECT_EQ(create.systemAdditions, SystemAdditions {});
    EXPECT_EQ(encodeWire(message),
        R"({"type":"createProject","projectID":"p","name":"N","platforms":{"iPhone":true,"iPad":false,"macOS":false,"watchOS":false},)"
        R"("systemAdditions":{"widgets":false,"liveActivities":false,"controls":false,"shortcuts":false}})");
}

// The same three-entry list, with its first path repeated at the end, goes through both messages.
// Deleting keeps 2 distinct paths, while adding keeps 3.
TEST(AppServerClientMessage, DeleteFilesCollapsesRepeatsWhileAddLocalFilesKeepsThem)
{
    // The PATH_ names are macros for string literals, which the compiler joins with the brackets
    // and commas beside them.
    const std::string paths = "[" PATH_AB "," PATH_E_ACUTE "," PATH_AB "]";
    const auto deleted
        = std::get<ClientMessage::DeleteFiles>(decodeWire<ClientMessage>(R"({"type":"deleteFiles","projectID":"p","paths":)" + paths + "}").value);
    EXPECT_EQ(deleted.paths.size(), 2u);
    const auto added
        = std::get<ClientMessage::AddLocalFiles>(decodeWire<ClientMessage>(R"({"type":"addLocalFiles","projectID":"p","paths":)" + paths + "}").value);
    ASSERT_EQ(added.paths.size(), 3u);
    // Equal ends around a different middle entry show that the order is kept as well as the
    // repeat.
    EXPECT_EQ(added.paths[0], added.paths[2]);
    EXPECT_EQ(added.paths[1].rawValue(), "\xC3\xA9");
}

// The kind of error follows from what is wrong. A missing key is keyNotFound, null in a required
// key is valueNotFound, a JSON value of the wrong kind is typeMismatch, and a value of the right
// kind with unacceptable content is dataCorrupted. A missing key is reported at the object that
// lacks it, so the path is empty for top-level keys; a bad value is reported under its own key, or
// deeper, as in parts[0].type.
TEST(AppServerClientMessage, RefusesMalformedMessagesWithPathAndKind)
{
    using K = DecodingError::Case;
    // Each row gives a label, the input, the expected case and the path, and some add the message
    // text. Several inputs sit just past a limit: 2147483648 is one above the signed 32-bit
    // maximum, "abz" has a single non-hex digit, "e30" is "e30=" without its padding, and the
    // bytes 97, 47, 0 spell "a/", whose trailing slash makes the path not normalised. Keys are
    // matched exactly, so requestID does not stand in for requestId.
    test::expectDecodingFailures<ClientMessage>({
        { "missing type", R"({"projectID":"p"})", K::keyNotFound, "", "No value associated with key \"type\"." },
        { "wrong-case type", R"({"type":"SendMessage","projectID":"p","parts":[]})", K::dataCorrupted, "type",
            "Cannot initialize TypeIdentifier from invalid String value SendMessage" },
        { "an event is no client message", R"({"type":"subscriptionEvent","wireEvent":{}})", K::dataCorrupted, "type",
            "Cannot initialize TypeIdentifier from invalid String value subscriptionEvent" },
        { "not an object", R"(["refreshProjects"])", K::typeMismatch, "" },
        { "type of another kind", R"({"type":1})", K::typeMismatch, "type" },
        { "only type of a message with keys", R"({"type":"stopAgent"})", K::keyNotFound, "" },
        { "null required key", R"({"type":"deleteProject","projectID":null})", K::valueNotFound, "projectID" },
        { "string for a number", R"({"type":"loadTranscriptHistory","projectID":"p","turnLoadLimit":"20"})", K::typeMismatch,
            "turnLoadLimit" },
        { "Boolean as a string", R"({"type":"resolveASCSetup","projectID":"p","requestId":"r","allowed":"true"})", K::typeMismatch,
            "allowed" },
        { "sdpMLineIndex beyond 32 bits",
            R"({"type":"simulatorStreamICECandidate","projectID":"p","slotID":"s","candidate":"c","sdpMLineIndex":2147483648})",
            K::dataCorrupted, "sdpMLineIndex" },
        { "orientation 4", R"({"type":"simulatorSetOrientation","projectID":"p","slotID":"s","orientation":4})", K::dataCorrupted,
            "orientation", "Cannot initialize DeviceOrientation from invalid Int value 4" },
        { "category 0", R"({"type":"simulatorSetContentSizeCategory","projectID":"p","slotID":"s","category":0})", K::dataCorrupted,
            "category" },
        { "category 13", R"({"type":"simulatorSetContentSizeCategory","projectID":"p","slotID":"s","category":13})", K::dataCorrupted,
            "category" },
        { "unknown model", R"({"type":"setConversationModel","projectID":"p","conversationID":"c","model":"Opus"})", K::dataCorrupted,
            "model" },
        { "unknown appearance", R"({"type":"simulatorSetAppearance","projectID":"p","slotID":"s","appearance":"Dark"})", K::dataCorrupted,
            "appearance" },
        { "unknown direction", R"({"type":"simulatorRotate","projectID":"p","slotID":"s","direction":"up"})", K::dataCorrupted,
            "direction" },
        { "empty commit", R"({"type":"startRestorePreview","projectID":"p","commitID":""})", K::dataCorrupted, "commitID",
            "Git commit IDs must be non-empty hex strings." },
        { "commit with a non-hex digit", R"({"type":"startRestorePreview","projectID":"p","commitID":"abz"})", K::dataCorrupted, "commitID",
            "Git commit IDs must be non-empty hex strings." },
        { "bad Base64", R"({"type":"subscribeResource","subscriptionID":{"rawValue":"x"},"kind":"k","payload":"e30"})", K::dataCorrupted,
            "payload" },
        { "bare subscription identifier", R"({"type":"unsubscribeResource","subscriptionID":"x"})", K::typeMismatch, "subscriptionID" },
        { "requestID for requestId", R"({"type":"resolveASCSetup","projectID":"p","requestID":"r","allowed":true})", K::keyNotFound, "",
            "No value associated with key \"requestId\"." },
        { "approved for allowed", R"({"type":"resolveASCSetup","projectID":"p","requestId":"r","approved":true})", K::keyNotFound, "" },
        { "model changed without a conversation", R"({"type":"setConversationModel","projectID":"p","model":"opus"})", K::keyNotFound, "" },
        { "unknown content part", R"({"type":"sendMessage","projectID":"p","parts":[{"type":"video"}]})", K::dataCorrupted,
            "parts[0].type" },
        { "relative clone URL",
            R"({"type":"importGitHubProject","projectID":"p","name":"n","cloneURL":"o\/r.git","sourceRepository":"o\/r","installationID":1})",
            K::dataCorrupted, "cloneURL", "Invalid URL string." },
        { "clone URL with a space",
            R"({"type":"importGitHubProject","projectID":"p","name":"n","cloneURL":"https:\/\/git hub.com\/r","sourceRepository":"o\/r","installationID":1})",
            K::dataCorrupted, "cloneURL", "Invalid URL string." },
        { "upgrade payload as Base64", R"({"type":"upgradeClassicProject","payload":"e30="})", K::typeMismatch, "payload" },
        { "subscription payload as object", R"({"type":"subscribeResource","subscriptionID":{"rawValue":"x"},"kind":"k","payload":{}})",
            K::typeMismatch, "payload" },
        { "path that is not normalised",
            R"({"type":"writeFile","projectID":"p","path":{"_storage":{"nullTerminatedStorage":[97,47,0]}},"content":""})",
            K::dataCorrupted, "path" },
    });
}

TEST(AppServerClientMessage, FramesNestedPastTheDepthLimitAreRefused)
{
    // The answers value is made of arrays nested ten levels past the limit, so it is too deep
    // however the objects around it are counted. The brackets balance and the text is otherwise
    // valid JSON, which leaves depth as the reason for the refusal.
    std::string deep = R"({"type":"respondToQuestion","projectID":"p","requestId":"r","answers":{"a":)";
    deep += std::string(JSONDecoder::maximumDepth + 10, '[') + std::string(JSONDecoder::maximumDepth + 10, ']') + "}}";
    try {
        (void)decodeWire<ClientMessage>(deep);
        // Reached only if decoding returns. The try block is used in place of EXPECT_THROW so that
        // the error's case can be checked as well.
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.errorCase(), DecodingError::Case::dataCorrupted);
    }
}

// An empty string is valid Base64 for zero bytes, so it must read as an empty payload and not as a
// missing or corrupt one. The kind may be empty too.
TEST(AppServerClientMessage, SubscriptionPayloadMayBeEmpty)
{
    const auto message = decodeWire<ClientMessage>(R"({"type":"subscribeResource","subscriptionID":{"rawValue":"x"},"kind":"","payload":""})");
    EXPECT_TRUE(std::get<ClientMessage::SubscribeResource>(message.value).payload.empty());
}

// For most messages the handler name is the type text exactly as it stands on the wire. A
// subscription would look the same for each resource, so its name carries the kind in parentheses.
TEST(AppServerClientMessage, HandlerNamesAreTheTypeTextOrTheSubscribedKind)
{
    for (const WireCase& c : everyMessage()) {
        const ClientMessage message = decodeWire<ClientMessage>(c.json);
        // The one subscription sample in the table has the kind projectContent; the other rows
        // take their expected name from their own JSON.
        const std::string expected
            = c.type == Type::subscribeResource ? "subscribe(projectContent)" : JSON::parse(c.json)["type"].get<std::string>();
        EXPECT_EQ(message.handlerName(), expected);
    }
    const AppServerSubscriptionID id("x");
    // These messages are built directly, without decoding, so the name is shown to depend on the
    // value held and not on any text it was read from. The kind is inserted as it is, and an empty
    // one leaves empty parentheses.
    EXPECT_EQ(ClientMessage(ClientMessage::SubscribeResource { id, "transcript", {} }).handlerName(), "subscribe(transcript)");
    EXPECT_EQ(ClientMessage(ClientMessage::SubscribeResource { id, "", {} }).handlerName(), "subscribe()");
    EXPECT_EQ(ClientMessage(ClientMessage::RefreshProjects {}).handlerName(), "refreshProjects");
}

} // namespace
} // namespace vorlix
