// One JSON-RPC line as the agent programs and vorlix-mcp's peers send it. Reading either
// refuses it with the protocol's own error or gives a message that writes back to text which
// reads as the same message.
#include "Base/JSON/EncodingError.h"
#include "Fuzz/FuzzSupport.h"
#include "Net/JSONRPC/JSONRPCError.h"
#include "Net/JSONRPC/JSONRPCMessage.h"

#include <cstdlib>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    for (const std::string_view line : fuzz::lines(input)) {
        std::optional<JSONRPCMessage> message;
        try {
            message = JSONRPCMessage::parse(line);
        } catch (const JSONRPCError&) {
            continue;
        }
        std::string text;
        try {
            text = message->text();
        } catch (const EncodingError&) {
            continue; // a number the text form cannot hold, refused rather than written wrong
        }
        if (text.find('\n') != std::string::npos || !(JSONRPCMessage::parse(text) == *message))
            std::abort();
    }
    return 0;
}
