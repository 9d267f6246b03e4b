#include "Foundation/LogParser/LogLineScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vorlix;
using Kernel = LogLineScanner::Kernel;

namespace {

struct ExpectedLine {
    std::string text;
    bool hasColon;
    bool mayHaveKeyword;
    bool operator==(const ExpectedLine&) const = default;
};

void PrintTo(const ExpectedLine& line, std::ostream* os)
{
    *os << testing::PrintToString(line.text) << (line.hasColon ? " colon" : "") << (line.mayHaveKeyword ? " keyword" : "");
}

char lower(char c)
{
    return char(c | 0x20);
}

// What the scanner should report, byte by byte.
std::vector<ExpectedLine> expectedLines(const std::string& text)
{
    std::vector<ExpectedLine> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        bool keyword = false;
        for (std::size_t i = 1; i < line.size(); ++i) {
            const char before = lower(line[i - 1]);
            keyword = keyword || (line[i] == ':' && (before == 'g' || before == 'r' || before == 'd'));
            keyword = keyword || (line[i] == ' ' && before == 'l' && i + 1 < line.size() && lower(line[i + 1]) == 'e');
        }
        lines.push_back({ line, line.find(':') != std::string::npos, keyword });
        if (end == text.size())
            return lines;
        start = end + 1;
    }
}

std::vector<Kernel> availableKernels()
{
    std::vector<Kernel> kernels;
    for (auto kernel : { Kernel::portable, Kernel::avx2 }) {
        if (LogLineScanner::isAvailable(kernel))
            kernels.push_back(kernel);
    }
    return kernels;
}

} // namespace

TEST(LogLineScanner, EveryKernelSplitsAndNotesLinesExactly)
{
    // Few distinct bytes, so that line feeds, colons and keyword neighbours fall often and on
    // every position of a 64-byte block, and at both ends of the text. Every third text is
    // mostly plain, so that blocks with nothing but line feeds to find sit next to ones where a
    // keyword's neighbours straddle the boundary.
    const std::string alphabet = std::string("\n: gGrRdDlLeEx\t") + '\0' + "\xff\x80";
    std::mt19937 random(31337);
    for (int round = 0; round < 3000; ++round) {
        std::uniform_int_distribution<std::size_t> length(0, round % 10 ? 200 : 1500);
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        std::uniform_int_distribution<int> percent(0, 99);
        const bool sparse = round % 3 == 0;
        std::string text(length(random), 'x');
        for (auto& c : text)
            c = sparse && percent(random) < 95 ? 'x' : alphabet[pick(random)];
        const auto expected = expectedLines(text);
        for (auto kernel : availableKernels()) {
            std::vector<ExpectedLine> seen;
            LogLineScanner::forEachLine(text, kernel, [&](const LogLineScanner::Line& line) {
                seen.push_back({ std::string(line.text), line.hasColon, line.mayHaveKeyword });
                return true;
            });
            ASSERT_EQ(seen, expected) << "kernel " << int(kernel) << ", round " << round;
        }
    }
}

TEST(LogLineScanner, StopsWhenAsked)
{
    const std::string text(1000, '\n');
    for (auto kernel : availableKernels()) {
        int calls = 0;
        LogLineScanner::forEachLine(text, kernel, [&](const LogLineScanner::Line&) { return ++calls < 300; });
        EXPECT_EQ(calls, 300);
    }
}
