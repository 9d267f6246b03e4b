#include "Foundation/LogParser/LogLineScanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORLIX_HAVE_AVX2_KERNEL 1
#endif

namespace vorlix {

namespace {

// One bit per byte of a 64-byte block.
struct BlockMasks {
    std::uint64_t lineFeed = 0;
    std::uint64_t colon = 0;
    std::uint64_t keyword = 0;
};

struct ScanState {
    std::string_view text;
    bool (*onLine)(void*, const LogLineScanner::Line&);
    void* context;
};

// The line being read: where it starts and what it holds so far. Kept apart from ScanState so
// that it lives in registers across the call out for each line.
struct OpenLine {
    std::size_t start = 0;
    bool hasColon = false;
    bool mayHaveKeyword = false;
};

// Ends the lines whose line feeds fall in the block. False when the caller stopped.
[[gnu::always_inline]] inline bool consume(const ScanState& state, OpenLine& open, BlockMasks block, std::size_t blockStart)
{
    if (!block.lineFeed) {
        open.hasColon |= block.colon != 0;
        open.mayHaveKeyword |= block.keyword != 0;
        return true;
    }
    std::uint64_t colon = block.colon;
    std::uint64_t keyword = block.keyword;
    for (std::uint64_t feeds = block.lineFeed; feeds; feeds &= feeds - 1) {
        const int bit = std::countr_zero(feeds);
        const std::uint64_t below = (std::uint64_t(1) << bit) - 1;
        const std::size_t end = blockStart + std::size_t(bit);
        const LogLineScanner::Line line {
            state.text.substr(open.start, end - open.start),
            open.hasColon || (colon & below),
            open.mayHaveKeyword || (keyword & below),
        };
        if (!state.onLine(state.context, line))
            return false;
        open = OpenLine { end + 1 };
        const std::uint64_t above = bit == 63 ? 0 : ~std::uint64_t(0) << (bit + 1);
        colon &= above;
        keyword &= above;
    }
    open.hasColon |= colon != 0;
    open.mayHaveKeyword |= keyword != 0;
    return true;
}

// `Classify` reads the 64 bytes at its argument and one on either side. The first block has no
// byte before it and the last ones none after: those are classified from a padded copy, whose
// zero bytes match nothing.
constexpr std::size_t prefetchDistance = 1024;

// `Quiet`, where given, tells whether the 128 bytes at its argument (and the one after) hold
// nothing to find: no line feed, and nothing that makes a ":" or a keyword possible. A run of
// such bytes leaves the open line as it was and is passed over whole.
using QuietFunction = bool (*)(const char*);

template<BlockMasks (*Classify)(const char*), QuietFunction Quiet = nullptr>
[[gnu::always_inline]] inline void scanWith(const ScanState& state)
{
    const std::string_view text = state.text;
    const std::size_t size = text.size();
    auto padded = [&](std::size_t offset, std::size_t length) {
        char copy[66] = {};
        if (offset > 0)
            copy[0] = text[offset - 1];
        std::memcpy(copy + 1, text.data() + offset, length);
        if (offset + length < size)
            copy[1 + length] = text[offset + length];
        // That following byte lies inside a short block's copy: only its neighbour may see it.
        BlockMasks masks = Classify(copy + 1);
        const std::uint64_t inside = length == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << length) - 1;
        return BlockMasks { masks.lineFeed & inside, masks.colon & inside, masks.keyword & inside };
    };
    OpenLine open;
    std::size_t offset = 0;
    if (size > 0) {
        // A short first block, so that the others start on a cache line.
        const std::size_t head = std::min(size, 64 - reinterpret_cast<std::uintptr_t>(text.data()) % 64);
        if (!consume(state, open, padded(0, head), 0))
            return;
        offset = head;
    }
    for (; offset + 64 < size; offset += 64) {
        // Ahead of the hardware's own prefetching, which the classification cannot keep fed.
        __builtin_prefetch(text.data() + offset + prefetchDistance);
        if constexpr (Quiet != nullptr) {
            if (offset + 128 < size && Quiet(text.data() + offset)) {
                __builtin_prefetch(text.data() + offset + 64 + prefetchDistance);
                offset += 64;
                continue;
            }
        }
        if (!consume(state, open, Classify(text.data() + offset), offset))
            return;
    }
    for (; offset < size; offset += 64) {
        if (!consume(state, open, padded(offset, std::min<std::size_t>(64, size - offset)), offset))
            return;
    }
    state.onLine(state.context, LogLineScanner::Line { text.substr(open.start), open.hasColon, open.mayHaveKeyword });
}

constexpr std::uint64_t everyByte(unsigned char c)
{
    return 0x0101010101010101ull * c;
}

std::uint64_t load64(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word; // little-endian: byte i of memory is bits 8i..8i+7
}

// The high bit of each byte that equals `c`, exactly (no borrow between bytes).
std::uint64_t bytesEqual(std::uint64_t word, unsigned char c)
{
    const std::uint64_t low7 = everyByte(0x7F);
    const std::uint64_t t = word ^ everyByte(c);
    return ~(((t & low7) + low7) | t) & everyByte(0x80);
}

// Gathers the high bit of each byte into the low 8 bits, byte 0 first.
std::uint64_t gatherHighBits(std::uint64_t highBits)
{
    return ((highBits >> 7) * 0x0102040810204080ull) >> 56;
}

BlockMasks classifyPortable(const char* bytes)
{
    const std::uint64_t caseBit = everyByte(0x20);
    BlockMasks masks;
    for (int w = 0; w < 8; ++w) {
        const char* p = bytes + 8 * w;
        const std::uint64_t current = load64(p);
        const std::uint64_t before = load64(p - 1) | caseBit;
        const std::uint64_t after = load64(p + 1) | caseBit;
        const std::uint64_t colon = bytesEqual(current, ':');
        const std::uint64_t keyword = (colon & (bytesEqual(before, 'g') | bytesEqual(before, 'r') | bytesEqual(before, 'd')))
            | (bytesEqual(current, ' ') & bytesEqual(before, 'l') & bytesEqual(after, 'e'));
        masks.lineFeed |= gatherHighBits(bytesEqual(current, '\n')) << (8 * w);
        masks.colon |= gatherHighBits(colon) << (8 * w);
        masks.keyword |= gatherHighBits(keyword) << (8 * w);
    }
    return masks;
}

void scanPortable(const ScanState& state)
{
    scanWith<classifyPortable>(state);
}

#ifdef VORLIX_HAVE_AVX2_KERNEL
__attribute__((target("avx2"))) inline __m256i equal(__m256i bytes, char c)
{
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

struct HalfMasks {
    std::uint32_t colon;
    std::uint32_t keyword;
};

__attribute__((target("avx2"))) inline HalfMasks classifyHalfAVX2(const char* p)
{
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i before = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1)), caseBit);
    const __m256i after = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), caseBit);
    const __m256i colon = equal(current, ':');
    const __m256i grd = _mm256_or_si256(_mm256_or_si256(equal(before, 'g'), equal(before, 'r')), equal(before, 'd'));
    const __m256i fatalError = _mm256_and_si256(equal(current, ' '), _mm256_and_si256(equal(before, 'l'), equal(after, 'e')));
    return HalfMasks {
        std::uint32_t(_mm256_movemask_epi8(colon)),
        std::uint32_t(_mm256_movemask_epi8(_mm256_or_si256(_mm256_and_si256(colon, grd), fatalError))),
    };
}

