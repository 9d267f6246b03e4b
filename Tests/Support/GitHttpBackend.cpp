/*
 * Serves a smart-HTTP git request by running git's own `http-backend` CGI program as a child
 * process. handle() checks the Authorization header, passes the request on as environment
 * variables with the body on standard input, waits for the program to exit and turns its output
 * into an HttpResponse. The call blocks throughout. A program that does not start, does not end in
 * time or prints no header block becomes a 500 that says so.
 */
#include "Support/GitHttpBackend.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace vorlix::test {

namespace {

// Strips carriage returns too, which responseFromCGI() needs because it splits the header lines at
// "\n" alone.
std::string trim(std::string text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A CGI reply: header lines (with "Status:" for the status), a blank line, the body.
HttpResponse responseFromCGI(const std::string& output)
{
    auto end = output.find("\r\n\r\n");
    std::size_t separatorLength = 4;
    // The program may end its lines with a bare "\n"; the separator's length, 4 or 2, then decides
    // where the body starts.
    if (end == std::string::npos) {
        end = output.find("\n\n");
        separatorLength = 2;
    }
    if (end == std::string::npos)
        return HttpResponse::text(500, "git http-backend wrote no header block:\n" + output);
    HttpResponse response;
    // CGI programs may leave out "Status:", which means success.
    response.status = 200;
    std::size_t start = 0;
    auto head = output.substr(0, end);
    // The last line sets `start` to head.size() + 1, which ends the loop: a head of 4 bytes ends
    // at start 5.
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
        // stoi stops at the space, so "404 Not Found" gives 404. The line sets the status and is
        // not passed on as a header.
        if (name == "Status")
            response.status = std::stoi(value);
        else
            response.headers.emplace_back(name, value);
    }
    response.body = output.substr(end + separatorLength);
    return response;
}

} // namespace

GitHttpBackend::GitHttpBackend(std::filesystem::path projectRoot, std::string expectedAuthorization, std::string git)
    : m_projectRoot(std::move(projectRoot))
    , m_expectedAuthorization(std::move(expectedAuthorization))
    , m_git(std::move(git))
{ }

HttpResponse GitHttpBackend::handle(const HttpRequest& request) const
{
    if (request.header("Authorization") != m_expectedAuthorization)
        return HttpResponse::text(401, "authorization required");

    auto environment = QProcessEnvironment::systemEnvironment();
    // GIT_HTTP_EXPORT_ALL makes git serve repositories without a git-daemon-export-ok file, and
    // REMOTE_USER makes it accept pushes, which it refuses by default to unauthenticated clients.
    auto set = [&](const char* name, const std::string& value) { environment.insert(name, QString::fromStdString(value)); };
    set("GIT_PROJECT_ROOT", m_projectRoot.string());
    set("GIT_HTTP_EXPORT_ALL", "1");
    set("REQUEST_METHOD", request.method);
    set("PATH_INFO", request.path);
    set("QUERY_STRING", request.query);
    set("REMOTE_USER", "tester");
    set("REMOTE_ADDR", "127.0.0.1");
    set("CONTENT_LENGTH", std::to_string(request.body.size()));
    // Git compresses larger request bodies and asks for protocol version 2 in a header; the
    // program learns of either only through these variables.
    for (const auto& [name, variable] : { std::pair { "Content-Type", "CONTENT_TYPE" }, { "Content-Encoding", "HTTP_CONTENT_ENCODING" },
             { "Git-Protocol", "GIT_PROTOCOL" } }) {
        if (auto value = request.header(name))
            set(variable, *value);
    }

    // The client is another process waiting on its socket, so running the CGI program to the
    // end right here holds up nobody.
    QProcess backend;
    backend.setProcessEnvironment(environment);
    backend.setProgram(QString::fromStdString(m_git));
    backend.setArguments({ "http-backend" });
    backend.start();
    if (!backend.waitForStarted(10000))
        return HttpResponse::text(500, "git http-backend did not start");
    backend.write(request.body.data(), static_cast<qint64>(request.body.size()));
    // Gives the program its end of input once the body has been written.
    backend.closeWriteChannel();
    if (!backend.waitForFinished(30000)) {
        backend.kill();
        backend.waitForFinished();
        return HttpResponse::text(500, "git http-backend did not finish");
    }
    auto output = backend.readAllStandardOutput().toStdString();
    // A failing program may still have printed a proper error reply, so its output takes
    // precedence over the exit code.
    if (backend.exitCode() != 0 && output.empty())
        return HttpResponse::text(500, "git http-backend failed: " + backend.readAllStandardError().toStdString());
    return responseFromCGI(output);
}

} // namespace vorlix::test
