#include "XcodeFixtureTree.h"

#include "PeerSummary.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::ourSummary;
using test::peerSummary;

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
