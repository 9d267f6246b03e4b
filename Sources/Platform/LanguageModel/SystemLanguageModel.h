#pragma once

#include <string>

namespace vorlix {

// The availability of the system's on-device language model, as the status text the
// feedback report carries. Linux has no such model, so the answer is always the one an
// unsupported operating system gives: "os_not_supported".
class SystemLanguageModel {
public:
    static std::string availabilityStatus();
};

} // namespace vorlix
