// A settings suite's file, which the user or any program of theirs may have edited. Reading
// gives a dictionary or nothing; what was read is what the next write saves, so writing it and
// reading it back must give the same file again.
#include "Base/Settings/UserDefaultsCoding.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto values = UserDefaultsCoding::decodeFile(fuzz::text(data, size));
    if (!values)
        return 0;
    const std::string written = UserDefaultsCoding::encodeFile(*values);
    const auto reread = UserDefaultsCoding::decodeFile(written);
    if (!reread || UserDefaultsCoding::encodeFile(*reread) != written)
        std::abort();
    return 0;
}
