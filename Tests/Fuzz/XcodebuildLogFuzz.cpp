// The output of a build the agent's project drives (its scripts print what they like): the
// diagnostics and the summary read from standard output and standard error. The first byte
// says which stream the rest is, or that it is split between both.
#include "Foundation/LogParser/XcodebuildLogParser.h"
#include "Fuzz/FuzzSupport.h"

#include <memory>
#include <string>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest = fuzz::text(data + 1, size - 1);
    std::optional<std::string_view> standardOutput, standardError;
    switch (data[0] % 3) {
    case 0:
        standardOutput = rest;
        break;
    case 1:
        standardError = rest;
        break;
    default:
        standardOutput = rest.substr(0, rest.size() / 2);
        standardError = rest.substr(rest.size() / 2);
    }
    (void)XcodebuildLogParser::parseDiagnostics(standardOutput, standardError);
    (void)XcodebuildLogParser::outputSummary(standardOutput, standardError);
    // The form that shares the captured text: its diagnostics outlive the caller's copy.
    auto kept = std::make_shared<const std::string>(rest);
    auto diagnostics = XcodebuildLogParser::parseDiagnostics(std::string_view(*kept), std::nullopt, kept);
    kept.reset();
    for (const auto& diagnostic : diagnostics)
        (void)std::string(diagnostic.message.view());
    return 0;
}
