/*
 * Renders an icon as PNG bytes in memory and writes them to a file. The path runs from write to
 * png, which validates the symbol, colours and size and fills a pixel buffer with a centred disc
 * of the foreground colour on the background, and then to encodePNG, which compresses the buffer
 * and wraps it in PNG chunks. Failures are thrown as VorlixIconRenderError. Rendering finishes
 * before the file system is touched, so a rejected request leaves an existing icon as it was.
 */
#include "Tools/IconTools/VorlixIconRenderer.h"

#include "Base/Text/Text.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

namespace vorlix {

namespace {

// A common slice of the symbol catalogue; enough for the icons an agent asks for.
constexpr std::string_view knownSymbols[] = {
    "app",
    "app.fill",
    "bell",
    "bell.fill",
    "bolt",
    "bolt.fill",
    "book",
    "book.fill",
    "bookmark",
    "bookmark.fill",
    "calendar",
    "camera",
    "camera.fill",
    "car",
    "car.fill",
    "cart",
    "cart.fill",
    "checkmark",
    "checkmark.circle",
    "checkmark.circle.fill",
    "cloud",
    "cloud.fill",
    "cloud.sun",
    "cloud.sun.fill",
    "creditcard",
    "creditcard.fill",
    "cup.and.saucer",
    "cup.and.saucer.fill",
    "doc",
    "doc.fill",
    "dollarsign.circle",
    "dollarsign.circle.fill",
    "envelope",
    "envelope.fill",
    "figure.run",
    "figure.walk",
    "film",
    "film.fill",
    "flag",
    "flag.fill",
    "flame",
    "flame.fill",
    "folder",
    "folder.fill",
    "fork.knife",
    "gamecontroller",
    "gamecontroller.fill",
    "gear",
    "gearshape",
    "gearshape.fill",
    "gift",
    "gift.fill",
    "globe",
    "hammer",
    "hammer.fill",
    "heart",
    "heart.fill",
    "house",
    "house.fill",
    "leaf",
    "leaf.fill",
    "list.bullet",
    "location",
    "location.fill",
    "lock",
    "lock.fill",
    "map",
    "map.fill",
    "message",
    "message.fill",
    "mic",
    "mic.fill",
    "moon",
    "moon.fill",
    "music.note",
    "paintbrush",
    "paintbrush.fill",
    "paperplane",
    "paperplane.fill",
    "pencil",
    "person",
    "person.fill",
    "person.2",
    "person.2.fill",
    "phone",
    "phone.fill",
    "photo",
    "photo.fill",
    "play",
    "play.fill",
    "plus",
    "questionmark",
    "sparkles",
    "star",
    "star.fill",
    "sun.max",
    "sun.max.fill",
    "timer",
    "trash",
    "trash.fill",
    "tray",
    "tray.fill",
    "wrench",
    "wrench.fill",
};

struct NamedColour {
    std::string_view name;
    std::array<std::uint8_t, 3> rgb;
};

// These are the same names that GenerateIconTool's description offers to the agent, so both lists
// should change together. Only the spelling "gray" is known; "grey" is not matched.
constexpr NamedColour namedColours[] = {
    { "red", { 255, 59, 48 } },
    { "orange", { 255, 149, 0 } },
    { "yellow", { 255, 204, 0 } },
    { "green", { 52, 199, 89 } },
    { "mint", { 0, 199, 190 } },
    { "teal", { 48, 176, 199 } },
    { "cyan", { 50, 173, 230 } },
    { "blue", { 0, 122, 255 } },
    { "indigo", { 88, 86, 214 } },
    { "purple", { 175, 82, 222 } },
    { "pink", { 255, 45, 85 } },
    { "brown", { 162, 132, 94 } },
    { "white", { 255, 255, 255 } },
    { "gray", { 142, 142, 147 } },
    { "black", { 0, 0, 0 } },
};

// Bitwise form of the CRC that PNG uses, lowest bit first. It returns the raw register: the final
// inversion is left to the caller.
std::uint32_t crc32(const std::string& bytes, std::uint32_t crc = 0xffffffffu)
{
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The subtraction makes a mask without a branch: a low bit of 1 gives all ones and applies
        // the polynomial, a low bit of 0 gives zero and leaves just the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// PNG stores its integers with the highest byte first: 1024 is appended as 00 00 04 00. The shift
// has to be signed, since the loop ends when it drops to -8.
void appendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void appendChunk(std::string& png, std::string_view type, const std::string& data)
{
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the two are joined before
    // crc32 sees them.
    const std::string typed = std::string(type) + data;
    png += typed;
    appendBigEndian(png, crc32(typed) ^ 0xffffffffu);
}

std::string encodePNG(int side, const std::string& rgbRows)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(side));
    appendBigEndian(header, static_cast<std::uint32_t>(side));
    // The braces build the string from five separate bytes, which keeps the zeros; a plain literal
    // would end at the first one. With the two sizes, the header has the 13 bytes that IHDR
    // requires.
    header += std::string { 8, 2, 0, 0, 0 }; // 8-bit RGB, no interlace
    appendChunk(png, "IHDR", header);
    // qCompress writes a zlib stream after a four-byte length of its own.
    const QByteArray compressed = qCompress(QByteArray::fromRawData(rgbRows.data(), static_cast<qsizetype>(rgbRows.size())));
    // qCompress returns an empty array when it fails. Stopping here also keeps the size minus four
    // below from going negative.
    if (compressed.size() <= 4)
        throw VorlixIconRenderError::renderFailed();
    appendChunk(png, "IDAT", std::string(compressed.constData() + 4, static_cast<std::size_t>(compressed.size() - 4)));
    appendChunk(png, "IEND", {});
    return png;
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

// The match is exact and case-sensitive, so "Star" is not found. The search is linear and relies
// on no order in the list.
bool VorlixIconRenderer::symbolExists(std::string_view name)
{
    return std::find(std::begin(knownSymbols), std::end(knownSymbols), name) != std::end(knownSymbols);
}

// Accepts a colour name in any case or six hex digits with or without "#", ignoring what trimmed
// strips. "#FF8000" gives 255, 128, 0; the short form "#fff" gives nothing.
std::optional<std::array<std::uint8_t, 3>> VorlixIconRenderer::colour(std::string_view text)
{
    const std::string name = trimmed(text);
    for (const auto& named : namedColours)
        if (equalsIgnoringCase(name, named.name))
            return named.rgb;
    // This is a view into name, which therefore has to outlive it.
    std::string_view hex = name;
    if (hex.starts_with("#"))
        hex.remove_prefix(1);
    // Checking each digit up front matters because std::stoi would accept a pair such as "+5" and
    // throw on one such as "zz".
    if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    std::array<std::uint8_t, 3> rgb {};
    for (int i = 0; i < 3; ++i)
        rgb[static_cast<std::size_t>(i)]
            = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(static_cast<std::size_t>(i) * 2, 2)), nullptr, 16));
    return rgb;
}

