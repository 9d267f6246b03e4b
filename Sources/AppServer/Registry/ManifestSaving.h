#pragma once

#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"

#include <exception>
#include <string_view>

namespace vorlix {

// Saves the registry after a change to a record, logging a failure as "Could not save the
// registry after <what changed>": the record in memory is already the one sent out, and the
// next save writes it.
inline void saveManifestOrLog(ProjectRegistry& registry, const Logger& logger, std::string_view afterWhat)
{
    loggingFailure([&] { registry.save(); }, logger, "Could not save the registry after {}: {}", afterWhat);
}

} // namespace vorlix
