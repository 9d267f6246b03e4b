// What the rest of the system asks of "Project.json" without generating the project: read as
// plain JSON, tolerant of anything an agent may have left in the file.
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include "Base/JSON/JSONParser.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// A description's root object with a "targets" object, or none.
std::optional<JSON> rootWithTargets(std::string_view text)
{
    // A returned root is sure to hold a "targets" object, which is why callers index it without a
    // further check. The limit of 512 bounds the nesting, and with it the recursion of the walks
    // below.
    try {
        auto root = parseJSONText<JSON>(std::string(text), 512);
        if (!root.is_object())
            return std::nullopt;
        const auto targets = root.find("targets");
        if (targets == root.end() || !targets->is_object())
            return std::nullopt;
        return root;
    } catch (const std::exception&) {
        // A file being rewritten, or never valid: the project has no targets.
        return std::nullopt;
    }
}

// A file that cannot be opened, fails while being read or does not parse gives the same empty
// result, so callers have one case to handle.
std::optional<JSON> readDescription(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    const std::string text { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
    if (stream.bad())
        return std::nullopt;
    return rootWithTargets(text);
}

std::optional<JSON> readRoot(const fs::path& projectFolder)
{
    return readDescription(projectFolder / "Project.json");
}

// The presence of one usage description key in a single target is enough; its text is not looked
// at. Entries of an unexpected type are passed over, so one damaged target does not hide a sound
// one after it.
bool requestsLocation(const std::optional<JSON>& root)
{
    if (!root)
        return false;
    for (const auto& [name, target] : (*root)["targets"].items()) {
        const auto info = target.is_object() ? target.find("info") : target.end();
        // The type test has to come first: for a target that is not an object, the iterator must
        // be neither compared further nor dereferenced.
        if (!target.is_object() || info == target.end() || !info->is_object())
            continue;
        const auto properties = info->find("properties");
        if (properties == info->end() || !properties->is_object())
            continue;
        for (const char* key : { "NSLocationWhenInUseUsageDescription", "NSLocationAlwaysAndWhenInUseUsageDescription", "NSLocationAlwaysUsageDescription" })
            if (properties->contains(key))
                return true;
    }
    return false;
}

// Null stands both for a missing key and for a value that is not an object, so lookups can be
// chained with one null test per step. The pointer refers into the given object and must not
// outlive it.
const JSON* member(const JSON& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// settingValues searches at any depth, so words from the base table and from each configuration
// end up in one list. Repeats are kept here and vanish in the caller's set.
std::vector<std::string> platformWords(const JSON* settings)
{
    std::vector<std::string> words;
    if (!settings)
        return words;
    for (const auto& value : XcodeProjectGenerator::settingValues("SUPPORTED_PLATFORMS", *settings)) {
        if (!value.is_string())
            continue;
        const auto text = value.get<std::string>();
        std::size_t at = 0;
        // The bound includes the end of the text: for "macosx " the second round starts at 7,
        // finds an empty piece and leaves through the break. Double spaces yield empty pieces too,
        // which are dropped.
        while (at <= text.size()) {
            const auto space = text.find(' ', at);
            const auto piece = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
            if (!piece.empty())
                words.push_back(piece);
            if (space == std::string::npos)
                break;
            at = space + 1;
        }
    }
    return words;
}

// One element that is not a text discards the whole list, and the caller moves on to its next
// source. An empty list is still an answer, namely an empty set.
std::optional<Names> textSet(const JSON* value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    Names names;
    for (const auto& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        names.insert(element.get<std::string>());
    }
    return names;
}

// The first source that answers wins: the target's SUPPORTED_PLATFORMS, then the project's, then
// "supportedDestinations", then "platform" as a list or a single text. Build settings come first
// because they override the platform the description names. The words "iphoneos iphonesimulator"
// collapse to the one name "iOS".
Names targetPlatformNames(const JSON& target, const JSON& root)
{
    auto words = platformWords(member(target, "settings"));
    if (words.empty())
        words = platformWords(member(root, "settings"));
    // Once words exist there is no falling back: if the table knows none of them, the set stays
    // empty and previewTargets leaves the target out.
    if (!words.empty()) {
        static const std::pair<std::string_view, std::string_view> table[] = {
            { "iphoneos", "iOS" }, { "iphonesimulator", "iOS" }, { "macosx", "macOS" }, { "appletvos", "tvOS" },
            { "appletvsimulator", "tvOS" }, { "watchos", "watchOS" }, { "watchsimulator", "watchOS" }, { "xros", "visionOS" },
            { "xrsimulator", "visionOS" },
        };
        Names names;
        for (const auto& word : words)
            for (const auto& [from, to] : table)
                if (word == from)
                    names.insert(std::string(to));
        return names;
    }
    if (auto destinations = textSet(member(target, "supportedDestinations")))
        return *destinations;
    const auto* platform = member(target, "platform");
    if (auto platforms = textSet(platform))
        return *platforms;
    if (platform && platform->is_string())
        return { platform->get<std::string>() };
    return {};
}

// Hand-written forms are all accepted: "1,2", "1 2", [1, "2"] and 2.0 are read as family numbers.
// Pieces that are not numbers, such as an unexpanded variable, are skipped without an error.
void addFamilies(const JSON& value, std::set<std::int64_t>& families)
{
    if (value.is_string()) {
        static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
        for (const auto& piece : QString::fromStdString(value.get<std::string>()).split(separators, Qt::SkipEmptyParts)) {
            bool ok = false;
            const auto number = piece.toLongLong(&ok, 10);
            if (ok)
                families.insert(number);
        }
    } else if (value.is_number_integer()) {
        families.insert(value.get<std::int64_t>());
    } else if (value.is_number_unsigned()) {
        families.insert(static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max())));
    } else if (value.is_number_float()) {
        // Truncation makes 2.7 count as 2. The bound below lies under 2^63, about 9.223e18,
        // because converting a larger double to a 64-bit integer is undefined.
        const double number = std::trunc(value.get<double>());
        // Beyond a 64-bit integer a family number means nothing; it is skipped.
        if (std::isfinite(number) && std::fabs(number) < 9.2e18)
            families.insert(static_cast<std::int64_t>(number));
    } else if (value.is_array()) {
        for (const auto& element : value)
            addFamilies(element, families);
    }
}

