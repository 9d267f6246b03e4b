// The "Contents.json" files of a project's asset catalog, which the agent writes and a cloned
// project brings: the accent colour the server reads from the colour set, the icon an imported
// project's icon set names, and a Mac distribution's edit of the icon set. None fails but as
// its caller expects; the icon chosen is a file of the icon set itself, a colour has a text,
// and the edit, made twice, changes nothing the second time.
#include "AppServer/Projects/AccentColor.h"
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Fuzz/FuzzSupport.h"
#include "XcodeProject/XcodeProjectImport/AppIconDiscovery.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

// An icon set with images of its own and one beside it.
const fs::path& iconSet()
{
    static const fuzz::TemporaryFolder temporary("vorlix-fuzz-asset-catalog");
    static const fs::path set = [] {
        const auto folder = temporary.path / "Assets.xcassets" / "AppIcon.appiconset";
        fs::create_directories(folder);
        for (const auto& file :
            { folder / "Icon.png", folder / "icon-2x.png", folder / "mac.jpg", temporary.path / "Assets.xcassets" / "outside.png" })
            std::ofstream(file) << "image";
        return folder;
    }();
    return set;
}

void write(const fs::path& file, std::string_view text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string contents(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::text(data, size);
    if (const auto color = accentColorText(fuzz::bytes(data, size)); color && color->empty())
        std::abort();

    const auto file = iconSet() / "Contents.json";
    write(file, text);
    (void)AppIconSetContents::decode(text);
    if (const auto icon = bestAppIconFile(iconSet()); icon && icon->lexically_normal().parent_path() != iconSet())
        std::abort(); // an icon the set does not hold

    try {
        XcodebuildExecutor::ensureMacAppIconEntry(file);
    } catch (const XcodebuildExecutor::ExecutorError&) {
        return 0; // a file that cannot be read or written, which the distribution reports
    }
    const std::string once = contents(file);
    XcodebuildExecutor::ensureMacAppIconEntry(file);
    if (contents(file) != once)
        std::abort();
    return 0;
}
