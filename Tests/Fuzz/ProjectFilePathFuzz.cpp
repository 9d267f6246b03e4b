// A file path a client names: the wire form it arrives in, and the text that reaches the disk
// only through resolvedBeneath(). The project folder holds links that point in and out, so a
// path that resolves outside it through any of them is a finding.
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

using namespace vorlix;

namespace {

// A project folder beside a sibling it must not reach: "inside" links to a folder of its own,
// "outside" to the sibling, "up" to its parent, "root" to "/", "loop" to itself.
const std::filesystem::path& projectFolder()
{
    static const fuzz::TemporaryFolder temporary("vorlix-fuzz-paths");
    static const std::filesystem::path folder = [] {
        const std::filesystem::path& base = temporary.path;
        std::filesystem::create_directories(base / "project" / "Sources" / "App");
        std::filesystem::create_directories(base / "sibling");
        std::filesystem::create_directory_symlink("Sources", base / "project" / "inside");
        std::filesystem::create_directory_symlink("../sibling", base / "project" / "outside");
        std::filesystem::create_directory_symlink("..", base / "project" / "Sources" / "up");
        std::filesystem::create_directory_symlink("/", base / "project" / "root");
        std::filesystem::create_symlink("loop", base / "project" / "loop");
        return std::filesystem::canonical(base / "project");
    }();
    return folder;
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner)
        if (inner == path.end() || *inner != *outer)
            return false;
    return true;
}

void exercise(const ProjectFilePath& path)
{
    (void)path.parent();
    (void)path.lastComponent();
    (void)path.extension();
    (void)path.stem();
    (void)path.tempFileName();
    (void)path.components();
    (void)path.isDescendant(ProjectFilePath::root());
    if (auto parent = path.parent(); parent && !path.isDescendant(*parent))
        std::abort(); // a path lies inside its own parent
    if (auto resolved = path.resolvedBeneath(projectFolder())) {
        std::error_code error;
        const auto real = std::filesystem::weakly_canonical(*resolved, error);
        if (!isWithin(resolved->lexically_normal(), projectFolder()) || (!error && !isWithin(real, projectFolder())))
            std::abort(); // the one way to the disk led outside the project
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    exercise(ProjectFilePath(fuzz::text(data, size)));
    try {
        const auto path = JSONDecoder().decode<ProjectFilePath>(fuzz::text(data, size));
        // The wire form round-trips: what a peer sent is what is sent back.
        if (JSONDecoder().decode<ProjectFilePath>(JSONEncoder().encode(path)) != path)
            std::abort();
        exercise(path);
    } catch (const Error&) {
    }
    return 0;
}
