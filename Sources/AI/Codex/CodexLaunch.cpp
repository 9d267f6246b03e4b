/*
 * Builds the command-line overrides and the environment a Codex process is started with, and reads
 * the sign-in stored in a Codex home. usesServiceProvider is the switch between the service and
 * the user's own login: providerOverrides and makeEnvironment both ask it, so they agree only when
 * given the same directory, token, URL and login setting. Bearer tokens and the tool's variables
 * take a longer path: mcpConfigOverrides puts only variable names in the arguments and returns the
 * values in its environment map, which has to reach makeEnvironment for the names to resolve.
 * Nothing is kept between calls; auth.json is read anew each time.
 */
#include "AI/Codex/CodexLaunch.h"

#include "AI/Agent/AgentEnvironment.h"
#include "AI/Agent/AgentResources.h"
#include "AI/Codex/CodexItems.h"
#include "AI/Codex/CodexServerRequests.h"
#include "Base/Core/Data.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/BringYourOwnKeySettings.h"

#include <fmt/format.h>

#include <QUrl>

#include <fstream>
#include <set>
#include <sstream>

namespace vorlix::CodexLaunch {

std::string tomlString(std::string_view value)
{
    // The value a"b becomes "a\"b", outer quotes included. Bytes from 0x80 up are copied as they
    // are, so UTF-8 text stays intact; the comparison uses the unsigned byte because a signed char
    // would make them negative and so less than 0x20.
    std::string out = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += fmt::format("\\u{:04X}", byte);
            else
                out += c;
        }
    }
    return out + "\"";
}

std::string tomlKey(std::string_view key)
{
    // The empty key needs its own test, since all_of is true for an empty range and TOML has no
    // bare empty key. A key such as a.b must be quoted, or its dot would split it into two nested
    // keys.
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return bare ? std::string(key) : tomlString(key);
}

namespace {

// "VORLIX_MCP_<SLUG>_TOKEN" with the slug upper-cased and anything but letters and digits as
// "_". Slugs that differ only there ("a-b", "A_B") would share one variable and so one token;
// a later one gets a numbered name of its own instead.
std::string tokenVariable(std::string_view slug, std::set<std::string>& taken)
{
    std::string middle;
    for (const char c : slug) {
        if (c >= 'a' && c <= 'z')
            middle += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            middle += c;
        else
            middle += '_';
    }
    // With "a-b" taken as VORLIX_MCP_A_B_TOKEN, "A_B" becomes VORLIX_MCP_A_B_2_TOKEN. The loop
    // tests whole names, so a slug "a-b-2" coming after these two finds that name gone as well and
    // gets VORLIX_MCP_A_B_2_2_TOKEN.
    std::string name = "VORLIX_MCP_" + middle + "_TOKEN";
    for (int n = 2; taken.contains(name); ++n)
        name = "VORLIX_MCP_" + middle + "_" + std::to_string(n) + "_TOKEN";
    taken.insert(name);
    return name;
}

} // namespace

