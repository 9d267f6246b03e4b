/*
 * Turns a tree of Markdown pages into the index file that vector search reads. It collects the
 * page paths, sorts them, then reads and embeds each page whole; the records, page texts included,
 * stay in memory until a single write at the end.
 */
#include "Docs/Bridge/DocumentationIndexBuilder.h"

#include "Docs/Bridge/TextEmbeddingModel.h"
#include "Docs/Bridge/VectorIndexStore.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vorlix {

namespace {

// Expects a path relative to the Markdown folder. Every component is tested, so "drafts/.old/a.md"
// is skipped for its folder, while a hidden folder above the root has no effect.
bool isHidden(const std::filesystem::path& relative)
{
    return std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part.string().starts_with('.'); });
}

std::string titleOf(const std::string& content, const std::string& fallback)
{
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("# "))
            return line.substr(2);
    }
    return fallback;
}

} // namespace

void buildDocumentationIndex(const std::filesystem::path& markdownFolder, const std::filesystem::path& indexDirectory)
{
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(markdownFolder)) {
        const auto relative = entry.path().lexically_relative(markdownFolder);
        if (entry.is_regular_file() && entry.path().extension() == ".md" && !isHidden(relative))
            pages.push_back(relative);
    }
    // Directory iteration has no specified order; sorting gives the same record order for the same
    // set of pages.
    std::sort(pages.begin(), pages.end());

    std::vector<VectorIndexWriter::Record> records;
    for (const auto& page : pages) {
        std::ifstream file(markdownFolder / page, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        const std::string content = text.str();
        auto identifier = page;
        identifier.replace_extension();
        // "Kit/View.md" gives identifier "Kit/View" and framework "Kit". For "Intro.md" the first
        // component is the page itself, so the framework stays empty.
        const auto first = *page.begin();
        records.push_back({ identifier.generic_string(), textEmbedding(content),
            { { "framework", first == page ? std::string() : first.string() }, { "type", "article" },
                { "title", titleOf(content, page.stem().string()) }, { "content", content } } });
    }
    std::filesystem::create_directories(indexDirectory);
    VectorIndexWriter::write(indexDirectory / "index.sql", records);
}

} // namespace vorlix
