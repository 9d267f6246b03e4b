/*
 * Checks the JSON form of server events and file tree deltas by decoding a text, comparing the
 * value and encoding it back to the same bytes. Refused input is listed in tables with the
 * expected error case and coding path. The program also replaces getrandom with a counting
 * version, which lets one test show that decoding an identifier does not first generate a random
 * one.
 */
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "ProjectProtocol/Protocol/AppServerFileTreeDelta.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include "ProjectProtocol/Protocol/AppServerClientMessage.h"

#include <gtest/gtest.h>

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every draw from the kernel's random source in this program comes through here and is counted
// on the thread that made it, then passed on unchanged.
namespace {
// Per thread, so that draws made on other threads do not disturb a test's count.
thread_local int randomDraws = 0;
}

// C linkage and the library function's own name and signature make calls that resolve to this
// symbol land here.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
    ++randomDraws;
    // Enters the kernel directly, because calling getrandom here would call this function again
    // without end. The result and errno reach the caller as they are.
    return ::syscall(SYS_getrandom, buffer, length, flags);
}

namespace vorlix {
namespace {

using test::decodeWire;
using test::encodeWire;
using K = DecodingError::Case;

// A macro and not a constant, so that it can be spliced between raw strings by literal
// concatenation. Decoded, it equals ProjectFilePath("a/b").
#define PATH_AB R"({"_storage":{"nullTerminatedStorage":[97,47,98,0]}})"
// The date is negative and has a fraction; .25 is exact in binary, so it can be written back digit
// for digit.
#define ENTRY_AB R"({"path":)" PATH_AB R"(,"isDirectory":false,"size":3,"modifiedAt":-86400.25})"

#define WIRE_EVENT R"({"subscriptionID":{"rawValue":"A1B2C3D4-0000-4000-8000-00000000000F"},"type":"message","payload":"e30="})"

TEST(AppServerEvent, SubscriptionEventRoundTripsByteForByte)
{
    const std::string text = R"({"type":"subscriptionEvent","wireEvent":)" WIRE_EVENT "}";
    const auto event = decodeWire<AppServerEvent>(text);
    EXPECT_EQ(event.wireEvent().subscriptionID.rawValue, "A1B2C3D4-0000-4000-8000-00000000000F");
    EXPECT_EQ(event.wireEvent().payload, (Data { '{', '}' }));
    EXPECT_EQ(encodeWire(event), text);
    // Key order and unknown keys do not matter.
    EXPECT_EQ(encodeWire(decodeWire<AppServerEvent>(R"({"x":1,"wireEvent":)" WIRE_EVENT R"(,"type":"subscriptionEvent"})")), text);
}

TEST(AppServerEvent, DecodingDrawsNoRandomSubscriptionIdentifier)
{
    // Clears draws made earlier on this thread, so the zero below speaks for the four decodes
    // alone.
    randomDraws = 0;
    (void)decodeWire<AppServerEvent>(R"({"type":"subscriptionEvent","wireEvent":)" WIRE_EVENT "}");
    (void)decodeWire<AppServerSubscriptionID>(R"({"rawValue":"x"})");
    (void)decodeWire<AppServerClientMessage>(R"({"type":"subscribeResource","subscriptionID":{"rawValue":"x"},"kind":"k","payload":""})");
    (void)decodeWire<AppServerClientMessage>(R"({"type":"unsubscribeResource","subscriptionID":{"rawValue":"x"}})");
    EXPECT_EQ(randomDraws, 0);
    // The count does see a draw: a new subscription's identifier takes one.
    EXPECT_EQ(AppServerSubscriptionID().rawValue.size(), 36u);
    // Still counted from the same reset: 0 for the decodes plus 1 for the new identifier.
    EXPECT_EQ(randomDraws, 1);
}

TEST(AppServerEvent, RefusesEverythingButASubscriptionEvent)
{
    // A row holds a label, the text, the error case, the coding path and, where given, the
    // message. For a missing key the path names the object that lacks it: "" at the top,
    // "wireEvent" for the absent payload.
    test::expectDecodingFailures<AppServerEvent>({
        { "client message type", R"({"type":"sendMessage","wireEvent":)" WIRE_EVENT "}", K::dataCorrupted, "type",
            "Cannot initialize TypeIdentifier from invalid String value sendMessage" },
        { "no type", R"({"wireEvent":)" WIRE_EVENT "}", K::keyNotFound, "" },
        { "no wire event", R"({"type":"subscriptionEvent"})", K::keyNotFound, "" },
        { "wire event without payload", R"({"type":"subscriptionEvent","wireEvent":{"subscriptionID":{"rawValue":"x"},"type":"message"}})",
            K::keyNotFound, "wireEvent" },
    });
}

TEST(AppServerFileTreeDelta, EachCaseCarriesItsOwnKey)
{
    // The number is the position of the expected alternative in the delta's variant, so reordering
    // the alternatives breaks these rows.
    const std::pair<std::string, std::size_t> cases[] = {
        { R"({"type":"added","entry":)" ENTRY_AB "}", 0 },
        { R"({"type":"removed","path":)" PATH_AB "}", 1 },
        { R"({"type":"modified","entry":)" ENTRY_AB "}", 2 },
    };
    for (const auto& [text, index] : cases) {
        const auto delta = decodeWire<AppServerFileTreeDelta>(text);
        EXPECT_EQ(delta.value.index(), index) << text;
        EXPECT_EQ(encodeWire(delta), text);
    }
    const AppServerFileEntry entry { ProjectFilePath("a/b"), false, 3, Date { -86400.25 } };
    EXPECT_EQ(decodeWire<AppServerFileTreeDelta>(cases[0].first), AppServerFileTreeDelta(AppServerFileTreeDelta::Added { entry }));
}

TEST(AppServerFileTreeDelta, ReadsOnlyTheKeyOfItsType)
{
    // The type alone decides which key is read; the surplus entry is ignored and not reported.
    const auto removed = decodeWire<AppServerFileTreeDelta>(R"({"type":"removed","entry":)" ENTRY_AB R"(,"path":)" PATH_AB "}");
    EXPECT_EQ(std::get<AppServerFileTreeDelta::Removed>(removed.value).path, ProjectFilePath("a/b"));
    // The other case's key is no substitute for the missing one. In the last row the entry exists
    // but is incomplete, so the path moves down to "entry".
    test::expectDecodingFailures<AppServerFileTreeDelta>({
        { "removed with only an entry", R"({"type":"removed","entry":)" ENTRY_AB "}", K::keyNotFound, "" },
        { "added with only a path", R"({"type":"added","path":)" PATH_AB "}", K::keyNotFound, "" },
        { "unknown type", R"({"type":"renamed","path":)" PATH_AB "}", K::dataCorrupted, "type" },
        { "broken entry", R"({"type":"modified","entry":{"path":)" PATH_AB R"(}})", K::keyNotFound, "entry" },
    });
}

} // namespace
} // namespace vorlix
