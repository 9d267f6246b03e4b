#pragma once

namespace vorlix::standin {

// The simulated-device process: `vorlix-simruntime --set SET --udid UDID`, or `--version`.
// Answers the process's exit status.
int runSimRuntime(int argc, char** argv);

} // namespace vorlix::standin
