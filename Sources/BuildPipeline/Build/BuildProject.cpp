#include "BuildPipeline/Build/BuildProject.h"

namespace vorlix {

namespace {

BaseProject::AppIconSource renderedIcon(const SymbolAppIconConfiguration&)
{
    return BaseProject::AppIconSource::png({});
}

} // namespace

BaseProject::AppIconSource BuildProject::appIconInput(const std::optional<AppIcon>& appIcon, const SymbolAppIconConfiguration& configuration)
{
    if (appIcon) {
        if (auto bytes = appIcon->imageData()) {
            if (appIcon->mediaType == AppIcon::MediaType::png)
                return BaseProject::AppIconSource::png(std::move(*bytes));
            if (appIcon->mediaType == AppIcon::MediaType::iconComposer)
                return BaseProject::AppIconSource::iconComposer(std::move(*bytes));
        }
    }
    return renderedIcon(configuration);
}

} // namespace vorlix
