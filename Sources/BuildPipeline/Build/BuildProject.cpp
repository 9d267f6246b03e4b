/*
 * Describes a project to the build pipeline and picks the icon its generated Xcode project gets.
 * The constructor for classic projects maps their fields onto the general one, and appIconInput
 * joins an uploaded icon with a way to draw the symbol icon, leaving the choice to
 * AppIconSource::make.
 */
#include "BuildPipeline/Build/BuildProject.h"

#include "Base/Logging/Logger.h"
#include "Service/Classic/ClassicProject.h"
#include "Graphics/Icons/VorlixIconRenderer.h"

namespace vorlix {

namespace {

constexpr int fallbackIconSize = 1024;

// Translates between two separate enumerations, so a media type added to AppIcon needs a case
// here; a value outside the listed ones counts as PNG.
BaseProject::AppIconSource::MediaType generatorMediaType(AppIcon::MediaType mediaType)
{
    switch (mediaType) {
    case AppIcon::MediaType::jpeg:
        return BaseProject::AppIconSource::MediaType::jpeg;
    case AppIcon::MediaType::png:
        return BaseProject::AppIconSource::MediaType::png;
    case AppIcon::MediaType::iconComposer:
        return BaseProject::AppIconSource::MediaType::iconComposer;
    }
    return BaseProject::AppIconSource::MediaType::png;
}

} // namespace

BuildProject::BuildProject(ProjectReference reference, std::string name, std::string version, std::string minOSVersion,
    ProjectCapabilities capabilities, std::optional<AppIcon> appIcon, SymbolAppIconConfiguration iconConfiguration, SupportedPlatforms supportedPlatforms)
    : reference(std::move(reference))
    , name(std::move(name))
    , version(std::move(version))
    , minOSVersion(std::move(minOSVersion))
    , capabilities(std::move(capabilities))
    , appIcon(std::move(appIcon))
    , iconConfiguration(std::move(iconConfiguration))
    , supportedPlatforms(supportedPlatforms)
{
}

// The icon configuration is filled by position: symbol, accent, foreground, background. Swapping
// two colours here would change the icon without a compile error if their types match.
BuildProject::BuildProject(const ClassicProject& project)
    : BuildProject(ProjectReference(project.id), project.name, project.version, project.minOSVersion, project.capabilities, project.appIcon,
        SymbolAppIconConfiguration { project.iconSymbol, project.accentColor, project.foregroundColor, project.backgroundColor },
        SupportedPlatforms(true, false, false, false))
{
}

const std::string& BuildProject::projectID() const
{
    // The reference returned points into this project's own reference member, so it must not
    // outlive the project or a change of that member. The lambda spells out its return type
    // because a deduced one would be a copy.
    return std::visit(
        [](const auto& value) -> const std::string& {
            // Remote keeps its identifier in a field; the other cases are identifiers themselves.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, ProjectReference::Remote>)
                return value.id.rawValue();
            else
                return value.rawValue();
        },
        reference.value);
}

BaseProject::AppIconSource BuildProject::appIconInput(const std::optional<AppIcon>& appIcon, const SymbolAppIconConfiguration& configuration)
{
    // Both stay empty when the project has no uploaded icon.
    std::optional<Data> data;
    std::optional<BaseProject::AppIconSource::MediaType> mediaType;
    if (appIcon) {
        data = appIcon->imageData();
        mediaType = generatorMediaType(appIcon->mediaType);
    }
    // The symbol icon the configuration describes, never a custom symbol; the renderer draws
    // the symbol in the foreground colour over the background.
    const auto drawn = [symbol = configuration.iconSymbol, foreground = configuration.foregroundColor,
                           background = configuration.backgroundColor]() -> std::optional<Data> {
        // A drawing failure is logged and becomes an absent image, so it does not stop the build;
        // exceptions that are not an Error still pass through.
        try {
            return VorlixIconRenderer::pngData(symbol, foreground, background, fallbackIconSize, false);
        } catch (const Error& error) {
            static const Logger logger("com.vorlix", "BuildPipeline");
            logger.error("The symbol icon cannot be drawn: {}", error.description());
            return std::nullopt;
        }
    };
    // The drawing is handed over uncalled; it holds copies of the symbol and colours and so does
    // not depend on the configuration staying alive.
    return BaseProject::AppIconSource::make(data, mediaType, drawn);
}

} // namespace vorlix
