/*
 * Keeps three tables keyed by project: records, sessions and git chains. Only the records go to
 * the manifest file, and setRecord() changes memory alone, so a change is written when save() is
 * called. The take methods move entries out to the caller and drop them here.
 */
#include "AppServer/Server/ProjectRegistry.h"

#include "AppServer/Server/AppServerProjectSession.h"

namespace vorlix {

// loadProjects() must read the path before it is moved into the writer, which holds only while
// m_projects is declared ahead of m_manifestWriter.
ProjectRegistry::ProjectRegistry(std::filesystem::path manifestURL)
    : m_projects(ManifestWriter::loadProjects(manifestURL))
    , m_manifestWriter(std::move(manifestURL))
{
}

const AppServerProjectRecord* ProjectRegistry::record(const AgentProject::ID& projectID) const
{
    // The answer points into the map, so it must not be kept across reloadFromFile(), which
    // replaces the contents.
    const auto found = m_projects.find(projectID);
    return found == m_projects.end() ? nullptr : &found->second;
}

std::vector<AgentProject::ID> ProjectRegistry::projectIDs() const
{
    std::vector<AgentProject::ID> ids;
    ids.reserve(m_projects.size());
    for (const auto& [projectID, record] : m_projects)
        ids.push_back(projectID);
    return ids;
}

void ProjectRegistry::setRecord(const AgentProject::ID& projectID, AppServerProjectRecord record)
{
    m_projects.insert_or_assign(projectID, std::move(record));
}

void ProjectRegistry::save()
{
    m_manifestWriter.write(ManifestWriter::encodeProjects(m_projects));
}

bool ProjectRegistry::reloadFromFile()
{
    // On false the records in memory stay as they were.
    if (!m_manifestWriter.holdsLastSnapshot())
        return false;
    m_projects = ManifestWriter::loadProjects(m_manifestWriter.fileURL());
    return true;
}

std::shared_ptr<ProjectRegistry::ProjectSession> ProjectRegistry::session(const AgentProject::ID& projectID) const
{
    const auto found = m_sessions.find(projectID);
    return found == m_sessions.end() ? nullptr : found->second;
}

std::vector<AgentProject::ID> ProjectRegistry::sessionProjectIDs() const
{
    std::vector<AgentProject::ID> ids;
    ids.reserve(m_sessions.size());
    for (const auto& [projectID, session] : m_sessions)
        ids.push_back(projectID);
    return ids;
}

void ProjectRegistry::addSession(std::shared_ptr<ProjectSession> session)
{
    const auto projectID = session->projectID;
    // emplace keeps a session already held for the project; a second one is not stored.
    m_sessions.emplace(projectID, std::move(session));
}

std::vector<std::shared_ptr<ProjectRegistry::ProjectSession>> ProjectRegistry::takeSessions()
{
    std::vector<std::shared_ptr<ProjectSession>> sessions;
    sessions.reserve(m_sessions.size());
    for (auto& [projectID, session] : m_sessions)
        sessions.push_back(std::move(session));
    // The moved-out entries are null pointers by now; clearing drops them so that session() cannot
    // find one.
    m_sessions.clear();
    return sessions;
}

std::shared_ptr<ProjectGitChain> ProjectRegistry::gitChain(const AgentProject::ID& projectID)
{
    // A first request creates a null entry, filled at once; later requests share that chain until
    // it is taken.
    auto& chain = m_gitChains[projectID];
    if (!chain)
        chain = std::make_shared<ProjectGitChain>();
    return chain;
}

std::vector<std::shared_ptr<ProjectGitChain>> ProjectRegistry::takeGitChains()
{
    std::vector<std::shared_ptr<ProjectGitChain>> chains;
    chains.reserve(m_gitChains.size());
    for (auto& [projectID, chain] : m_gitChains)
        chains.push_back(std::move(chain));
    m_gitChains.clear();
    return chains;
}

std::shared_ptr<ProjectGitChain> ProjectRegistry::takeGitChain(const AgentProject::ID& projectID)
{
    auto found = m_gitChains.find(projectID);
    if (found == m_gitChains.end())
        return nullptr;
    auto chain = std::move(found->second);
    m_gitChains.erase(found);
    return chain;
}

} // namespace vorlix
