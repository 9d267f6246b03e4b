#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <type_traits>

namespace vorlix {

// An owned libplist tree, for the simulator files the pools edit in place: every type the file
// holds (dates, data, identifiers) survives an edit untouched.
struct PropertyListNodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PropertyListNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PropertyListNodeDeleter>;

// The largest simulator property list read; anything larger is refused rather than read whole.
constexpr std::size_t simulatorPropertyListLimit = 8 * 1024 * 1024;

// A binary or XML property list file. None when the file does not exist; throws
// std::system_error when it cannot be read or is larger than the limit, and PropertyListError
// when it is not a property list.
std::optional<PropertyListNode> readPropertyListNode(const std::filesystem::path& file, std::size_t maxBytes = simulatorPropertyListLimit);
// Writes the tree as a binary property list, atomically, making the file's folder first.
void writeBinaryPropertyList(const std::filesystem::path& file, plist_t root);

// The text of a string node; none for anything else (or no node).
std::optional<std::string> propertyListText(plist_t node);

} // namespace vorlix
