// The bundle identifiers of a freshly cloned remix, rebased onto its own identifier, committed
// and pushed back to the service, so that its builds never install over the original's app.
#include "AppServer/Sync/RemixBundleIdentifier.h"

#include "AppServer/Projects/ProjectFileReading.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONCodec.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QPointer>

#include <array>

namespace vorlix {

namespace remix_bundle_identifier {

namespace {

// The first key identifies the scaffold's identifier; both are rewritten, because a watch app's
// companion key has to name the bundle identifier of its iOS app.
constexpr std::array<std::string_view, 2> rebasedKeys = { "PRODUCT_BUNDLE_IDENTIFIER", "WKCompanionAppBundleIdentifier" };

// Depth-first search for the first non-empty PRODUCT_BUNDLE_IDENTIFIER string, at whatever depth
// the settings nest it. The pointer leads into the given value and is good only while that value
// is unchanged; null means none was found.
const JSON* firstBundleIdentifier(const JSON& value)
{
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key == rebasedKeys[0] && member.is_string() && !member.get_ref<const std::string&>().empty())
                return &member;
            if (const auto* found = firstBundleIdentifier(member))
                return found;
        }
    } else if (value.is_array()) {
        for (const auto& member : value)
            if (const auto* found = firstBundleIdentifier(member))
                return found;
    }
    return nullptr;
}

// The project identifier a scaffold application target was made for.
std::optional<std::string> scaffoldIdentifier(const JSON& description)
{
    // Every shape that does not fit is skipped rather than thrown on, so an unusual description
    // simply yields no identifier.
    const auto targets = description.find("targets");
    if (targets == description.end() || !targets->is_object())
        return std::nullopt;
    for (const auto& [name, target] : targets->items()) {
        if (!target.is_object())
            continue;
        const auto type = target.find("type");
        if (type == target.end() || !type->is_string() || type->get_ref<const std::string&>() != "application")
            continue;
        const auto settings = target.find("settings");
        // Only the first identifier in a target's settings is looked at; if it does not qualify,
        // the search goes on with the next target.
        const JSON* identifier = settings == target.end() ? nullptr : firstBundleIdentifier(*settings);
        if (!identifier)
            continue;
        const auto& text = identifier->get_ref<const std::string&>();
        if (!text.starts_with(scaffoldPrefix))
            continue;
        // A copy, so the result outlives the rewrite of the description it was read from.
        auto rest = text.substr(scaffoldPrefix.size());
        // A dotted rest is another target's identifier (".watchkitapp"), not a project's.
        if (!rest.empty() && rest.find('.') == std::string::npos)
            return rest;
    }
    return std::nullopt;
}

// Walks the whole description, not just the application target, so that identifiers derived from
// the old one move along with it. Only the prefix is exchanged: with old prefix "P.abc" and new
// "P.xyz", "P.abc.watchkitapp" becomes "P.xyz.watchkitapp". A value under either key that is no
// matching string is searched further, which leaves other strings as they are.
void rebaseValues(JSON& value, const std::string& oldPrefix, const std::string& newPrefix)
{
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            const bool rebased = key == rebasedKeys[0] || key == rebasedKeys[1];
            if (rebased && member.is_string() && member.get_ref<const std::string&>().starts_with(oldPrefix))
                member = newPrefix + member.get_ref<const std::string&>().substr(oldPrefix.size());
            else
                rebaseValues(member, oldPrefix, newPrefix);
        }
    } else if (value.is_array()) {
        for (auto& member : value)
            rebaseValues(member, oldPrefix, newPrefix);
    }
}

} // namespace

