#pragma once

#include "Base/Core/Error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Draws a symbol icon into a PNG file. Linux has no symbol library: this stand-in knows the
// names of a set of common symbols and draws every one as the same mark (a disc in the
// foreground colour over the background colour), so the file, its size and every failure are
// those the tools rely on.
class VorlixIconRenderer {
public:
    static constexpr std::string_view defaultForeground = "white";
    static constexpr std::array<std::string_view, 12> backgroundPalette { "red", "orange", "yellow", "green", "mint", "teal", "cyan",
        "blue", "indigo", "purple", "pink", "brown" };

    enum class Corners { square, round };

    static bool symbolExists(std::string_view name);
    // "#RRGGBB" (or "RRGGBB") or a palette name, white, gray or black.
    static std::optional<std::array<std::uint8_t, 3>> colour(std::string_view text);

    // The side × side PNG bytes of the icon; throws invalidSymbol or renderFailed.
    static std::string png(std::string_view symbol, std::string_view foreground, std::string_view background, int side,
        Corners corners = Corners::square);
    // Writes that PNG to `destination`, creating its folder, replacing any file.
    static void write(std::string_view symbol, std::string_view foreground, std::string_view background, int side,
        const std::filesystem::path& destination, Corners corners = Corners::square);
};

} // namespace vorlix