std::string VorlixIconRenderer::png(std::string_view symbol, std::string_view foreground, std::string_view background, int side, Corners)
{
    if (!symbolExists(symbol))
        throw VorlixIconRenderError::invalidSymbol(std::string(symbol));
    const auto front = colour(foreground);
    const auto back = colour(background);
    // A colour that cannot be parsed is reported in the same way as a bad size. The upper limit
    // also bounds the buffer below, which takes about 50 MB at a side of 4096.
    if (!front || !back || side <= 0 || side > 4096)
        throw VorlixIconRenderError::renderFailed();

    // Each PNG row starts with a filter byte, followed by three bytes per pixel. The zero fill
    // sets that byte to "no filter", and the row pointer below skips it. A side of 1024 gives rows
    // of 3073 bytes.
    const std::size_t rowLength = 1 + static_cast<std::size_t>(side) * 3;
    std::string rows(rowLength * static_cast<std::size_t>(side), '\0');
    const double centre = side / 2.0;
    const double radius = side * 0.3;
    for (int y = 0; y < side; ++y) {
        char* row = rows.data() + static_cast<std::size_t>(y) * rowLength + 1;
        for (int x = 0; x < side; ++x) {
            // Adding 0.5 measures from the middle of the pixel, which keeps the disc symmetric. At
            // a side of 1024 the radius is 307.2, so the row y = 511 is foreground from x = 205 to
            // x = 818.
            const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
            const auto& rgb = dx * dx + dy * dy <= radius * radius ? *front : *back;
            std::copy(rgb.begin(), rgb.end(), row + x * 3);
        }
    }
    return encodePNG(side, rows);
}

void VorlixIconRenderer::write(std::string_view symbol, std::string_view foreground, std::string_view background, int side,
    const std::filesystem::path& destination, Corners corners)
{
    const std::string bytes = png(symbol, foreground, background, side, corners);
    std::error_code error;
    // Folders that already exist are not an error here; only a real failure sets the code.
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error)
        throw VorlixIconRenderError::fileWriteFailed(error.message());
    // Opening with trunc empties an existing file at once, so a write that fails later does not
    // bring the old icon back.
    std::ofstream file(destination, std::ios::binary | std::ios::trunc);
    if (!file)
        throw VorlixIconRenderError::fileWriteFailed(std::error_code(errno, std::generic_category()).message());
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check has to follow it: a full disk may show up
    // only at this point. EIO stands in when errno is zero, which would otherwise yield a message
    // for success.
    file.close();
    if (!file)
        throw VorlixIconRenderError::fileWriteFailed(std::error_code(errno ? errno : EIO, std::generic_category()).message());
}

} // namespace vorlix
