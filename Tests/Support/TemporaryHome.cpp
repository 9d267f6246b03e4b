/*
 * Points the home and temporary-folder variables at a new folder as each test starts and deletes
 * that folder as it ends. g_root carries the path between the two events and to temporaryRoot(),
 * which is empty outside a test.
 */
#include "Support/TemporaryHome.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vorlix::test {

namespace {
std::filesystem::path g_root;

// Read once: after the first test TMPDIR points into that test's (removed) folder.
const std::filesystem::path& baseTemporaryFolder()
{
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    return base;
}

void setPath(const char* name, const std::filesystem::path& path, std::filesystem::perms mode)
{
    std::filesystem::create_directories(path);
    // Set explicitly because the mode create_directories gives depends on the umask; only the last
    // folder of the path is changed.
    std::filesystem::permissions(path, mode);
    ::setenv(name, path.c_str(), 1);
}
} // namespace

void TemporaryHomeListener::OnTestStart(const ::testing::TestInfo&)
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real path.
    std::string pattern = (baseTemporaryFolder() / "vorlix-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    g_root = pattern;
    using P = std::filesystem::perms;
    setPath("HOME", g_root / "home", P::owner_all);
    setPath("XDG_CONFIG_HOME", g_root / "home/.config", P::owner_all);
    setPath("XDG_DATA_HOME", g_root / "home/.local/share", P::owner_all);
    setPath("XDG_CACHE_HOME", g_root / "home/.cache", P::owner_all);
    setPath("XDG_RUNTIME_DIR", g_root / "runtime", P::owner_all);
    setPath("TMPDIR", g_root / "tmp", P::owner_all);
}

void TemporaryHomeListener::OnTestEnd(const ::testing::TestInfo&)
{
    // The error_code overload keeps a failed removal from throwing out of the listener.
    std::error_code ignored;
    if (!g_root.empty())
        std::filesystem::remove_all(g_root, ignored);
    g_root.clear();
}

std::filesystem::path temporaryRoot()
{
    return g_root;
}

} // namespace vorlix::test
