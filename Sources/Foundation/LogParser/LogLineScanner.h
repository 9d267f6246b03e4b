#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vorlix {

// Splits a log at line feeds in one pass that also notes, per line, whether it holds a ":" and
// whether it may hold a severity keyword ("warning:", "error:", "ld:", "clang:", "fatal error"
// in any ASCII case). The note is a necessary condition only: a ":" after g, r or d, or a space
// between l and e. Most lines of a build log have neither, so they need no closer look.
//
// The bytes are classified 64 at a time; AVX2 is used where the processor has it, else a
// portable word-at-a-time kernel. Both give the same lines and notes.
class LogLineScanner {
public:
    enum class Kernel { portable, avx2 };

    struct Line {
        std::string_view text; // without its line feed
        bool hasColon = false;
        bool mayHaveKeyword = false;
    };

    static bool isAvailable(Kernel kernel);
    static Kernel bestKernel();

    // Calls `onLine(const Line&)` for each line, empty ones and the (possibly empty) one after
    // the last line feed included, until it returns false.
    template<typename OnLine>
    static void forEachLine(std::string_view text, Kernel kernel, OnLine&& onLine);

private:
    using LineFunction = bool (*)(void* context, const Line& line);
    static void scan(std::string_view text, Kernel kernel, LineFunction onLine, void* context);
};

template<typename OnLine>
void LogLineScanner::forEachLine(std::string_view text, Kernel kernel, OnLine&& onLine)
{
    // One call per line through a plain function keeps the byte loop compiled once per kernel.
    using Function = std::remove_reference_t<OnLine>;
    scan(
        text, kernel, [](void* context, const Line& line) -> bool { return (*static_cast<Function*>(context))(line); },
        const_cast<void*>(static_cast<const void*>(&onLine)));
}

} // namespace vorlix
