#pragma once

#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"

#include <exception>
#include <string_view>

namespace vorlix {

// Saves the registry after a change to a record, logging a failure as "Could not save the
// registry after <what changed>": the record in memory is already the one sent out, and the
// next save writes it. The owner is whatever saves the registry and logs (the server).
template<class Owner>
void saveManifestOrLog(Owner& owner, std::string_view afterWhat)
{
    loggingFailure([&] { owner.saveManifest(); }, owner.logger(), "Could not save the registry after {}: {}", afterWhat);
}

} // namespace vorlix