MCPOverrides mcpConfigOverrides(const std::optional<std::filesystem::path>& toolPath,
    const std::vector<ResolvedUserMCPServer>& userMCPServers, const std::map<std::string, std::string>& mcpEnvironment,
    std::map<std::string, std::string> additionalEnvironment)
{
    // The servers are settled first and the arguments written afterwards, so a server skipped in
    // this loop leaves neither an argument nor a variable behind.
    MCPOverrides result;
    std::set<std::string> takenVariables;
    for (const auto& server : userMCPServers) {
        // The agent-side tool is configured under mcp_servers.vorlix below; a user server of that
        // slug would write into the same table.
        if (server.slug == "vorlix") {
            codexLogger().error("Skipping user MCP server with reserved slug 'vorlix'");
            continue;
        }
        std::optional<std::string> token;
        bool otherHeaders = false;
        for (const auto& [name, value] : server.headers) {
            // The token is what follows the seven characters of "Bearer ".
            if (name != "Authorization")
                otherHeaders = true;
            else if (value.starts_with("Bearer "))
                token = value.substr(7);
        }
        ConfiguredServer configured { server.slug, server.url.toString(QUrl::FullyEncoded).toStdString(), std::nullopt };
        if (token) {
            configured.tokenVariable = tokenVariable(server.slug, takenVariables);
            // Only the variable's name goes on to the arguments; the token itself travels in the
            // environment.
            additionalEnvironment[*configured.tokenVariable] = *token;
        } else if (otherHeaders) {
            codexLogger().error("Skipping MCP server {} for Codex: non-Bearer auth not supported by Codex TOML", server.slug);
            continue;
        }
        result.servers.push_back(std::move(configured));
    }

    // Each override is two separate arguments, "-c" and then key=value. The setting is one whole
    // argument, so it gets TOML quoting and no shell quoting.
    auto add = [&](std::string setting) {
        result.arguments.push_back("-c");
        result.arguments.push_back(std::move(setting));
    };
    // Without a tool path the variables of mcpEnvironment are left out too, as no server would be
    // there to receive them.
    if (toolPath) {
        add("mcp_servers.vorlix.command=" + tomlString(toolPath->string()));
        add("mcp_servers.vorlix.args=[]");
        // The values (the run's secret among them) go in Codex's own environment, which other
        // users cannot read as they can a command line; Codex passes the named variables on.
        if (!mcpEnvironment.empty()) {
            std::string names;
            // Two variables A and B give env_vars=["A", "B"]. On a name clash the tool's value
            // replaces the one from the additional environment.
            for (const auto& [name, value] : mcpEnvironment) {
                names += (names.empty() ? "" : ", ") + tomlString(name);
                additionalEnvironment.insert_or_assign(name, value);
            }
            add("mcp_servers.vorlix.env_vars=[" + names + "]");
        }
    }
    for (const auto& server : result.servers) {
        // The slug passes through tomlKey so that one with a dot or a space still names a single
        // table.
        const std::string prefix = "mcp_servers." + tomlKey(server.slug);
        add(prefix + ".url=" + tomlString(server.url));
        if (server.tokenVariable)
            add(prefix + ".bearer_token_env_var=" + tomlString(*server.tokenVariable));
    }
    result.environment = std::move(additionalEnvironment);
    return result;
}

std::optional<std::filesystem::path> executableURL(std::string_view name)
{
    return AgentResources::executableURL(name);
}

namespace {

std::optional<JSON> readAuthFile(const std::filesystem::path& configDirectory)
{
    std::ifstream file(configDirectory / "auth.json", std::ios::binary);
    // A file that is missing, cannot be opened, is not JSON or is not an object gives the same
    // answer: nothing, which callers treat as not signed in.
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    auto parsed = CodexItems::parseJSON(text.str());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    // A member of the wrong type makes the file unreadable as a whole.
    enum class Member { string, object };
    auto wrongType = [](const JSON& object, const char* key, Member wanted) {
        const auto found = object.find(key);
        // An explicit null counts like a missing member and does not spoil the file; a number or a
        // list in its place does.
        return found != object.end() && !found->is_null() && (wanted == Member::object ? !found->is_object() : !found->is_string());
    };
    if (wrongType(*parsed, "auth_mode", Member::string) || wrongType(*parsed, "tokens", Member::object))
        return std::nullopt;
    if (const JSON* tokens = CodexItems::objectMember(*parsed, "tokens")) {
        if (wrongType(*tokens, "refresh_token", Member::string) || wrongType(*tokens, "id_token", Member::string))
            return std::nullopt;
    }
    return parsed;
}

} // namespace

bool isSignedIn(const std::filesystem::path& configDirectory)
{
    // All three must hold: the mode is "chatgpt", there is a tokens object, and its refresh token
    // is not empty. Whether the token still works is not tested here.
    const auto auth = readAuthFile(configDirectory);
    if (!auth)
        return false;
    const auto* mode = CodexItems::stringMember(*auth, "auth_mode");
    const JSON* tokens = CodexItems::objectMember(*auth, "tokens");
    const auto* refresh = tokens ? CodexItems::stringMember(*tokens, "refresh_token") : nullptr;
    return mode && *mode == "chatgpt" && refresh && !refresh->empty();
}

std::optional<std::string> accountEmail(const std::filesystem::path& configDirectory)
{
    // The mode is not consulted, so an address can come back for a home that isSignedIn turns
    // down.
    const auto auth = readAuthFile(configDirectory);
    const JSON* tokens = auth ? CodexItems::objectMember(*auth, "tokens") : nullptr;
    const auto* idToken = tokens ? CodexItems::stringMember(*tokens, "id_token") : nullptr;
    if (!idToken)
        return std::nullopt;
    return emailFromIDToken(*idToken);
}

