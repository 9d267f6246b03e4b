#pragma once

#include "ProjectProtocol/Protocol/AppServerFileEntry.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Base/JSON/JSONCoding.h"

#include <variant>

namespace vorlix {

// One change of a project's file list, so that a client keeps its list current without the
// whole tree again.
struct AppServerFileTreeDelta {
    struct Added {
        AppServerFileEntry entry;
        bool operator==(const Added&) const = default;
        static constexpr auto codingFields() { return std::tuple { jsonField("entry", &Added::entry) }; }
    };
    struct Removed {
        ProjectFilePath path;
        bool operator==(const Removed&) const = default;
        static constexpr auto codingFields() { return std::tuple { jsonField("path", &Removed::path) }; }
    };
    struct Modified {
        AppServerFileEntry entry;
        bool operator==(const Modified&) const = default;
        static constexpr auto codingFields() { return std::tuple { jsonField("entry", &Modified::entry) }; }
    };

    using Value = std::variant<Added, Removed, Modified>;
    Value value;

    AppServerFileTreeDelta(Value delta) : value(std::move(delta)) { }
    AppServerFileTreeDelta(Added delta) : value(std::move(delta)) { }
    AppServerFileTreeDelta(Removed delta) : value(std::move(delta)) { }
    AppServerFileTreeDelta(Modified delta) : value(std::move(delta)) { }

    bool operator==(const AppServerFileTreeDelta&) const = default;
};

template<>
struct JSONUnion<AppServerFileTreeDelta::Value> {
    static constexpr std::string_view typeName = "AppServerFileTreeDelta";
    static constexpr std::string_view discriminatorTypeName = "TypeIdentifier";
    static constexpr std::string_view discriminator = "type";
    static constexpr JSONUnionCase cases[] = { { "added" }, { "removed" }, { "modified" } };
};

VORLIX_JSON_UNION_EXTERN(AppServerFileTreeDelta::Value);

} // namespace vorlix
