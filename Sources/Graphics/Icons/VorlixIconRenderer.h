#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlix {

class VorlixIconRenderError : public Error {
public:
    enum class Case { invalidSymbol, fileWriteFailed, renderFailed };

    static VorlixIconRenderError invalidSymbol(std::string name) { return { Case::invalidSymbol, std::move(name) }; }
    // The payload is the underlying error's description.
    static VorlixIconRenderError fileWriteFailed(std::string description) { return { Case::fileWriteFailed, std::move(description) }; }
    static VorlixIconRenderError renderFailed() { return { Case::renderFailed, {} }; }

    Case errorCase() const { return m_case; }
    std::string description() const override;

private:
    VorlixIconRenderError(Case errorCase, std::string payload) : m_case(errorCase), m_payload(std::move(payload)) { }
    Case m_case;
    std::string m_payload;
};

// A symbol and two colour texts made into a square PNG app icon: what the agents' icon tool
// writes and what a build without an icon of its own is given. Colour texts are never refused
// (an unknown one draws blue); a symbol the catalogue lacks is.
class VorlixIconRenderer {
public:
    static constexpr std::string_view defaultForeground = "white";
    static constexpr std::string_view defaultBackground = "blue";
    static constexpr std::array<std::string_view, 12> backgroundPalette { "red", "orange", "yellow", "green", "mint", "teal", "cyan",
        "blue", "indigo", "purple", "pink", "brown" };

    // `size` × `size` pixels; transparent outside the icon's outline when the corners are
    // rounded. Throws invalidSymbol before drawing anything, or renderFailed.
    static Data pngData(std::string_view symbolName, std::string_view foreground, std::string_view background, double size, bool roundCorners);
    // The same written to `destination` (its folders made first), replacing any file there;
    // throws as pngData does, or fileWriteFailed.
    static void writePNG(std::string_view symbolName, std::string_view foreground, std::string_view background, double size,
        bool roundCorners, const std::filesystem::path& destination);

    // One name of the palette, uniformly at random.
    static std::string randomBackground();
    // One name of the palette, always the same for the same name.
    static std::string background(std::string_view name);

    VorlixIconRenderer() = delete;
};

} // namespace vorlix
