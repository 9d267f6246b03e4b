#pragma once

// A benchmark's temporary folder or file, removed when the program ends. Keep it as a
// function-local static: its own destructor removes it, after every benchmark has run. (An
// atexit handler registered while such a static is being made runs after the static is gone,
// and then removes nothing.)
#include <filesystem>
#include <system_error>

namespace vorlix::bench {

class ScratchPath {
public:
    explicit ScratchPath(std::filesystem::path path) : m_path(std::move(path)) { }
    ~ScratchPath()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchPath(const ScratchPath&) = delete;
    ScratchPath& operator=(const ScratchPath&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace vorlix::bench
