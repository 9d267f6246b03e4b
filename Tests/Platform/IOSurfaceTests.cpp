#include "Platform/ObjectRuntime/IOSurface.h"

#include "Base/Files/AppPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name)
{
    const fs::path folder = AppPaths::temporary() / "surfaces";
    fs::create_directories(folder);
    return folder / name;
}

// Writes a file with a header of our own making, so a test can lie in it.
void writeHeader(const fs::path& path, std::uint32_t magic, std::uint32_t version, std::uint32_t width, std::uint32_t height,
    std::uint32_t bytesPerRow, std::size_t fileSize, mode_t mode = 0600)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, mode);
    std::uint8_t header[IOSurface::headerSize] {};
    const std::uint32_t words[] = { magic, version, width, height, bytesPerRow, IOSurface::pixelFormatBGRA };
    std::memcpy(header, words, sizeof words);
    ASSERT_EQ(::write(fd, header, sizeof header), ssize_t(sizeof header));
    ASSERT_EQ(::ftruncate(fd, off_t(fileSize)), 0);
    ::close(fd);
}

TEST(IOSurface, TheShowingSideSeesWhatTheDrawingSideDrewWithTheSizesOfItsHeader)
{
    const fs::path path = scratch("frame");
    const auto drawn = IOSurface::create(path, 3, 2, 7);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    drawn->draw([](std::uint8_t* pixels) { std::memset(pixels, 0x5a, 3 * 4 * 2); });

    const auto shown = IOSurface::open(path);
    EXPECT_EQ(shown->width(), 3u);
    EXPECT_EQ(shown->height(), 2u);
    EXPECT_EQ(shown->bytesPerRow(), 12u);
    EXPECT_EQ(shown->generation(), 7u);
    EXPECT_EQ(shown->seed(), 1u);
    std::uint8_t last = 0;
    EXPECT_TRUE(shown->readConsistent([&](const std::uint8_t* pixels) { last = pixels[3 * 4 * 2 - 1]; }));
    EXPECT_EQ(last, 0x5a);
    // A second surface of the same name is never made over the first.
    EXPECT_THROW(IOSurface::create(path, 3, 2, 8), IOSurface::Refused);
}

TEST(IOSurface, RefusesFilesItCannotTrust)
{
    const std::size_t fits = IOSurface::headerSize + 4 * 4 * 4;
    struct Case {
        const char* name;
        std::uint32_t magic, version, width, height, bytesPerRow;
        std::size_t size;
        mode_t mode;
    } cases[] = {
        { "foreign magic", 0x12345678, 1, 4, 4, 16, fits, 0600 },
        { "later version", IOSurface::magic, 2, 4, 4, 16, fits, 0600 },
        { "readable by others", IOSurface::magic, 1, 4, 4, 16, fits, 0644 },
        { "more rows than the file holds", IOSurface::magic, 1, 4, 5, 16, fits, 0600 },
        { "rows longer than the file holds", IOSurface::magic, 1, 4, 4, 32, fits, 0600 },
        { "rows shorter than their pixels", IOSurface::magic, 1, 4, 4, 8, fits, 0600 },
        { "no pixels at all", IOSurface::magic, 1, 0, 4, 16, fits, 0600 },
        { "absurd size", IOSurface::magic, 1, 0xffffffff, 0xffffffff, 0xffffffff, fits, 0600 },
        { "shorter than a header", IOSurface::magic, 1, 4, 4, 16, 10, 0600 },
    };
    for (const Case& c : cases) {
        const fs::path path = scratch(c.name);
        writeHeader(path, c.magic, c.version, c.width, c.height, c.bytesPerRow, c.size, c.mode);
        EXPECT_THROW(IOSurface::open(path), IOSurface::Refused) << c.name;
    }
    const fs::path honest = scratch("honest");
    writeHeader(honest, IOSurface::magic, 1, 4, 4, 16, fits);
    EXPECT_EQ(IOSurface::open(honest)->height(), 4u);

    const fs::path link = scratch("link");
    fs::create_symlink(honest, link);
    EXPECT_THROW(IOSurface::open(link), IOSurface::Refused);
}

TEST(IOSurface, AReadUnderTheSequenceLockNeverSeesHalfAFrame)
{
    const fs::path path = scratch("busy");
    const auto drawn = IOSurface::create(path, 256, 256, 1);
    const auto shown = IOSurface::open(path);
    std::atomic<bool> done { false };
    // The painter draws frame after frame with a breath between them, as a display does; a
    // read that overlaps a frame must say so rather than hand back a mix of two.
    std::thread painter([&] {
        for (std::uint8_t value = 0; !done; ++value) {
            drawn->draw([&](std::uint8_t* pixels) { std::memset(pixels, value, 256 * 256 * 4); });
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const auto uniformRead = [&](bool& uniform) {
        return shown->readConsistent([&](const std::uint8_t* pixels) { uniform = std::memcmp(pixels, pixels + 1, 256 * 256 * 4 - 1) == 0; });
    };
    for (int i = 0; i < 2000; ++i) {
        bool uniform = true;
        if (uniformRead(uniform)) {
            EXPECT_TRUE(uniform);
        }
    }
    done = true;
    painter.join();
    // With the painter still, a read is whole (how many overlapped above depends on the
    // machine's schedule, which under full load can be all of them).
    bool uniform = false;
    EXPECT_TRUE(uniformRead(uniform));
    EXPECT_TRUE(uniform);
}

} // namespace
} // namespace vorlix
