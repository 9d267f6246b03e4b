/*
 * Builds Xcode input for tests from short literals: folder trees on disk, and the text of project
 * and scheme files. xcodeTree writes under the test's temporary root and returns the folder it
 * made, while projectWithTargets and schemeBuilding only return strings. Those strings can serve
 * as the text of a tree entry.
 */
#pragma once

#include "Support/TemporaryHome.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

namespace vorlix::test {

// The hand-written projects kept with the sources.
inline std::filesystem::path xcodeFixtures()
{
    return VORLIX_XCODE_FIXTURES;
}

// A folder of hand-written Xcode files under the test's private root: each entry a path and
// its text, a path ending in "/" a bare folder.
inline std::filesystem::path xcodeTree(const std::string& name,
                                       std::initializer_list<std::pair<std::string, std::string>> files)
{
    const auto root = temporaryRoot() / name;
    std::filesystem::create_directories(root);
    for (const auto& [path, text] : files) {
        const auto target = root / path;
        // The trailing slash alone decides: "A/" makes a folder, while "A/b.txt" makes A first and
        // then the file, as a stream does not create missing parents.
        if (path.ends_with('/')) {
            std::filesystem::create_directories(target);
            continue;
        }
        std::filesystem::create_directories(target.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is
        // written out before a caller reads it.
        std::ofstream(target, std::ios::binary) << text;
    }
    return root;
}

// The smallest project file with native targets named `targets`, each with a Debug/Release
// configuration list whose default is `defaultConfiguration` (none when empty).
inline std::string projectWithTargets(std::initializer_list<std::string> targets,
                                      const std::string& defaultConfiguration = "Release")
{
    std::string objects;
    std::string ids;
    int index = 0;
    for (const auto& target : targets) {
        // Ids follow the position, not the name, so targets of the same name stay distinct: the
        // first gets T0, its list L0 and the configurations L0D and L0R.
        const auto id = "T" + std::to_string(index);
        const auto list = "L" + std::to_string(index);
        ids += id + ", ";
        objects += id + " = {isa = PBXNativeTarget; name = \"" + target + "\"; buildConfigurationList = " + list
            + "; productType = \"com.apple.product-type.application\";};\n";
        objects += list + " = {isa = XCConfigurationList; buildConfigurations = (" + list + "D, " + list + "R);"
            + (defaultConfiguration.empty() ? std::string() : " defaultConfigurationName = " + defaultConfiguration + ";")
            + "};\n";
        objects += list + "D = {isa = XCBuildConfiguration; name = Debug; buildSettings = {};};\n";
        objects += list + "R = {isa = XCBuildConfiguration; name = Release; buildSettings = {};};\n";
        ++index;
    }
    // The id list ends in a comma, as in "T0, T1, ", which an old-style property list array
    // allows.
    return "// !$*UTF8*$!\n{\n\tobjects = {\n\t\tP = {isa = PBXProject; targets = (" + ids + "); mainGroup = G;};\n"
        + "\t\tG = {isa = PBXGroup; children = (); sourceTree = \"<group>\";};\n" + objects + "\t};\n\trootObject = P;\n}\n";
}

// Each reference is a blueprint name and its container. The launch attributes are joined straight
// to the element name, so they must begin with a space; an empty string gives a launch action
// without attributes.
inline std::string schemeBuilding(std::initializer_list<std::pair<std::string, std::string>> references,
                                  const std::string& launchAttributes = " buildConfiguration = \"Debug\"")
{
    std::string entries;
    for (const auto& [name, container] : references) {
        entries += "<BuildActionEntry><BuildableReference BlueprintName = \"" + name + "\" ReferencedContainer = \""
            + container + "\"></BuildableReference></BuildActionEntry>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme><BuildAction><BuildActionEntries>" + entries
        + "</BuildActionEntries></BuildAction><LaunchAction" + launchAttributes + "></LaunchAction></Scheme>\n";
}

} // namespace vorlix::test