std::optional<std::string> emailFromIDToken(std::string_view idToken)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop. Empty pieces are dropped, so
    // "a..b" yields a and b.
    while (start <= idToken.size()) {
        auto end = idToken.find('.', start);
        if (end == std::string_view::npos)
            end = idToken.size();
        if (end > start)
            pieces.push_back(idToken.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 2)
        return std::nullopt;
    // The second piece of a JWT holds its claims in base64url without padding. Mapping the two
    // differing characters and padding to a multiple of four gives ordinary base64: a piece of 6
    // characters gets two "=".
    std::string payload(pieces[1]);
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    while (payload.size() % 4 != 0)
        payload += '=';
    const auto bytes = base64Decode(payload);
    if (!bytes)
        return std::nullopt;
    const auto claims = CodexItems::parseJSON(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!claims || !claims->is_object())
        return std::nullopt;
    const auto found = claims->find("email");
    if (found != claims->end() && !found->is_null() && !found->is_string())
        return std::nullopt;
    const auto* email = CodexItems::stringMember(*claims, "email");
    if (!email || email->empty())
        return std::nullopt;
    return *email;
}

bool ownLoginSetting()
{
    // A setting that has no value counts as off.
    return CodexBringYourOwnKeySetting::read(*UserDefaults::standard()).value_or(false);
}

bool usesServiceProvider(const std::optional<std::filesystem::path>& configDirectoryURL, const std::optional<std::string>& oauthToken,
    const std::optional<std::string>& baseURL, bool ownLogin)
{
    // Both the token and the base URL are needed for the service path; makeEnvironment relies on
    // this when it dereferences the token.
    if (!oauthToken || !baseURL)
        return false;
    // Own login wins only when the setting is on and the home really holds a sign-in. With the
    // setting on but no sign-in, the process still goes through the service.
    return !(ownLogin && configDirectoryURL && isSignedIn(*configDirectoryURL));
}

std::vector<std::string> providerOverrides(const std::optional<std::filesystem::path>& configDirectoryURL,
    const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL, bool ownLogin)
{
    if (!usesServiceProvider(configDirectoryURL, oauthToken, baseURL, ownLogin))
        return {};
    QUrl url(QString::fromStdString(*baseURL), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    // A path of /api becomes /api/v1, and an empty path becomes /v1; adding the slash first keeps
    // "v1" a segment of its own.
    QString path = url.path();
    if (!path.endsWith('/'))
        path += '/';
    url.setPath(path + "v1");
    const std::string provider = "model_providers." + std::string(providerID);
    // env_key names the variable that makeEnvironment fills with the token, so the key stays off
    // the command line.
    return {
        "-c",
        "model_provider=" + tomlString(providerID),
        "-c",
        provider + ".name=" + tomlString(providerName),
        "-c",
        provider + ".base_url=" + tomlString(url.toString(QUrl::FullyEncoded).toStdString()),
        "-c",
        provider + ".env_key=" + tomlString(apiKeyVariable),
        "-c",
        "forced_login_method=" + tomlString("api"),
    };
}

std::vector<std::string> localServiceOverrides(const std::optional<std::string>& baseURL)
{
    if (!AgentEnvironment::isLocalService(baseURL))
        return {};
    // The values are bare TOML booleans; passed through tomlString they would be strings.
    return { "-c", "features.plugins=false", "-c", "analytics.enabled=false" };
}

Process::Environment makeEnvironment(const std::optional<std::filesystem::path>& configDirectoryURL,
    const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL,
    const std::map<std::string, std::string>& additionalEnvironment, bool ownLogin)
{
    auto environment = AgentEnvironment::inherited(baseURL);
    // Keeps gh and git from waiting at a terminal prompt for an answer.
    environment.set("GH_PROMPT_DISABLED", "1");
    environment.set("GIT_TERMINAL_PROMPT", "0");
    if (configDirectoryURL) {
        std::error_code ignored;
        // The error_code overload reports a failure without throwing; CODEX_HOME is set whether or
        // not the folder could be made.
        std::filesystem::create_directories(*configDirectoryURL, ignored);
        environment.set("CODEX_HOME", configDirectoryURL->string());
    }
    if (usesServiceProvider(configDirectoryURL, oauthToken, baseURL, ownLogin))
        environment.set(std::string(apiKeyVariable), *oauthToken);
    // Set last, so an entry here replaces any variable of the same name set above, CODEX_HOME and
    // the API key included.
    for (const auto& [name, value] : additionalEnvironment)
        environment.set(name, value);
    return environment;
}

} // namespace vorlix::CodexLaunch
