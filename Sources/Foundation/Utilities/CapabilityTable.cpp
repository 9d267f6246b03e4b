/*
 * Locates the capability table among the installed resources and parses it to JSON, reading the
 * file under a size bound.
 */
#include "Foundation/Utilities/CapabilityTable.h"

#include "Base/Files/FileSystemError.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Foundation/Utilities/BundleResources.h"

namespace vorlix {

std::optional<std::filesystem::path> CapabilityTable::resourceURL()
{
    return BundleResources::url("Capabilities", "plist");
}

JSON CapabilityTable::read(const std::filesystem::path& path)
{
    const auto bytes = readBoundedFile(path, propertyListSizeLimit);
    if (!bytes)
        throw FileSystemError("read the capability table", path, "not a readable file within the size bound");
    // A PropertyListError passes through to the caller here, whereas readPropertyListFile turns it
    // into an absent value.
    return propertyListToJSON(*bytes);
}

} // namespace vorlix
