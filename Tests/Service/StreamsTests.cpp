/*
 * Checks, without a network, how the edit and view streams turn JSON into messages and back, how a
 * viewer's address is built, and how reconnect delays grow. The edit stream tests start from one
 * complete snapshot, change or remove single keys, and pass the text through the decoder that
 * WebsocketClient makes for incoming frames. A message that doesn't fit must throw DecodingError,
 * while one that fits must hold the expected alternative of its variant. The backoff tests set the
 * stored delay directly to start a new series.
 */
#include "Service/Streams/EditStreamMessages.h"
#include "Net/Socket/ReconnectBackoff.h"
#include "Service/Streams/StreamViewer.h"
#include "Service/Streams/WebsocketClient.h"

#include <gtest/gtest.h>

namespace vorlix::streamsTests {

using namespace vorlix;
using Incoming = EditStream::IncomingMessage;

namespace {

// Both dates show the same wall time but have different offsets, which the snapshot test uses to
// check that the offset counts. Both also have a fraction of a second, without which the snapshot
// wouldn't decode.
const std::string project = R"({"id":"P1","name":"Demo","kind":"app","icon_symbol":"star","accent_color":"","foreground_color":"",)"
                            R"("background_color":"","version":"1.0","instructions":"","min_os_version":"17.0","capabilities":{},)"
                            R"("created_at":"2025-01-31T08:15:30.250Z","updated_at":"2025-01-31T08:15:30.250+0100"})";

// A snapshot's content with every key; tests take keys out or change them.
JSON snapshotContent()
{
    // Parsed anew on each call, so a test may change its copy freely. Some values differ from
    // those of the nested project on purpose of comparison: version is "2" against "1.0" and
    // accent_color is "red" against an empty text, so a field read from the wrong level shows up.
    return JSON::parse(R"({"project":)" + project
        + R"(,"messages":[],"commits":[],"code":"let a = 1","name":"Demo","icon_symbol":"star","accent_color":"red",)"
          R"("foreground_color":"white","background_color":"black","instructions":"be kind","min_os_version":"17.0",)"
          R"("capabilities":{"camera":{"message":"Scan"}},"app_icon":{"media_type":"image/png","data":"iVBORw=="},"version":"2"})");
}

// Uses the client's own decoder, so the date rules are those that apply to real frames. Throws
// DecodingError when the text doesn't fit.
Incoming decode(const std::string& text)
{
    return WebsocketClient::makeIncomingDecoder().decode<Incoming>(std::string_view(text));
}

} // namespace

TEST(EditStreamMessages, DecodeOrRejectEachCaseOfTheWire)
{
    // The icon may be missing or null, and both must decode; version is required, so taking it out
    // must make the whole snapshot fail.
    JSON withoutAppIcon = snapshotContent();
    withoutAppIcon.erase("app_icon");
    JSON nullAppIcon = snapshotContent();
    nullAppIcon["app_icon"] = nullptr;
    JSON withoutVersion = snapshotContent();
    withoutVersion.erase("version");
    JSON badDate = snapshotContent();
    badDate["project"]["created_at"] = "2025-01-31T08:15:30Z"; // no fraction

    struct Case {
        std::string name;
        std::string json;
        std::optional<Incoming::MessageType> type; // nothing: must not decode
    };
    // Three rules show in the pairs below. The type must match exactly, including case and the
    // singular form. Lists such as editors and commits are required even if empty. A refused
    // change needs its error key, but the value may be null, whereas unknown extra keys, as in
    // "error under message", do no harm.
    const std::vector<Case> cases = {
        { "empty presence", R"({"type":"presence_snapshot","viewers":[],"editors":[]})", Incoming::MessageType::presenceSnapshot },
        { "presence without editors", R"({"type":"presence_snapshot","viewers":[]})", std::nullopt },
        { "type in other case", R"({"type":"Presence_Snapshot","viewers":[],"editors":[]})", std::nullopt },
        { "plural update", R"({"type":"content_updates","updates":{"messages":[],"commits":[]}})", std::nullopt },
        { "outgoing type", R"({"type":"changes","request_id":"R","operations":[]})", std::nullopt },
        { "no type", R"({"viewers":[],"editors":[]})", std::nullopt },
        { "singular update", R"({"type":"content_update","updates":{"messages":[],"commits":[]}})", Incoming::MessageType::contentUpdate },
        { "update without commits", R"({"type":"content_update","updates":{"messages":[]}})", std::nullopt },
        { "snapshot", JSON { { "type", "content_snapshot" }, { "content", snapshotContent() } }.dump(), Incoming::MessageType::contentSnapshot },
        { "snapshot without icon", JSON { { "type", "content_snapshot" }, { "content", withoutAppIcon } }.dump(), Incoming::MessageType::contentSnapshot },
        { "snapshot null icon", JSON { { "type", "content_snapshot" }, { "content", nullAppIcon } }.dump(), Incoming::MessageType::contentSnapshot },
        { "snapshot without version", JSON { { "type", "content_snapshot" }, { "content", withoutVersion } }.dump(), std::nullopt },
        { "snapshot with a date without fraction", JSON { { "type", "content_snapshot" }, { "content", badDate } }.dump(), std::nullopt },
        { "success without updates", R"({"type":"changes_result","request_id":"R","success":true})", std::nullopt },
        { "failure with null error", R"({"type":"changes_result","request_id":"R","success":false,"error":null})", Incoming::MessageType::changesResult },
        { "failure without error key", R"({"type":"changes_result","request_id":"R","success":false})", std::nullopt },
        { "error under message", R"({"type":"error","message":"slow down","extra":1})", Incoming::MessageType::error },
        { "error under content", R"({"type":"error","content":"slow down"})", std::nullopt },
    };
    for (const auto& c : cases) {
        if (c.type) {
            EXPECT_EQ(decode(c.json).type(), *c.type) << c.name;
        } else {
            // The error must be a DecodingError; another exception type fails the case as well.
            EXPECT_THROW(decode(c.json), DecodingError) << c.name;
        }
    }
}

TEST(EditStreamMessages, UpdatesTellAbsentAndNullApartFromEmptyText)
{
    // Contains a null name, an empty instructions text, an unknown key and no code, so one message
    // covers the four situations.
    const auto update = std::get<Incoming::ContentUpdates>(
        decode(R"({"type":"content_update","updates":{"messages":[],"commits":[],"name":null,"instructions":"","x":{"y":1}}})").value);
    EXPECT_FALSE(update.name);
    EXPECT_FALSE(update.code);
    // An optional without a value is unequal to any text, so this also proves that the empty text
    // was kept as a value. A null name, in contrast, reads the same as a missing one.
    EXPECT_EQ(update.instructions, "");
    EXPECT_FALSE(update.project);
    EXPECT_FALSE(update.capabilities);

    const auto empty = std::get<Incoming::ContentUpdates>(decode(R"({"type":"content_update","updates":{"messages":[],"commits":[]}})").value);
    // One field holding a value would make the whole expression true, so an update with just the
    // two required lists must leave all of these optionals empty.
    EXPECT_FALSE(empty.code || empty.name || empty.iconSymbol || empty.accentColor || empty.foregroundColor || empty.backgroundColor
        || empty.instructions || empty.minOSVersion || empty.version || empty.capabilities || empty.appIcon || empty.project);
}

TEST(EditStreamMessages, ChangesResultsCarryTheOutcome)
{
    // The success flag decides which alternative the outcome holds. std::get throws if it is the
    // other one, which fails the test.
    const auto success = std::get<Incoming::ChangesResult>(
        decode(R"({"type":"changes_result","request_id":"R1","success":true,"updates":{"messages":[],"commits":[],"code":"x"}})").value);
    EXPECT_EQ(success.requestID, "R1");
    EXPECT_EQ(std::get<Incoming::ContentUpdates>(success.outcome).code, "x");

    // These updates lack the required lists and couldn't be decoded. The message still decodes, so
    // updates are ignored when success is false.
    const auto refused = std::get<Incoming::ChangesResult>(
        decode(R"({"type":"changes_result","request_id":"R2","success":false,"error":"conflict","updates":{"bad":true}})").value);
    EXPECT_EQ(std::get<Incoming::ChangesError>(refused.outcome).message, "conflict");

    // A null error gives a ChangesError without a message, which callers have to expect when they
    // show the reason.
    const auto silent = std::get<Incoming::ChangesResult>(decode(R"({"type":"changes_result","request_id":"R3","success":false,"error":null})").value);
    EXPECT_FALSE(std::get<Incoming::ChangesError>(silent.outcome).message);
}

TEST(EditStreamMessages, SnapshotsCarryEveryField)
{
    const auto snapshot = std::get<Incoming::ContentSnapshot>(decode(JSON { { "type", "content_snapshot" }, { "content", snapshotContent() } }.dump()).value);
    EXPECT_EQ(snapshot.project.id.base, "P1");
    EXPECT_EQ(snapshot.code, "let a = 1");
    EXPECT_EQ(snapshot.iconSymbol, "star");
    // Comes from the content itself; the nested project has an empty accent colour.
    EXPECT_EQ(snapshot.accentColor, "red");
    EXPECT_EQ(snapshot.foregroundColor, "white");
    EXPECT_EQ(snapshot.backgroundColor, "black");
    EXPECT_EQ(snapshot.instructions, "be kind");
    EXPECT_EQ(snapshot.minOSVersion, "17.0");
    EXPECT_EQ(snapshot.version, "2");
    EXPECT_EQ(snapshot.capabilities.dictionary.at("camera").at("message"), "Scan");
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(snapshot.appIcon);
    EXPECT_EQ(snapshot.appIcon->data, "iVBORw==");
    // The same wall time one hour east is one hour earlier.
    EXPECT_DOUBLE_EQ(snapshot.project.createdAt.timeIntervalSince(snapshot.project.updatedAt), 3600);

    const auto presence = std::get<Incoming::PresenceSnapshot>(
        decode(R"({"type":"presence_snapshot","viewers":[{"id":"a","name":"Ann"}],"editors":[{"id":"b","name":"Bo"}]})").value);
    EXPECT_EQ(presence.viewers, (std::vector<EditStream::ConnectedParticipant> { { "a", "Ann" } }));
    EXPECT_EQ(presence.editors, (std::vector<EditStream::ConnectedParticipant> { { "b", "Bo" } }));
}

TEST(EditStreamMessages, UploadsAreOneFlatObject)
{
    // Compared as exact text, so this fixes the order of the keys too. The type and the request id
    // stand beside the operations, and an empty list is written out rather than left out.
    EXPECT_EQ(JSONEncoder().encode(EditStream::OutgoindMessage { { "REQ", {} } }), R"({"type":"changes","request_id":"REQ","operations":[]})");
}

TEST(ViewStreamMessages, DecodeUpdatesAndErrorsOnly)
{
    const JSONDecoder decoder = WebsocketClient::makeIncomingDecoder();
    const auto update = decoder.decode<StreamViewer::IncomingMessage>(std::string_view(R"({"type":"update","project_name":"N","code":"C"})"));
    EXPECT_EQ(std::get<StreamViewer::IncomingMessage::Update>(update.value).projectName, "N");
    EXPECT_EQ(std::get<StreamViewer::IncomingMessage::Update>(update.value).code, "C");
    const auto error = decoder.decode<StreamViewer::IncomingMessage>(std::string_view(R"({"type":"error","message":"M"})"));
    EXPECT_EQ(std::get<StreamViewer::IncomingMessage::Error>(error.value).message, "M");
    // In turn: an update without its code, a type that belongs to the handshake, and an object
    // without a type.
    for (const std::string_view bad : { R"({"type":"update","project_name":"N"})", R"({"type":"handshake_response","id":"x"})", R"({"project_name":"N","code":"C"})" })
        EXPECT_THROW(decoder.decode<StreamViewer::IncomingMessage>(bad), DecodingError) << bad;
    // Incoming and outgoing messages share the type "update" but carry different keys, so one
    // can't be decoded as the other.
    EXPECT_EQ(JSONEncoder().encode(StreamViewer::OutgoindMessage { "Mac" }), R"({"type":"update","display_name":"Mac"})");
}

TEST(StreamViewer, StreamURLFollowsTheEnvironmentAndEncodesTheProject)
{
    // The hosts are taken from the environments, so the cases below check the scheme and the path
    // without repeating a host name.
    const std::string productionHost = VorlixClientEnvironment::production.apiBaseURL().host(QUrl::FullyEncoded).toStdString();
    const std::string stagingHost = VorlixClientEnvironment::staging.apiBaseURL().host(QUrl::FullyEncoded).toStdString();
    struct Case {
        VorlixClientEnvironment environment;
        std::string project;
        std::string url;
    };
    // The local environment gives ws and the other two wss. In the last case "/" becomes %2F and
    // "?" becomes %3F; unescaped, the id "a/b?c" would add a path segment and start a query.
    const std::vector<Case> cases = {
        { VorlixClientEnvironment::makeLocal(8080), "abc", "ws://localhost:8080/projects/abc/stream/view" },
        { VorlixClientEnvironment::production, "abc", "wss://" + productionHost + "/projects/abc/stream/view" },
        { VorlixClientEnvironment::staging, "abc", "wss://" + stagingHost + "/projects/abc/stream/view" },
        { VorlixClientEnvironment::makeLocal(8080), "a/b?c", "ws://localhost:8080/projects/a%2Fb%3Fc/stream/view" },
    };
    // Fully encoded output keeps the escapes visible, so an unescaped character can't pass as a
    // match.
    for (const auto& c : cases)
        EXPECT_EQ(StreamViewer::streamURL(c.environment, ClassicProject::ID(c.project)).toString(QUrl::FullyEncoded).toStdString(), c.url) << c.url;
    // These ids can't serve as a path segment. An empty one leaves a gap between two slashes, and
    // "." and ".." are removed when a URL is normalised, so that "/projects/../stream/view" would
    // turn into "/stream/view".
    for (const std::string bad : { "", ".", ".." })
        EXPECT_ANY_THROW(StreamViewer::streamURL(VorlixClientEnvironment::local, ClassicProject::ID(bad))) << bad;
}

TEST(ReconnectBackoff, StoredDelaysGrowToTheCapWithBoundedJitter)
{
    ReconnectBackoff backoff;
    // Each value is 1.5 times the one before, up to the cap: 3.796875 * 1.5 is 5.6953125, which
    // becomes 5.0 and stays there. All of them are exact in binary, so they can be compared with
    // EXPECT_EQ.
    const std::vector<double> stored = { 0.5, 0.75, 1.125, 1.6875, 2.53125, 3.796875, 5.0, 5.0, 5.0 };
    // The returned wait varies at random, so the series is repeated to try the bounds with many
    // values.
    for (int round = 0; round < 50; ++round) {
        // A stored delay of zero makes the next call start from the initial 0.5 again.
        backoff.delay = 0;
        for (const double expected : stored) {
            const double wait = backoff.nextDelay();
            // The stored delay has no jitter in it, so the random part of one wait doesn't carry
            // over into the next.
            EXPECT_EQ(backoff.delay, expected);
            EXPECT_GE(wait, 0.75 * expected);
            // The jitter is applied after the cap: at a stored 5.0 the wait lies between 3.75 and
            // 6.25 and can exceed the cap.
            EXPECT_LE(wait, 1.25 * expected);
        }
    }
}

TEST(ReconnectBackoff, ResetInTheMiddleStartsAgainFromTheInitialDelay)
{
    ReconnectBackoff backoff;
    // Brings the stored delay to 1.125. Without the reset below, the next call would store 1.6875.
    for (int i = 0; i < 3; ++i)
        static_cast<void>(backoff.nextDelay());
    backoff.delay = 0;
    const double first = backoff.nextDelay();
    EXPECT_EQ(backoff.delay, 0.5);
    // The bounds are 0.75 * 0.5 = 0.375 and 1.25 * 0.5 = 0.625, so the jitter also applies to the
    // first wait after a reset.
    EXPECT_GE(first, 0.375);
    EXPECT_LE(first, 0.625);
}

} // namespace vorlix::streamsTests
