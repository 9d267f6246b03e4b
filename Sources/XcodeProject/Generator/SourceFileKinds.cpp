/*
 * Sorts files and products by name alone: the lower-cased extension picks a file's Xcode type and
 * build phase, and the product type identifier picks a product's file type and suffix. Nothing is
 * read from disk, so a package folder too is recognised by its extension. The tables are separate,
 * and a new extension may need an entry in more than one of them.
 */
#include "XcodeProject/Generator/SourceFileKinds.h"

#include "Base/Text/Text.h"
#include "XcodeProject/Generator/ProjectDescription.h"

#include <map>
#include <set>

namespace vorlix::source_files {

namespace fs = std::filesystem;
using Description = ProjectDescription;

bool isPackageFolder(const fs::path& path)
{
    static const std::set<std::string> extensions { ".xcassets", ".bundle", ".framework", ".icon", ".xcdatamodeld", ".scnassets",
        ".playground", ".docc", ".xcstickers", ".mlpackage", ".rcproject", ".appiconset" };
    // The extension keeps its leading dot, as the entries do, and is lowered first, so
    // "Assets.XCASSETS" matches ".xcassets".
    return extensions.contains(lowercased(path.extension().string()));
}

std::string fileType(const fs::path& path)
{
    static const std::map<std::string, std::string> types {
        { ".swift", "sourcecode.swift" }, { ".m", "sourcecode.c.objc" }, { ".mm", "sourcecode.cpp.objcpp" },
        { ".c", "sourcecode.c.c" }, { ".cpp", "sourcecode.cpp.cpp" }, { ".cc", "sourcecode.cpp.cpp" },
        { ".h", "sourcecode.c.h" }, { ".hpp", "sourcecode.cpp.h" }, { ".metal", "sourcecode.metal" },
        { ".xcassets", "folder.assetcatalog" }, { ".storyboard", "file.storyboard" }, { ".xib", "file.xib" },
        { ".strings", "text.plist.strings" }, { ".xcstrings", "text.json.xcstrings" }, { ".json", "text.json" },
        { ".png", "image.png" }, { ".jpg", "image.jpeg" }, { ".jpeg", "image.jpeg" }, { ".plist", "text.plist.xml" },
        { ".entitlements", "text.plist.entitlements" }, { ".xcconfig", "text.xcconfig" }, { ".icon", "folder.iconcomposer.icon" },
        { ".md", "net.daringfireball.markdown" }, { ".txt", "text" }, { ".ttf", "file" }, { ".otf", "file" },
        { ".intentdefinition", "file.intentdefinition" }, { ".xcdatamodeld", "wrapper.xcdatamodel" },
        { ".bundle", "wrapper.plug-in" }, { ".framework", "wrapper.framework" },
    };
    // A name such as ".gitignore" counts as having no extension, so it too ends at "file".
    const auto found = types.find(lowercased(path.extension().string()));
    return found == types.end() ? std::string("file") : found->second;
}

Phase phaseOf(const fs::path& path)
{
    static const std::set<std::string> sources { ".swift", ".m", ".mm", ".c", ".cpp", ".cc", ".cxx", ".metal", ".intentdefinition",
        ".xcdatamodeld", ".mlmodel", ".mlpackage" };
    static const std::set<std::string> nothing { ".h", ".hh", ".hpp", ".entitlements", ".xcconfig", ".md", ".modulemap" };
    const auto extension = lowercased(path.extension().string());
    if (sources.contains(extension))
        return Phase::sources;
    // Among property lists only the exact name "Info.plist" is left out; "Colors.plist" goes on to
    // the resources. Unlisted extensions end there as well, so a file that must not be copied as a
    // resource needs an entry in one of the sets above.
    if (nothing.contains(extension) || path.filename() == "Info.plist")
        return Phase::none;
    return Phase::resources;
}

ProductKind productKind(std::string_view productType)
{
    if (productType == Description::appExtensionType || productType == "com.apple.product-type.extensionkit-extension")
        return { "wrapper.app-extension", ".appex" };
    if (productType == "com.apple.product-type.framework")
        return { "wrapper.framework", ".framework" };
    if (productType == "com.apple.product-type.library.static")
        return { "archive.ar", ".a" };
    if (productType == "com.apple.product-type.bundle.unit-test" || productType == "com.apple.product-type.bundle.ui-testing")
        return { "wrapper.cfbundle", ".xctest" };
    if (productType == "com.apple.product-type.bundle")
        return { "wrapper.cfbundle", ".bundle" };
    if (productType == "com.apple.product-type.tool")
        return { "compiled.mach-o.executable", "" };
    // Applications end here, and so does every identifier not named above. The extension carries
    // its own dot and is empty only for a command-line tool.
    return { "wrapper.application", ".app" };
}

} // namespace vorlix::source_files
