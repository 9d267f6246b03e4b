#include "Simulator/SimulatorHosting/PhoneOverrides.h"

#include "Base/Core/UUID.h"
#include "Simulator/SimulatorHosting/PropertyListNode.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Identifiers = std::set<std::string>;

// An Info.plist is small; a larger one is no app's.
constexpr std::size_t infoPlistLimit = 1024 * 1024;

PropertyListNode copyOf(plist_t node)
{
    return PropertyListNode(plist_copy(node));
}

// The root of the layout file: a dictionary, an empty one when the file is missing or its root
// is something else.
PropertyListNode readLayout(const fs::path& dataDirectory)
{
    auto root = readPropertyListNode(PhoneOverrides::iconStateFile(dataDirectory));
    if (!root || plist_get_node_type(root->get()) != PLIST_DICT)
        return PropertyListNode(plist_new_dict());
    return std::move(*root);
}

// The texts of an array under `key`; empty when missing or not an array of texts.
std::vector<std::string> textList(plist_t dictionary, const char* key)
{
    std::vector<std::string> texts;
    plist_t array = plist_dict_get_item(dictionary, key);
    if (!array || plist_get_node_type(array) != PLIST_ARRAY)
        return texts;
    for (std::uint32_t i = 0; i < plist_array_get_size(array); ++i) {
        const auto text = propertyListText(plist_array_get_item(array, i));
        if (!text)
            return {};
        texts.push_back(*text);
    }
    return texts;
}

plist_t textArray(const std::vector<std::string>& texts)
{
    plist_t array = plist_new_array();
    for (const std::string& text : texts)
        plist_array_append_item(array, plist_new_string(text.c_str()));
    return array;
}

bool mentions(plist_t dictionary, const char* key, const Identifiers& apps)
{
    const auto text = propertyListText(plist_dict_get_item(dictionary, key));
    return text && apps.contains(*text);
}

// The value without any reference to the apps; nothing when the value itself is one.
PropertyListNode removingReferences(const Identifiers& apps, plist_t value)
{
    switch (plist_get_node_type(value)) {
    case PLIST_STRING:
        return apps.contains(*propertyListText(value)) ? nullptr : copyOf(value);
    case PLIST_ARRAY: {
        PropertyListNode array(plist_new_array());
        for (std::uint32_t i = 0; i < plist_array_get_size(value); ++i)
            if (auto kept = removingReferences(apps, plist_array_get_item(value, i)))
                plist_array_append_item(array.get(), kept.release());
        return array;
    }
    case PLIST_DICT: {
        if (mentions(value, "bundleIdentifier", apps) || mentions(value, "containerBundleIdentifier", apps))
            return nullptr;
        PropertyListNode dictionary(plist_new_dict());
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(value, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t member = nullptr;
            plist_dict_next_item(value, iterator, &key, &member);
            if (!key)
                break;
            if (auto kept = removingReferences(apps, member))
                plist_dict_set_item(dictionary.get(), key, kept.release());
            std::free(key);
        }
        std::free(iterator);
        return dictionary;
    }
    default:
        return copyOf(value);
    }
}

std::string newIdentifier()
{
    return UUID::random().uuidString();
}

bool isWidgetOf(plist_t element, const std::string& bundleIdentifier, const std::string& widgetIdentifier)
{
    if (plist_get_node_type(element) != PLIST_DICT)
        return false;
    return propertyListText(plist_dict_get_item(element, "elementType")) == "widget"
        && propertyListText(plist_dict_get_item(element, "bundleIdentifier")) == bundleIdentifier
        && propertyListText(plist_dict_get_item(element, "widgetIdentifier")) == widgetIdentifier;
}

plist_t widgetEntry(const std::string& bundleIdentifier, const std::string& containerBundleIdentifier, const std::string& widgetIdentifier)
{
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "allowsExternalSuggestions", plist_new_bool(1));
    plist_dict_set_item(entry, "allowsSuggestions", plist_new_bool(1));
    plist_dict_set_item(entry, "bundleIdentifier", plist_new_string(bundleIdentifier.c_str()));
    plist_dict_set_item(entry, "containerBundleIdentifier", plist_new_string(containerBundleIdentifier.c_str()));
    plist_dict_set_item(entry, "displayIdentifier", plist_new_string(newIdentifier().c_str()));
    plist_dict_set_item(entry, "elementType", plist_new_string("widget"));
    plist_dict_set_item(entry, "gridSize", plist_new_string("small"));
    plist_dict_set_item(entry, "iconType", plist_new_string("custom"));
    plist_dict_set_item(entry, "uniqueIdentifier", plist_new_string(newIdentifier().c_str()));
    plist_dict_set_item(entry, "widgetIdentifier", plist_new_string(widgetIdentifier.c_str()));
    return entry;
}

} // namespace

