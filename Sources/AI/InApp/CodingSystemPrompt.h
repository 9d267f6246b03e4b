#pragma once

#include <string>

namespace vorlix {

// The in-app agent's system prompt: it makes the model a code generator for single-file
// SwiftUI iPhone apps. Built on first read (safely under concurrent first reads) and the same
// text for the rest of the process. The pricing, privacy, support and video-channel addresses
// in it are settings of the deployment.
const std::string& codingSystemPrompt();

} // namespace vorlix
