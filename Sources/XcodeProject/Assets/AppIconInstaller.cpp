/*
 * Swaps a project's app icon by clearing the old one and then writing the new files, the icon
 * set's "Contents.json" and the bundle's source entry in the project description, in that order.
 * The steps share no state in memory; they meet only in the project folder. A failure part way is
 * thrown and the steps already done are not rolled back.
 */
#include "XcodeProject/Assets/AppIconInstaller.h"

#include "XcodeProject/Assets/AssetCatalog.h"
#include "XcodeProject/Assets/IconComposerBundle.h"
#include "XcodeProject/Assets/ProjectDescriptionEditor.h"

#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"

namespace vorlix {

namespace fs = std::filesystem;

void AppIconInstaller::install(const IconType& icon, const fs::path& projectURL)
{
    try {
        removeIcon(projectURL);
    } catch (const std::exception&) {
        // What could not be removed is replaced below.
    }
    const auto iconSet = projectURL / appIconSetPath;
    if (const auto* image = std::get_if<Image>(&icon)) {
        AssetCatalog::createFolder(iconSet);
        // The image is written before the "Contents.json" that names it, so the icon set never
        // refers to a file that is not there yet.
        AssetCatalog::writePlainly(iconSet / "Icon.png", image->data);
        AppIconAssetCatalog::writeContents(iconSet, "Icon.png");
        ProjectDescriptionEditor::setIconComposerSource(false, projectURL);
        return;
    }
    // Unpacking comes first because it is the step that can refuse its input: a corrupt archive
    // throws before the icon set is emptied or the bundle is listed as a source.
    IconComposerBundle::install(std::get<IconComposer>(icon).archive, projectURL);
    AssetCatalog::createFolder(iconSet);
    AppIconAssetCatalog::writeContents(iconSet, std::nullopt);
    ProjectDescriptionEditor::setIconComposerSource(true, projectURL);
}

void AppIconInstaller::removeIcon(const fs::path& projectURL)
{
    std::error_code error;
    const auto iconSet = projectURL / appIconSetPath;
    // The error code overloads keep a failed deletion from throwing, and its result is not looked
    // at.
    fs::remove(iconSet / "Icon.png", error);
    fs::remove_all(projectURL / IconComposerBundle::bundleName, error);
    // A missing icon set is not created just to be emptied, and one that is a link is left alone.
    if (fs::is_directory(fs::symlink_status(iconSet, error)))
        AppIconAssetCatalog::writeContents(iconSet, std::nullopt);
    ProjectDescriptionEditor::setIconComposerSource(false, projectURL);
}

void AppIconAssetCatalog::writeContents(const fs::path& iconSetFolder, const std::optional<std::string>& filename)
{
    // Xcode opens the image by this name inside the icon set: it may not lead anywhere else.
    if (filename && !PathSafety::isSingleComponent(*filename))
        throw FileSystemError("name the icon image of", iconSetFolder, "\"" + *filename + "\" is not a single name");
    JSON images = JSON::array();
    if (filename) {
        images.push_back(JSON { { "filename", *filename }, { "idiom", "universal" }, { "platform", "ios" }, { "size", "1024x1024" } });
        // 512 points at 2x are 1024 pixels, so the same file serves both entries.
        images.push_back(JSON { { "filename", *filename }, { "idiom", "mac" }, { "scale", "2x" }, { "size", "512x512" } });
    }
    AssetCatalog::writeContents(iconSetFolder / "Contents.json", JSON { { "images", std::move(images) }, { "info", AssetCatalogInfo {}.json() } });
}

} // namespace vorlix
