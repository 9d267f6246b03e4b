#include "Foundation/PropertyList/PropertyListFile.h"

#include "Foundation/PropertyList/PropertyList.h"

#include <fstream>

namespace vorlix {

std::optional<Data> readBoundedFile(const std::filesystem::path& file, std::size_t maxBytes)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in pieces and stop one past the bound: the size the folder reports may change
    // under us, and a file that is too large is never held whole.
    Data bytes;
    char chunk[64 * 1024];
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto count = static_cast<std::size_t>(in.gcount());
        if (bytes.size() + count > maxBytes)
            return std::nullopt;
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<JSON> readPropertyListFile(const std::filesystem::path& file, std::size_t maxBytes)
{
    const auto bytes = readBoundedFile(file, maxBytes);
    if (!bytes)
        return std::nullopt;
    try {
        return propertyListToJSON(*bytes);
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

} // namespace vorlix
