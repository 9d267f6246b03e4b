#include "AppServer/Repository/OriginHeaders.h"

namespace vorlix {

Task<AgentProjectGitRepository> OriginHeaders::bound(
    AgentProjectGitRepository repository, std::vector<std::string> headers, std::stop_token stop)
{
    std::vector<std::string> remote { "remote", "get-url", "origin" };
    auto url = co_await repository.repo.run(std::move(remote), std::move(stop));
    while (!url.empty() && (url.back() == '\n' || url.back() == ' '))
        url.pop_back();
    repository.setHttpHeaders(std::move(headers));
    // GitHub's copy goes where the project came from, never to the service's remote.
    repository.repo.pinnedRemote.reset();
    repository.repo.httpHeaderOrigin = GitRepository::originOf(url).value_or(std::string());
    co_return repository;
}

} // namespace vorlix