// Returns the identifier that was replaced, or nothing when the file was left untouched. An
// unreadable file, a parse failure or a failed write is thrown.
std::optional<std::string> rebase(const std::filesystem::path& projectURL, const AgentProject::ID& projectID)
{
    const auto file = projectURL / BaseProject::descriptionFileName;
    const auto bytes = project_files::readRegularFile(file);
    if (!bytes)
        throw GenericError("Cannot read " + file.string());
    // A parse failure is thrown as the decoder's error.
    JSON description = JSONDecoder::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!description.is_object())
        return std::nullopt;
    auto oldIdentifier = scaffoldIdentifier(description);
    // A description that already carries this project's identifier is left alone, so a repeated
    // call writes nothing and leads to no second commit.
    if (!oldIdentifier || *oldIdentifier == projectID.rawValue())
        return std::nullopt;
    rebaseValues(description, std::string(scaffoldPrefix) + *oldIdentifier, std::string(scaffoldPrefix) + projectID.rawValue());
    // The layout the scaffold wrote, so that the commit shows only the identifiers.
    AtomicFile::write(file, projectDescriptionText(description));
    return oldIdentifier;
}

} // namespace remix_bundle_identifier

namespace {

constexpr std::string_view rewriteCommitTitle = "<commit_title>Update bundle ID after remix</commit_title>";

// Everything the queued work needs, held by value because it runs after the rewrite has returned.
// The server may be gone by then, which the QPointer shows as null.
struct RewriteJob {
    QPointer<AppServer> server;
    AgentProjectGitRepository repository;
    AgentProject::ID projectID;
    std::string remoteURL;
    Logger logger;
    std::string shortID;
};

// A branch that cannot be read is no reason to keep the commit from the service.
Task<> refreshBranch(RewriteJob job)
{
    try {
        co_await job.server->refreshCurrentBranch(job.projectID, job.repository);
    } catch (...) {
        // Cancellation must reach the caller, or the commit work would carry on after being
        // stopped.
        if (isCancellation(std::current_exception()))
            throw;
        job.logger.error("Failed to read the current branch of project {}: {}", job.shortID, describeFailure(std::current_exception()));
    }
}

// Commits the rewritten file, tells the server's side about the new commit, then pushes. The job
// is taken by value, so it lives in the coroutine's own frame across every wait.
Task<> commitAndPushRewrite(RewriteJob job)
{
    try {
        co_await job.repository.commitCompletedTurn(std::string(rewriteCommitTitle));
        // The server is checked anew after each wait, as it can be destroyed during one; the push
        // needs only the repository and goes ahead without it.
        if (job.server)
            co_await job.server->broadcastRestoreTimeline(job.projectID, job.repository);
        if (job.server)
            co_await refreshBranch(job);
        // The remote is set before the push, which takes no address of its own.
        co_await job.repository.configureRemote(job.remoteURL);
        // Never a bare force: a remote "main" this clone lacks is kept as a restore branch.
        co_await job.repository.pushToRemote();
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        // The failure ends here as a log line; the rewritten file stays in the folder.
        job.logger.error("Failed to commit/push bundle ID rewrite for {}: {}", job.shortID, describeFailure(std::current_exception()));
        co_return;
    }
    job.logger.info("Pushed bundle ID rewrite for remix {}", job.shortID);
}

} // namespace

// Rewrites the file before returning, while commit and push wait their turn among the project's
// git operations. The caller sees no failure of the rewrite itself, only the log does.
void AppServer::rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID)
{
    const auto shortID = shortProjectID(projectID.rawValue());
    std::optional<std::string> oldIdentifier;
    try {
        oldIdentifier = remix_bundle_identifier::rebase(projectDirectoryURL(projectID), projectID);
    } catch (...) {
        m_logger.error("Bundle ID rewrite check failed for project {}: {}", shortID, describeFailure(std::current_exception()));
        return;
    }
    // Nothing was rewritten, so there is nothing to commit.
    if (!oldIdentifier)
        return;
    m_logger.info("Rebased scaffold bundle ID from {} to {} for remix copy", shortProjectID(*oldIdentifier), shortID);
    auto session = projectSession(projectID);
    RewriteJob job { QPointer<AppServer>(this), session->gitRepository, projectID, serviceGitRemoteURL(projectID.rawValue()), m_logger, shortID };
    // The closure passes a copy of the job to the coroutine, which therefore does not depend on
    // the closure staying alive. Nobody awaits the queued task, so it is detached with the logger.
    detach(session->enqueueGitOperation([job = std::move(job)] { return commitAndPushRewrite(job); }), m_logger);
}

} // namespace vorlix
