#pragma once

#include <filesystem>

namespace vorlix {

// Makes a documentation index for the stand-in vector search from a folder of Markdown
// pages: one record per ".md" file (hidden names skipped), identified by its path inside
// the folder without the extension, embedded with textEmbedding(), with the attributes
// "framework" (the first folder of its path, "" at the top), "type" ("symbol" when its title
// is written as code, else "article"), "title" (its first "# " heading without the code
// marks, else the file name) and "content" (the page up to its first "## " heading).
// Each "## " heading starts a section: a record "<page>#<anchor>" of type "topic" with the
// page's framework, the heading as title and the text from the heading to the next one as
// content; the anchor is the heading in lower case with every run of other characters as
// "-" (a repeated anchor gets "-1", "-2", …).
// Writes "<indexDirectory>/index.sql", replacing it; throws PlatformError or
// std::filesystem::filesystem_error.
void buildDocumentationIndex(const std::filesystem::path& markdownFolder, const std::filesystem::path& indexDirectory);

} // namespace vorlix
