#pragma once

#include "Base/Core/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vorlix {

// A simulated display's pixels, shared between the device process that draws them and the
// processes that show them: a file mapped by both sides. The file starts with a fixed header
// (magic, version, sizes, pixel format, generation, the frame seed and a sequence lock), then
// the rows of 32-bit BGRA pixels. A file's sizes never change: a new size is a new file of the
// next generation, and whoever still maps the old one keeps reading it safely.
class IOSurface {
public:
    static constexpr std::uint32_t magic = 0x53464256; // "VBFS"
    static constexpr std::uint32_t currentVersion = 1;
    static constexpr std::uint32_t pixelFormatBGRA = 0x42475241; // 'BGRA'
    static constexpr std::size_t headerSize = 64;
    // Larger than any simulated screen; keeps a lying header from asking for absurd mappings.
    static constexpr std::uint32_t maximumDimension = 16384;

    // Why a file was not mapped.
    class Refused : public Error {
    public:
        explicit Refused(std::string reason) : m_reason(std::move(reason)) { }
        std::string description() const override { return m_reason; }

    private:
        std::string m_reason;
    };

    // The drawing side: a new file, created exclusively with mode 0600, sized and mapped for
    // writing. Throws Refused when it cannot be made.
    static std::shared_ptr<IOSurface> create(
        const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, std::uint64_t generation);
    // The showing side, read-only: only a regular file of this user with mode 0600 whose header
    // is ours and whose sizes fit the file. The sizes are read once, here; the header is never
    // trusted for them again.
    static std::shared_ptr<IOSurface> open(const std::filesystem::path& path);

    ~IOSurface();
    IOSurface(const IOSurface&) = delete;
    IOSurface& operator=(const IOSurface&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::uint32_t bytesPerRow() const { return m_bytesPerRow; }
    std::uint64_t generation() const { return m_generation; }
    // Bumped once per drawn frame.
    std::uint32_t seed() const;
    const std::uint8_t* pixels() const { return m_mapping + headerSize; }

    // Draws one frame under the sequence lock and bumps the seed; only the process that owns the
    // surface draws.
    void draw(const std::function<void(std::uint8_t* pixels)>& paint);
    // Reads the pixels under the sequence lock: `read` runs again while the frame changed under
    // it, at most `attempts` times; false when no consistent read was had.
    bool readConsistent(const std::function<void(const std::uint8_t* pixels)>& read, int attempts = 8) const;
    // The lock's count before a read and the check after it, for readers that cannot be
    // repeated in place (a paint): an odd count means a frame is being drawn.
    std::uint32_t beginRead() const;
    bool endRead(std::uint32_t began) const;

private:
    IOSurface(std::filesystem::path path, std::uint8_t* mapping, std::size_t length, bool writable);

    std::filesystem::path m_path;
    std::uint8_t* m_mapping;
    std::size_t m_length;
    bool m_writable;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_bytesPerRow = 0;
    std::uint64_t m_generation = 0;
};

using IOSurfaceRef = std::shared_ptr<const IOSurface>;

} // namespace vorlix
