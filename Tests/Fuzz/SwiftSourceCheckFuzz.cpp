// A Swift source an agent wrote, as the stand-in build checks it: the findings come in source
// order at places inside the source, and what the built app is to show of it is written into
// the bundle as JSON, which reads back.
#include "Base/JSON/JSONCodec.h"
#include "Base/Text/UTF8.h"
#include "Fuzz/FuzzSupport.h"
#include "StandIns/XcodeTools/SwiftSourceCheck.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

using namespace vorlix;
using standin::SwiftSourceCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view source = fuzz::text(data, size);
    const auto check = SwiftSourceCheck::check(source);
    const std::size_t lines = static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1;
    for (std::size_t i = 0; i < check.findings.size(); ++i) {
        const auto& finding = check.findings[i];
        if (finding.line < 1 || finding.column < 1 || finding.line > lines)
            std::abort();
        if (i > 0 && std::tie(finding.line, finding.column) < std::tie(check.findings[i - 1].line, check.findings[i - 1].column))
            std::abort();
    }
    // The writer stands U+FFFD for bytes that are not UTF-8, so only a UTF-8 source's texts
    // come back as they were.
    const std::string written = JSONEncoder().encode(check.content);
    const auto reread = JSONDecoder().decode<standin::StandInAppContent>(written);
    if (isWellFormedUTF8(source) && reread != check.content)
        std::abort();
    return 0;
}
