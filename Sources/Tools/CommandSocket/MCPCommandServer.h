#pragma once

#include "Base/Async/TaskHandle.h"
#include "Base/Core/Date.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/JSON/JSONUnion.h"
#include "Tools/CommandSocket/MCPPayloads.h"
#include "Tools/CommandSocket/MCPRunSecrets.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <variant>

namespace vorlix {

class LocalSocketListener;

// The application's end of the command socket "mcp-server.sock": vorlix-mcp, started by a
// coding agent, asks here for the project's tools, runs one, or fetches GitHub credentials.
// Each line in is one JSON request, each line out its answer, in order, on the same connection.
class MCPCommandServer {
public:
    // GitHub's host name: the only host git credentials are given out for.
    static constexpr std::string_view gitHubHost = "github.com";
    // A connection whose unterminated input grows past this is closed without an answer.
    static constexpr std::size_t maximumBufferedInput = 1024 * 1024;
    static constexpr std::size_t readChunkSize = 4096;

    struct GitCredentialResult {
        std::string username;
        std::string password;
        bool operator==(const GitCredentialResult&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("username", &GitCredentialResult::username),
                jsonField("password", &GitCredentialResult::password) };
        }
    };

    struct GitHubUserToken {
        std::string token;
        std::optional<Date> expiresAt;
        bool operator==(const GitHubUserToken&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("token", &GitHubUserToken::token), jsonField("expiresAt", &GitHubUserToken::expiresAt) };
        }
    };

    // Never travels on the socket: the installation-token handler's success, passed on as a
    // git credential.
    struct GitHubInstallationToken {
        std::string token;
        Date expiresAt;
        bool operator==(const GitHubInstallationToken&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("token", &GitHubInstallationToken::token),
                jsonField("expiresAt", &GitHubInstallationToken::expiresAt) };
        }
    };

    enum class GitHubAuthError { unsupportedHost, projectNotFound, notAGitHubImport, mintFailed };
    friend constexpr auto rawTexts(GitHubAuthError)
    {
        return std::to_array<RawText<GitHubAuthError>>({
            { GitHubAuthError::unsupportedHost, "unsupportedHost" },
            { GitHubAuthError::projectNotFound, "projectNotFound" },
            { GitHubAuthError::notAGitHubImport, "notAGitHubImport" },
            { GitHubAuthError::mintFailed, "mintFailed" },
        });
    }
    // The error message a refused credential request is answered with.
    static constexpr std::string_view gitHubAuthPrefix = "gitHubAuth:";
    static std::string gitHubAuthMessage(GitHubAuthError error);

    struct Request {
        struct Method {
            struct listTools {
                static constexpr auto codingFields() { return std::tuple {}; }
                bool operator==(const listTools&) const = default;
            };
            struct getGitCredential {
                std::string host;
                bool operator==(const getGitCredential&) const = default;
                static constexpr auto codingFields() { return std::tuple { jsonField("host", &getGitCredential::host) }; }
            };
            struct getGitHubUserToken {
                static constexpr auto codingFields() { return std::tuple {}; }
                bool operator==(const getGitHubUserToken&) const = default;
            };
            // callTool carries the MCP params unlabelled.
            using Value = std::variant<listTools, MCPCallToolParameters, getGitCredential, getGitHubUserToken>;

            Method(Value v) : value(std::move(v)) { }
            Value value;
            bool operator==(const Method&) const = default;
        };

        Method method { Method::listTools {} };
        // What the caller says; the project of its run secret is the one that counts.
        std::string projectID;
        std::optional<std::string> runSecret {};

        bool operator==(const Request&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("method", &Request::method), jsonField("projectID", &Request::projectID),
                jsonField("runSecret", &Request::runSecret) };
        }
    };

    struct Response {
        struct Method {
            using Value = std::variant<MCPListToolsResult, MCPCallToolResult, GitCredentialResult, GitHubUserToken>;
            Method(Value v) : value(std::move(v)) { }
            Value value;
            bool operator==(const Method&) const = default;
        };
        struct success {
            Method method { MCPListToolsResult {} };
            bool operator==(const success&) const = default;
            static constexpr auto codingFields() { return std::tuple { jsonField("method", &success::method) }; }
        };
        // error carries its message unlabelled.
        using Value = std::variant<success, std::string>;

        Response(Value v) : value(std::move(v)) { }
        static Response error(std::string message) { return Response(Value(std::in_place_index<1>, std::move(message))); }
        Value value;
        bool operator==(const Response&) const = default;
    };

    template<class T>
    using Resolution = std::variant<T, GitHubAuthError>;
    using ToolProvider = std::function<Task<VorlixMCPToolRegistry>(std::string projectID)>;
    using InstallationTokenResolver = std::function<Task<Resolution<GitHubInstallationToken>>(std::string projectID)>;
    using UserTokenResolver = std::function<Task<Resolution<GitHubUserToken>>(std::string projectID)>;

    struct Handlers {
        ToolProvider toolProvider;
        InstallationTokenResolver installationTokenResolver;
        UserTokenResolver userTokenResolver;
        // Whose run a request comes from. A request without a secret issued here, or naming a
        // project other than its secret's, is refused whatever it asks for.
        std::shared_ptr<const MCPRunSecrets> runSecrets;
    };

    // The message a request of no known agent run is refused with (credential requests are
    // refused as for an unknown project).
    static constexpr std::string_view unknownRunMessage = "This request does not come from an agent run of this project.";

    // Touches no file.
    MCPCommandServer(std::filesystem::path socketPath, ToolProvider toolProvider, InstallationTokenResolver installationTokenResolver,
        UserTokenResolver userTokenResolver, std::shared_ptr<const MCPRunSecrets> runSecrets);
    ~MCPCommandServer();
    MCPCommandServer(const MCPCommandServer&) = delete;
    MCPCommandServer& operator=(const MCPCommandServer&) = delete;

    // Listens, unless already listening. The socket's folder is made private to this user
    // first, a socket file left by an earlier run is removed, and the new one is 0600. A
    // failure leaves the server not listening; a later start() tries again.
    void start();
    // Stops listening and removes the socket file. Connections already accepted keep being
    // served until their peers close them.
    void stop();
    bool isListening() const { return m_listener != nullptr; }
    const std::filesystem::path& socketPath() const { return m_socketPath; }

    // One request line in, the answer line out (without its line feed). Exposed for the
    // connection loop and its tests.
    static Task<std::string> answer(std::string line, Handlers handlers, std::stop_token stop = {});

