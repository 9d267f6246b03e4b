/*
 * Runs the icon tool and the App Store Connect status tool through their invoke call and compares
 * the results they hand back. Tests that need a real PNG or the renderer's own errors build the
 * tool from realDrawing. Tests about paths and defaults use the fixture's fakeTool, whose renderer
 * draws nothing and only notes what it was asked for. Failures are expected as results marked as
 * errors, not as exceptions, so the tests compare texts and the isError flag.
 */
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"
#include "Tools/IconTools/IconTools.h"
#include "Graphics/Icons/VorlixIconRenderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace vorlix::iconToolsTests {

using namespace vorlix;
using namespace std::chrono_literals;

namespace {

// Blocks until the tool's task finishes, with a limit of five seconds, so the tests can be written
// as plain synchronous code.
MCPCallToolResult invoke(const Tool& tool, std::optional<JSON> arguments)
{
    return test::awaitTask(tool.invoke(std::move(arguments)), 5s);
}

// One recorded render call. fakeTool fills it by position, so the fields must stay in the order
// symbol, foreground, background, side, destination; swapping two of the strings would still
// compile.
struct Rendered {
    std::string symbol, foreground, background;
    int side = 0;
    std::filesystem::path destination;
};

// The drawing the application hands the tool: the shared symbol renderer, square corners.
GenerateIconTool::Drawing realDrawing()
{
    // The members are filled by position. The background is handed over as a function, not as a
    // colour, which leaves the tool free to pick a new one on each call.
    return {
        [](const std::string& symbol, const std::string& foreground, const std::string& background, int side,
            const std::filesystem::path& destination) { VorlixIconRenderer::writePNG(symbol, foreground, background, side, false, destination); },
        VorlixIconRenderer::randomBackground,
        std::string(VorlixIconRenderer::defaultForeground),
    };
}

struct IconFixture {
    std::filesystem::path project = test::temporaryRoot() / "project";
    // Held by shared pointer because the recording lambda keeps its own reference: what the tool
    // records appears in the list the test reads, and the list lives as long as either of them.
    std::shared_ptr<std::vector<Rendered>> rendered = std::make_shared<std::vector<Rendered>>();

    IconFixture() { std::filesystem::create_directories(project); }

