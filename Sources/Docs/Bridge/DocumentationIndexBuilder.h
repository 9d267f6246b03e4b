#pragma once

#include <filesystem>

namespace vorlix {

// Makes a documentation index for the stand-in vector search from a folder of Markdown
// pages: one record per ".md" file (hidden names skipped), identified by its path inside
// the folder without the extension, embedded with textEmbedding(), with the attributes
// "framework" (the first folder of its path, "" at the top), "type" ("article"), "title"
// (its first "# " heading, else the file name) and "content" (the whole page).
// Writes "<indexDirectory>/index.sql", replacing it; throws PlatformError or
// std::filesystem::filesystem_error.
void buildDocumentationIndex(const std::filesystem::path& markdownFolder, const std::filesystem::path& indexDirectory);

} // namespace vorlix
