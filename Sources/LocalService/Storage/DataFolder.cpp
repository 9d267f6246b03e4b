/*
 * Reads and writes files under one root folder, which is created on construction. JSON goes
 * through the text functions, and callers can tell an absent document, returned as none, from a
 * broken one, which throws.
 */
#include "LocalService/Storage/DataFolder.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/JSON/JSONWriter.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorlix {

namespace fs = std::filesystem;

DataFolder::DataFolder(fs::path root) : m_root(std::move(root))
{
    PrivateDirectory::create(m_root);
}

std::optional<std::string> DataFolder::readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that exists but cannot be opened also counts as none.
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<JSON> DataFolder::readJSON(const fs::path& relative) const
{
    const auto text = readText(m_root / relative);
    if (!text)
        return std::nullopt;
    try {
        return JSON::parse(*text);
    } catch (const JSON::exception& error) {
        // The path is added because the parser's own message does not name the file. An empty file
        // ends here too.
        throw std::runtime_error((m_root / relative).string() + " is not JSON: " + error.what());
    }
}

void DataFolder::writeJSON(const fs::path& relative, const JSON& document) const
{
    // The qualifier is needed: unqualified, the name would find this member instead of the free
    // function.
    writeText(relative, vorlix::writeJSON(document));
}

void DataFolder::writeText(const fs::path& relative, std::string_view text) const
{
    const fs::path path = m_root / relative;
    // The parent folder must exist before the file is written, as the relative path may name a
    // subfolder not yet made.
    PrivateDirectory::create(path.parent_path());
    AtomicFile::write(path, text, FileAccess::OwnerOnly);
}

} // namespace vorlix
