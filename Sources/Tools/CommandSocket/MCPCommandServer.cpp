/*
 * Listens on a local socket and answers JSON request lines from agent runs. start gives each
 * accepted connection a task of its own running serveConnection, which cuts the input into lines
 * and awaits answer for one line at a time. answer decodes the request, derives the project from
 * its run secret, and only then calls the handler that fits. Connections work on copies of the
 * handlers, so they share no mutable state of the server object.
 */
#include "Tools/CommandSocket/MCPCommandServer.h"

#include "Base/Files/PrivateDirectory.h"
#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Net/LocalSocket/LocalSocketListener.h"

#include <sys/un.h>
#include <unistd.h>

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(MCPCommandServer::Request::Method::Value);
VORLIX_JSON_UNION_INSTANTIATE(MCPCommandServer::Response::Method::Value);
VORLIX_JSON_UNION_INSTANTIATE(MCPCommandServer::Response::Value);

namespace {

using Server = MCPCommandServer;

std::string encodeLine(const Server::Response& response)
{
    return JSONEncoder().encode(response);
}

Server::Response successWith(Server::Response::Method::Value method)
{
    return Server::Response(Server::Response::success { Server::Response::Method(std::move(method)) });
}

// Reads one connection's request lines and answers each before taking the next.
Task<> serveConnection(std::shared_ptr<LocalSocketChannel> channel, Server::Handlers handlers, std::stop_token stop)
{
    std::string buffer;
    while (!stop.stop_requested()) {
        auto receiving = LocalSocketChannel::receive(channel, Server::readChunkSize, stop);
        auto chunk = co_await std::move(receiving);
        if (!chunk)
            break;
        buffer += *chunk;
        // Measured before lines are cut, so the new chunk counts in full: 1,046,000 bytes left
        // over plus a chunk of 4,096 make 1,050,096, above 1,048,576, and the connection closes
        // even if that chunk ends the line.
        if (buffer.size() > Server::maximumBufferedInput)
            break;
        std::size_t end;
        // A chunk may hold several lines or part of one. From "A\nB\nC", A and then B are
        // answered, while C stays in the buffer until its line feed arrives.
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer = buffer.substr(end + 1);
            auto answering = Server::answer(std::move(line), handlers, stop);
            std::string answer = co_await std::move(answering);
            answer += '\n';
            // A failed send is not this loop's concern: the next read sees the end.
            auto sending = LocalSocketChannel::send(channel, std::move(answer), stop);
            (void)co_await std::move(sending);
        }
    }
    channel->close();
}

} // namespace

// For example "gitHubAuth:unsupportedHost".
std::string MCPCommandServer::gitHubAuthMessage(GitHubAuthError error)
{
    return std::string(gitHubAuthPrefix) + std::string(rawValue(error));
}

MCPCommandServer::MCPCommandServer(std::filesystem::path socketPath, ToolProvider toolProvider,
    InstallationTokenResolver installationTokenResolver, UserTokenResolver userTokenResolver, std::shared_ptr<const MCPRunSecrets> runSecrets)
    : m_socketPath(std::move(socketPath))
    , m_handlers { std::move(toolProvider), std::move(installationTokenResolver), std::move(userTokenResolver), std::move(runSecrets) }
{ }

// Defined here because the header only forward-declares LocalSocketListener, and destroying the
// unique_ptr needs the complete type.
MCPCommandServer::~MCPCommandServer() = default;

void MCPCommandServer::start()
{
    if (m_listener)
        return;
    const std::string path = m_socketPath.string();
    // The path must fit sun_path with its terminating zero: in a field of 108 bytes, 107
    // characters pass and 108 do not.
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path))
        return;
    try {
        // Whoever can enter the folder could reach the socket: only this user may.
        PrivateDirectory::create(m_socketPath.parent_path());
        ::unlink(path.c_str());
        // The old file has to be gone by now, since binding a Unix socket to an existing path
        // fails even when nobody listens there. The callback keeps this, so the server must not
        // move while it listens.
        m_listener = LocalSocketListener::listen(m_socketPath, [this](std::shared_ptr<LocalSocketChannel> channel) {
            // Handles of finished connections are dropped only here, when the next one is
            // accepted.
            m_connections.remove_if([](const TaskHandle& handle) { return handle.isFinished(); });
            m_connections.emplace_back(
                [channel, handlers = m_handlers](std::stop_token stop) { return serveConnection(channel, handlers, stop); });
        });
    } catch (const std::exception&) {
        return;
    }
}

