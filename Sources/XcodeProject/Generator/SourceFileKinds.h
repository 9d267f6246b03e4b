#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlix::source_files {

// Folders that Xcode treats as one file (asset catalogs, bundles, Icon Composer icons …).
bool isPackageFolder(const std::filesystem::path& path);
// The file type Xcode records for a file by its extension; "file" for one it does not know.
std::string fileType(const std::filesystem::path& path);

// The build phase a source file belongs in: compiled, copied as a resource, or neither
// (headers, entitlements, configuration files, a target's Info.plist).
enum class Phase { sources, resources, none };
Phase phaseOf(const std::filesystem::path& path);

// The product a product type builds: its file type and the extension of its name.
struct ProductKind {
    std::string fileType;
    std::string extension;
};
ProductKind productKind(std::string_view productType);

} // namespace vorlix::source_files
