/*
 * Reads a device family regardless of letter case, without changing the stored text.
 */
#include "BuildPipeline/Preview/DeviceDescriptor.h"

#include "Base/Text/Text.h"

namespace vorlix {

Device::Family DeviceDescriptor::deviceFamily() const
{
    return fromRawValue<Device::Family>(lowercased(family)).value_or(Device::Family::unknown);
}

} // namespace vorlix
