/*
 * Decides which file on disk serves as a project's app icon and maps file extensions to media
 * types. With a Project.json in the root, two fixed places are tried, the AppIcon.icon document
 * before the asset catalog's PNG.
 */
#include "AppServer/Metadata/LocalProjectAppIconResolver.h"

#include "Base/Text/Text.h"

namespace vorlix {

namespace {

bool itemExists(const std::filesystem::path& path)
{
    std::error_code error;
    // The link itself is examined, not its target, so a dangling link counts as present; the
    // error_code overload keeps a failed lookup from throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

std::optional<LocalProjectAppIconResolver::Source> LocalProjectAppIconResolver::source() const
{
    if (!itemExists(projectURL / "Project.json")) {
        // An imported Xcode project: the importer's answer decides, the fixed places do not count.
        if (!importedIconLocator)
            return std::nullopt;
        // A locator that throws counts as one that found nothing: the caller gets no icon, not an
        // error.
        try {
            if (auto found = importedIconLocator(projectURL))
                return Source { Source::Kind::image, *found };
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    if (auto document = projectURL / "AppIcon.icon"; itemExists(document))
        return Source { Source::Kind::iconComposer, document };
    if (auto image = projectURL / "App/Assets.xcassets/AppIcon.appiconset/Icon.png"; itemExists(image))
        return Source { Source::Kind::image, image };
    return std::nullopt;
}

std::optional<LocalProjectAppIconResolver::MediaType> LocalProjectAppIconResolver::mediaType(std::string_view pathExtension)
{
    auto lowered = lowercased(pathExtension);
    if (lowered == "png")
        return MediaType::png;
    if (lowered == "jpg" || lowered == "jpeg")
        return MediaType::jpeg;
    return std::nullopt;
}

} // namespace vorlix
