#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <filesystem>
#include <stop_token>

namespace vorlix {

// True when the folder holds work that exists nowhere else: commits on a branch that no
// remote-tracking branch holds, or changes not committed. A folder that is no repository has
// no history to lose. When git cannot tell, the folder is kept (true).
// A stop ends it with CancelledError.
Task<bool> holdsUnpublishedWork(std::filesystem::path folder, Logger logger, std::stop_token stop = {});

} // namespace vorlix
