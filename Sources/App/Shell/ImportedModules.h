#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// What a classic project's single source file imports, and which of those modules the
// project's preview can run.
struct ImportedModules {
    // The Apple modules a classic project may import, by exact (case-sensitive) name.
    static bool isSupportedFramework(std::string_view moduleName);
    static const std::vector<std::string_view>& supportedFrameworks();

    // The module of each top-level import declaration, in source order: the first component of
    // its path ("import UIKit.UIView" and "import struct Foundation.Date" give the module).
    // Attributes before the keyword ("@testable", "@_exported") are allowed; imports inside
    // braces, comments and string literals are not declarations and are skipped.
    static std::vector<std::string> importedModuleNames(std::string_view source);

    // The names the new code imports that the old code did not and that are no supported
    // framework, in the new code's order.
    static std::vector<std::string> addedUnsupportedFrameworks(
        const std::vector<std::string>& oldImports, const std::vector<std::string>& newImports);
};

} // namespace vorlix
