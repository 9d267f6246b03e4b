#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorlix {

// The resources installed with the program: the folder "Resources" beside the executable, or
// $VORLIX_RESOURCES_DIR when that is an absolute path (tests and relocated installs).
class BundleResources {
public:
    static constexpr const char* variable = "VORLIX_RESOURCES_DIR";

    static std::filesystem::path folder();

    // The resource "<name>.<extension>" when it exists as a regular file; nothing otherwise.
    static std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension);
};

} // namespace vorlix
