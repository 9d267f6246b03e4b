/*
 * Draws symbol icons as PNG bytes and picks background names from the palette. pngData() checks
 * its arguments, looks for a match in a one-entry cache, and otherwise draws through ComposedIcon,
 * encodes and stores the result; writePNG() puts the same bytes on disk. The cache is shared by
 * all threads, and its mutex guards the lookup and the replacement but not the drawing between
 * them.
 */
#include "Graphics/Icons/VorlixIconRenderer.h"

#include "Graphics/Icons/ComposedIcon.h"
#include "Graphics/Icons/IconColor.h"
#include "Graphics/Images/ImageData.h"

#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

namespace vorlix {

namespace {

// Larger pictures are no icon anyone asks for, and would only exhaust memory.
constexpr double largestSide = 4096;

// The same icon is asked for again and again (every new project starts with the default one),
// and drawing and encoding one of 1024 points takes tens of milliseconds: the last one drawn is
// kept, with everything it was drawn from.
struct IconInputs {
    std::string symbol;
    std::string foreground;
    std::string background;
    double size = 0;
    bool roundCorners = false;
    ColorScheme scheme = ColorScheme::light;

    // Anything new that changes the picture must become a field here, or a stale picture would be
    // returned.
    bool operator==(const IconInputs&) const = default;
};

struct DrawnIcon {
    IconInputs inputs;
    Data png;
};

struct LastDrawnIcon {
    std::mutex mutex;
    std::optional<DrawnIcon> icon;
};

LastDrawnIcon& lastDrawnIcon()
{
    // Never deleted, so a thread still drawing while static objects are destroyed at exit finds a
    // live mutex.
    static auto* instance = new LastDrawnIcon;
    return *instance;
}

} // namespace

std::string VorlixIconRenderError::description() const
{
    switch (m_case) {
    case Case::invalidSymbol: return "Invalid SF Symbol: '" + m_payload + "'";
    case Case::fileWriteFailed: return m_payload;
    case Case::renderFailed: return "Failed to render icon image";
    }
    return {};
}

Data VorlixIconRenderer::pngData(std::string_view symbolName, std::string_view foreground, std::string_view background, double size, bool roundCorners)
{
    const std::string symbol(symbolName);
    // ComposedIcon would draw its fallback for an unknown name, so the name is refused here.
    if (!ComposedIcon::isValidSymbol(symbol))
        throw VorlixIconRenderError::invalidSymbol(symbol);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(size >= 1 && size <= largestSide))
        throw VorlixIconRenderError::renderFailed();
    IconInputs inputs { symbol, std::string(foreground), std::string(background), size, roundCorners, currentColorScheme() };
    auto& last = lastDrawnIcon();
    {
        std::lock_guard lock(last.mutex);
        if (last.icon && last.icon->inputs == inputs)
            return last.icon->png;
    }
    const ComposedIcon icon { size, roundCorners, symbol, false, std::nullopt, inputs.foreground, inputs.background };
    QImage picture = icon.image(1.0, inputs.scheme);
    if (picture.isNull())
        throw VorlixIconRenderError::renderFailed();
    picture.setDevicePixelRatio(1.0);
    auto bytes = vorlix::pngData(picture.convertToFormat(QImage::Format_ARGB32));
    if (!bytes)
        throw VorlixIconRenderError::renderFailed();
    // Two threads that both missed may draw the same icon; the later one replaces the entry.
    std::lock_guard lock(last.mutex);
    last.icon = DrawnIcon { std::move(inputs), *bytes };
    return std::move(*bytes);
}

void VorlixIconRenderer::writePNG(std::string_view symbolName, std::string_view foreground, std::string_view background, double size,
    bool roundCorners, const std::filesystem::path& destination)
{
    // Made before the disk is touched, so a refused symbol or failed drawing leaves an existing
    // file as it was.
    const Data bytes = pngData(symbolName, foreground, background, size, roundCorners);
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error)
        throw VorlixIconRenderError::fileWriteFailed(error.message());
    std::ofstream file(destination, std::ios::binary | std::ios::trunc);
    if (!file)
        throw VorlixIconRenderError::fileWriteFailed(std::error_code(errno, std::generic_category()).message());
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is buffered, so a write error may show only now; the check has to
    // follow it.
    file.close();
    if (!file)
        throw VorlixIconRenderError::fileWriteFailed(std::error_code(errno ? errno : EIO, std::generic_category()).message());
}

std::string VorlixIconRenderer::randomBackground()
{
    // One generator for each thread, seeded on first use, needs no lock.
    static thread_local std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> pick(0, backgroundPalette.size() - 1);
    return std::string(backgroundPalette[pick(generator)]);
}

std::string VorlixIconRenderer::background(std::string_view name)
{
    std::uint64_t hash = 5381;
    // Bytes are taken unsigned so that non-ASCII names do not depend on the signedness of char;
    // overflow wraps. "a" gives 5381 × 33 + 97 = 177670, which leaves 10 when divided by 12:
    // "pink".
    for (unsigned char byte : name)
        hash = hash * 33 + byte;
    return std::string(backgroundPalette[hash % backgroundPalette.size()]);
}

} // namespace vorlix
