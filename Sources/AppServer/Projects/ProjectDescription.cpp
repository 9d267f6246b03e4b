/*
 * Parses a project's description file and picks values out of it through lookups that give null
 * instead of throwing, so JSON of an unexpected shape can be walked. The application target is
 * found first; the display name and the source folder are then read from its object. The two tasks
 * do this on a worker and read the file anew at each call. Pointers passed between the functions
 * lead into the parsed JSON, which must outlive them.
 */
#include "AppServer/Projects/ProjectDescription.h"

#include "AppServer/Projects/AccentColor.h"
#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "Base/Async/Background.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Text/VisibleLine.h"


namespace vorlix::project_description {

namespace {

// Null both for a missing key and for a value that is not an object, so lookups can be chained
// without checks between them. The result points into `object`.
const JSON* member(const JSON& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The name as every window, client and the service show it: the agent writes the file, and
// may put anything in it.
std::optional<std::string> visibleName(std::string_view text)
{
    auto name = visibleLine(text, appNameLength, appNameBytes);
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> visibleName(const JSON* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return visibleName(value->get_ref<const std::string&>());
}

} // namespace

// The name is a copy, but the pointer leads into `targets`. A target that is no object, or whose
// "type" is not a string, is passed over.
std::optional<std::pair<std::string, const JSON*>> applicationTarget(const JSON& targets)
{
    if (!targets.is_object())
        return std::nullopt;
    for (const auto& [name, target] : targets.items()) {
        const JSON* type = member(target, "type");
        if (type && type->is_string() && type->get_ref<const std::string&>() == "application")
            return std::pair { name, &target };
    }
    return std::nullopt;
}

std::optional<std::string> appDisplayName(const JSON& projectDescription)
{
    const JSON* targets = member(projectDescription, "targets");
    if (!targets)
        return std::nullopt;
    const auto target = applicationTarget(*targets);
    if (!target)
        return std::nullopt;
    const JSON* info = member(*target->second, "info");
    const JSON* properties = info ? member(*info, "properties") : nullptr;
    // A value that is not a string, or shows nothing, does not end the search: with
    // CFBundleDisplayName 5 and CFBundleName "Notes", the first lookup gives none and the second
    // gives "Notes".
    if (properties) {
        if (auto name = visibleName(member(*properties, "CFBundleDisplayName")))
            return name;
        if (auto name = visibleName(member(*properties, "CFBundleName")))
            return name;
    }
    return visibleName(target->first);
}

std::string applicationSourceFolder(const JSON& projectDescription)
{
    const JSON* targets = member(projectDescription, "targets");
    const auto target = targets ? applicationTarget(*targets) : std::nullopt;
    const JSON* sources = target ? member(*target->second, "sources") : nullptr;
    // Only the first entry counts: ["Sources", "Shared"] gives "Sources", while [{}, "Shared"]
    // gives the default folder.
    if (sources && sources->is_array() && !sources->empty() && sources->front().is_string())
        return sources->front().get<std::string>();
    return std::string(defaultSourceFolder);
}

std::optional<JSON> read(const std::filesystem::path& projectDescriptionURL)
{
    const auto bytes = project_files::readRegularFile(projectDescriptionURL, project_files::maximumDescriptionSize);
    if (!bytes)
        return std::nullopt;
    try {
        JSON description = JSONDecoder::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!description.is_object())
            return std::nullopt;
        return description;
    } catch (const std::exception&) {
        // A parse that throws ends like an unreadable file, so callers have one case to handle.
        return std::nullopt;
    }
}

Task<std::optional<std::string>> appDisplayName(std::filesystem::path projectDescriptionURL, std::stop_token stop)
{
    auto readName = [url = std::move(projectDescriptionURL)]() -> std::optional<std::string> {
        const auto description = read(url);
        return description ? appDisplayName(*description) : std::nullopt;
    };
    co_return co_await runInBackground(std::move(readName), std::move(stop));
}

Task<std::optional<std::string>> accentColorText(std::filesystem::path projectURL, std::stop_token stop)
{
    auto readColor = [projectURL = std::move(projectURL)]() -> std::optional<std::string> {
        const auto description = read(projectURL / fileName);
        // A missing or malformed description still leads to a look in the default folder, at
        // "App/Assets.xcassets/AccentColor.colorset/Contents.json".
        const std::string folder = description ? applicationSourceFolder(*description) : std::string(defaultSourceFolder);
        // The folder comes from a file the agent writes: it may not lead out of the project.
        const auto bytes = project_files::readBeneath(
            projectURL, ProjectFilePath(folder + "/" + std::string(accentColorFile)), project_files::maximumDescriptionSize);
        // The qualifier is needed: unqualified lookup would stop at this namespace's task of the
        // same name.
        return bytes ? vorlix::accentColorText(*bytes) : std::nullopt;
    };
    co_return co_await runInBackground(std::move(readColor), std::move(stop));
}

} // namespace vorlix::project_description
