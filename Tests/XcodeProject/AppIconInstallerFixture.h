/*
 * Gives the icon installer tests a project folder, a way to write its description, and readers for
 * what an installation changed. A test calls describe() first, since sources() parses the file it
 * writes.
 */
#pragma once

#include "ArchiveFixture.h"

#include "Base/JSON/JSONCodec.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vorlix::test {

// A project folder under the test's root with its "Project.json" and the icon set the
// installer writes into.
class AppIconInstallerTest : public ::testing::Test {
protected:
    std::filesystem::path project = test::temporaryRoot() / "project";
    // Built from the member above, so it must stay declared after it.
    std::filesystem::path iconSet = project / "App" / "Assets.xcassets" / "AppIcon.appiconset";

    // The targets go in as raw JSON text, which lets a test describe broken ones.
    void describe(const std::string& targets) { writeText(project / "Project.json", R"({"name":"Project","targets":)" + targets + "}"); }
    JSON sources(const std::string& target = "App") const
    {
        return JSONDecoder::parse(readText(project / "Project.json"))["targets"][target]["sources"];
    }
    JSON iconSetImages() const { return JSONDecoder::parse(readText(iconSet / "Contents.json"))["images"]; }
    static Data iconArchive(const std::string& folder = "Logo.icon")
    {
        return zipArchive({ { folder + "/", "" }, { folder + "/icon.json", R"({"fill":"blue"})" }, { folder + "/Assets/", "" },
            { folder + "/Assets/layer.png", "layer" } });
    }
};

} // namespace vorlix::test