private:
    std::filesystem::path m_socketPath;
    Handlers m_handlers;
    std::unique_ptr<LocalSocketListener> m_listener;
    // Connections outlive stop(); they end with their peer, or when the server is destroyed.
    std::list<TaskHandle> m_connections;
};

template<>
struct JSONUnion<MCPCommandServer::Request::Method::Value> {
    static constexpr std::string_view discriminator = "";
    static constexpr std::string_view typeName = "Method";
    static constexpr JSONUnionCase cases[] = {
        { "listTools" },
        { "callTool", JSONUnionCase::Unlabelled },
        { "getGitCredential" },
        { "getGitHubUserToken" },
    };
};

VORLIX_JSON_UNION_EXTERN(MCPCommandServer::Request::Method::Value);

template<>
struct JSONUnion<MCPCommandServer::Response::Method::Value> {
    static constexpr std::string_view discriminator = "";
    static constexpr std::string_view typeName = "Method";
    static constexpr JSONUnionCase cases[] = {
        { "listTools", JSONUnionCase::Unlabelled },
        { "callTool", JSONUnionCase::Unlabelled },
        { "getGitCredential", JSONUnionCase::Unlabelled },
        { "getGitHubUserToken", JSONUnionCase::Unlabelled },
    };
};

VORLIX_JSON_UNION_EXTERN(MCPCommandServer::Response::Method::Value);

template<>
struct JSONUnion<MCPCommandServer::Response::Value> {
    static constexpr std::string_view discriminator = "";
    static constexpr std::string_view typeName = "Response";
    static constexpr JSONUnionCase cases[] = {
        { "success" },
        { "error", JSONUnionCase::Unlabelled },
    };
};

VORLIX_JSON_UNION_EXTERN(MCPCommandServer::Response::Value);

} // namespace vorlix
