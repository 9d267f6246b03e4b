/*
 * Holds the project records in memory, changes them, and gathers what must be saved and told about
 * each change. A changing method edits the record first and then calls mark(), which either
 * schedules the publisher for the end of the turn or leaves the telling to an open pass. Ending a
 * pass folds what it gathered into the shared m_changes and publishes everything marked by then.
 * With no publisher set, the same path leads straight to save(), which queues an encoded snapshot
 * with the manifest writer.
 */
#include "AppServer/Registry/ProjectRegistry.h"

#include "AppServer/Registry/RegistryPublisher.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <utility>

namespace vorlix {

// m_projects is declared before m_manifestWriter and so is initialised first: the file is read
// before the path is moved into the writer. Swapping the two members would load from a moved-from
// path.
ProjectRegistry::ProjectRegistry(std::filesystem::path manifestURL)
    : m_projects(ManifestWriter::loadProjects(manifestURL))
    , m_manifestWriter(std::move(manifestURL))
{
}

const AppServerProjectRecord* ProjectRegistry::record(const AgentProject::ID& projectID) const
{
    const auto found = m_projects.find(projectID);
    return found == m_projects.end() ? nullptr : &found->second;
}

std::optional<AIModel::Family> ProjectRegistry::conversationModel(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    const auto* found = record(projectID);
    if (!found)
        return std::nullopt;
    for (const auto& conversation : found->conversations) {
        if (conversation.id == conversationID)
            return conversation.model;
    }
    return std::nullopt;
}

std::vector<AgentProject::ID> ProjectRegistry::projectIDs() const
{
    std::vector<AgentProject::ID> ids;
    ids.reserve(m_projects.size());
    for (const auto& [projectID, record] : m_projects)
        ids.push_back(projectID);
    return ids;
}

bool ProjectRegistry::isLocalOnlyProject(const AgentProject::ID& projectID) const
{
    const auto* found = record(projectID);
    return found && !found->githubImport;
}

AppServerProjectRecord* ProjectRegistry::find(const AgentProject::ID& projectID)
{
    const auto found = m_projects.find(projectID);
    return found == m_projects.end() ? nullptr : &found->second;
}

Conversation* ProjectRegistry::conversation(AppServerProjectRecord& record, const Conversation::ID& conversationID)
{
    const auto found = std::find_if(record.conversations.begin(), record.conversations.end(),
        [&](const Conversation& conversation) { return conversation.id == conversationID; });
    // The pointer leads into the record's vector, so adding a conversation or replacing the list
    // ends its validity.
    return found == record.conversations.end() ? nullptr : &*found;
}

namespace {

std::string named(std::string_view what, const AgentProject::ID& projectID)
{
    return std::string(what) + shortProjectID(projectID.rawValue());
}

// Adds what a change names of a project to a list with one entry per project.
void note(std::vector<ProjectRegistry::Changes::Project>& projects, const AgentProject::ID& projectID, bool list, bool conversations,
    bool removed)
{
    auto found = std::find_if(
        projects.begin(), projects.end(), [&](const ProjectRegistry::Changes::Project& noted) { return noted.projectID == projectID; });
    if (found == projects.end())
        found = projects.insert(projects.end(), ProjectRegistry::Changes::Project { projectID });
    // Flags only accumulate: a project marked once for the list and once for its conversations has
    // one entry with both set, and a later mark cannot take either back.
    found->list = found->list || list;
    found->conversations = found->conversations || conversations;
    found->removed = found->removed || removed;
}

} // namespace

void ProjectRegistry::mark(const AgentProject::ID& projectID, Mark mark, std::string description, Within pass)
{
    // A pass already ended tells nothing more: the change goes out at the end of the turn.
    if (pass.pass && pass.pass->m_open) {
        Q_ASSERT(pass.pass->m_registry.lock().get() == this);
        // Set even for a pass that tells nobody, since the destructor reads it to decide whether
        // there is anything to save.
        pass.pass->m_changed = true;
        if (pass.pass->m_telling == Telling::changes)
            note(pass.pass->m_told, projectID, mark.list, mark.conversations, mark.removed);
        // The registry's own entry gets no flags, so a save that comes before the pass ends writes
        // the change without telling it early. endPass() adds the flags later.
        mark = { .waits = true };
    }
    note(m_changes.projects, projectID, mark.list, mark.conversations, mark.removed);
    // Each distinct description is kept once. Changes::empty() looks at this list alone, so after
    // any mark hasChanges() is true, even when no flag was set.
    if (std::find(m_changes.descriptions.begin(), m_changes.descriptions.end(), description) == m_changes.descriptions.end())
        m_changes.descriptions.push_back(std::move(description));
    if (m_publisher && !mark.waits)
        m_publisher->schedule();
}

ProjectRegistry::Changes ProjectRegistry::takeChanges()
{
    // Leaves an empty set behind, so changes marked from here on are gathered for the next save.
    return std::exchange(m_changes, Changes {});
}

void ProjectRegistry::registerProject(const AgentProject::ID& projectID, AppServerProjectRecord record)
{
    m_projects.insert_or_assign(projectID, std::move(record));
}

void ProjectRegistry::addProject(const AgentProject::ID& projectID, AppServerProjectRecord record, Within pass)
{
    registerProject(projectID, std::move(record));
    mark(projectID, { .list = true }, named("registering project ", projectID), pass);
}

void ProjectRegistry::recordServiceProject(const AgentProject::ID& projectID, const AgentProject& project, Within pass)
{
    // An existing record is updated in place, so what the service does not supply here, such as
    // its conversations and accent colour, survives.
    const auto [found, isNew] = m_projects.try_emplace(projectID);
    auto& record = found->second;
    record.name = project.name;
    record.createdAt = project.createdAt;
    record.isRemix = project.remixSourceProjectID.has_value();
    record.githubImport = project.githubImport;
    record.githubBranch = project.githubBranch;
    // The date only moves forward: a record dated 10:00 keeps that against a service date of 09:00
    // and takes one of 11:00.
    if (isNew || !record.updatedAt || project.updatedAt > *record.updatedAt)
        record.updatedAt = project.updatedAt;
    // Outside a pass this schedules nothing; the change stays marked until something else causes a
    // save.
    mark(projectID, { .waits = true }, named("taking in the service's record of project ", projectID), pass);
}

bool ProjectRegistry::renameProject(const AgentProject::ID& projectID, std::string name, Within pass)
{
    auto* record = find(projectID);
    if (!record)
        return false;
    record->name = std::move(name);
    mark(projectID, { .list = true }, named("renaming project ", projectID), pass);
    return true;
}

bool ProjectRegistry::setAccentColor(const AgentProject::ID& projectID, std::optional<std::string> accentColor, Within pass)
{
    auto* record = find(projectID);
    // An equal value returns before mark(), so setting the same colour again causes neither a save
    // nor a message.
    if (!record || record->accentColor == accentColor)
        return false;
    record->accentColor = std::move(accentColor);
    mark(projectID, { .list = true }, "the accent colour of project " + shortProjectID(projectID.rawValue()) + " changed", pass);
    return true;
}

bool ProjectRegistry::setSupportedPlatforms(const AgentProject::ID& projectID, std::optional<SupportedPlatforms> platforms, Within pass)
{
    auto* record = find(projectID);
    if (!record || record->supportedPlatforms == platforms)
        return false;
    record->supportedPlatforms = std::move(platforms);
    mark(projectID, { .list = true }, "the platforms of project " + shortProjectID(projectID.rawValue()) + " changed", pass);
    return true;
}

bool ProjectRegistry::setUpdatedAt(const AgentProject::ID& projectID, std::optional<Date> updatedAt, Within pass)
{
    auto* record = find(projectID);
    if (!record)
        return false;
    record->updatedAt = updatedAt;
    mark(projectID, { .list = true }, named("dating project ", projectID), pass);
    return true;
}

void ProjectRegistry::removeRecord(const AgentProject::ID& projectID, Within pass)
{
    m_projects.erase(projectID);
    mark(projectID, { .removed = true }, named("removing project ", projectID), pass);
}

void ProjectRegistry::clear()
{
    m_projects.clear();
    m_changes = {};
}

void ProjectRegistry::recordConversation(
    const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::optional<AIModel::Family> model, Within pass)
{
    auto& record = m_projects[projectID];
    // A conversation already listed keeps its stored model; `model` is used only for a new entry.
    if (!conversation(record, conversationID)) {
        const auto now = Clock::current().wallNow();
        record.conversations.push_back(Conversation { conversationID, "", now, now, std::nullopt, std::nullopt, model, std::nullopt });
    }
    record.conversationID = conversationID;
    // An empty mark still schedules a save but carries no flag that names a subscriber to tell.
    mark(projectID, {}, named("recording the conversation of a turn of ", projectID), pass);
}

bool ProjectRegistry::setActiveConversation(const AgentProject::ID& projectID, std::optional<Conversation::ID> conversationID, Within pass)
{
    auto* record = find(projectID);
    if (!record)
        return false;
    // The identifier is not checked against the record's list. While it names an unlisted
    // conversation, recordConversationBranch() finds no active one and returns false.
    record->conversationID = std::move(conversationID);
    mark(projectID, {}, named("choosing the active conversation of ", projectID), pass);
    return true;
}

bool ProjectRegistry::renameConversation(
    const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name, Within pass)
{
    auto* record = find(projectID);
    // This local hides the helper named(), which is why the description below is put together by
    // hand.
    auto* named = record ? conversation(*record, conversationID) : nullptr;
    if (!named)
        return false;
    named->name = std::move(name);
    mark(projectID, { .conversations = true }, "renaming a conversation of project " + shortProjectID(projectID.rawValue()), pass);
    return true;
}

bool ProjectRegistry::setConversationModel(
    const AgentProject::ID& projectID, const Conversation::ID& conversationID, AIModel::Family model, Within pass)
{
    auto* record = find(projectID);
    auto* changed = record ? conversation(*record, conversationID) : nullptr;
    // A conversation that names no model differs from every family, so its first choice is stored.
    if (!changed || changed->model == model)
        return false;
    changed->model = model;
    mark(projectID, {}, named("choosing the model of a conversation of ", projectID), pass);
    return true;
}

bool ProjectRegistry::recordConversationBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch, Within pass)
{
    auto* record = find(projectID);
    auto* active = record && record->conversationID ? conversation(*record, *record->conversationID) : nullptr;
    if (!active || active->branch == branch)
        return false;
    active->branch = branch;
    // Compared before the overwrite below. If the conversation moves from "main" to "dev" while
    // the project already stands on "dev", only the transcripts are told; if the project was on
    // "main", the list is told too.
    const bool projectBranchChanged = record->githubBranch != branch;
    record->githubBranch = branch;
    mark(projectID, { .list = projectBranchChanged, .conversations = true }, named("a branch change of ", projectID), pass);
    return true;
}

