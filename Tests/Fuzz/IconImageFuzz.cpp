// The image bytes of a remote peer's project update, as the server takes them: installed as the
// project's icon, read back for the icon subscribers and the service exactly as sent, and
// decoded where an icon must be a picture (the project's icon for the metadata, the smaller
// form sent to connections that ask for one), never decoded past what an icon may need.
#include "ProjectProtocol/LocalFiles/LocalProjectAppIconResolver.h"
#include "AppServer/Projects/ProjectIcon.h"
#include "AppServer/Icons/IconStreams.h"
#include "Fuzz/FuzzSupport.h"
#include "XcodeProject/Assets/AppIconInstaller.h"

#include <cstdlib>
#include <fstream>

using namespace vorlix;

namespace {

const std::filesystem::path& project()
{
    static const fuzz::TemporaryFolder temporary("vorlix-fuzz-icon-image");
    return temporary.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No bytes remove the icon, and bytes that start as a zip are an Icon Composer archive.
    if (size == 0 || (size >= 2 && data[0] == 'P' && data[1] == 'K'))
        return 0;
    fuzz::ensureApplication();
    const Data bytes = fuzz::bytes(data, size);
    {
        std::ofstream description(project() / "Project.json", std::ios::trunc);
        description << R"({"name": "App", "targets": {"App": {"type": "application", "platform": "iOS", "sources": ["App"]}}})";
    }
    AppIconInstaller::install(AppIconInstaller::Image { bytes }, project());
    const auto loaded = project_icon::load(project());
    if (!loaded || loaded->mediaType != AppIcon::MediaType::png || loaded->imageData() != bytes)
        std::abort();
    const auto uploaded = project_icon::forUpload(project());
    if (!uploaded || uploaded->imageData() != bytes)
        std::abort();
    if (const auto icon = LocalProjectAppIconResolver::forFolder(project()).appIcon()) {
        const auto* image = std::get_if<AgentAppIcon::Image>(&icon->value);
        if (!image || image->data != bytes)
            std::abort();
    }
    (void)IconStreams::compressedIconData(bytes);
    return 0;
}
