#pragma once

#include "Docs/Bridge/TextEmbeddingModel.h"
#include "Docs/Bridge/VectorIndexStore.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vorlix::test {

namespace documentation_index {

inline bool isHidden(const std::filesystem::path& relative)
{
    return std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part.string().starts_with('.'); });
}

inline std::string titleOf(const std::string& content, const std::string& fallback)
{
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("# "))
            return line.substr(2);
    }
    return fallback;
}

// A title written as code ("`Color`" or "``SwiftUI/Color``") names a symbol; the kind is
// "symbol" and the title is the code without its backticks.
inline std::pair<std::string, std::string> kindAndTitle(const std::string& title)
{
    const auto first = title.find_first_not_of('`');
    const auto last = title.find_last_not_of('`');
    if (first == 0 || first == std::string::npos || last + 1 == title.size())
        return { "article", title };
    return { "symbol", title.substr(first, last - first + 1) };
}

// The anchor of a section heading: lower-case letters and digits, every other run as one "-".
inline std::string anchorOf(const std::string& heading)
{
    std::string anchor;
    for (const char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!anchor.empty() && anchor.back() != '-')
            anchor += '-';
    }
    while (!anchor.empty() && anchor.back() == '-')
        anchor.pop_back();
    return anchor.empty() ? "section" : anchor;
}

struct Section {
    std::string anchor;
    std::string title;
    std::string content;
};

// Splits a page at its "## " headings: the text before the first one, then each section
// from its heading to the next. Anchors that repeat get "-1", "-2", … so each is unique.
inline std::pair<std::string, std::vector<Section>> splitSections(const std::string& page)
{
    std::string lead;
    std::vector<Section> sections;
    std::map<std::string, int> seen;
    std::size_t start = 0;
    while (start < page.size()) {
        std::size_t end = page.find('\n', start);
        end = end == std::string::npos ? page.size() : end + 1;
        const std::string line = page.substr(start, end - start);
        if (line.starts_with("## ")) {
            std::string heading = line.substr(3);
            while (!heading.empty() && (heading.back() == '\n' || heading.back() == '\r'))
                heading.pop_back();
            std::string anchor = anchorOf(heading);
            if (const int repeats = seen[anchor]++)
                anchor.append("-").append(std::to_string(repeats));
            sections.push_back({ std::move(anchor), std::move(heading), {} });
        }
        (sections.empty() ? lead : sections.back().content) += line;
        start = end;
    }
    return { std::move(lead), std::move(sections) };
}

} // namespace documentation_index

// Makes a documentation index for the stand-in vector search, as the system would keep one,
// from a folder of Markdown pages: one record per ".md" file (hidden names skipped),
// identified by its path inside the folder without the extension, embedded with textEmbedding(), with the attributes
// "framework" (the first folder of its path, "" at the top), "type" ("symbol" when its title
// is written as code, else "article"), "title" (its first "# " heading without the code
// marks, else the file name) and "content" (the page up to its first "## " heading).
// Each "## " heading starts a section: a record "<page>#<anchor>" of type "topic" with the
// page's framework, the heading as title and the text from the heading to the next one as
// content; the anchor is the heading in lower case with every run of other characters as
// "-" (a repeated anchor gets "-1", "-2", …).
// Writes "<indexDirectory>/index.sql", replacing it; throws PlatformError or
// std::filesystem::filesystem_error.
inline void buildDocumentationIndex(const std::filesystem::path& markdownFolder, const std::filesystem::path& indexDirectory)
{
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(markdownFolder)) {
        const auto relative = entry.path().lexically_relative(markdownFolder);
        if (entry.is_regular_file() && entry.path().extension() == ".md" && !documentation_index::isHidden(relative))
            pages.push_back(relative);
    }
    std::sort(pages.begin(), pages.end());

    std::vector<VectorIndexWriter::Record> records;
    for (const auto& page : pages) {
        std::ifstream file(markdownFolder / page, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        const std::string content = text.str();
        auto identifier = page;
        identifier.replace_extension();
        const auto first = *page.begin();
        const std::string framework = first == page ? std::string() : first.string();
        const auto [kind, title] = documentation_index::kindAndTitle(documentation_index::titleOf(content, page.stem().string()));
        const auto [lead, sections] = documentation_index::splitSections(content);
        records.push_back({ identifier.generic_string(), textEmbedding(lead),
            { { "framework", framework }, { "type", kind }, { "title", title }, { "content", lead } } });
        for (const auto& section : sections) {
            records.push_back({ identifier.generic_string() + "#" + section.anchor, textEmbedding(section.content),
                { { "framework", framework }, { "type", "topic" }, { "title", section.title }, { "content", section.content } } });
        }
    }
    std::filesystem::create_directories(indexDirectory);
    VectorIndexWriter::write(indexDirectory / "index.sql", records);
}

} // namespace vorlix::test
