#include "Simulator/SimulatorHosting/PropertyListNode.h"

#include "Base/Files/AtomicFile.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Foundation/PropertyList/PropertyListFile.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

std::optional<PropertyListNode> readPropertyListNode(const fs::path& file, std::size_t maxBytes)
{
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (error)
        throw std::system_error(error, file.string());
    if (!exists)
        return std::nullopt;
    const auto bytes = readBoundedFile(file, std::min<std::size_t>(maxBytes, std::numeric_limits<std::uint32_t>::max()));
    if (!bytes)
        throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot read " + file.string() + " (unreadable or too large)");
    plist_t root = nullptr;
    if (!bytes->empty())
        plist_from_memory(reinterpret_cast<const char*>(bytes->data()), static_cast<std::uint32_t>(bytes->size()), &root);
    if (!root)
        throw PropertyListError::malformed(file.string() + " is not a property list");
    return PropertyListNode(root);
}

void writeBinaryPropertyList(const fs::path& file, plist_t root)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    if (!bytes)
        throw PropertyListError::malformed("Cannot serialise the property list for " + file.string());
    const std::string data(bytes, length);
    plist_to_bin_free(bytes);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        throw std::system_error(error, file.parent_path().string());
    AtomicFile::write(file, data);
}

std::optional<std::string> propertyListText(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (!text)
        return std::string();
    std::string result(text);
    std::free(text);
    return result;
}

} // namespace vorlix
