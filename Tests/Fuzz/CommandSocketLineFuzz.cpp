// The application's command socket, one request line from an agent's helper at a time, and
// the answer line the helper reads back. Every request gets exactly one answer line, which the
// helper can read; an answer that does not decode fails with the house's decoding error.
#include "Fuzz/FuzzSupport.h"
#include "Tools/CommandSocket/MCPCommandServer.h"

#include <cstdlib>

using namespace vorlix;

namespace {

using Server = MCPCommandServer;

Server::Handlers handlers()
{
    Server::Handlers made;
    made.toolProvider = [](std::string) -> Task<VorlixMCPToolRegistry> { co_return VorlixMCPToolRegistry {}; };
    made.installationTokenResolver = [](std::string) -> Task<Server::Resolution<Server::GitHubInstallationToken>> {
        co_return Server::GitHubAuthError::projectNotFound;
    };
    made.userTokenResolver = [](std::string) -> Task<Server::Resolution<Server::GitHubUserToken>> {
        co_return Server::GitHubAuthError::notAGitHubImport;
    };
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    for (const std::string_view line : fuzz::lines(input)) {
        const std::string answer = fuzz::run([&] { return Server::answer(std::string(line), handlers()); });
        if (answer.find('\n') != std::string::npos)
            std::abort();
        (void)JSONDecoder().decode<Server::Response>(answer); // throws when the helper could not read it
        try {
            (void)JSONDecoder().decode<Server::Response>(line);
        } catch (const Error&) {
        }
    }
    return 0;
}
