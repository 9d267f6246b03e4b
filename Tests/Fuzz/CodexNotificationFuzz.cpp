// The Codex app-server's output: notifications and server requests, one JSON-RPC line at a
// time, read by the session's parser, the driver's line observer (envelope, thread, answers to
// server requests) and, as a stored session file, by the transcript reader.
#include "AI/Codex/CodexOutputParser.h"
#include "AI/Codex/CodexServerRequests.h"
#include "Fuzz/FuzzSupport.h"

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    CodexOutputParser parser;
    for (const std::string_view line : fuzz::lines(input)) {
        if (const auto envelope = CodexOutputParser::parseEnvelope(line))
            (void)CodexOutputParser::threadID(envelope->params, envelope->result ? &*envelope->result : nullptr);
        (void)CodexOutputParser::threadID(line);
        (void)CodexOutputParser::isResult(line, 1);
        (void)answerServerRequest(line);
        (void)parser.parseNotification(line);
    }
    (void)CodexOutputParser::parseStoredSession(input);
    return 0;
}