bool ProjectRegistry::restoreConversations(
    const AgentProject::ID& projectID, const std::vector<Conversation>& found, std::optional<Conversation::ID> active, Within pass)
{
    const auto description = named("restoring the conversations of ", projectID);
    auto* record = find(projectID);
    if (!record) {
        // Marked although no record changed, because the mark is what makes the save happen.
        mark(projectID, {}, description, pass);
        return false;
    }
    const auto& present = record->conversations;
    std::vector<Conversation> merged;
    merged.reserve(present.size() + found.size());
    const auto lists = [](const std::vector<Conversation>& conversations, const Conversation::ID& id) {
        return std::find_if(conversations.begin(), conversations.end(), [&](const Conversation& c) { return c.id == id; });
    };
    // With A and B found and B and C present, the result is A, the record's own B, then C.
    for (const auto& conversation : found) {
        const auto kept = lists(present, conversation.id);
        merged.push_back(kept == present.end() ? conversation : *kept);
    }
    for (const auto& conversation : present)
        if (lists(found, conversation.id) == found.end())
            merged.push_back(conversation);
    // A conversation recorded meanwhile is the one a turn runs in now: it stays the active one.
    if (present.empty() || !record->conversationID) {
        // With no `active` given and A then B found, B becomes the active one.
        if (active)
            record->conversationID = std::move(active);
        else if (!found.empty())
            record->conversationID = found.back().id;
        else
            record->conversationID = std::nullopt;
    }
    // `present` refers to this very vector, so it is replaced only after the merge and the choice
    // of the active conversation have read it.
    record->conversations = std::move(merged);
    mark(projectID, { .list = true, .conversations = true }, description, pass);
    return true;
}

