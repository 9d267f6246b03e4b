#pragma once

#include "Base/Async/Task.h"

#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// "gh" inside an agent session: fetches the user's GitHub token from the app, puts it in
// GH_TOKEN and becomes the real GitHub CLI named by VORLIX_GH_BINARY with the same
// arguments. Returns only on failure, with the exit status.
Task<int> runGitHubCLIWrapper(std::vector<std::string> arguments, std::stop_token stop = {});

} // namespace vorlix
