/*
 * Covers what two sides settle before they work together: whether their protocol versions fit, and
 * how the hello, its response and the connection source look as JSON. The version check is
 * table-driven around the current version 28. The message tests encode to an exact text and decode
 * it back, then list the inputs that must be refused.
 */
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "ProjectProtocol/Protocol/ProtocolCompatibility.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::decodeWire;
using test::encodeWire;
using K = DecodingError::Case;
using Status = ProtocolCompatibility::Status;

TEST(ProtocolCompatibility, VerdictLabelAndTextsFollowTheAdvertisedRange)
{
    // An empty bound means the host did not advertise it. Empty label, title or message means that
    // the verdict offers no such text.
    struct Case {
        std::optional<std::int64_t> minimum, maximum;
        Status status;
        std::optional<std::string> label;
        bool allows;
        std::optional<std::string> title;
        std::optional<std::string> message;
    };
    const std::string newer = "Studio is running a newer version of Vorlix. Update Vorlix to connect.";
    const std::string older = "Studio is running an older version of Vorlix.";
    // With version 28, a minimum of 29 is too new and a maximum of 27 is too old. The reversed
    // range 29 to 27 meets both conditions and must come out as too new, so the minimum takes
    // precedence. If either bound is absent the verdict is unknown, which still allows a
    // connection. Equal bounds give the singular label with one number.
    const Case cases[] = {
        { 28, 28, Status::compatible, "Protocol version 28", true, {}, {} },
        { 27, 29, Status::compatible, "Protocol versions 27\u201329", true, {}, {} },
        { 29, 30, Status::hostTooNew, "Protocol versions 29\u201330", false, "Update Required", newer },
        { 20, 27, Status::hostTooOld, "Protocol versions 20\u201327", false, "Update Required", older },
        { 29, 27, Status::hostTooNew, "Protocol versions 29\u201327", false, "Update Required", newer },
        { 27, 27, Status::hostTooOld, "Protocol version 27", false, "Update Required", older },
        { {}, 28, Status::unknown, {}, true, {}, {} },
        { 28, {}, Status::unknown, {}, true, {}, {} },
        { -1, 1000, Status::compatible, "Protocol versions -1\u20131000", true, {}, {} },
    };
    for (const Case& c : cases) {
        const auto verdict = ProtocolCompatibility::check(c.minimum, c.maximum);
        // -99 only marks an absent bound in failure output; no row uses it as a real bound.
        const std::string name = std::to_string(c.minimum.value_or(-99)) + ".." + std::to_string(c.maximum.value_or(-99));
        EXPECT_EQ(verdict.status, c.status) << name;
        EXPECT_EQ(verdict.versionLabel, c.label) << name;
        EXPECT_EQ(verdict.allowsConnection(), c.allows) << name;
        EXPECT_EQ(verdict.title(), c.title) << name;
        EXPECT_EQ(verdict.message("Studio", "Vorlix"), c.message) << name;
    }
    // The rows above are built around this number, so raising the version means revising them too.
    EXPECT_EQ(currentProtocolVersion, 28);
}

TEST(AppServerHandshake, HelloAndResponseAreWrittenInTableOrder)
{
    AppServerHello hello;
    hello.deviceName = "Jo's Mac";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.Vorlix", "812", "1.4", Platform::macOS } };
    const std::string helloText
        = R"({"protocolVersion":28,"deviceType":"mac","deviceName":"Jo's Mac",)"
          R"("connectionSource":{"remote":{"_0":{"id":"app.vorlix.Vorlix","build":"812","version":"1.4","platform":"macOS"}}}})";
    EXPECT_EQ(encodeWire(hello), helloText);
    EXPECT_EQ(decodeWire<AppServerHello>(helloText), hello);

    // Built by position, so the values must follow the declaration order of the response's fields.
    AppServerHelloResponse response { 28, AppServerDeviceType::mac, "Studio", true, "Unsupported protocol version 27 (server is v28)" };
    // The second piece needs the x delimiter because its text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    const std::string responseText = R"({"protocolVersion":28,"deviceType":"mac","deviceName":"Studio","rejected":true,)"
                                     R"x("rejectionReason":"Unsupported protocol version 27 (server is v28)"})x";
    EXPECT_EQ(encodeWire(response), responseText);
    EXPECT_EQ(decodeWire<AppServerHelloResponse>(responseText), response);
    // An empty reason leaves its key out of the text altogether and is not written as null.
    response.rejectionReason.reset();
    response.rejected = false;
    EXPECT_EQ(encodeWire(response), R"({"protocolVersion":28,"deviceType":"mac","deviceName":"Studio","rejected":false})");
    // Reading does not depend on key order: these are the same four keys in reverse.
    EXPECT_EQ(decodeWire<AppServerHelloResponse>(R"({"rejected":false,"deviceName":"Studio","deviceType":"mac","protocolVersion":28})"),
        response);
    // Another version is no decoding failure: the server answers it.
    EXPECT_EQ(decodeWire<AppServerHello>(R"({"protocolVersion":99,"deviceType":"iPad","deviceName":"x","connectionSource":{"local":{}}})")
                  .protocolVersion,
        99);
}

TEST(AppServerHandshake, ConnectionSourceIsAnObjectWithExactlyOneCaseKey)
{
    EXPECT_EQ(encodeWire(AppServerConnectionSource(AppServerConnectionSource::Local {})), R"({"local":{}})");
    EXPECT_EQ(decodeWire<AppServerConnectionSource>(R"({"local":{}})"), AppServerConnectionSource::Local {});
    // Only the known case keys are counted, so "x" beside "local" does no harm.
    EXPECT_EQ(decodeWire<AppServerConnectionSource>(R"({"local":{},"x":1})"), AppServerConnectionSource::Local {});
    // Both payloads are well formed, so the refusal can only come from the number of case keys.
    const char* twoKeys = R"({"local":{},"remote":{"_0":{"id":"a","build":"1","version":"1","platform":"iOS"}}})";
    // Zero and two case keys give the same type mismatch at the top level. Faults inside a case
    // carry its key in the path, down to "remote._0" for the app info.
    test::expectDecodingFailures<AppServerConnectionSource>({
        { "no case key", "{}", K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "two case keys", twoKeys, K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "payload not an object", R"({"local":1})", K::typeMismatch, "local" },
        { "remote without app info", R"({"remote":{}})", K::keyNotFound, "remote" },
        { "app info missing build", R"({"remote":{"_0":{"id":"a","version":"1","platform":"iOS"}}})", K::keyNotFound, "remote._0" },
    });
}

TEST(AppServerHandshake, RefusesMalformedHellos)
{
    // Device types are matched with their exact case, and a version in quotes is not converted to
    // a number.
    test::expectDecodingFailures<AppServerHello>({
        { "capital device type", R"({"protocolVersion":28,"deviceType":"Mac","deviceName":"x","connectionSource":{"local":{}}})",
            K::dataCorrupted, "deviceType" },
        { "missing source", R"({"protocolVersion":28,"deviceType":"mac","deviceName":"x"})", K::keyNotFound, "" },
        { "version as text", R"({"protocolVersion":"28","deviceType":"mac","deviceName":"x","connectionSource":{"local":{}}})",
            K::typeMismatch, "protocolVersion" },
    });
    // Unlike the rejection reason, the rejected flag has no default and must be present.
    test::expectDecodingFailures<AppServerHelloResponse>({
        { "missing rejected", R"({"protocolVersion":28,"deviceType":"mac","deviceName":"x"})", K::keyNotFound, "" },
    });
}

} // namespace
} // namespace vorlix
