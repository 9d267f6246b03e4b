// The entry point a fuzz target gets when it is not built with libFuzzer: it runs the target
// once on every file named on the command line, or in a folder named there, so every build
// replays the kept corpus and a reported input can be run under a debugger.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs(const std::filesystem::path& argument)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (!std::filesystem::is_directory(argument, error)) {
        files.push_back(argument);
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argument))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputs(argv[i])) {
            std::ifstream stream(file, std::ios::binary);
            if (!stream) {
                std::fprintf(stderr, "Cannot read %s\n", file.c_str());
                return 1;
            }
            const std::vector<char> contents { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
            std::fprintf(stderr, "Running %s (%zu bytes)\n", file.c_str(), contents.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
            ++count;
        }
    }
    // An empty or missing corpus replays nothing, which must not pass for a clean run.
    if (count == 0) {
        std::fprintf(stderr, "No inputs found in the arguments given\n");
        return 1;
    }
    std::fprintf(stderr, "Ran %zu inputs\n", count);
    return 0;
}