    GenerateIconTool fakeTool() const
    {
        auto rendered = this->rendered;
        auto drawing = realDrawing();
        // Only the render step is replaced. The random background and the default foreground stay
        // the real ones, which is what lets the defaults test below check them without drawing.
        drawing.render = [rendered](const std::string& s, const std::string& f, const std::string& b, int side, const std::filesystem::path& d) {
            rendered->push_back({ s, f, b, side, d });
        };
        return GenerateIconTool(project, std::move(drawing));
    }
};

// The result is count bytes long in any case. If the file is missing or shorter, the unread part
// stays zero, so a comparison fails cleanly instead of reading past the end.
std::string fileHead(const std::filesystem::path& path, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

} // namespace

TEST(IconTools, WritesA1024PixelPNGIntoTheProjectCreatingItsFolder)
{
    IconFixture fixture;
    const GenerateIconTool tool(fixture.project, realDrawing());
    // The fixture creates only the project folder, so the two folders above the PNG do not exist
    // until the tool makes them.
    const auto output = (fixture.project / "App/Assets.xcassets/AppIcon.appiconset/Icon.png").string();
    const auto result = invoke(tool, JSON { { "symbol", "star.fill" }, { "output", output }, { "background", "#FF0000" } });
    EXPECT_EQ(result, MCPCallToolResult::text("Icon saved to " + output));
    // 24 bytes reach just far enough: 8 of signature, 4 of chunk length, 4 of chunk type, then 4
    // each for width and height.
    const std::string head = fileHead(output, 24);
    ASSERT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(head.substr(12, 4), "IHDR");
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise become an empty string. Both numbers are big-endian: 00 00 04 00 is 0x400, which
    // is 1024.
    EXPECT_EQ(head.substr(16, 8), std::string("\0\0\x04\0\0\0\x04\0", 8)); // 1024 × 1024
}

TEST(IconTools, RefusesPathsOutsideTheProjectOrNotPNG)
{
    IconFixture fixture;
    const auto tool = fixture.fakeTool();
    // Two relative paths, a wrong extension, a path that climbs out through "..", the project's
    // parent, and a sibling folder. The sibling starts with the same characters as the project
    // path, so comparing the paths as bare string prefixes would wrongly accept it.
    const std::string outside[] = {
        "Icon.png",
        "relative/Icon.png",
        (fixture.project / "Icon.jpg").string(),
        (fixture.project / "../elsewhere/Icon.png").string(),
        (test::temporaryRoot() / "Icon.png").string(),
        fixture.project.string() + "-sibling/Icon.png",
    };
    for (const auto& output : outside) {
        const auto result = invoke(tool, JSON { { "symbol", "star.fill" }, { "output", output } });
        EXPECT_EQ(result.isError, true) << output;
        EXPECT_TRUE(result.firstText()->starts_with("The icon must be written to an absolute path")) << output;
    }
    // The link lies inside the project but points to its parent, so the path looks acceptable as
    // text and is refused only if links are resolved.
    std::filesystem::create_symlink(test::temporaryRoot(), fixture.project / "link");
    EXPECT_EQ(invoke(tool, JSON { { "symbol", "star.fill" }, { "output", (fixture.project / "link/Icon.png").string() } }).isError, true);
    // No refused call got as far as the renderer, so the path check has to come before drawing.
    EXPECT_TRUE(fixture.rendered->empty());
}

TEST(IconTools, ArgumentsAndRendererFailuresBecomeErrorResults)
{
    IconFixture fixture;
    const GenerateIconTool tool(fixture.project, realDrawing());
    const auto output = (fixture.project / "Icon.png").string();
    // No arguments at all differs from an object that lacks a key. The last case has well-formed
    // arguments and fails on the symbol name itself, which is why this tool needs the real
    // renderer.
    const std::pair<std::optional<JSON>, std::string> cases[] = {
        { std::nullopt, "Missing arguments" },
        { JSON { { "output", output } }, "Missing required argument 'symbol'" },
        { JSON { { "symbol", "star" }, { "output", 1 } }, "Invalid argument 'output': expected String, got 1" },
        { JSON { { "symbol", "star" }, { "output", output }, { "foreground", 7 } },
            "Invalid argument 'foreground': expected String, got 7" },
        { JSON { { "symbol", "no.such.symbol" }, { "output", output } }, "Invalid SF Symbol: 'no.such.symbol'" },
    };
    for (const auto& [arguments, text] : cases)
        EXPECT_EQ(invoke(tool, arguments), MCPCallToolResult::text(text, true)) << text;
    EXPECT_FALSE(std::filesystem::exists(output));

    // A renderer that fails after the checks: its text is the answer.
    auto drawing = realDrawing();
    drawing.render = [](const std::string&, const std::string&, const std::string&, int, const std::filesystem::path&) {
        throw VorlixIconRenderError::renderFailed();
    };
    const GenerateIconTool failing(fixture.project, std::move(drawing));
    EXPECT_EQ(invoke(failing, JSON { { "symbol", "star" }, { "output", output } }), MCPCallToolResult::text("Failed to render icon image", true));
}

TEST(IconTools, AColourTextThatNamesNothingIsDrawnRatherThanRefused)
{
    IconFixture fixture;
    const GenerateIconTool tool(fixture.project, realDrawing());
    const auto output = (fixture.project / "Icon.png").string();
    // An unknown colour gives the ordinary success text, so the caller gets no hint in the result
    // that the colour was not understood.
    EXPECT_EQ(invoke(tool, JSON { { "symbol", "star" }, { "output", output }, { "foreground", "not a colour" } }),
        MCPCallToolResult::text("Icon saved to " + output));
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST(IconTools, DefaultsAreWhiteOnARandomPaletteColour)
{
    IconFixture fixture;
    const auto tool = fixture.fakeTool();
    const auto output = (fixture.project / "Icon.png").string();
    // The background is random, so one call would show little; many calls give the palette check
    // and the variety check something to work on. Success here leaves isError unset instead of
    // setting it to false.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(invoke(tool, JSON { { "symbol", "star.fill" }, { "output", output } }).isError, std::nullopt);
    std::set<std::string> backgrounds;
    for (const auto& r : *fixture.rendered) {
        EXPECT_EQ(r.foreground, "white");
        EXPECT_EQ(r.side, 1024);
        backgrounds.insert(r.background);
    }
    for (const auto& background : backgrounds)
        EXPECT_NE(std::find(VorlixIconRenderer::backgroundPalette.begin(), VorlixIconRenderer::backgroundPalette.end(), background),
            VorlixIconRenderer::backgroundPalette.end());
    // Even with only two equally likely colours, 60 calls would give a single one with a chance of
    // 2 in 2^60, so bad luck will not fail this in practice.
    EXPECT_GT(backgrounds.size(), 1u);
}

TEST(IconTools, AppStoreConnectStatusIsAStructuredResult)
{
    using ASC = GetASCAuthTool;
    const std::pair<ASC::ASCAuthStatus, std::string> cases[] = {
        { ASC::configuredWithApp { { "com.x.app", "123" } },
            R"({"status":"configured_with_app","app":{"bundle_id":"com.x.app","asc_app_id":"123"}})" },
        { ASC::configured {}, R"({"status":"configured"})" },
        { ASC::notConfigured {}, R"({"status":"not_configured"})" },
    };
    for (const auto& [status, text] : cases) {
        // A lambda's captures live in the lambda object and not in the coroutine's frame, so the
        // object holding status has to outlast the task. The tool stays in scope until invoke has
        // returned.
        ASC tool([status](std::stop_token) -> Task<ASC::ASCAuthResult> { co_return ASC::ASCAuthResult { status }; });
        // An argument the tool does not know is ignored and does not turn into an error.
        const auto result = invoke(tool, JSON { { "anything", 1 } });
        // The same answer is given twice: as text, compared character by character including key
        // order, and as structured content, compared as parsed JSON.
        EXPECT_EQ(result.firstText(), text);
        EXPECT_EQ(result.structuredContent, JSON::parse(text));
        // Unlike the icon tool's success, this result sets isError explicitly to false.
        EXPECT_EQ(result.isError, false);
    }
    ASC failing([](std::stop_token) -> Task<ASC::ASCAuthResult> {
        throw GenericError("no asc");
        // Not reached, but its co_return makes the lambda a coroutine. Without it the lambda would
        // be an ordinary function that throws at the call, before any task exists.
        co_return ASC::ASCAuthResult { ASC::configured {} };
    });
    EXPECT_EQ(invoke(failing, std::nullopt), MCPCallToolResult::text("no asc", true));
}

} // namespace vorlix::iconToolsTests
