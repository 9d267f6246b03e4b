#include "Simulator/Runtimes/DownloadReporter.h"

#include "Base/Text/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vorlix {

namespace {

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Eight bytes at a time: a word of text loaded as one integer.
constexpr std::uint64_t everyByte = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

std::uint64_t loadWord(const char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

bool matchesFolded(std::string_view text, std::string_view word)
{
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Which of the two words a line holds, in any capitalisation of its ASCII letters; "preparing"
// wins wherever the two stand.
enum class StageWord { none, installing, preparing };

// Both words end in "ing", so each is looked for back from its last letter: the line is read
// eight bytes at a time for a g in either case (a byte ORed with 0x20 is a lower-case letter
// exactly when it is that letter in either case), and only the few places that also end in "in"
// are compared whole. One pass finds both; a g is rarer in xcodebuild's lines than either
// word's first letter.
StageWord findStageWord(std::string_view line)
{
    static_assert(std::endian::native == std::endian::little, "the byte of a set bit is counted from the low end");
    static constexpr std::string_view preparing = "preparing";
    static constexpr std::string_view installing = "installing";
    constexpr std::uint64_t lowBits = 0x7F7F7F7F7F7F7F7FULL;
    const char* data = line.data();
    const std::size_t size = line.size();
    bool foundInstalling = false;
    // Whether "preparing" ends at the g at `at`; notes "installing" on the way.
    const auto endsPreparing = [&](std::size_t at) {
        if (char(data[at - 1] | 0x20) != 'n' || char(data[at - 2] | 0x20) != 'i')
            return false;
        if (matchesFolded(line.substr(at + 1 - preparing.size(), preparing.size()), preparing))
            return true;
        if (!foundInstalling && at + 1 >= installing.size())
            foundInstalling = matchesFolded(line.substr(at + 1 - installing.size(), installing.size()), installing);
        return false;
    };
    // No word ends before the shorter one's last byte.
    std::size_t at = preparing.size() - 1;
    for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
        const std::uint64_t folded = (loadWord(data + at) | (everyByte * 0x20)) ^ (everyByte * 'g');
        // A high bit for each byte that is zero, exactly (no borrow runs into the next byte).
        std::uint64_t zeros = ~(((folded & lowBits) + lowBits) | folded) & highBits;
        while (zeros != 0) {
            if (endsPreparing(at + std::size_t(std::countr_zero(zeros)) / 8))
                return StageWord::preparing;
            zeros &= zeros - 1;
        }
    }
    for (; at < size; ++at)
        if (char(data[at] | 0x20) == 'g' && endsPreparing(at))
            return StageWord::preparing;
    return foundInstalling ? StageWord::installing : StageWord::none;
}

struct ProgressMatch {
    std::string_view percent;
    std::string_view downloaded;
    std::string_view total;
};

// "[\d.]+ \S+" at `at`, followed by `terminator`; the end of the amount, or npos. The unit of the
// total (closing with ")") is the longest run before a ")" inside its non-blank run.
std::size_t amountEnd(std::string_view line, std::size_t at, bool total)
{
    std::size_t i = at;
    while (i < line.size() && (isASCIIDigit(line[i]) || line[i] == '.'))
        ++i;
    if (i == at || i >= line.size() || line[i] != ' ')
        return std::string_view::npos;
    const std::size_t unit = ++i;
    while (i < line.size() && !isBlankByte(line[i]))
        ++i;
    if (!total)
        return i > unit && line.substr(i, 4) == " of " ? i : std::string_view::npos;
    for (std::size_t end = i; end > unit + 1; --end)
        if (line[end - 1] == ')')
            return end - 1;
    return std::string_view::npos;
}

// The first match of "(\d+(?:\.\d+)?)% \(([\d.]+ \S+) of ([\d.]+ \S+)\)" in the line. Every match
// ends its percentage at a percent sign, and the earliest sign that starts a match gives the
// leftmost one, so the signs are visited in order and the percentage read backwards from each:
// the digits before it and, when a point with digits before it precedes them, those too.
std::optional<ProgressMatch> findProgress(std::string_view line)
{
    const char* data = line.data();
    for (std::size_t from = 0; from < line.size();) {
        const void* found = std::memchr(data + from, '%', line.size() - from);
        if (!found)
            break;
        const std::size_t sign = std::size_t(static_cast<const char*>(found) - data);
        from = sign + 1;
        std::size_t start = sign;
        while (start > 0 && isASCIIDigit(line[start - 1]))
            --start;
        if (start == sign || line.substr(sign, 3) != "% (")
            continue;
        if (start >= 2 && line[start - 1] == '.' && isASCIIDigit(line[start - 2])) {
            --start;
            while (start > 0 && isASCIIDigit(line[start - 1]))
                --start;
        }
        const std::size_t downloadedStart = sign + 3;
        const std::size_t downloadedEnd = amountEnd(line, downloadedStart, false);
        if (downloadedEnd == std::string_view::npos)
            continue;
        const std::size_t totalStart = downloadedEnd + 4;
        const std::size_t totalEnd = amountEnd(line, totalStart, true);
        if (totalEnd == std::string_view::npos)
            continue;
        return ProgressMatch { line.substr(start, sign - start), line.substr(downloadedStart, downloadedEnd - downloadedStart),
            line.substr(totalStart, totalEnd - totalStart) };
    }
    return std::nullopt;
}

// A percentage of digits with at most one point. Up to 15 digits the value and the power of ten
// are exact doubles, so one division gives the correctly rounded number, as from_chars would;
// longer texts go to from_chars.
std::optional<double> readPercent(std::string_view text)
{
    static constexpr std::array<double, 16> powersOfTen { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
        1e15 };
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fractionDigits = 0;
    bool afterPoint = false;
    for (const char c : text) {
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (++digits > 15) {
            double value = 0;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
                return std::nullopt;
            return value;
        }
        mantissa = mantissa * 10 + std::uint64_t(c - '0');
        fractionDigits += afterPoint ? 1 : 0;
    }
    return double(mantissa) / powersOfTen[std::size_t(fractionDigits)];
}

// The bytes a line break can start with.
constexpr auto startsBreak = [] {
    std::array<bool, 256> table {};
    for (const unsigned char c : { '\n', '\v', '\f', '\r' })
        table[c] = true;
    table[0xC2] = true;
    table[0xE2] = true;
    return table;
}();

} // namespace

void DownloadLineReader::checkLength(std::size_t length) const
{
    if (length >= m_limit)
        throw DownloadLineTooLongError();
}

void DownloadLineReader::append(std::string_view bytes, const Emit& deliver)
{
    if (m_skipLineFeed && !bytes.empty()) {
        m_skipLineFeed = false;
        if (bytes.front() == '\n')
            bytes.remove_prefix(1);
    }
    // Only what is held over from the previous piece is copied; whole lines are handed out
    // from the piece itself.
    std::string_view text = bytes;
    std::string joined;
    if (!m_buffer.empty()) {
        joined = std::move(m_buffer);
        joined.append(bytes);
        text = joined;
    }
    m_buffer.clear();
    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Most bytes start no break: skip eight at a time while none is below 0x0E or above
        // 0x7F (every break starts with one), then by table.
        while (i < text.size()) {
            if (i + sizeof(std::uint64_t) <= text.size()) {
                const std::uint64_t word = loadWord(text.data() + i);
                if (((((word - everyByte * 0x0E) & ~word) | word) & highBits) == 0) {
                    i += sizeof(std::uint64_t);
                    continue;
                }
            }
            if (startsBreak[static_cast<unsigned char>(text[i])])
                break;
            ++i;
        }
        if (i == text.size())
            break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            breakLength = 1;
        } else if (c == '\r') {
            breakLength = 1;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                breakLength = 2;
            else if (i + 1 == text.size())
                m_skipLineFeed = true;
        } else if (c == 0xC2 || c == 0xE2) {
            const std::size_t need = c == 0xC2 ? 2 : 3;
            if (i + need > text.size())
                break; // the rest of the character is in the next piece
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xC2 && b1 == 0x85)
                breakLength = 2;
            else if (c == 0xE2 && b1 == 0x80
                && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
                breakLength = 3;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        checkLength(i - lineStart);
        deliver(text.substr(lineStart, i - lineStart));
        i += breakLength;
        lineStart = i;
    }
    checkLength(text.size() - lineStart);
    m_buffer.assign(text.substr(lineStart));
}

