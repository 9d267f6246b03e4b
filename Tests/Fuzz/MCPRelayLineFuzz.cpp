// vorlix-mcp's standard input: the MCP messages an agent sends it, one JSON-RPC line each,
// answered here without the application (as when its socket is not there). An answer, when
// there is one, is a single line of JSON.
#include "AgentTool/MCPRelayServer.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    for (const std::string_view line : fuzz::lines(input)) {
        const auto answer = fuzz::run([&] { return MCPRelayServer::answer(std::string(line), MCPCommandClient()); });
        if (!answer)
            continue;
        if (answer->find('\n') != std::string::npos || !JSONDecoder::parse(*answer).is_object())
            std::abort();
    }
    return 0;
}
