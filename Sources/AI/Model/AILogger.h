#pragma once

#include "Base/Logging/Logger.h"

namespace vorlix {

// The one logger of the agent module (subsystem "com.vorlix", category "AI"), made on first use.
const Logger& aiLogger();

} // namespace vorlix
