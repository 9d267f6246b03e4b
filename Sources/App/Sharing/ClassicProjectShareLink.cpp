/*
 * Decides whether a classic project can be shared and gets its link, asking the session only when
 * the kept link does not fit. The project is looked up afresh by each query, so the answers follow
 * the session's current list. The menu entry and the link object share one cache, and a link
 * fetched through either serves both.
 */
#include "App/Sharing/ClassicProjectShareLink.h"

#include "App/Sharing/ShareLinkMenu.h"
#include "Service/Session/Session.h"

namespace vorlix {

namespace {

std::optional<ClassicProject> lookUp(VorlixClient::Session* session, const std::optional<ClassicProject::ID>& projectID)
{
    // Past this check a found project also proves that the session is not null, which resolve
    // relies on before it calls shareURL.
    if (!session || !projectID)
        return std::nullopt;
    const auto projects = session->projects();
    const auto found = projects.find(*projectID);
    return found == projects.end() ? std::nullopt : std::optional(found->second);
}

} // namespace

ClassicProjectShareLink::ClassicProjectShareLink(VorlixClient::Session* session, std::optional<ClassicProject::ID> projectID)
    : m_session(session), m_projectID(std::move(projectID))
{
}

std::optional<ClassicProject> ClassicProjectShareLink::listedProject() const
{
    return lookUp(m_session, m_projectID);
}

bool ClassicProjectShareLink::canShare() const
{
    const auto project = listedProject();
    return project && project->currentCommitID;
}

QString ClassicProjectShareLink::previewTitle() const
{
    const auto project = listedProject();
    return project ? QString::fromStdString(project->name) : QStringLiteral("Project");
}

Task<QUrl> ClassicProjectShareLink::resolveShareURL(std::stop_token stop) const
{
    return resolve(m_session, m_projectID, m_cache, std::move(stop));
}

// Static, with its arguments taken by value, so that a fetch still waiting does not need the link
// object that started it.
Task<QUrl> ClassicProjectShareLink::resolve(
    VorlixClient::Session* session, std::optional<ClassicProject::ID> projectID, std::shared_ptr<ShareLinkCache> cache, std::stop_token stop)
{
    const auto project = lookUp(session, projectID);
    if (!project || !project->currentCommitID)
        throw ShareExportError::missingCommit();
    // Read before the wait: if the project gains a commit meanwhile, the link is filed under the
    // older one and the next share asks again.
    const Commit::ID commit = *project->currentCommitID;
    if (const auto& cached = cache->cachedShare; cached && cached->projectID == project->id && cached->commitID == commit) {
        // Returned as a copy: the task takes what it returns by moving it.
        const QUrl url = cached->url;
        co_return url;
    }
    const QUrl link = co_await session->shareURL(project->id, std::move(stop));
    // Replaces the single kept entry; a shareURL that throws leaves the previous one in place.
    cache->cachedShare = ShareLinkCache::CachedShare { link, commit, project->id };
    co_return link;
}

MenuItem ClassicProjectShareLink::menuItem(std::string_view id, std::function<void(const QUrl&)> openURL) const
{
    // The enabled state and title are fixed here, while resolve checks the project again when it
    // runs.
    return ShareLinkMenu::item(
        id, canShare(), [session = m_session, projectID = m_projectID, cache = m_cache] { return resolve(session, projectID, cache, {}); }, previewTitle(),
        std::move(openURL));
}

} // namespace vorlix
