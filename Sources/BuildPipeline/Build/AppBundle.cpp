/*
 * Hashes a bundle over its path and identifier, the two members that operator== compares.
 */
#include "BuildPipeline/Build/AppBundle.h"

#include "Base/Core/Hashing.h"

std::size_t std::hash<vorlix::AppBundle>::operator()(const vorlix::AppBundle& bundle) const
{
    return vorlix::hashCombine(std::filesystem::hash_value(bundle.bundleURL()), std::hash<std::string>()(bundle.bundleIdentifier));
}