void DownloadLineReader::finish(const Emit& deliver)
{
    if (m_buffer.empty())
        return;
    checkLength(m_buffer.size());
    deliver(m_buffer);
    m_buffer.clear();
}

DownloadStage DownloadReporter::stage(std::string_view line)
{
    switch (findStageWord(line)) {
    case StageWord::preparing: return { "Preparing download…", std::nullopt };
    case StageWord::installing: return { "Installing…", std::nullopt };
    case StageWord::none: break;
    }
    const auto match = findProgress(line);
    if (!match)
        return { "Downloading…", std::nullopt };
    std::string message;
    message.reserve(12 + match->downloaded.size() + 4 + match->total.size() + 3);
    message.append("Downloading ");
    message.append(match->downloaded).append(" of ").append(match->total).append("…");
    const std::optional<double> percent = readPercent(match->percent);
    if (!percent)
        return { std::move(message), std::nullopt };
    return { std::move(message), *percent / 100.0 };
}

void DownloadReporter::handle(std::string_view line, Stream stream)
{
    if (!line.empty()) {
        std::string& transcript = stream == Stream::standardOutput ? m_stdout : m_stderr;
        transcript.append(line);
        transcript.push_back('\n');
    }
    // A stage yielded after the stream ended is dropped by the stream.
    static_cast<void>(m_continuation.yield(stage(line)));
}

Task<> DownloadReporter::consume(
    std::shared_ptr<DownloadReporter> reporter, AsyncStream<std::string> output, Stream stream, std::stop_token stop)
{
    DownloadLineReader reader;
    const auto deliver = [&](std::string_view line) { reporter->handle(line, stream); };
    while (auto piece = co_await output.next(stop))
        reader.append(*piece, deliver);
    reader.finish(deliver);
}

Task<> DownloadReporter::consumeStdout(std::shared_ptr<DownloadReporter> reporter, AsyncStream<std::string> output, std::stop_token stop)
{
    co_await consume(std::move(reporter), std::move(output), Stream::standardOutput, stop);
}

Task<> DownloadReporter::consumeStderr(std::shared_ptr<DownloadReporter> reporter, AsyncStream<std::string> output, std::stop_token stop)
{
    co_await consume(std::move(reporter), std::move(output), Stream::standardError, stop);
}

} // namespace vorlix
