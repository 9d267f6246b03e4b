/*
 * Pushes small painted surfaces through a FrameCapturer and checks which pushes are kept, what is
 * counted and measured, and what reaches the delegate. Time comes from a manual clock, so each
 * test decides how far apart two pushes are. Frames go from the surface through a pixel transfer
 * session into a pixel buffer and on to the recording delegate, where size, luma and chroma are
 * read back. The last test calls the transfer session directly and checks the colour arithmetic
 * pixel by pixel.
 */
#include "Streaming/Host/FrameCapturer.h"

#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;
using namespace std::chrono_literals;

namespace {

class RecordingSource : public RTCVideoCapturerDelegate {
public:
    // Keeping a copy of the frame also keeps its buffer reachable, so pixels can be read after
    // later pushes.
    void didCaptureVideoFrame(RTCVideoCapturer&, const RTCVideoFrame& frame) override { frames.push_back(frame); }
    std::vector<RTCVideoFrame> frames;
};

class CountingTransfer : public PixelTransferSession {
public:
    // The counter is borrowed and must outlive the session; the test declares it before the
    // capturer that owns the session.
    explicit CountingTransfer(int* count) : m_count(count) { }
    bool transfer(const IOSurface& surface, PixelBuffer& into) override
    {
        ++*m_count;
        return PixelTransferSession::transfer(surface, into);
    }

private:
    int* m_count;
};

std::shared_ptr<IOSurface> makeSurface(
    const char* name, std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    auto surface = IOSurface::create(temporaryRoot() / name, width, height, 1);
    surface->draw([&](std::uint8_t* pixels) {
        // Runs over whole rows, padding included, in steps of one four-byte pixel stored as blue,
        // green, red, alpha.
        for (std::size_t i = 0; i < std::size_t(surface->bytesPerRow()) * height; i += 4) {
            pixels[i] = b;
            pixels[i + 1] = g;
            pixels[i + 2] = r;
            pixels[i + 3] = 255;
        }
    });
    return surface;
}

// Tests build this before the capturer, so the clock and the delegate, which is handed over as a
// raw pointer, are destroyed after it.
struct Fixture {
    ManualClock clock { Date { 1000 } };
    std::shared_ptr<RecordingSource> source = std::make_shared<RecordingSource>();
};

} // namespace

TEST(FrameCapturer, DropsSurfacesUnderASixtiethApartWithoutCountingThem)
{
    Fixture f;
    FrameCapturer capturer(std::shared_ptr<RTCVideoSource>(), f.clock);
    capturer.setDelegate(f.source.get());
    auto small = makeSurface("small", 8, 6, 0, 0, 255);
    auto large = makeSurface("large", 10, 12, 0, 0, 255);
    capturer.pushFrame(small);
    f.clock.advance(16ms);
    capturer.pushFrame(large); // too soon: neither counted nor measured
    EXPECT_EQ(capturer.capturedFrameCount(), 1);
    EXPECT_EQ(capturer.displaySize(), (PixelSize { 8, 6 }));
    // The wait is measured from the last accepted frame, not from the dropped one: 16 ms + 1 ms =
    // 17 ms passes a sixtieth of a second (about 16.7 ms), though only 1 ms has gone by since the
    // dropped push.
    f.clock.advance(1ms);
    capturer.pushFrame(large);
    EXPECT_EQ(capturer.capturedFrameCount(), 2);
    EXPECT_EQ(capturer.displaySize(), (PixelSize { 10, 12 }));
    ASSERT_EQ(f.source->frames.size(), 2u);
    // Timestamps start at zero with the first frame rather than at the clock's own date.
    EXPECT_EQ(f.source->frames[1].timeStampNs, std::chrono::duration_cast<std::chrono::nanoseconds>(17ms).count());
}

TEST(FrameCapturer, ConvertsIntoAPoolOfTheSurfacesSizeMadeAgainOnlyWhenTheSizeChanges)
{
    Fixture f;
    FrameCapturer capturer(nullptr, f.clock);
    capturer.setDelegate(f.source.get());
    auto red = makeSurface("red", 7, 5, 0, 0, 255);
    auto white = makeSurface("white", 4, 4, 255, 255, 255);
    capturer.pushFrame(red);
    // More than a sixtieth, or the white surface would be dropped.
    f.clock.advance(20ms);
    capturer.pushFrame(white);
    EXPECT_EQ(capturer.pixelBufferPoolSize(), (PixelSize { 4, 4 }));
    ASSERT_EQ(f.source->frames.size(), 2u);
    // Read after the pool was replaced by a 4 × 4 one, so a delivered buffer has to survive its
    // pool.
    const PixelBuffer& first = *f.source->frames[0].buffer;
    EXPECT_EQ(first.width(), 7u);
    EXPECT_EQ(first.height(), 5u);
    // Full-range BT.601 red: Y 76, Cb 85, Cr 255; the odd last column and row included.
    EXPECT_NEAR(first.luma(6, 4), 76, 1);
    // Pixel (6, 4) is alone in its 2 × 2 block, since 7 × 5 has no column 7 or row 5.
    EXPECT_NEAR(first.chroma(6, 4).first, 85, 1);
    EXPECT_NEAR(first.chroma(6, 4).second, 255, 1);
    const PixelBuffer& second = *f.source->frames[1].buffer;
    EXPECT_EQ(second.width(), 4u);
    EXPECT_EQ(second.luma(3, 3), 255);
    EXPECT_NEAR(second.chroma(0, 0).first, 128, 1);
}

