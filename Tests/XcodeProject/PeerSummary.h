/*
 * Produces two JSON summaries of a project that a test can compare directly, one by walking our
 * parsed objects and one by running a node script and parsing its standard output. The keys and
 * array orders built in ourSummary must match what the script prints, so a change to one side
 * needs the same change in the other. peerSummary reports problems as test failures and therefore
 * belongs inside a running test.
 */
#pragma once

// What the peer tests compare between our reader and the npm "xcode" parser: each native
// target's name, product type, build phase kinds, embed phases, configurations with their
// settings, and the full path of every file reference below the source root.
#include "Base/JSON/JSONParser.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vorlix::test {

namespace fs = std::filesystem;

inline const fs::path peerModules = fs::path(VORLIX_PEERS_DIR) / "node_modules";

inline JSON ourSummary(const PBXProjectFile& project, const fs::path& sourceRoot)
{
    auto targets = JSON::array();
    for (const auto& target : project.nativeTargets()) {
        auto phases = JSON::array();
        // Phases keep the project's order, so a reordering shows up as a difference.
        for (const auto& phase : target.buildPhases)
            phases.push_back(project.isa(phase));
        auto configurations = JSON::object();
        for (const auto& configuration : project.configurationList(*target.buildConfigurationList).configurations) {
            auto settings = JSON::object();
            for (const auto& [key, value] : configuration.buildSettings) {
                if (const auto* text = value.text()) {
                    settings[key] = *text;
                } else {
                    // A value that is not text is taken to be a list of plain strings; nested
                    // values are not handled.
                    auto items = JSON::array();
                    for (const auto& item : *value.array())
                        items.push_back(*item.text());
                    settings[key] = items;
                }
            }
            configurations[configuration.name] = settings;
        }
        auto embeds = JSON::array();
        for (const auto& phase : target.buildPhases) {
            if (project.isa(phase) != "PBXCopyFilesBuildPhase")
                continue;
            auto products = JSON::array();
            // Build files without a file element are left out, but the phase itself is still
            // listed, even with no products.
            for (const auto& file : project.buildFiles(phase))
                if (const auto element = project.fileElement(file))
                    products.push_back(*project.requireObject(*element).textAt("path"));
            embeds.push_back({{"dstSubfolderSpec", *project.requireObject(phase).textAt("dstSubfolderSpec")}, {"files", products}});
        }
        targets.push_back({{"name", target.name}, {"productType", target.productType}, {"phases", phases},
                           {"embeds", embeds}, {"configurations", configurations}});
    }
    std::vector<std::string> files;
    for (const auto& [id, object] : *project.root().find("objects")->dictionary()) {
        if (const auto* isa = object.textAt("isa"); isa && *isa == "PBXFileReference") {
            // References without a full path are skipped, as happens with a built product.
            if (const auto path = project.fullPath(id, sourceRoot))
                files.push_back(path->string());
        }
    }
    // Sorting removes the influence of object order in the project file.
    std::sort(files.begin(), files.end());
    return {{"targets", targets}, {"files", files}};
}

inline JSON peerSummary(const fs::path& file, const fs::path& sourceRoot)
{
    // The failure is recorded without ending the function, so node still runs and its own error
    // output can be reported as well.
    if (!fs::exists(peerModules / "xcode"))
        ADD_FAILURE() << "the npm xcode parser is missing from " << peerModules << "; run scripts/setup";
    QProcess node;
    node.start("node", {QString::fromStdString(VORLIX_XCODE_PEER_SCRIPT), QString::fromStdString(peerModules.string()),
                        QString::fromStdString(file.string()), QString::fromStdString(sourceRoot.string())});
    // The wait also fails if node could not be started. After the kill, a second wait lets the
    // process end before the QProcess object is destroyed.
    if (!node.waitForFinished(60'000)) {
        node.kill();
        node.waitForFinished(5'000);
        ADD_FAILURE() << "node did not finish: " << node.errorString().toStdString();
        return {};
    }
    // A bad exit code does not stop the function, and the output is parsed all the same.
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    return parseJSONText<JSON>(node.readAllStandardOutput().toStdString(), 64);
}

} // namespace vorlix::test
