/*
 * Builds the text of Xcode project files and workspaces in memory, so import tests can describe a
 * project by its few relevant values. projectFile collects object definitions, target IDs and
 * group children in separate strings while it walks the targets, then joins them at the end.
 * Values are inserted without escaping, so a caller must pass text that is already valid in
 * OpenStep or XML.
 */
#pragma once

#include "XcodeFixtureTree.h"

#include <string>
#include <vector>

namespace vorlix::test {

// One native target of a hand-written project file: its settings bodies are OpenStep
// dictionary entries ("A = 1; B = (x, y);").
struct FixtureTarget {
    explicit FixtureTarget(std::string targetName, std::string debug = {},
                           std::string type = "com.apple.product-type.application")
        : name(std::move(targetName)), productType(std::move(type)), debugSettings(std::move(debug)) { }

    std::string name;
    std::string productType;
    std::string debugSettings;
    std::string releaseSettings;
    std::string productName;
    std::string productPath;     // the product file reference's path; none when empty
    std::string baseConfiguration; // an .xcconfig beside the project, for Debug; none when empty
};

// The project level has settings for Debug only; its Release configuration is written with an
// empty dictionary.
struct FixtureProject {
    std::vector<FixtureTarget> targets;
    std::string projectDebugSettings;
    std::string projectBaseConfiguration;
    // Written without quotes; an empty value leaves defaultConfigurationName out.
    std::string defaultConfiguration = "Release";
};

// IDs are derived from the target's index: target 0 becomes T0 with product T0P, configuration
// list L0 and configurations L0D and L0R. The project's own list is PL, with PLD and PLR.
inline std::string projectFile(const FixtureProject& project)
{
    std::string objects;
    std::string targetIDs;
    std::string children;
    int files = 0;
    // Has two effects besides returning the ID: it defines the object and makes it a child of the
    // main group. Product references bypass it and so stay outside the group.
    const auto fileReference = [&](const std::string& path) {
        const auto id = "F" + std::to_string(files++);
        objects += id + " = {isa = PBXFileReference; path = \"" + path + "\"; sourceTree = \"<group>\";};\n";
        children += id + ", ";
        return id;
    };
    const auto list = [&](const std::string& id, const std::string& debug, const std::string& release,
                          const std::string& base) {
        objects += id + " = {isa = XCConfigurationList; buildConfigurations = (" + id + "D, " + id + "R);"
            + (project.defaultConfiguration.empty() ? std::string() : " defaultConfigurationName = " + project.defaultConfiguration + ";")
            + "};\n";
        // fileReference appends to the same string, but the right-hand side is finished before
        // this append starts, so the reference's definition lands ahead of the configuration and
        // not inside it.
        objects += id + "D = {isa = XCBuildConfiguration; name = Debug; "
            + (base.empty() ? std::string() : "baseConfigurationReference = " + fileReference(base) + "; ")
            + "buildSettings = {" + debug + "};};\n";
        objects += id + "R = {isa = XCBuildConfiguration; name = Release; buildSettings = {" + release + "};};\n";
    };
    int index = 0;
    for (const auto& target : project.targets) {
        const auto id = "T" + std::to_string(index);
        targetIDs += id + ", ";
        std::string product;
        if (!target.productPath.empty()) {
            objects += id + "P = {isa = PBXFileReference; path = \"" + target.productPath + "\"; sourceTree = BUILT_PRODUCTS_DIR;};\n";
            product = " productReference = " + id + "P;";
        }
        objects += id + " = {isa = PBXNativeTarget; name = \"" + target.name + "\"; buildConfigurationList = L" + std::to_string(index)
            + ";" + (target.productName.empty() ? std::string() : " productName = \"" + target.productName + "\";") + product
            + " productType = \"" + target.productType + "\";};\n";
        list("L" + std::to_string(index), target.debugSettings, target.releaseSettings, target.baseConfiguration);
        ++index;
    }
    list("PL", project.projectDebugSettings, "", project.projectBaseConfiguration);
    // Must come after every list call, since those still add objects and children. The lists may
    // end in a comma, which the OpenStep format accepts.
    return "// !$*UTF8*$!\n{\n\tobjects = {\n\t\tP = {isa = PBXProject; buildConfigurationList = PL; targets = (" + targetIDs
        + "); mainGroup = G;};\n\t\tG = {isa = PBXGroup; children = (" + children + "); sourceTree = \"<group>\";};\n" + objects
        + "\t};\n\trootObject = P;\n}\n";
}

// Entries keep the order given; each path is taken relative to the workspace's folder through the
// "group:" prefix.
inline std::string workspaceContents(std::initializer_list<std::string> projects)
{
    std::string refs;
    for (const auto& project : projects)
        refs += "<FileRef location = \"group:" + project + "\"></FileRef>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n" + refs + "</Workspace>\n";
}

} // namespace vorlix::test
