// The Icon Composer archive of a remote peer's project update, as the server unpacks it: held
// to what an icon may unpack to, then extracted by ditto (the stand-in's own, run here in this
// process), which writes nothing outside its destination, makes no link that leads out of it
// and nothing below a link; the bundle it gave, zipped again for the icon subscribers and the
// service, reads back whole.
#include "Fuzz/FuzzSupport.h"
#include "StandIns/XcodeTools/Ditto.h"
#include "XcodeProject/Assets/IconComposerBundle.h"
#include "XcodeProject/Assets/ZipArchive.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

const fs::path& folder()
{
    static const fuzz::TemporaryFolder temporary("vorlix-fuzz-icon-archive");
    return temporary.path;
}

// Whether the link leads inside `root` once every link on its way is followed; a loop of links
// leads nowhere.
bool leadsInside(const fs::path& root, const fs::path& link)
{
    std::error_code error;
    const auto resolved = fs::weakly_canonical(link, error);
    if (error)
        return error == std::errc::too_many_symbolic_link_levels;
    const auto relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Data archive = fuzz::bytes(data, size);
    // The installer's own bound, lowered so that one input cannot take seconds to unpack: what
    // ditto is handed is in any case an archive that passed it.
    if (!zipUnpacksWithin(archive, std::min<std::uint64_t>(IconComposerBundle::maximumUnpackedSize, 8 * 1024 * 1024)))
        return 0;
    const auto work = folder() / "work";
    const auto destination = work / "unpacked";
    fs::remove_all(work);
    fs::create_directories(work);
    const auto archiveFile = work / "icon.zip";
    {
        std::ofstream out(archiveFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }
    // ditto works inside its destination; this process goes on where it was.
    const auto here = fs::current_path();
    const int status = ditto({ "-x", "-k", archiveFile.string(), destination.string() });
    fs::current_path(here);

    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path() != archiveFile && entry.path() != destination)
            std::abort(); // written beside the destination
    if (status != 0 || !fs::is_directory(destination))
        return 0;
    const auto root = fs::canonical(destination);
    std::vector<fs::path> bundles;
    for (auto it = fs::recursive_directory_iterator(destination); it != fs::recursive_directory_iterator(); ++it) {
        const auto type = it->symlink_status().type();
        if (type == fs::file_type::symlink) {
            if (!leadsInside(root, it->path()))
                std::abort(); // a link out of what the peer may write
        } else if (type == fs::file_type::directory && it.depth() == 0 && it->path().extension() == ".icon") {
            bundles.push_back(it->path());
        }
    }
    // What the server keeps is the first bundle in name order; it travels zipped again.
    if (!bundles.empty()) {
        std::sort(bundles.begin(), bundles.end());
        if (const auto zipped = zipArchiveData(bundles.front());
            zipped && !zipUnpacksWithin(*zipped, IconComposerBundle::maximumUnpackedSize))
            std::abort();
    }
    fs::remove_all(work);
    return 0;
}