__attribute__((target("avx2"))) inline std::uint64_t mask64(__m256i low, __m256i high)
{
    return std::uint32_t(_mm256_movemask_epi8(low)) | (std::uint64_t(std::uint32_t(_mm256_movemask_epi8(high))) << 32);
}

// Most blocks of a log hold neither a ":" nor a space before an "e", and so no keyword: for
// them the line feeds are all there is to find, and the rest of the classification is skipped.
__attribute__((target("avx2"))) inline BlockMasks classifyAVX2(const char* bytes)
{
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    const __m256i afterLow = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 1)), caseBit);
    const __m256i afterHigh = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 33)), caseBit);
    const __m256i colonOrSpaceE = _mm256_or_si256(_mm256_or_si256(equal(low, ':'), equal(high, ':')),
        _mm256_or_si256(
            _mm256_and_si256(equal(low, ' '), equal(afterLow, 'e')), _mm256_and_si256(equal(high, ' '), equal(afterHigh, 'e'))));
    const std::uint64_t lineFeed = mask64(equal(low, '\n'), equal(high, '\n'));
    if (_mm256_testz_si256(colonOrSpaceE, colonOrSpaceE))
        return BlockMasks { lineFeed, 0, 0 };
    const HalfMasks lowMasks = classifyHalfAVX2(bytes);
    const HalfMasks highMasks = classifyHalfAVX2(bytes + 32);
    return BlockMasks {
        lineFeed,
        lowMasks.colon | (std::uint64_t(highMasks.colon) << 32),
        lowMasks.keyword | (std::uint64_t(highMasks.keyword) << 32),
    };
}

__attribute__((target("avx2"))) inline __m256i notable(const char* p)
{
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i after = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), _mm256_set1_epi8(0x20));
    return _mm256_or_si256(
        _mm256_or_si256(equal(current, '\n'), equal(current, ':')), _mm256_and_si256(equal(current, ' '), equal(after, 'e')));
}

__attribute__((target("avx2"))) inline bool quietAVX2(const char* bytes)
{
    const __m256i any
        = _mm256_or_si256(_mm256_or_si256(notable(bytes), notable(bytes + 32)), _mm256_or_si256(notable(bytes + 64), notable(bytes + 96)));
    return _mm256_testz_si256(any, any);
}

__attribute__((target("avx2"))) void scanAVX2(const ScanState& state)
{
    scanWith<classifyAVX2, quietAVX2>(state);
}
#endif

} // namespace

bool LogLineScanner::isAvailable(Kernel kernel)
{
    switch (kernel) {
    case Kernel::portable: return true;
    case Kernel::avx2:
#ifdef VORLIX_HAVE_AVX2_KERNEL
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

LogLineScanner::Kernel LogLineScanner::bestKernel()
{
    static const Kernel best = isAvailable(Kernel::avx2) ? Kernel::avx2 : Kernel::portable;
    return best;
}

void LogLineScanner::scan(std::string_view text, Kernel kernel, LineFunction onLine, void* context)
{
    const ScanState state { text, onLine, context };
#ifdef VORLIX_HAVE_AVX2_KERNEL
    if (kernel == Kernel::avx2 && isAvailable(kernel))
        return scanAVX2(state);
#endif
    (void)kernel;
    scanPortable(state);
}

} // namespace vorlix