// The project's settings are asked only when the target's give no usable number; the two are not
// merged. A returned set is never empty.
std::optional<std::set<std::int64_t>> deviceFamilies(const JSON& target, const JSON& root)
{
    for (const auto* settings : { member(target, "settings"), member(root, "settings") }) {
        if (!settings)
            continue;
        std::set<std::int64_t> families;
        for (const auto& value : XcodeProjectGenerator::settingValues("TARGETED_DEVICE_FAMILY", *settings))
            addFamilies(value, families);
        if (!families.empty())
            return families;
    }
    return std::nullopt;
}

// Families refine only iOS names: "iOS" with families 1 and 2 sets both iPhone and iPad, while
// "iOS" without families sets iPhone alone. For "macOS" alone the families are ignored, as the
// setting says nothing about a Mac.
SupportedPlatforms platforms(const Names& names, const std::optional<std::set<std::int64_t>>& families)
{
    SupportedPlatforms result;
    result.macOS = names.contains("macOS");
    result.watchOS = names.contains("watchOS");
    if (families && (names.contains("iOS") || names.contains("iPadOS") || names.empty())) {
        result.iPhone = families->contains(1);
        result.iPad = families->contains(2);
    } else {
        result.iPhone = names.contains("iOS");
        result.iPad = names.contains("iPadOS");
    }
    return result.orIPhoneWhenEmpty();
}

// A value directly in an object is added before those found deeper, so a flat setting comes ahead
// of nested ones. A list is added as one value, not element by element.
void collectSettingValues(std::string_view key, const JSON& value, std::vector<JSON>& into)
{
    if (value.is_object()) {
        if (const auto found = value.find(key); found != value.end())
            into.push_back(*found);
        for (const auto& [name, element] : value.items())
            collectSettingValues(key, element, into);
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectSettingValues(key, element, into);
    }
}

} // namespace

