#pragma once

#include "Docs/Bridge/BridgeTestSupport.h"
#include "Docs/Bridge/DocumentationAssetLocator.h"
#include "Support/DocumentationIndexBuilder.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vorlix::test {

// The system's documentation asset made by the index builder from a few Markdown pages, in
// the test's own system root: a document with two sections ("SwiftUI/Stacks", "#intro" and
// "#usage", in that order), a symbol page ("SwiftUI/Color") and an article of another
// framework ("MapKit/Maps"). So the index holds two frameworks and all three kinds.
class DocumentationIndexFixture : public BridgeTest {
public:
    static constexpr const char* kDocument = "SwiftUI/Stacks";
    static constexpr const char* kIntro = "SwiftUI/Stacks#intro";
    static constexpr const char* kUsage = "SwiftUI/Stacks#usage";
    static constexpr const char* kDocumentContent = "# Stacks\nArrange views in stacks.\n";
    static constexpr const char* kIntroContent = "## Intro\nStacks line up views side by side or on top of each other.\n";
    static constexpr const char* kUsageContent = "## Usage\nPut views in an HStack or a VStack.\n";

    // The document's content with its sections' appended, as a search or read assembles it.
    static std::string mergedContent() { return std::string(kDocumentContent) + "\n\n" + kIntroContent + "\n\n" + kUsageContent; }

protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        const auto pages = temporaryRoot() / "pages";
        write(pages / "SwiftUI/Stacks.md", std::string(kDocumentContent) + kIntroContent + kUsageContent);
        write(pages / "SwiftUI/Color.md", "# ``SwiftUI/Color``\nA representation of a color that adapts to its context.\n");
        write(pages / "MapKit/Maps.md", "# Displaying maps\nShow a map with annotations and overlays.\n");
        buildDocumentationIndex(pages, indexDirectory());
    }

    static std::filesystem::path indexDirectory()
    {
        return DocumentationAssetLocator::defaultAssetRootURL() / "1a2b.asset/AssetData/documentation-db";
    }

    static void write(const std::filesystem::path& file, const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
};

} // namespace vorlix::test
