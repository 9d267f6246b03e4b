/*
 * Turns a project's icon into an AppIcon, either the bytes of an image or a zipped Icon Composer
 * bundle. load follows the resolver's choice and takes the media type from the file extension,
 * while forUpload looks in the two fixed places and prefers the bundle. Images in both go through
 * readFile and its size limit.
 */
#include "AppServer/Projects/ProjectIcon.h"

#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "XcodeProject/Assets/ZipArchive.h"

namespace vorlix::project_icon {

namespace {

// An icon that is a link to a file elsewhere is not read, nor sent to the service.
std::optional<Data> readFile(const std::filesystem::path& projectURL, const std::filesystem::path& url)
{
    // readBeneath takes the root and a path below it, so /p/App/Icon.png under /p is passed as
    // App/Icon.png.
    return project_files::readBeneath(projectURL, ProjectFilePath(url.lexically_relative(projectURL)), project_files::maximumIconSize);
}

std::optional<AppIcon> zippedBundle(const std::filesystem::path& bundle)
{
    const auto archive = zipArchiveData(bundle);
    if (!archive)
        return std::nullopt;
    return AppIcon::make(AppIcon::MediaType::iconComposer, *archive);
}

} // namespace

std::optional<AppIcon> load(const std::filesystem::path& projectURL, LocalProjectAppIconResolver::ImportedIconLocator importedIconLocator)
{
    const LocalProjectAppIconResolver resolver { projectURL, std::move(importedIconLocator) };
    const auto source = resolver.source();
    if (!source)
        return std::nullopt;
    if (source->kind == LocalProjectAppIconResolver::Source::Kind::iconComposer)
        return zippedBundle(source->url);
    // extension() keeps the dot, so ".png" is cut to "png" before the lookup.
    auto extension = source->url.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const auto mediaType = LocalProjectAppIconResolver::mediaType(extension);
    if (!mediaType)
        return std::nullopt;
    const auto bytes = readFile(projectURL, source->url);
    if (!bytes)
        return std::nullopt;
    // Whatever is not JPEG is labelled PNG here, so a media type added to the resolver needs its
    // own case.
    return AppIcon::make(*mediaType == LocalProjectAppIconResolver::MediaType::jpeg ? AppIcon::MediaType::jpeg : AppIcon::MediaType::png, *bytes);
}

std::optional<AppIcon> forUpload(const std::filesystem::path& projectURL)
{
    const auto bundle = projectURL / bundleName;
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as present. A bundle
    // that fails to zip falls through to the PNG, whereas load gives none.
    if (std::filesystem::exists(std::filesystem::symlink_status(bundle, error)))
        if (auto icon = zippedBundle(bundle))
            return icon;
    const auto image = readFile(projectURL, projectURL / appIconImagePath);
    if (!image)
        return std::nullopt;
    return AppIcon::make(AppIcon::MediaType::png, *image);
}

} // namespace vorlix::project_icon