// The values are copies, so they stay usable after the document they came from is gone.
std::vector<JSON> XcodeProjectGenerator::settingValues(std::string_view key, const JSON& value)
{
    std::vector<JSON> values;
    collectSettingValues(key, value, values);
    return values;
}

// Empty texts and values of other types are passed over in favour of the next one found. Only the
// target's own settings are searched, with no fallback to the project's.
std::optional<std::string> XcodeProjectGenerator::firstSettingText(std::string_view key, const JSON& target)
{
    const auto* settings = member(target, "settings");
    if (!settings)
        return std::nullopt;
    for (const auto& value : settingValues(key, *settings))
        if (value.is_string() && !value.get<std::string>().empty())
            return value.get<std::string>();
    return std::nullopt;
}

// Targets that are not applications or name no platform are left out, and an unreadable
// description gives an empty list. Nothing here throws for a malformed entry, because each access
// goes through a type check.
std::vector<XcodeProjectGenerator::PreviewTarget> XcodeProjectGenerator::previewTargets(const fs::path& projectFolder)
{
    const auto root = readRoot(projectFolder);
    if (!root)
        return {};
    std::vector<PreviewTarget> targets;
    for (const auto& [name, target] : (*root)["targets"].items()) {
        const auto* type = member(target, "type");
        if (!type || !type->is_string() || type->get<std::string>() != "application")
            continue;
        const auto names = targetPlatformNames(target, *root);
        if (names.empty())
            continue;
        PreviewTarget preview;
        preview.name = name;
        preview.platforms = platforms(names, deviceFamilies(target, *root));
        preview.bundleIdentifier = firstSettingText("PRODUCT_BUNDLE_IDENTIFIER", target);
        if (preview.platforms.watchOS) {
            const auto* info = member(target, "info");
            const auto* properties = info ? member(*info, "properties") : nullptr;
            const auto* companion = properties ? member(*properties, "WKCompanionAppBundleIdentifier") : nullptr;
            if (companion && companion->is_string())
                preview.companionBundleIdentifier = companion->get<std::string>();
        }
        targets.push_back(std::move(preview));
    }
    // Sorting makes the result independent of the order in the file; primaryBundleIdentifier
    // relies on it when it takes the first match.
    std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return targets;
}

// A platform counts as soon as one target supports it: an iPhone app beside a watch app gives
// both. Without targets a fixed default is returned instead of an empty set.
SupportedPlatforms XcodeProjectGenerator::previewTargetPlatforms(const fs::path& projectFolder)
{
    const auto targets = previewTargets(projectFolder);
    if (targets.empty())
        return SupportedPlatforms(true, false, false, false);
    SupportedPlatforms result;
    for (const auto& target : targets) {
        result.iPhone = result.iPhone || target.platforms.iPhone;
        result.iPad = result.iPad || target.platforms.iPad;
        result.macOS = result.macOS || target.platforms.macOS;
        result.watchOS = result.watchOS || target.platforms.watchOS;
    }
    return result;
}

// The first target by name that runs on iPhone or iPad decides, even when it has no identifier;
// the result is then empty and no later target is tried. Without such a target the first by name
// is used.
std::optional<std::string> XcodeProjectGenerator::primaryBundleIdentifier(const fs::path& projectFolder)
{
    const auto targets = previewTargets(projectFolder);
    if (targets.empty())
        return std::nullopt;
    for (const auto& target : targets)
        if (target.platforms.includesIPhoneOrIPad())
            return target.bundleIdentifier;
    return targets.front().bundleIdentifier;
}

// Takes the path of the description itself, whereas previewTargets takes the folder that holds it.
bool XcodeProjectGenerator::projectRequestsLocation(const fs::path& descriptionFile)
{
    return requestsLocation(readDescription(descriptionFile));
}

bool XcodeProjectGenerator::projectRequestsLocation(std::string_view descriptionData)
{
    return requestsLocation(rootWithTargets(descriptionData));
}

} // namespace vorlix
