#include "XcodeFixtureTree.h"

#include "Base/JSON/JSONParser.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

const fs::path peerModules = fs::path(VORLIX_PEERS_DIR) / "node_modules";

JSON ourSummary(const PBXProjectFile& project, const fs::path& sourceRoot)
{
    auto targets = JSON::array();
    for (const auto& target : project.nativeTargets()) {
        auto phases = JSON::array();
        for (const auto& phase : target.buildPhases)
            phases.push_back(project.isa(phase));
        auto configurations = JSON::object();
        for (const auto& configuration : project.configurationList(*target.buildConfigurationList).configurations) {
            auto settings = JSON::object();
            for (const auto& [key, value] : configuration.buildSettings) {
                if (const auto* text = value.text()) {
                    settings[key] = *text;
                } else {
                    auto items = JSON::array();
                    for (const auto& item : *value.array())
                        items.push_back(*item.text());
                    settings[key] = items;
                }
            }
            configurations[configuration.name] = settings;
        }
        targets.push_back({{"name", target.name}, {"productType", target.productType}, {"phases", phases},
                           {"configurations", configurations}});
    }
    std::vector<std::string> files;
    for (const auto& [id, object] : *project.root().find("objects")->dictionary()) {
        if (const auto* isa = object.textAt("isa"); isa && *isa == "PBXFileReference") {
            if (const auto path = project.fullPath(id, sourceRoot))
                files.push_back(path->string());
        }
    }
    std::sort(files.begin(), files.end());
    return {{"targets", targets}, {"files", files}};
}

JSON peerSummary(const fs::path& file, const fs::path& sourceRoot)
{
    if (!fs::exists(peerModules / "xcode"))
        ADD_FAILURE() << "the npm xcode parser is missing from " << peerModules << "; run scripts/setup";
    QProcess node;
    node.start("node", {QString::fromStdString(VORLIX_XCODE_PEER_SCRIPT), QString::fromStdString(peerModules.string()),
                        QString::fromStdString(file.string()), QString::fromStdString(sourceRoot.string())});
    if (!node.waitForFinished(60'000)) {
        node.kill();
        node.waitForFinished(5'000);
        ADD_FAILURE() << "node did not finish: " << node.errorString().toStdString();
        return {};
    }
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    return parseJSONText<JSON>(node.readAllStandardOutput().toStdString(), 64);
}

TEST(PBXProjectPeer, TheNpmParserReadsOurOutputAsWeDo)
{
    const auto fixture = test::xcodeFixtures() / "Xcode16";
    for (const auto& [bundle, name] : {std::pair{"Demo.xcodeproj", "Demo"}, std::pair{"Pods/Pods.xcodeproj", "Pods"}}) {
        const auto original = PBXProjectFile::open(fixture / bundle);
        // Our output, written into a project of the test's own, read back by both readers.
        const auto copy = test::temporaryRoot() / name / (std::string(name) + ".xcodeproj");
        fs::create_directories(copy);
        std::ofstream(copy / "project.pbxproj", std::ios::binary) << original.write(name);
        const auto sourceRoot = copy.parent_path();
        const auto ours = ourSummary(PBXProjectFile::open(copy), sourceRoot);
        const auto theirs = peerSummary(copy / "project.pbxproj", sourceRoot);
        EXPECT_EQ(ours, theirs) << bundle << "\nours:   " << ours.dump() << "\ntheirs: " << theirs.dump();
        EXPECT_FALSE(ours["targets"].empty());
        // Demo has files beside the project; Pods only its built product, which has no path here.
        EXPECT_EQ(ours["files"].empty(), std::string(name) == "Pods");
    }
}

} // namespace
} // namespace vorlix