ProjectRegistry::Pass ProjectRegistry::pass(std::string what, Telling telling)
{
    return Pass(*this, std::move(what), telling);
}

void ProjectRegistry::publishMarked(SaveFailure failure)
{
    if (m_publisher) {
        if (failure == SaveFailure::thrown)
            m_publisher->publishNow();
        else
            m_publisher->publishPending();
        return;
    }
    // A thrown save goes on even with nothing marked, since its caller wants the file written.
    if (failure == SaveFailure::logged && !hasChanges())
        return;
    m_changes = {};
    save();
}

void ProjectRegistry::endPass(Pass& pass, SaveFailure failure)
{
    // The pass is not handed on, so these marks land in m_changes with their flags. `waits` keeps
    // them from scheduling a turn's end, as publishMarked() follows at once. For a pass that only
    // used tell(), this is also what makes hasChanges() true.
    for (const auto& project : pass.m_told)
        mark(project.projectID, { .list = project.list, .conversations = project.conversations, .removed = project.removed, .waits = true },
            pass.m_what);
    pass.m_told.clear();
    publishMarked(failure);
}

ProjectRegistry::Pass::Pass(ProjectRegistry& registry, std::string what, Telling telling)
    : m_registry(registry.m_self)
    , m_what(std::move(what))
    , m_telling(telling)
    , m_uncaught(std::uncaught_exceptions())
{
}

