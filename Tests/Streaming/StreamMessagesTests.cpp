#include "Streaming/BaseInterpreter/Framework.h"
#include "Streaming/Messages/StreamMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace vorlix;

namespace {

std::optional<HIDEvent> decodeText(std::string_view text)
{
    return decodeInputMessage(Data(text.begin(), text.end()));
}

} // namespace

TEST(HIDEvent, WritesTheTypeFirstAndReadsBackTwoTouches)
{
    HIDEvent event = HIDEvent::touches({ { 0.25, 0.5 }, { 0.75, 1 } }, HIDTouchPhase::moved);
    EXPECT_EQ(JSONEncoder().encode(event), R"({"type":"touches","touches":[{"x":0.25,"y":0.5},{"x":0.75,"y":1}],"phase":"moved"})");
    auto decoded = decodeText(JSONEncoder().encode(event));
    ASSERT_TRUE(decoded);
    const auto& touches = std::get<HIDEvent::Touches>(decoded->value);
    EXPECT_EQ(touches.touches, (std::vector<HIDTouchPoint> { { 0.25, 0.5 }, { 0.75, 1 } }));
    EXPECT_EQ(touches.phase, HIDTouchPhase::moved);
    EXPECT_EQ(JSONEncoder().encode(HIDEvent::keyUp(12)), R"({"type":"keyUp","keyCode":12})");
    EXPECT_EQ(JSONEncoder().encode(HIDEvent::homeButton()), R"({"type":"homeButton"})");
}

TEST(HIDEvent, DecodesOnlyWhatTheWireFormAllows)
{
    struct Case {
        const char* json;
        std::optional<std::size_t> alternative; // none: undecodable
    };
    const Case cases[] = {
        { R"({"type":"keyDown","keyCode":65535})", 1 },
        { R"({"keyCode":0,"type":"keyUp"})", 2 },
        { R"({"type":"keyDown","keyCode":65536})", std::nullopt },
        { R"({"type":"keyDown","keyCode":-1})", std::nullopt },
        { R"({"type":"keyDown","keyCode":1.5})", std::nullopt },
        { R"({"type":"keydown","keyCode":1})", std::nullopt },
        { R"({"type":"KeyDown","keyCode":1})", std::nullopt },
        { R"({"type":"swipe"})", std::nullopt },
        { R"({"keyCode":1})", std::nullopt },
        { R"({"type":3})", std::nullopt },
        { R"({"type":"homeButton","keyCode":4,"touches":[]})", 3 },
        { R"({"type":"touches","touches":[]})", std::nullopt },
        { R"({"type":"touches","touches":[{"x":0.5,"y":0.5}]})", std::nullopt },
        { R"({"type":"touches","touches":[],"phase":"began"})", 0 },
        { R"({"type":"touches","touches":[{"x":0.5}],"phase":"began"})", std::nullopt },
        { R"({"type":"touches","touches":[{"x":"0","y":0}],"phase":"began"})", std::nullopt },
        { R"({"type":"touches","touches":[],"phase":"Began"})", std::nullopt },
        { R"(not json)", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = decodeText(c.json);
        ASSERT_EQ(decoded.has_value(), c.alternative.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->value.index(), *c.alternative);
        }
    }
    EXPECT_EQ(std::get<HIDEvent::KeyDown>(decodeText(R"({"type":"keyDown","keyCode":65535})")->value).keyCode, 65535);
}

TEST(HIDEvent, RefusesMessagesOverTheSizeLimitUnread)
{
    std::string padding(maximumInputMessageSize, ' ');
    EXPECT_TRUE(decodeText(R"({"type":"homeButton"})" + padding.substr(0, maximumInputMessageSize - 21)));
    EXPECT_FALSE(decodeText(R"({"type":"homeButton"})" + padding));
}

TEST(HIDEvent, SanitizingDropsNonFinitePointsClampsAndKeepsTwo)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    HIDEvent event = HIDEvent::touches({ { nan, 0.5 }, { 0.5, inf }, { -3, 0.25 }, { 0.5, 7 }, { 0.1, 0.1 } }, HIDTouchPhase::ended);
    const auto safe = std::get<HIDEvent::Touches>(event.sanitized().value);
    EXPECT_EQ(safe.touches, (std::vector<HIDTouchPoint> { { 0, 0.25 }, { 0.5, 1 } }));
    EXPECT_EQ(safe.phase, HIDTouchPhase::ended);
    // A number too large for a double reads as infinity and is dropped.
    auto decoded = decodeText(R"({"type":"touches","touches":[{"x":1e999,"y":0}],"phase":"began"})");
    if (decoded) {
        EXPECT_TRUE(std::get<HIDEvent::Touches>(decoded->sanitized().value).touches.empty());
    }
    EXPECT_EQ(std::get<HIDEvent::KeyDown>(HIDEvent::keyDown(9).sanitized().value).keyCode, 9);
}

TEST(SignallingValues, UseTheirExactJSONForms)
{
    JSONEncoder encoder;
    JSONDecoder decoder;
    EXPECT_EQ(encoder.encode(ICECandidate { "candidate:1 1 UDP 1 127.0.0.1 5000 typ host", 0, std::nullopt }),
        R"({"candidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host","sdpMLineIndex":0})");
    EXPECT_EQ(encoder.encode(ICECandidate { "c", 1, "0" }), R"({"candidate":"c","sdpMLineIndex":1,"sdpMid":"0"})");
    EXPECT_EQ(
        decoder.decode<ICECandidate>(R"({"candidate":"c","sdpMLineIndex":2,"sdpMid":null})"), (ICECandidate { "c", 2, std::nullopt }));
    EXPECT_THROW(decoder.decode<ICECandidate>(R"({"candidate":"c","sdpMLineIndex":2147483648})"), DecodingError);
    EXPECT_THROW(decoder.decode<ICECandidate>(R"({"candidate":"c"})"), DecodingError);

    EXPECT_EQ(encoder.encode(SessionDescription { "v=0", SessionDescription::SDPType::answer }), R"({"sdp":"v=0","type":"answer"})");
    EXPECT_EQ(decoder.decode<SessionDescription>(R"({"type":"offer","sdp":"v=0"})").type, SessionDescription::SDPType::offer);
    EXPECT_THROW(decoder.decode<SessionDescription>(R"({"sdp":"v=0","type":"pranswer"})"), DecodingError);
    EXPECT_THROW(decoder.decode<SessionDescription>(R"({"sdp":"v=0"})"), DecodingError);
}

TEST(Framework, CataloguesFortyThreeNamesInOrder)
{
    const auto& all = allFrameworks();
    ASSERT_EQ(all.size(), 43u);
    EXPECT_EQ(all[0], Framework::Swift);
    EXPECT_EQ(all[1], Framework::simd);
    EXPECT_EQ(all[41], Framework::MessageUI);
    EXPECT_EQ(all[42], Framework::AVKit);
    std::unordered_set<std::string_view> names;
    for (Framework framework : all) {
        EXPECT_EQ(frameworkFromRawValue(rawValue(framework)), framework);
        names.insert(rawValue(framework));
        EXPECT_EQ(std::hash<Framework> {}(framework), std::hash<std::string_view> {}(rawValue(framework)));
    }
    EXPECT_EQ(names.size(), 43u);
    EXPECT_EQ(rawValue(Framework::FoundationModels), "FoundationModels");
    for (const char* text : { "SIMD", "UIKit ", " UIKit", "", "uikit" })
        EXPECT_EQ(frameworkFromRawValue(text), std::nullopt) << text;
    EXPECT_EQ(frameworkFromRawValue("simd"), Framework::simd);
}
