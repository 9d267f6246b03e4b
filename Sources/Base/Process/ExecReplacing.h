#pragma once

#include "Base/Process/Process.h"

#include <string>
#include <vector>

namespace vorlix {

// Replaces the running program with another (execve), for a tool whose whole job is to hand
// over to the real program once its environment is set. The environment given replaces ours
// whole; the program is looked up on its PATH. Returns only by throwing ProcessError
// (LaunchFailed, with the error number), with this process left as it was.
void execReplacing(const std::vector<std::string>& arguments, const Process::Environment& environment);

} // namespace vorlix
