/*
 * Reads a project description as raw JSON, finds the scaffold suffix its application carries, and
 * swaps it for a new one wherever an identifier starts with it. The search and the rewriting both
 * walk the JSON tree by recursion; the tree is edited in place and encoded whole. Nothing is
 * written until the search has found a suffix that differs from the wanted one.
 */
#include "XcodeProject/Generator/ScaffoldBundleID.h"

#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONParser.h"
#include "Foundation/Utilities/VorlixJSONEncoder.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

namespace vorlix {

namespace {

constexpr std::string_view scaffoldPrefix = "app.vorlix.new.";
constexpr std::string_view bundleIdentifierKey = "PRODUCT_BUNDLE_IDENTIFIER";
constexpr std::string_view companionKey = "WKCompanionAppBundleIdentifier";
constexpr int maximumScaffoldDepth = 256;

// The first non-empty identifier text under the key at any depth, this level's own first.
const std::string* firstIdentifier(const JSON& value)
{
    // The result points into the searched value, so it holds only while that value is unchanged.
    // An empty text at this level does not end the search; nested objects, such as
    // per-configuration tables, are tried next.
    if (value.is_object()) {
        if (const auto own = value.find(bundleIdentifierKey); own != value.end() && own->is_string() && !own->get_ref<const std::string&>().empty())
            return &own->get_ref<const std::string&>();
        for (const auto& [key, member] : value.items())
            if (const auto* found = firstIdentifier(member))
                return found;
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (const auto* found = firstIdentifier(element))
                return found;
    }
    return nullptr;
}

std::optional<std::string> currentSuffix(const JSON& root)
{
    const auto targets = root.find("targets");
    if (targets == root.end() || !targets->is_object())
        return std::nullopt;
    for (const auto& [name, target] : targets->items()) {
        if (!target.is_object())
            continue;
        const auto type = target.find("type");
        if (type == target.end() || !type->is_string() || type->get_ref<const std::string&>() != "application")
            continue;
        const auto settings = target.find("settings");
        const auto* identifier = settings == target.end() ? nullptr : firstIdentifier(*settings);
        if (!identifier || !identifier->starts_with(scaffoldPrefix))
            continue;
        // "app.vorlix.new.shop" gives the suffix "shop". "app.vorlix.new.shop.watch" would give
        // "shop.watch"; the dot marks a nested identifier, so the loop goes on to the next
        // application.
        auto suffix = identifier->substr(scaffoldPrefix.size());
        if (!suffix.empty() && suffix.find('.') == std::string::npos)
            return suffix;
    }
    return std::nullopt;
}

// Objects and lists at any depth; texts directly inside a list are never identifiers of a
// setting and stay as they are.
void rewrite(JSON& value, const std::string& oldPrefix, const std::string& newPrefix)
{
    if (value.is_array()) {
        for (auto& element : value)
            rewrite(element, oldPrefix, newPrefix);
        return;
    }
    if (!value.is_object())
        return;
    for (auto& [key, member] : value.items()) {
        // Matching by prefix carries longer identifiers along: from "shop" to "cafe",
        // "app.vorlix.new.shop.watch" becomes "app.vorlix.new.cafe.watch". A value under either
        // key that is not a text is walked like the rest.
        if ((key == bundleIdentifierKey || key == companionKey) && member.is_string()) {
            auto& text = member.get_ref<std::string&>();
            if (text.starts_with(oldPrefix))
                text = newPrefix + text.substr(oldPrefix.size());
        } else {
            rewrite(member, oldPrefix, newPrefix);
        }
    }
}

} // namespace

std::optional<std::string> rebaseScaffoldBundleID(const std::filesystem::path& projectFolder, const std::string& newSuffix)
{
    const auto file = projectFolder / BaseProject::descriptionFileName;
    auto root = parseJSONText<JSON>(readProjectFile(file), maximumScaffoldDepth);
    if (!root.is_object())
        return std::nullopt;
    auto suffix = currentSuffix(root);
    if (!suffix || *suffix == newSuffix)
        return std::nullopt;
    rewrite(root, std::string(scaffoldPrefix) + *suffix, std::string(scaffoldPrefix) + newSuffix);
    AtomicFile::write(file, VorlixJSONEncoder::encode(root));
    return suffix;
}

} // namespace vorlix
