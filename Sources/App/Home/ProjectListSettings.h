/*
 * Ties three enums to the text that UserDefaults stores for them. Each enum has a rawTexts
 * overload pairing its cases with their texts, and each setting struct derives from
 * RawTextSetting, which supplies the default, the read and the write, while the struct itself adds
 * the key.
 */
#pragma once

#include "Base/JSON/JSONRawText.h"
#include "Foundation/Settings/UserDefaultsProperty.h"

#include <array>
#include <string_view>

namespace vorlix {

// The project browser's three settings, kept by their raw texts and shared by every home
// window; a stored text that is no raw value reads as the default.
enum class ProjectListDisplayMode { grid, list };
enum class ProjectListSortProperty { name, platforms, updatedAt };
enum class ProjectListSortOrder { natural, reversed };

// The unnamed parameter only selects the overload by enum type. The texts are what is stored, so a
// case can be renamed freely, but changing its text orphans values already saved.
constexpr auto rawTexts(ProjectListDisplayMode)
{
    return std::to_array<RawText<ProjectListDisplayMode>>({ { ProjectListDisplayMode::grid, "grid" }, { ProjectListDisplayMode::list, "list" } });
}
constexpr auto rawTexts(ProjectListSortProperty)
{
    return std::to_array<RawText<ProjectListSortProperty>>({
        { ProjectListSortProperty::name, "name" },
        { ProjectListSortProperty::platforms, "platforms" },
        { ProjectListSortProperty::updatedAt, "updatedAt" },
    });
}
constexpr auto rawTexts(ProjectListSortOrder)
{
    return std::to_array<RawText<ProjectListSortOrder>>({ { ProjectListSortOrder::natural, "natural" }, { ProjectListSortOrder::reversed, "reversed" } });
}

namespace SettingsKeys {

// Self is the deriving struct, still incomplete when this base is instantiated, so its key can be
// used only inside function bodies, never in a declaration here.
template<class Self, class E, E defaultCase>
struct RawTextSetting {
    using Value = E;
    static Value defaultValue() { return defaultCase; }
    static std::optional<Value> read(const UserDefaults& store) { return readRawString<Self>(store); }
    static void write(const Value& value, UserDefaults& store) { writeRawString<Self>(value, store); }
};

struct ProjectListDisplayModeSetting : RawTextSetting<ProjectListDisplayModeSetting, ProjectListDisplayMode, ProjectListDisplayMode::grid> {
    static constexpr std::string_view key = "app.vorlix.HomeView.ProjectListDisplayMode";
};
// With nothing stored, defaultValue() gives updatedAt here and natural for the order.
struct ProjectListSortPropertySetting : RawTextSetting<ProjectListSortPropertySetting, ProjectListSortProperty, ProjectListSortProperty::updatedAt> {
    static constexpr std::string_view key = "app.vorlix.ProjectList.SortProperty";
};
struct ProjectListSortOrderSetting : RawTextSetting<ProjectListSortOrderSetting, ProjectListSortOrder, ProjectListSortOrder::natural> {
    static constexpr std::string_view key = "app.vorlix.ProjectList.SortOrder";
};

} // namespace SettingsKeys

} // namespace vorlix
