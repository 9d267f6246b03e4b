// What git lists of a repository an agent filled, whose file and submodule names it chose: the
// -z listings of "ls-files --stage" and "config --name-only", the lines of "diff --name-only",
// and ".git/index" itself, which is read in place of a listing. The same bytes go to each
// reader; each gives what it found without failing, and what it found, listed again as git
// lists it, reads back as itself.
#include "Foundation/Git/GitIndexFile.h"
#include "Foundation/Git/GitText.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace vorlix;

namespace {

bool holds(std::string_view text, char c)
{
    return text.find(c) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);

    const auto gitlinks = gittext::gitlinkPaths(input);
    std::string listing;
    for (std::size_t i = 0; i < gitlinks.size(); ++i) {
        if (holds(gitlinks[i], '\0') || (i > 0 && gitlinks[i] == gitlinks[i - 1]))
            std::abort();
        listing += "160000 0123456789abcdef0123456789abcdef01234567 0\t" + gitlinks[i] + '\0';
    }
    if (gittext::gitlinkPaths(listing) != gitlinks)
        std::abort();

    const auto names = gittext::submoduleNames(input);
    std::string keys;
    for (const auto& name : names) {
        if (name.empty() || holds(name, '\0'))
            std::abort();
        keys += "submodule." + name + ".path" + '\0';
    }
    if (gittext::submoduleNames(keys) != names)
        std::abort();

    const auto paths = gittext::nameOnlyPaths(input);
    std::string lines;
    for (const auto& path : paths) {
        if (path.empty() || gittext::splitAtLineBreaks(path).size() != 1)
            std::abort();
        lines += path + '\n';
    }
    if (gittext::nameOnlyPaths(lines) != paths)
        std::abort();

    if (const auto summary = GitIndexFile::parse(input)) {
        for (const auto& path : summary->gitlinks)
            if (path.empty() || holds(path, '\0'))
                std::abort();
    }
    return 0;
}
