#pragma once

#include "Base/Async/Task.h"

#include <istream>
#include <map>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// git's request: key=value lines up to an empty line or the end of input; a later key
// replaces an earlier one, a line without "=" is skipped.
std::map<std::string, std::string> readCredentialRequest(std::istream& input);

void writeCredentialAnswer(std::ostream& output, const std::string& username, const std::string& password);

// git's credential helper for GitHub: answers "get" for GitHub over HTTPS with a token of
// the project's GitHub App installation, and stays silent for everything else so that git
// moves on. `arguments` are those after "credhelper".
Task<int> runCredentialHelper(std::vector<std::string> arguments, std::stop_token stop = {});

} // namespace vorlix