ProjectRegistry::Pass::~Pass()
{
    if (!m_open)
        return;
    // Counts are compared rather than tested for zero: a pass made while one exception is already
    // unwinding starts at 1, and only a count of 2 means that its own scope is being left by
    // another.
    if (std::uncaught_exceptions() > m_uncaught || (!m_changed && m_told.empty())) {
        m_open = false;
        return;
    }
    // A destructor is noexcept by default, so an exception escaping here would terminate the
    // process.
    try {
        end();
    } catch (...) {
        // Only a registry without a publisher throws here; the publisher logs its own failures.
        static const Logger logger("VorlixAppServer", "AppServer");
        logger.error("Could not save the registry after {}: {}", m_what, describeFailure(std::current_exception()));
    }
}

void ProjectRegistry::Pass::tell(const AgentProject::ID& projectID, Told what)
{
    Q_ASSERT(m_open);
    // Goes straight into m_told, so it is told even when the pass was made with Telling::nobody.
    note(m_told, projectID, what.list, what.conversations, false);
}

void ProjectRegistry::Pass::end(SaveFailure failure)
{
    if (!m_open)
        return;
    // Closed before publishing, so when endPass() throws, the destructor does not try the save a
    // second time.
    m_open = false;
    // Shows only whether the registry still exists. m_self has an empty deleter, so holding the
    // lock does not prolong the registry's life.
    const auto registry = m_registry.lock();
    if (!registry) {
        if (failure == SaveFailure::thrown)
            throw CancelledError();
        return;
    }
    registry->endPass(*this, failure);
}

Task<> ProjectRegistry::flushToFile(std::stop_token stop)
{
    // Publishing comes first so that the flush covers the snapshot it queues. This is no
    // coroutine: the publishing happens at the call, not when the task is awaited.
    publishMarked(SaveFailure::logged);
    return m_manifestWriter.flush(std::move(stop));
}

Task<> ProjectRegistry::finishWriting(std::stop_token stop)
{
    // Must precede finish(), after which the writer drops further saves.
    publishMarked(SaveFailure::logged);
    return m_manifestWriter.finish(std::move(stop));
}

void ProjectRegistry::save()
{
    // A watcher must not call watchSaves(), since growing the vector would invalidate this loop.
    // Encoding follows the loop, so the snapshot includes what a watcher changes in the records.
    for (const auto& watcher : m_saveWatchers)
        watcher();
    m_manifestWriter.write(ManifestWriter::encodeProjects(m_projects));
}

bool ProjectRegistry::reloadFromFile()
{
    if (hasChanges() || !m_manifestWriter.holdsLastSnapshot())
        return false;
    // Every record is replaced, so pointers obtained earlier from record() are no longer valid.
    m_projects = ManifestWriter::loadProjects(m_manifestWriter.fileURL());
    return true;
}

} // namespace vorlix
