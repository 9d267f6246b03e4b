// The property-list reader, over the capability catalogue shipped beside the application (a
// file anyone who can write there controls). Its reader catches only the house's errors, so
// anything else thrown is a finding.
#include "AI/InApp/Tools/AvailableCapability.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Fuzz/FuzzSupport.h"

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const JSON root = propertyListToJSON(fuzz::bytes(data, size));
        (void)JSONDecoder().decodeFromJSON<std::vector<AvailableCapability>>(root);
    } catch (const Error&) {
    }
    return 0;
}
