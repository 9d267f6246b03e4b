#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/RecordHashing.h"
#include "Base/JSON/JSONCoding.h"

#include <QMimeType>

#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// A project's app icon: an image file carried in JSON as Base64 text. The bytes are decoded
// only on demand, so text that is not Base64 still reads (and gives no bytes).
struct AppIcon {
    enum class MediaType { jpeg, png, iconComposer };

    MediaType mediaType = MediaType::png;
    std::string data;

    static AppIcon make(MediaType mediaType, const Data& imageData) { return AppIcon { mediaType, base64Encode(imageData) }; }

    // None when `data` is not strict standard Base64.
    std::optional<Data> imageData() const { return base64Decode(data); }
    bool isIconComposer() const { return mediaType == MediaType::iconComposer; }

    // jpeg for a JPEG file type, png for a PNG one, none otherwise (never iconComposer).
    static std::optional<MediaType> mediaTypeFor(const QMimeType& contentType);

    bool operator==(const AppIcon&) const = default;

    friend constexpr auto rawTexts(MediaType)
    {
        return std::to_array<RawText<MediaType>>({
            { MediaType::jpeg, "image/jpeg" },
            { MediaType::png, "image/png" },
            { MediaType::iconComposer, "application/zip" },
        });
    }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("media_type", &AppIcon::mediaType),
            jsonField("data", &AppIcon::data),
        };
    }
};

VORLIX_JSON_RECORD_EXTERN(AppIcon);

// An icon drawn from a named symbol on a coloured background. No JSON form.
struct SymbolAppIconConfiguration {
    std::string iconSymbol;
    std::string accentColor;
    std::string foregroundColor;
    std::string backgroundColor;

    // What icon views fall back on when no configuration is at hand.
    static SymbolAppIconConfiguration defaultConfiguration() { return { "star.fill", "blue", "white", "blue" }; }

    bool operator==(const SymbolAppIconConfiguration&) const = default;
};

// What is shown of a shared project before it is opened.
struct SharedProjectPreview {
    struct AgentSharePreview {
        std::string projectName;
        std::optional<AppIcon> appIcon;
    };
    struct ClassicSharePreview {
        std::string projectName;
        SymbolAppIconConfiguration iconConfiguration;
    };

    std::variant<AgentSharePreview, ClassicSharePreview> value;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::AppIcon> {
    std::size_t operator()(const vorlix::AppIcon& icon) const noexcept
    {
        return std::hash<std::string_view>()(vorlix::rawValue(icon.mediaType)) * 31 + std::hash<std::string>()(icon.data);
    }
};

template<>
struct std::hash<vorlix::SymbolAppIconConfiguration> {
    std::size_t operator()(const vorlix::SymbolAppIconConfiguration& icon) const noexcept
    {
        return vorlix::hashFields(icon.iconSymbol, icon.accentColor, icon.foregroundColor, icon.backgroundColor);
    }
};
