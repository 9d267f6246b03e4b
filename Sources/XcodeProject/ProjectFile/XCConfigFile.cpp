/*
 * Turns a configuration file into a flat map by walking it line by line and descending into each
 * include at the point where it stands. One settings map and one chain of open files are shared by
 * the whole recursion, so the order of lines across files decides which assignment wins. Failures
 * leave as exceptions, and the partly filled map is then lost.
 */
#include "XcodeProject/ProjectFile/XCConfigFile.h"

#include "Base/Text/Text.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <set>
#include <system_error>

namespace vorlix::XCConfigFile {

namespace {

namespace fs = std::filesystem;
using Case = XcodeProjectFileError::Case;

// Quote state is tracked so that a "//" inside quotes survives: `A = "x//y" // note` keeps
// everything up to the second "//".
std::string withoutComment(std::string_view line)
{
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && line[i] == '/' && line[i + 1] == '/')
            return std::string(line.substr(0, i));
    }
    return std::string(line);
}

fs::path key(const fs::path& path)
{
    // Resolving links and ".." gives one spelling per file, so a cycle is noticed even when the
    // includes name the file differently.
    std::error_code error;
    auto canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

void fold(const fs::path& path, const fs::path& projectFolder, std::vector<fs::path>& chain,
          std::map<std::string, std::string>& settings)
{
    const auto here = key(path);
    // The chain holds just the files still open, so two siblings may include the same file; its
    // assignments are then applied twice.
    for (const auto& open : chain) {
        if (open == here)
            throw XcodeProjectFileError(Case::includeCycle, chain.back(), path.string());
    }
    if (static_cast<int>(chain.size()) >= maximumIncludeDepth)
        throw XcodeProjectFileError(Case::includeCycle, chain.back(),
                                    path.string() + " (more than 16 includes deep)");
    chain.push_back(here);
    const std::string text = readProjectFile(path);
    for (const auto& rawLine : splitLines(text)) {
        const std::string line = trimmed(withoutComment(rawLine));
        if (line.empty())
            continue;
        if (line.rfind("#include", 0) == 0) {
            // "#include" fills indexes 0 to 7, which puts the "?" of an optional include at index
            // 8.
            const bool optional = line.size() > 8 && line[8] == '?';
            const auto open = line.find('"');
            const auto close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos)
                throw XcodeProjectFileError(Case::malformed, path, "include without a quoted file: " + line);
            const fs::path named = line.substr(open + 1, close - open - 1);
            fs::path found;
            for (const auto& candidate : {path.parent_path() / named, projectFolder / named}) {
                std::error_code error;
                if (fs::is_regular_file(candidate, error)) {
                    found = candidate;
                    break;
                }
            }
            if (found.empty()) {
                if (optional)
                    continue;
                throw XcodeProjectFileError(Case::missingInclude, path, named.string());
            }
            // Recursing before the next line is read lets assignments below the include override
            // those in it.
            fold(found, projectFolder, chain, settings);
            continue;
        }
        // A conditional setting ("NAME[sdk=iphoneos*] = value") holds "=" in its name.
        const auto bracket = line.find('[');
        const auto close = bracket == std::string::npos ? bracket : line.find(']', bracket);
        // In "NAME[sdk=iphoneos*] = value" the bracket closes at 18, so the search passes the "="
        // at 8 and finds the one at 20.
        const auto equals = line.find('=', close == std::string::npos ? 0 : close);
        if (equals == std::string::npos)
            continue;
        std::string name = trimmed(line.substr(0, equals));
        std::string value = trimmed(line.substr(equals + 1));
        if (!value.empty() && value.back() == ';')
            value = trimmed(value.substr(0, value.size() - 1));
        // An empty value is still stored and replaces an earlier one.
        if (!name.empty())
            settings[std::move(name)] = std::move(value);
    }
    chain.pop_back();
}

} // namespace

std::map<std::string, std::string> read(const fs::path& path, const fs::path& projectFolder)
{
    std::map<std::string, std::string> settings;
    std::vector<fs::path> chain;
    fold(path, projectFolder, chain, settings);
    return settings;
}

} // namespace vorlix::XCConfigFile
