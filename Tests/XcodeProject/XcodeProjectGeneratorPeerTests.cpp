/*
 * Checks the generator's output with outside tools and not with our own reader alone. One
 * description of an app, an extension and a watch app is generated once, then summarised by our
 * reader and by a peer parser, and the two summaries must be equal as JSON. After that the
 * generated property lists go through plistutil to binary and back to XML, and must still hold the
 * described properties.
 */
#include "GeneratorFixture.h"
#include "PeerSummary.h"

#include "Foundation/PropertyList/PropertyList.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// Runs plistutil to convert `from` into `format`; false with a test failure when it cannot.
bool plistutil(const fs::path& from, const fs::path& to, const char* format)
{
    const auto program = QStandardPaths::findExecutable("plistutil");
    if (program.isEmpty()) {
        ADD_FAILURE() << "plistutil is missing; run scripts/setup (libplist-utils)";
        return false;
    }
    QProcess process;
    process.start(program, { "-i", QString::fromStdString(from.string()), "-o", QString::fromStdString(to.string()), "-f", format });
    // A program that could not start ends up here too, as waitForFinished then also returns false.
    // The second wait gives the killed process time to end before QProcess is destroyed.
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished(5'000);
        ADD_FAILURE() << "plistutil did not finish";
        return false;
    }
    // The expectation puts plistutil's own error text in the log; the returned value lets the
    // caller stop before it reads a file that may not exist.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.exitCode() == 0;
}

TEST(XcodeProjectGeneratorPeer, TheNpmParserAndPlistutilReadTheGeneratedProjectAsWeDo)
{
    auto app = test::appTarget("auto", "App", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.app" }, { "OTHER_LDFLAGS", JSON::array({ "-ObjC", "-lz" }) } });
    app["supportedDestinations"] = JSON::array({ "iOS", "macOS" });
    app["deploymentTarget"] = "26.0";
    // These values mix what a property list writer has to escape or give a type: accented text,
    // quotes, markup characters, a boolean, integers, an empty dictionary and a real number.
    const JSON properties { { "CFBundleDisplayName", "Démo \"quoted\" & <tagged>" }, { "ITSAppUsesNonExemptEncryption", false },
        { "UIDeviceFamily", JSON::array({ 1, 2 }) }, { "UILaunchScreen", JSON::object() }, { "Ratio", 1.5 } };
    app["info"] = { { "path", "App/Info.plist" }, { "properties", properties } };
    app["entitlements"] = { { "path", "App/App.entitlements" }, { "properties", { { "com.apple.security.app-sandbox", true } } } };
    app["dependencies"] = JSON::array({ { { "target", "Widget" } }, { { "target", "Watch" }, { "destinationFilters", JSON::array({ "iOS" }) } } });
    const JSON widget { { "type", "app-extension" }, { "platform", "iOS" }, { "sources", JSON::array({ "Widget" }) },
        { "info", { { "path", "Widget/Info.plist" }, { "properties", { { "NSExtension", { { "NSExtensionPrincipalClass", "Handler" } } } } } } } };
    auto watch = test::appTarget("watchOS", "Watch", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.app.watch" } });
    watch["info"] = { { "path", "Watch/Info.plist" },
        { "properties", { { "WKCompanionAppBundleIdentifier", "com.example.app" }, { "WKApplication", true } } } };
    const JSON description { { "name", "Peer" }, { "targets", { { "App", app }, { "Widget", widget }, { "Watch", watch } } } };
    // "Watch App.swift" has a space in its name, so its path must also survive the quoting rules
    // of the project file.
    const auto folder = test::projectFolder("peer", description.dump(),
        { { "App/App.swift", "" }, { "App/Assets.xcassets/Contents.json", "{}" }, { "App/Localizable.strings", "" },
            { "Widget/Widget.swift", "" }, { "Watch/Watch App.swift", "" } });

    const auto generated = XcodeProjectGenerator { "VorlixExport" }.generate(folder);
    const auto pbxproj = generated.projectURL / "project.pbxproj";
    const auto ours = test::ourSummary(PBXProjectFile::open(generated.projectURL), generated.workspaceURL);
    const auto theirs = test::peerSummary(pbxproj, generated.workspaceURL);
    EXPECT_EQ(ours, theirs) << "\nours:   " << ours.dump() << "\ntheirs: " << theirs.dump();
    // Fatal on purpose, since the next check indexes the first target. The extension and the watch
    // app are expected in two separate copy phases.
    ASSERT_EQ(ours["targets"].size(), 3u);
    EXPECT_EQ(ours["targets"][0]["embeds"],
        JSON::parse(R"([{"dstSubfolderSpec":"13","files":["Widget.appex"]},{"dstSubfolderSpec":"16","files":["Watch.app"]}])"));
    EXPECT_EQ(ours["files"].size(), 5u);

    for (const auto& [file, expected] : { std::pair { "App/Info.plist", properties },
             std::pair { "App/App.entitlements", JSON { { "com.apple.security.app-sandbox", true } } } }) {
        SCOPED_TRACE(file);
        const auto binary = test::temporaryRoot() / "binary.plist";
        const auto back = test::temporaryRoot() / "back.plist";
        // The text compared below was written by plistutil, not by the generator, so a value it
        // misread shows up as a difference. A failed conversion leaves the whole test, as there is
        // nothing to compare.
        ASSERT_TRUE(plistutil(generated.workspaceURL / file, binary, "bin"));
        ASSERT_TRUE(plistutil(binary, back, "xml"));
        const auto text = test::readText(back);
        EXPECT_EQ(propertyListToJSON(Data(text.begin(), text.end())), expected);
    }
}

} // namespace
} // namespace vorlix
