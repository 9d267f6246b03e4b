#include "LocalService/Git/GitHTTPBackend.h"

#include "Base/Async/Race.h"
#include "Base/Process/Process.h"
#include "Base/Process/ProcessError.h"

#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <vector>

extern char** environ;

namespace vorlix {

namespace {

std::string trim(std::string text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A CGI reply: header lines (with "Status:" for the status), a blank line, the body.
HTTPServerResponse responseFromCGI(const std::string& output)
{
    auto end = output.find("\r\n\r\n");
    std::size_t separatorLength = 4;
    if (end == std::string::npos) {
        end = output.find("\n\n");
        separatorLength = 2;
    }
    if (end == std::string::npos)
        return HTTPServerResponse::text(500, "git http-backend wrote no header block:\n" + output);
    HTTPServerResponse response;
    response.status = 200;
    std::size_t start = 0;
    auto head = output.substr(0, end);
    while (start <= head.size()) {
        auto lineEnd = head.find('\n', start);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        auto line = trim(head.substr(start, lineEnd - start));
        start = lineEnd + 1;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto name = line.substr(0, colon);
        auto value = trim(line.substr(colon + 1));
        if (name == "Status")
            response.status = std::stoi(value);
        else
            response.headers.emplace_back(name, value);
    }
    response.body = output.substr(end + separatorLength);
    return response;
}


struct CGIRun {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    std::string output;
    std::string error;
};

// `git http-backend` run to the end with the body on its standard input, bounded by a deadline.
// Its output is a whole pack at times: no cap but the deadline. A body that went to a file (a
// push) is read by git from there.
CGIRun runCGI(const std::string& git, const std::map<std::string, std::string>& environment, const HTTPServerRequest& request)
{
    CGIRun run;
    auto variables = Process::Environment::empty();
    for (const auto& [name, value] : environment)
        variables.set(name, value);
    Process::Configuration configuration { .arguments = { git, "http-backend" },
        .environment = std::move(variables),
        .standardOutputLimit = std::numeric_limits<std::size_t>::max(),
        .standardErrorLimit = std::numeric_limits<std::size_t>::max() };
    std::optional<std::string> input;
    if (request.bodyFile) {
        configuration.standardInput = Process::Stdin::File;
        configuration.standardInputFile = request.bodyFile->path();
    } else {
        input = request.body;
    }
    try {
        const auto result = Process::runBlocking(std::move(configuration), std::move(input), std::chrono::seconds(30));
        run.started = true;
        run.finished = true;
        run.exitCode = result.status.kind() == Process::ExitStatus::Kind::Exited ? result.status.value() : -1;
        run.output = result.standardOutput;
        run.error = result.standardError;
    } catch (const ProcessError& failure) {
        run.started = failure.errorCase() != ProcessError::Case::LaunchFailed;
    } catch (const TimeoutError&) {
        run.started = true;
    }
    return run;
}

} // namespace

GitHTTPBackend::GitHTTPBackend(std::filesystem::path projectRoot, std::string expectedAuthorization, std::string git)
    : m_projectRoot(std::move(projectRoot))
    , m_expectedAuthorization(std::move(expectedAuthorization))
    , m_git(std::move(git))
{ }

HTTPServerResponse GitHTTPBackend::handle(const HTTPServerRequest& request) const
{
    if (request.header("Authorization") != m_expectedAuthorization)
        return HTTPServerResponse::text(401, "authorization required");

    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    auto set = [&](const char* name, const std::string& value) { environment[name] = value; };
    set("GIT_PROJECT_ROOT", m_projectRoot.string());
    set("GIT_HTTP_EXPORT_ALL", "1");
    set("REQUEST_METHOD", request.method);
    set("PATH_INFO", request.path);
    set("QUERY_STRING", request.query);
    set("REMOTE_USER", "tester");
    set("REMOTE_ADDR", "127.0.0.1");
    set("CONTENT_LENGTH", std::to_string(request.bodyFile ? request.bodyFile->size() : request.body.size()));
    for (const auto& [name, variable] : { std::pair { "Content-Type", "CONTENT_TYPE" }, { "Content-Encoding", "HTTP_CONTENT_ENCODING" },
             { "Git-Protocol", "GIT_PROTOCOL" } }) {
        if (auto value = request.header(name))
            set(variable, *value);
    }

    // The client is another process waiting on its socket, so running the CGI program to the
    // end right here holds up nobody.
    auto run = runCGI(m_git, environment, request);
    if (!run.started)
        return HTTPServerResponse::text(500, "git http-backend did not start");
    if (!run.finished)
        return HTTPServerResponse::text(500, "git http-backend did not finish");
    if (run.exitCode != 0 && run.output.empty())
        return HTTPServerResponse::text(500, "git http-backend failed: " + run.error);
    return responseFromCGI(run.output);
}

} // namespace vorlix
