#pragma once

// The application's resource folder for one test: "riviza-zover" holding the agents it asks
// for, and VORLIX_RESOURCES_DIR pointing at it while the fixture lives.

#include "Support/TemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vorlix::test {

class AgentResources {
public:
    AgentResources() : m_root(temporaryRoot() / "Resources")
    {
        std::filesystem::create_directories(m_root / "riviza-zover");
        ::setenv("VORLIX_RESOURCES_DIR", m_root.c_str(), 1);
    }
    ~AgentResources() { ::unsetenv("VORLIX_RESOURCES_DIR"); }

    std::filesystem::path agent(const std::string& name) const { return m_root / "riviza-zover" / name; }

    // An executable text file in the agent's place.
    void install(const std::string& name, const std::string& script) const
    {
        std::ofstream(agent(name)) << script;
        std::filesystem::permissions(agent(name), std::filesystem::perms::owner_all);
    }

    void link(const std::string& name, const std::filesystem::path& program) const { std::filesystem::create_symlink(program, agent(name)); }

private:
    std::filesystem::path m_root;
};

inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace vorlix::test