TEST(FrameCapturer, WithoutATransferSessionCountsButDeliversNothing)
{
    Fixture f;
    // The factory yields no session, so conversion is impossible, yet counting and measuring still
    // happen.
    FrameCapturer capturer(nullptr, f.clock, [] { return std::unique_ptr<PixelTransferSession>(); });
    capturer.setDelegate(f.source.get());
    capturer.pushFrame(makeSurface("screen", 6, 4, 1, 2, 3));
    EXPECT_EQ(capturer.capturedFrameCount(), 1);
    EXPECT_EQ(capturer.displaySize(), (PixelSize { 6, 4 }));
    EXPECT_TRUE(f.source->frames.empty());
}

TEST(FrameCapturer, WithoutADelegateStillConvertsAndLogsOnlyTheFirstThreeAndEveryHundredth)
{
    Fixture f;
    int transfers = 0;
    FrameCapturer capturer(nullptr, f.clock, [&] { return std::make_unique<CountingTransfer>(&transfers); });
    capturer.setDelegate(nullptr);
    auto surface = makeSurface("screen", 4, 2, 0, 0, 0);
    Logger::Capture logs;
    for (int i = 0; i < 100; ++i) {
        capturer.pushFrame(surface);
        // Keeps all 100 pushes above the rate limit; a shorter step would lower the transfer count
        // and shift the logged numbers.
        f.clock.advance(17ms);
    }
    EXPECT_EQ(transfers, 100);
    std::vector<std::string> messages;
    for (const auto& record : logs.records())
        if (record.category == "WebRTCStreaming.FrameCapturer")
            messages.push_back(record.message);
    EXPECT_EQ(messages,
        (std::vector<std::string> { "Pushing frame #1 to WebRTC source (4x2)", "Pushing frame #2 to WebRTC source (4x2)",
            "Pushing frame #3 to WebRTC source (4x2)", "Pushing frame #100 to WebRTC source (4x2)" }));
}

TEST(PixelTransferSession, GivesEachPixelItsLumaAndEachBlockTheMeanOfThePixelsItHas)
{
    // A 3 × 3 screen: a full 2 × 2 block of four colours, a right column and a bottom row of
    // half blocks, and a corner block of one pixel.
    struct Pixel {
        std::uint32_t x, y;
        std::uint8_t b, g, r;
        int luma;
    };
    const Pixel pixels[] = {
        { 0, 0, 0, 0, 255, 76 }, { 1, 0, 0, 255, 0, 150 }, { 0, 1, 255, 0, 0, 29 }, { 1, 1, 255, 255, 255, 255 }, { 2, 0, 0, 0, 255, 76 },
        { 2, 1, 0, 0, 255, 76 }, // red column
        { 0, 2, 255, 0, 0, 29 }, { 1, 2, 0, 0, 0, 0 }, // blue and black
        { 2, 2, 0, 255, 0, 150 }, // green corner
    };
    auto surface = IOSurface::create(temporaryRoot() / "blocks", 3, 3, 1);
    surface->draw([&](std::uint8_t* bytes) {
        for (const Pixel& p : pixels) {
            // Rows are bytesPerRow apart, which may be more than the 12 bytes that three pixels
            // take.
            std::uint8_t* at = bytes + std::size_t(p.y) * surface->bytesPerRow() + 4 * p.x;
            at[0] = p.b;
            at[1] = p.g;
            at[2] = p.r;
            at[3] = 255;
        }
    });
    PixelBuffer buffer(3, 3);
    ASSERT_TRUE(PixelTransferSession::make()->transfer(*surface, buffer));
    for (const Pixel& p : pixels)
        EXPECT_EQ(buffer.luma(p.x, p.y), p.luma) << p.x << "," << p.y;
    // Chroma is averaged over the pixels that exist, not over four. Blue and black give a mean
    // blue of 127.5, so Cb is 128 + 0.5 × 127.5, about 192. Were the three absent neighbours of
    // the green corner counted as black, its Cb would be near 107 instead of 44.
    const struct {
        std::uint32_t x, y;
        std::pair<std::uint8_t, std::uint8_t> cbcr;
    } blocks[] = {
        { 0, 0, { 128, 128 } }, // the mean of red, green, blue and white is grey
        { 2, 0, { 85, 255 } }, // red
        { 0, 2, { 192, 118 } }, // half blue
        { 2, 2, { 44, 21 } }, // green
    };
    for (const auto& block : blocks)
        EXPECT_EQ(buffer.chroma(block.x, block.y), block.cbcr) << block.x << "," << block.y;

    // A buffer one column wider than the surface is refused, not scaled or partly filled.
    PixelBuffer otherSize(4, 3);
    EXPECT_FALSE(PixelTransferSession::make()->transfer(*surface, otherSize));
}
