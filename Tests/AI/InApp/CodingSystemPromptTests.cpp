/*
 * Checks the fixed system prompt text: that concurrent callers get one shared string, that its
 * headings, spacing and list form follow a set pattern, and that the addresses filled into it
 * appear the right number of times. The tests read the same string through codingSystemPrompt()
 * and differ only in how they take it apart: by lines, by substring count or by regular
 * expression.
 */
#include "AI/InApp/CodingSystemPrompt.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <future>
#include <vector>

using namespace vorlix;

namespace {

// Keeps empty lines, since the heading checks depend on them: "a\n\nb" gives a, an empty line and
// b. A text ending in a newline gives a last empty entry, and an empty text gives one empty entry.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        // On the last line end is npos, so the count is huge and substr cuts it at the end of the
        // text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

TEST(CodingSystemPrompt, ConcurrentFirstReadsSeeOneText)
{
    // Kept first in this file so that, run alone or first, it races the one-time build.
    std::vector<std::future<const std::string*>> reads;
    for (int i = 0; i < 8; ++i)
        reads.push_back(std::async(std::launch::async, [] { return &codingSystemPrompt(); }));
    const std::string* first = reads.front().get();
    // Addresses are compared, not text: a second build with equal text would still fail here.
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].get(), first);
    EXPECT_EQ(&codingSystemPrompt(), first);
}

TEST(CodingSystemPrompt, HasTheFixedOpeningHeadingsAndShape)
{
    const std::string& prompt = codingSystemPrompt();
    EXPECT_TRUE(prompt.starts_with("You are Vorlix, an advanced code generator for building SwiftUI iPhone apps."));
    EXPECT_FALSE(prompt.ends_with("\n"));
    EXPECT_GT(prompt.size(), 9000u);
    EXPECT_LT(prompt.size(), 15000u);

    const std::vector<std::string> lines = splitLines(prompt);
    std::vector<std::string> headings;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("#")) {
            headings.push_back(line);
            EXPECT_EQ(lines[i - 1], "") << "no empty line before " << line;
            // Index 1 has no line two above it; for i = 2 the line two above is the introduction,
            // which is not empty.
            EXPECT_TRUE(i < 2 || lines[i - 2] != "") << "two empty lines before " << line;
        } else {
            // Apart from the introduction: list items and empty lines only.
            EXPECT_TRUE(line.empty() || line.starts_with("- ")) << line;
        }
    }
    const std::vector<std::string> expected { "# Product knowledge", "# Tone and style", "# Proactiveness", "# Tool usage policy",
        "# Coding conventions", "# Vorlix development environment", "# iOS 26 APIs", "## New API: Liquid Glass (SwiftUI)",
        "## New API: Foundation Models (on-device LLM)" };
    EXPECT_EQ(headings, expected);
    // The introduction is one paragraph, then exactly one empty line.
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "# Product knowledge");
    EXPECT_TRUE(lines.back().starts_with("- ")) << lines.back();
    EXPECT_NE(lines.back().find("4096"), std::string::npos);
}

TEST(CodingSystemPrompt, NamesTheFourDeploymentAddressesInFivePlaces)
{
    const std::string& prompt = codingSystemPrompt();
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        // Moving on by one character counts every occurrence, even overlapping ones, and ends when
        // find returns npos.
        for (auto at = prompt.find(needle); at != std::string::npos; at = prompt.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("[pricing page](https://"), 1u);
    EXPECT_EQ(count("[privacy policy](https://"), 1u);
    EXPECT_EQ(count("[Vorlix video channel](https://"), 1u);
    // The support address, whatever the deployment sets, appears twice and alone of its kind.
    const QRegularExpression email(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]+"));
    QStringList addresses;
    for (auto it = email.globalMatch(QString::fromStdString(prompt)); it.hasNext();)
        addresses << it.next().captured();
    ASSERT_EQ(addresses.size(), 2) << addresses.join(u' ').toStdString();
    EXPECT_EQ(addresses[0], addresses[1]);
    EXPECT_EQ(prompt.find('{'), std::string::npos) << "an address placeholder was left in";
}
