/*
 * Hashes a device model from the same three fields its equality compares, so equal models always
 * have equal hashes.
 */
#include "Simulator/Models/DeviceModel.h"

#include "Base/Core/Hashing.h"

std::size_t std::hash<vorlix::DeviceModel>::operator()(const vorlix::DeviceModel& model) const noexcept
{
    std::size_t seed = std::hash<vorlix::UUID>()(model.id.rawValue);
    seed = vorlix::hashCombine(seed, std::hash<std::string>()(model.name));
    return vorlix::hashCombine(seed, std::hash<std::string_view>()(vorlix::rawValue(model.family)));
}
