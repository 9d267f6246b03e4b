#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Base/JSON/JSONRecord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix {

// One file or folder of a project's flat listing, as the server scans it and publishes it.
struct AppServerFileEntry {
    ProjectFilePath path;
    bool isDirectory = false;
    std::optional<std::int64_t> size {};
    std::optional<Date> modifiedAt {};

    const ProjectFilePath& id() const { return path; }
    // The last component's text, or the whole path's text when it has none.
    std::string name() const { return path.lastComponent().value_or(path.description()); }

    bool operator==(const AppServerFileEntry&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("path", &AppServerFileEntry::path),
            jsonField("isDirectory", &AppServerFileEntry::isDirectory),
            jsonField("size", &AppServerFileEntry::size),
            jsonField("modifiedAt", &AppServerFileEntry::modifiedAt),
        };
    }
};

} // namespace vorlix
