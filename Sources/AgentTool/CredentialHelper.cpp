#include "AgentTool/CredentialHelper.h"

#include "AgentTool/AgentToolEntry.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <iostream>

namespace vorlix {

std::map<std::string, std::string> readCredentialRequest(std::istream& input)
{
    std::map<std::string, std::string> attributes;
    std::string line;
    while (std::getline(input, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        attributes.insert_or_assign(line.substr(0, equals), line.substr(equals + 1));
    }
    return attributes;
}

void writeCredentialAnswer(std::ostream& output, const std::string& username, const std::string& password)
{
    output << "protocol=https\n"
           << "host=" << MCPCommandServer::gitHubHost << "\n"
           << "username=" << username << "\n"
           << "password=" << password << "\n";
    output.flush();
}

Task<int> runCredentialHelper(std::vector<std::string> arguments, std::stop_token stop)
{
    if (arguments.empty() || arguments.front() != "get")
        co_return 0;
    const auto request = readCredentialRequest(std::cin);
    const auto host = request.find("host");
    if (host == request.end() || host->second != MCPCommandServer::gitHubHost)
        co_return 0;
    // The token must never travel in the clear: plain http (or a request that names no
    // protocol) gets nothing.
    const auto protocol = request.find("protocol");
    if (protocol == request.end() || protocol->second != "https")
        co_return 0;
    const MCPCommandClient client;
    if (!client.isConnected())
        co_return 0;

    MCPCommandServer::Request::Method method(
        MCPCommandServer::Request::Method::getGitCredential { std::string(MCPCommandServer::gitHubHost) });
    auto requesting = requestGitHubCredential(client, std::move(method), "vorlix: ", stop);
    const auto answer = co_await std::move(requesting);
    if (!answer)
        co_return 1;
    const auto* credential = std::get_if<MCPCommandServer::GitCredentialResult>(&answer->value);
    if (!credential) {
        writeDiagnosticLine("vorlix: unexpected response from app");
        co_return 1;
    }
    writeCredentialAnswer(std::cout, credential->username, credential->password);
    co_return 0;
}

} // namespace vorlix
