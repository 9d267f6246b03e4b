#pragma once

// A project folder as the project server keeps one: an app of 2,000 Swift files in 20 feature
// folders, with an asset catalog and its "Project.json". Made once per program under the
// system's temporary folder (the name part tells the programs' folders apart) and removed when
// the program ends.
#include "Base/JSON/JSONCodec.h"

#include "BenchScratch.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include <unistd.h>

namespace vorlix::bench {

inline const std::filesystem::path& swiftProjectFolder(std::string_view name)
{
    namespace fs = std::filesystem;
    constexpr int folderCount = 20;
    constexpr int filesPerFolder = 100;
    static const ScratchPath scratch = [name] {
        const auto root = fs::temp_directory_path() / fmt::format("vorlix-bench-{}-{}", name, ::getpid());
        fs::create_directories(root / "App/Assets.xcassets");
        std::ofstream(root / "App/Assets.xcassets/Contents.json") << R"({"info":{"author":"xcode","version":1}})";
        for (int folder = 0; folder < folderCount; ++folder) {
            const auto features = root / "App" / fmt::format("Feature{}", folder);
            fs::create_directories(features);
            for (int file = 0; file < filesPerFolder; ++file)
                std::ofstream(features / fmt::format("Feature{}View{}.swift", folder, file))
                    << fmt::format("import SwiftUI\n\nstruct Feature{}View{}: View {{\n    var body: some View {{ Text(\"{}\") }}\n}}\n",
                           folder, file, file);
        }
        const JSON description { { "name", "Bench" },
            { "targets",
                { { "App",
                    { { "type", "application" }, { "platform", "iOS" }, { "deploymentTarget", "26.0" },
                        { "sources", JSON::array({ "App" }) },
                        { "settings", { { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.bench" } } } } },
                        { "info", { { "path", "App/Info.plist" }, { "properties", { { "CFBundleDisplayName", "Bench" } } } } } } } } } };
        std::ofstream(root / "Project.json") << description.dump(2);
        return ScratchPath(root);
    }();
    return scratch.path();
}

} // namespace vorlix::bench
