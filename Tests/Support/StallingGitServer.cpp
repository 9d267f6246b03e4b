/*
 * Relays each request to the git backend and either sends the whole answer or leaves it hanging
 * after at most 8 body bytes. The backend answers in full before anything is sent, so a stall
 * holds back the reply, not git's own work.
 */
#include "Support/StallingGitServer.h"

#include <QString>

#include <algorithm>

namespace vorlix::test {

StallingGitServer::StallingGitServer(
    const std::filesystem::path& root, const std::string& authorization, const std::string& git, StallFilter stalls)
    : m_backend(root, authorization, git)
    , m_stalls(std::move(stalls))
{
    server.setStreamingHandler([this](const HttpRequest& request, std::shared_ptr<HttpResponseWriter> writer) {
        auto response = m_backend.handle(request);
        HttpHeaders headers;
        for (const auto& header : response.headers) {
            if (QString::fromStdString(header.first).compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) != 0)
                headers.push_back(header);
        }
        writer->writeHead(response.status, headers);
        // With no filter, every POST goes on to stall; other methods are always answered in full.
        if (request.method != "POST" || (m_stalls && !m_stalls(request.path))) {
            writer->write(response.body);
            writer->finish();
            return;
        }
        writer->write(response.body.substr(0, std::min<std::size_t>(response.body.size(), 8)));
        // Kept without finish(), and added before onStall runs, so the callback already sees this
        // transfer in stalledCount().
        m_held.push_back(std::move(writer));
        if (onStall)
            onStall();
    });
}

bool StallingGitServer::anyStalledStillConnected() const
{
    return std::any_of(m_held.begin(), m_held.end(), [](const auto& writer) { return writer->isConnected(); });
}

} // namespace vorlix::test
