/*
 * Works out which file of a project folder is its app icon and, for an image, loads it. source()
 * picks one path by looking at the disk: a folder with a "Project.json" entry is searched at two
 * fixed places, another folder is handed to importedIconLocator. appIcon() builds on source() and
 * also reads and decodes an image, so it can come back empty where source() names a file. No
 * result is kept between calls.
 */
#include "ProjectProtocol/LocalFiles/LocalProjectAppIconResolver.h"

#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "Base/Text/Text.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImporter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace vorlix {

namespace {

// Asks about the entry itself, without following a link: a link whose target is gone still counts
// as existing. The error_code overload keeps a failed lookup from throwing.
bool itemExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The file's bytes when they decode as an image of a format Qt reads, whatever the extension.
std::optional<Data> decodableImage(const std::filesystem::path& file)
{
    auto bytes = project_files::readRegularFile(file, project_files::maximumIconSize);
    if (!bytes)
        return std::nullopt;
    // Wraps the bytes without copying them, so `bytes` has to stay alive and unchanged while the
    // view, the buffer and the reader are in use.
    auto view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    // A whole decode: a file whose header passes but whose data is broken does not load.
    QImageReader reader(&buffer);
    if (reader.read().isNull())
        return std::nullopt;
    // The decoded picture is dropped; what goes back is the file's own encoded bytes.
    return bytes;
}

} // namespace

std::optional<AgentAppIcon> LocalProjectAppIconResolver::appIcon() const
{
    auto found = source();
    if (!found)
        return std::nullopt;
    if (found->kind == Source::Kind::iconComposer)
        return AgentAppIcon { AgentAppIcon::IconComposer { found->url } };
    if (auto bytes = decodableImage(found->url))
        return AgentAppIcon { AgentAppIcon::Image { std::move(*bytes) } };
    return std::nullopt;
}

std::optional<LocalProjectAppIconResolver::Source> LocalProjectAppIconResolver::source() const
{
    if (!itemExists(projectURL / "Project.json")) {
        // An imported Xcode project: the importer's answer decides, the fixed places do not count.
        if (!importedIconLocator)
            return std::nullopt;
        // A locator that throws counts as one that found nothing, which keeps source() free of its
        // errors.
        try {
            if (auto found = importedIconLocator(projectURL))
                return Source { Source::Kind::image, *found };
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    // Tested first, so the icon document wins when a project has both it and Icon.png.
    if (auto document = projectURL / "AppIcon.icon"; itemExists(document))
        return Source { Source::Kind::iconComposer, document };
    if (auto image = projectURL / "App/Assets.xcassets/AppIcon.appiconset/Icon.png"; itemExists(image))
        return Source { Source::Kind::image, image };
    return std::nullopt;
}

// Takes the extension without its dot: "PNG" matches after lower-casing, ".png" does not.
std::optional<LocalProjectAppIconResolver::MediaType> LocalProjectAppIconResolver::mediaType(std::string_view pathExtension)
{
    auto lowered = lowercased(pathExtension);
    if (lowered == "png")
        return MediaType::png;
    if (lowered == "jpg" || lowered == "jpeg")
        return MediaType::jpeg;
    return std::nullopt;
}

LocalProjectAppIconResolver::ImportedIconLocator LocalProjectAppIconResolver::xcodeProjectIconLocator()
{
    return [](const std::filesystem::path& projectFolder) { return XcodeProjectImporter().findAppIconURL(projectFolder); };
}

LocalProjectAppIconResolver LocalProjectAppIconResolver::forFolder(std::filesystem::path projectURL)
{
    return LocalProjectAppIconResolver { std::move(projectURL), xcodeProjectIconLocator() };
}

} // namespace vorlix