fs::path PhoneOverrides::iconStateFile(const fs::path& dataDirectory)
{
    return dataDirectory / "Library" / "SpringBoard" / "IconState.plist";
}

std::set<std::string> PhoneOverrides::installedAppBundleIdentifiers(const fs::path& dataDirectory)
{
    Identifiers found;
    std::error_code error;
    // Links are not followed: an installed app is a real folder of the device.
    fs::recursive_directory_iterator items(dataDirectory / "Containers" / "Bundle" / "Application", fs::directory_options::skip_permission_denied, error);
    if (error)
        return found;
    for (auto it = fs::begin(items); it != fs::end(items); it.increment(error)) {
        if (error)
            break;
        if (it->path().extension() != ".app")
            continue;
        // The bundle itself counts, not what it holds.
        it.disable_recursion_pending();
        try {
            const auto info = readPropertyListNode(it->path() / "Info.plist", infoPlistLimit);
            if (!info || plist_get_node_type(info->get()) != PLIST_DICT)
                continue;
            const auto identifier = propertyListText(plist_dict_get_item(info->get(), "CFBundleIdentifier"));
            if (identifier && !identifier->empty())
                found.insert(*identifier);
        } catch (...) {
            // An unusable bundle is no installed app.
        }
    }
    return found;
}

void PhoneOverrides::resetHomeScreenIconState(const fs::path& dataDirectory)
{
    const Identifiers apps = installedAppBundleIdentifiers(dataDirectory);
    if (apps.empty())
        return;
    const PropertyListNode layout = readLayout(dataDirectory);
    PropertyListNode filtered = removingReferences(apps, layout.get());
    if (!filtered || plist_get_node_type(filtered.get()) != PLIST_DICT)
        filtered.reset(plist_new_dict());
    // The ignored list of the file as it was: filtering took the installed apps out of it.
    const std::vector<std::string> wereIgnored = textList(layout.get(), "ignored");
    Identifiers ignored(wereIgnored.begin(), wereIgnored.end());
    ignored.insert(apps.begin(), apps.end());
    plist_dict_set_item(filtered.get(), "ignored", textArray({ ignored.begin(), ignored.end() }));
    writeBinaryPropertyList(iconStateFile(dataDirectory), filtered.get());
}

bool PhoneOverrides::makeAppVisible(const std::string& bundleIdentifier, const fs::path& dataDirectory)
{
    PropertyListNode layout = readLayout(dataDirectory);
    std::vector<std::string> ignored = textList(layout.get(), "ignored");
    if (std::erase(ignored, bundleIdentifier) == 0)
        return false;
    if (ignored.empty())
        plist_dict_remove_item(layout.get(), "ignored");
    else
        plist_dict_set_item(layout.get(), "ignored", textArray(ignored));
    writeBinaryPropertyList(iconStateFile(dataDirectory), layout.get());
    return true;
}

void PhoneOverrides::addWidget(const std::string& bundleIdentifier, const std::string& containerBundleIdentifier,
    const std::string& widgetIdentifier, const fs::path& dataDirectory)
{
    PropertyListNode layout = readLayout(dataDirectory);
    PropertyListNode pages(plist_new_array());
    plist_t old = plist_dict_get_item(layout.get(), "iconLists");
    bool pagesUsable = old && plist_get_node_type(old) == PLIST_ARRAY;
    for (std::uint32_t i = 0; pagesUsable && i < plist_array_get_size(old); ++i)
        pagesUsable = plist_get_node_type(plist_array_get_item(old, i)) == PLIST_ARRAY;
    for (std::uint32_t i = 0; pagesUsable && i < plist_array_get_size(old); ++i) {
        plist_t page = plist_array_get_item(old, i);
        plist_t kept = plist_new_array();
        for (std::uint32_t j = 0; j < plist_array_get_size(page); ++j) {
            plist_t element = plist_array_get_item(page, j);
            if (!isWidgetOf(element, bundleIdentifier, widgetIdentifier))
                plist_array_append_item(kept, plist_copy(element));
        }
        plist_array_append_item(pages.get(), kept);
    }
    while (plist_array_get_size(pages.get()) < 2)
        plist_array_append_item(pages.get(), plist_new_array());
    plist_array_insert_item(plist_array_get_item(pages.get(), 1), widgetEntry(bundleIdentifier, containerBundleIdentifier, widgetIdentifier), 0);
    const std::uint32_t pageCount = plist_array_get_size(pages.get());
    plist_dict_set_item(layout.get(), "iconLists", pages.release());

    std::vector<std::string> listIdentifiers = textList(layout.get(), "listUniqueIdentifiers");
    while (listIdentifiers.size() < pageCount)
        listIdentifiers.push_back(newIdentifier());
    plist_dict_set_item(layout.get(), "listUniqueIdentifiers", textArray(listIdentifiers));
    writeBinaryPropertyList(iconStateFile(dataDirectory), layout.get());
}

} // namespace vorlix
