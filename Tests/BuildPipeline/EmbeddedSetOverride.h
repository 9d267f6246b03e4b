#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlix::test {

// Points the embedded device set at a test's own folder for as long as it lives, and puts back
// whatever was there before.
class EmbeddedSetOverride {
public:
    explicit EmbeddedSetOverride(const std::filesystem::path& deviceSet)
    {
        if (const char* previous = std::getenv(variable().c_str()))
            m_saved = previous;
        ::setenv(variable().c_str(), deviceSet.c_str(), 1);
    }
    ~EmbeddedSetOverride()
    {
        if (m_saved)
            ::setenv(variable().c_str(), m_saved->c_str(), 1);
        else
            ::unsetenv(variable().c_str());
    }
    EmbeddedSetOverride(const EmbeddedSetOverride&) = delete;
    EmbeddedSetOverride& operator=(const EmbeddedSetOverride&) = delete;

private:
    static std::string variable() { return std::string(CoreDeviceSet::pathVariable); }

    std::optional<std::string> m_saved;
};

} // namespace vorlix::test