void MCPCommandServer::stop()
{
    // With m_listener null again, a later start() can listen anew.
    m_listener.reset();
    ::unlink(m_socketPath.string().c_str());
}

Task<std::string> MCPCommandServer::answer(std::string line, Handlers handlers, std::stop_token stop)
{
    std::optional<Request> request;
    try {
        request = JSONDecoder().decode<Request>(line);
    } catch (const std::exception&) {
        co_return encodeLine(Response::error("Invalid request JSON"));
    }
    // Any process of the user can connect and name any project: the project is the one the
    // caller's run secret was issued for.
    std::optional<std::string> runProject;
    // Without a secret, or without a store to look it up in, runProject stays empty and the
    // request is refused below.
    if (request->runSecret && handlers.runSecrets)
        runProject = handlers.runSecrets->projectID(*request->runSecret);
    // An empty projectID claims nothing and passes. With a secret issued for project A, the claims
    // "" and "A" are accepted and "B" is refused.
    if (!runProject || (!request->projectID.empty() && request->projectID != *runProject)) {
        const bool asksForCredentials = std::holds_alternative<Request::Method::getGitCredential>(request->method.value)
            || std::holds_alternative<Request::Method::getGitHubUserToken>(request->method.value);
        co_return encodeLine(
            Response::error(asksForCredentials ? gitHubAuthMessage(GitHubAuthError::projectNotFound) : std::string(unknownRunMessage)));
    }
    const std::string projectID = *runProject;
    // Each branch sets response as its last step, so after the try either response or failure is
    // set. The failure path fills in response too, which makes the dereference at the end valid.
    std::optional<Response> response;
    std::exception_ptr failure;
    try {
        if (std::holds_alternative<Request::Method::listTools>(request->method.value)) {
            auto providing = handlers.toolProvider(projectID);
            const VorlixMCPToolRegistry registry = co_await std::move(providing);
            response = successWith(MCPListToolsResult { registry.mcpTools(), std::nullopt, std::nullopt });
        } else if (auto* call = std::get_if<MCPCallToolParameters>(&request->method.value)) {
            MCPCallToolParameters params = *call;
            auto providing = handlers.toolProvider(projectID);
            // The registry is a local of this coroutine so that it outlives the tool call awaited
            // below.
            const VorlixMCPToolRegistry registry = co_await std::move(providing);
            auto calling = registry.callTool(params.name, params.arguments, stop);
            MCPCallToolResult result = co_await std::move(calling);
            response = successWith(std::move(result));
        } else if (auto* credential = std::get_if<Request::Method::getGitCredential>(&request->method.value)) {
            if (credential->host != gitHubHost) {
                response = Response::error(gitHubAuthMessage(GitHubAuthError::unsupportedHost));
            } else {
                auto resolving = handlers.installationTokenResolver(projectID);
                auto resolved = co_await std::move(resolving);
                // GitHub takes an installation token as the password of the user name
                // x-access-token. The token's expiry is dropped, as GitCredentialResult has no
                // field for it.
                if (auto* token = std::get_if<GitHubInstallationToken>(&resolved))
                    response = successWith(GitCredentialResult { "x-access-token", token->token });
                else
                    response = Response::error(gitHubAuthMessage(std::get<GitHubAuthError>(resolved)));
            }
        } else {
            // Only getGitHubUserToken is left here. A new kind of request needs its own branch
            // above, or it would be answered with a user token.
            auto resolving = handlers.userTokenResolver(projectID);
            auto resolved = co_await std::move(resolving);
            if (auto* token = std::get_if<GitHubUserToken>(&resolved))
                response = successWith(*token);
            else
                response = Response::error(gitHubAuthMessage(std::get<GitHubAuthError>(resolved)));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled request gets no answer line; the exception goes on to serveConnection.
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        // The handlers are not meant to throw; if one does, the waiting client still gets
        // its one answer line instead of waiting on a connection that never answers.
        const std::exception* error = exceptionIn(failure);
        response = Response::error(error ? error->what() : "Internal error");
    }
    // Encoding comes after the handler has finished, so an error from here does not mean that a
    // tool did not run.
    try {
        co_return encodeLine(*response);
    } catch (const std::exception& error) {
        // A payload JSON cannot hold (a number that is not finite): without a line the client,
        // which has no time-out, would wait for ever.
        co_return encodeLine(Response::error(std::string("Could not encode the answer: ") + error.what()));
    }
}

} // namespace vorlix
