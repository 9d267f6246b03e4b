// The project registry, "Projects.json", read when the server starts. Whatever the file holds,
// loading gives the records that decode and never loses the file: it is set aside beside itself.
#include "AppServer/Registry/ManifestWriter.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vorlix;

namespace {

const std::filesystem::path& folder()
{
    static const fuzz::TemporaryFolder temporary("vorlix-fuzz-registry");
    return temporary.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = folder() / "Projects.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto projects = ManifestWriter::loadProjects(file);
    // What loaded is what the next save writes: it must load as itself.
    const Data saved = ManifestWriter::encodeProjects(projects);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
    }
    if (ManifestWriter::loadProjects(file).size() != projects.size())
        std::abort();
    // The copies set aside are the loader's care, not the next input's.
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        std::filesystem::remove(entry.path());
    return 0;
}
