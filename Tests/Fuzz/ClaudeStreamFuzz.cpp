// Claude Code's output: stream lines, control requests among them, read one line at a time by
// the parser a session owns, and the same lines as a stored transcript file. The parser never
// fails; a control request that does not decode fails with the house's decoding error.
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "AI/Agent/ToolPermissionRequest.h"
#include "Fuzz/FuzzSupport.h"

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    ClaudeOutputParser parser;
    for (const std::string_view line : fuzz::lines(input)) {
        (void)parser.parse(line);
        try {
            const JSON value = JSONDecoder::parse(line);
            const JSONDecoder decoder;
            (void)CLIControlRequestEnvelope::decode(Decoding(value, decoder)).classify();
        } catch (const Error&) {
        }
    }
    (void)ClaudeOutputParser::loadStoredConversation(input);
    return 0;
}
