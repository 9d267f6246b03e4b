/*
 * Runs the syncs of a project's metadata repository one at a time: wait for the turn, catch the
 * folder up or clone it, write records and transcripts, commit and push, then log and hand the
 * turn on. The public sync methods pass the shared state to static coroutines, which can therefore
 * go on after the coordinator that started them is gone. Record and transcript files are written
 * on a background worker while the turn is held. Ordinary failures end in the log, while a
 * cancellation is thrown on to the caller once the turn is released.
 */
#include "AppServer/Metadata/MetadataSyncCoordinator.h"

#include "AppServer/Metadata/MetadataRepoReader.h"
#include "Base/Async/Background.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PrivateDirectory.h"

#include <algorithm>

namespace vorlix {

namespace {

// A conversation recorded without a family is treated as one of the legacy default, which decides
// whose agent is asked for its transcript.
AIModel::Family familyOrDefault(const std::optional<AIModel::Family>& family)
{
    return family.value_or(Conversation::legacyDefaultModel);
}

// The pointer leads into the given record and is good only while that vector stays unchanged; null
// means the record has no such conversation.
const Conversation* findConversation(const MetadataSyncCoordinator::ProjectConversations& record, const std::string& id)
{
    for (const auto& conversation : record.conversations) {
        if (conversation.id.rawValue() == id)
            return &conversation;
    }
    return nullptr;
}

// The record's manifest, with every conversation the repository's manifest lists and the record
// does not kept in its place: such a record has not been given the repository's conversations
// yet (a conversation was recorded while they were being restored), and writing it as it is
// would drop them from the repository for good.
MetadataManifest keepingListedConversations(MetadataManifest fromRecord, const std::filesystem::path& directory)
{
    std::vector<MetadataConversationEntry> listed;
    try {
        listed = MetadataRepoReader { directory }.readManifest().conversations;
    } catch (const std::exception&) {
        // No manifest yet, or none that reads: the record's is the whole list.
        return fromRecord;
    }
    const auto find = [](const std::vector<MetadataConversationEntry>& entries, const std::string& id) {
        return std::find_if(entries.begin(), entries.end(), [&](const MetadataConversationEntry& entry) { return entry.id == id; });
    };
    std::vector<MetadataConversationEntry> entries;
    entries.reserve(listed.size() + fromRecord.conversations.size());
    // The repository's order is kept and the record's version wins where both have an ID; the
    // record's remaining entries follow. Listed [a, b] and a record of [c, b2], where b2 has the
    // ID of b, give [a, b2, c].
    for (const auto& entry : listed) {
        const auto own = find(fromRecord.conversations, entry.id);
        entries.push_back(own == fromRecord.conversations.end() ? entry : *own);
    }
    for (const auto& entry : fromRecord.conversations) {
        if (find(listed, entry.id) == listed.end())
            entries.push_back(entry);
    }
    // Just the list is replaced; the active conversation stays the record's.
    fromRecord.conversations = std::move(entries);
    return fromRecord;
}

} // namespace

// The state is shared, not owned by one object: copies of the coordinator and running coroutines
// must see the same turn flag and queue, or two of them could write the folder at once.
MetadataSyncCoordinator::MetadataSyncCoordinator(std::string projectID, MetadataGitRepository manager, MetadataRepoWriter writer,
    std::string remoteURL, AgentTranscripts agentTranscripts)
    : m_state(std::make_shared<State>(std::move(manager)))
{
    m_state->projectID = std::move(projectID);
    m_state->writer = std::move(writer);
    m_state->remoteURL = std::move(remoteURL);
    m_state->agentTranscripts = std::move(agentTranscripts);
}

std::string MetadataSyncCoordinator::describe(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->description();
    return error.what();
}

// Must be called inside a catch block, since std::current_exception gives null elsewhere. It sets
// one of the two results: a cancellation is kept to be rethrown, anything else becomes text for
// the log.
void MetadataSyncCoordinator::sortOut(const std::exception& error, std::optional<std::string>& failure, std::exception_ptr& stopped)
{
    if (isCancellation(error))
        stopped = std::current_exception();
    else
        failure = describe(error);
}

// Ends a sync that holds the turn, whether it worked or not. A failure goes no further than the
// log here; only a cancellation is thrown.
void MetadataSyncCoordinator::finishSync(
    State& state, std::string_view kind, const std::optional<std::string>& failure, const std::exception_ptr& stopped)
{
    if (stopped)
        state.logger.info("Metadata sync{} stopped for project {}", kind, state.shortProjectID());
    else if (failure)
        state.logger.error("Metadata sync{} failed for project {}: {}", kind, state.shortProjectID(), *failure);
    else
        state.logger.info("Metadata sync{} completed for project {}", kind, state.shortProjectID());
    // Released before the rethrow: if the exception left first, the flag would stay set and later
    // syncs would wait for ever.
    releaseTurn(state);
    if (stopped)
        std::rethrow_exception(stopped);
}

// Returns at once when the turn is free, otherwise waits in order of arrival. Each return must be
// matched by one releaseTurn. It takes no stop token, so a sync stopped while queued still waits
// for its turn and ends at the cancellation check after it.
Task<> MetadataSyncCoordinator::waitForTurn(Shared state)
{
    if (!state->isSyncInProgress) {
        state->isSyncInProgress = true;
        co_return;
    }
    // Queued in the same step that found the turn taken, so no release can come between.
    Event turn;
    // The queued copy and the local event must share one signal, because releaseTurn sets the
    // queued one while this coroutine awaits the other.
    state->syncWaiters.push_back(turn);
    co_await turn.wait();
}

// With A running and B and C queued, A's release wakes B and leaves the flag true, so a D that
// arrives before B resumes joins behind C. The flag is cleared by the release that finds the queue
// empty.
void MetadataSyncCoordinator::releaseTurn(State& state)
{
    if (state.syncWaiters.empty()) {
        state.isSyncInProgress = false;
        return;
    }
    // Handed over: the flag stays set for the next caller.
    auto next = state.syncWaiters.front();
    // Popped before the event is set, so a waiter that resumes at once does not find itself still
    // queued.
    state.syncWaiters.pop_front();
    next.set();
}

// Built from the record alone; conversations that only the repository lists are merged in when the
// manifest is written. Without an active conversation its ID stays absent.
MetadataManifest MetadataSyncCoordinator::makeManifest(const ProjectConversations& record)
{
    MetadataManifest manifest;
    if (record.conversationID)
        manifest.activeConversationID = record.conversationID->rawValue();
    for (const auto& conversation : record.conversations)
        manifest.conversations.push_back({ conversation.id.rawValue(), conversation.name, conversation.createdAt,
            conversation.lastMessageAt, conversation.model, conversation.branch });
    return manifest;
}

// Leaves a work tree at the state's directory or throws. An existing one is synchronized, with a
// push if needed, for upToDate; otherwise it is only caught up. Callers must hold the turn, since
// the folder may be replaced here.
Task<> MetadataSyncCoordinator::ensureRepository(Shared state, Freshness freshness, std::stop_token stop)
{
    bool isWorkTree = false;
    try {
        isWorkTree = co_await state->manager.repo.isInsideWorkTree(stop);
    } catch (const GitError&) {
        // No folder yet, or no repository: cloned below.
    }
    if (isWorkTree) {
        if (freshness == Freshness::upToDate)
            co_await state->manager.synchronize(std::move(stop));
        else
            co_await catchUpIfReachable(state, std::move(stop));
        co_return;
    }
    // Git clones only into an empty folder, so a clone goes to a fresh sibling and is renamed
    // into place; whatever stood there is moved aside, never deleted.
    const auto target = state->directory();
    const auto parent = target.parent_path();
    PrivateDirectory::createMissing(parent);
    const auto name = target.filename().string();
    // The random UUID keeps leftovers of an earlier clone out of the way, and the common parent
    // lets the finished clone be moved by a plain rename.
    const auto temporary = parent / ("." + name + std::string(cloneMarker) + UUID::random().lowercased());
    PrivateDirectory::createMissing(temporary);
    // Takes over the auth headers, their origin and the session email, so the clone signs in as
    // the final repository does.
    MetadataGitRepository cloner(
        GitRepository(temporary, state->manager.repo.httpHeaders, state->manager.repo.httpHeaderOrigin), state->manager.sessionEmail);
    try {
        co_await cloner.clone(state->remoteURL, std::move(stop));
    } catch (const std::exception&) {
        std::error_code ignored;
        // The error-code overload keeps a failed cleanup from replacing the clone's own exception,
        // which is thrown on.
        std::filesystem::remove_all(temporary, ignored);
        throw;
    }
    std::error_code error;
    // symlink_status looks at the link itself: a dangling link still counts as present, and a link
    // to an empty folder is moved aside. A folder whose emptiness cannot be determined is moved
    // aside too, as is_empty then gives false.
    if (std::filesystem::exists(std::filesystem::symlink_status(target))) {
        if (std::filesystem::is_directory(std::filesystem::symlink_status(target)) && std::filesystem::is_empty(target, error)) {
            std::filesystem::remove(target, error);
        } else {
            auto aside = parent / (name + ".stray-" + UUID::random().lowercased());
            std::filesystem::rename(target, aside);
            state->logger.error("Moved a metadata folder that is not a repository aside for project {}: {}", state->shortProjectID(),
                aside.filename().string());
        }
    }
    // Done only after the clone succeeded, so a stop or failure during cloning never leaves a
    // partial repository under the project's name.
    std::filesystem::rename(temporary, target);
    state->manager.prepareDirectory();
}

// Turns a failed catch-up into a log line, so the sync can go on offline; only a cancellation gets
// out.
Task<> MetadataSyncCoordinator::catchUpIfReachable(Shared state, std::stop_token stop)
{
    // A copy left behind by another device's pushes would list only what this machine last saw:
    // the sync would write its manifest without their conversations, and its push would put
    // that over the remote's. Offline (or with edits a fast-forward would overwrite), the sync
    // goes on with the copy as it is, and its commit waits here for the next push.
    std::optional<std::string> failure;
    try {
        co_await state->manager.catchUp(std::move(stop));
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        failure = describe(error);
    }
    if (failure)
        state->logger.info("Metadata repo of project {} not brought up to date before the sync: {}", state->shortProjectID(), *failure);
}

// Reads the folder's manifest, merges the given one into it and writes the result, all in one
// worker job. Callers must hold the turn and have run ensureRepository first, or the merge would
// miss conversations that were just fetched.
Task<> MetadataSyncCoordinator::writeManifest(Shared state, MetadataManifest manifest)
{
    auto writer = state->writer;
    // Everything the job needs is captured by value, so the worker does not touch the shared
    // state.
    auto job
        = [writer, directory = state->directory(), manifest] { writer.writeManifest(keepingListedConversations(manifest, directory)); };
    co_await runInBackground(std::move(job));
}

// Tells whether there was a transcript to copy. No transcript store for the family, no known file
// and a file that is gone all give false, while a failing read or write throws, so nothing to copy
// stays distinct from a copy that went wrong.
Task<bool> MetadataSyncCoordinator::copyTranscriptToRepository(Shared state, std::string sessionID, AIModel::Family family)
{
    auto transcripts = state->agentTranscripts ? state->agentTranscripts(family) : nullptr;
    if (!transcripts)
        co_return false;
    auto writer = state->writer;
    // Capturing the transcripts also keeps the agent that owns them alive until the worker is
    // done.
    auto job = [writer, transcripts, sessionID] {
        // Looked for on the worker: an agent may search its folders for the file.
        const auto source = transcripts->transcriptFile(sessionID);
        if (!source)
            return false;
        const auto& path = *source;
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            return false;
        writer.writeTranscript(sessionID, MetadataRepoReader::readWholeFile(path));
        return true;
    };
    co_return co_await runInBackground(std::move(job));
}

// Writes the manifest, the conversation's session file and its transcript, then commits them
// together with the code commit and session ID as trailers. The parameters are values because the
// coroutine may run on long after the call that started it.
Task<> MetadataSyncCoordinator::conversationSync(Shared state, ProjectConversations record, std::string conversationID,
    std::optional<std::string> codeCommit, std::optional<TurnUsage> turnUsage, std::stop_token stop)
{
    // Stands outside the try, because everything after it ends in finishSync, which releases a
    // turn that must already be held.
    co_await waitForTurn(state);
    std::optional<std::string> failure;
    std::exception_ptr stopped;
    try {
        // Catches a stop that came while the sync was queued, before git runs or a file changes.
        checkCancellation(stop);
        co_await ensureRepository(state, Freshness::caughtUp, stop);
        co_await offerUnrecordedConversations(state, record);
        co_await writeManifest(state, makeManifest(record));
        const auto* conversation = findConversation(record, conversationID);
        // A conversation missing from the record gets no session file here; its transcript is
        // still looked for, with the legacy default family.
        if (conversation) {
            MetadataSessionManifest session { .sessionID = conversationID,
                .conversationName = conversation->name,
                .createdAt = conversation->createdAt,
                .lastMessageAt = conversation->lastMessageAt,
                .codeCommit = codeCommit };
            // Token counts need a turn result that carries usage, whereas the context window needs
            // only the turn result.
            if (turnUsage && turnUsage->usage)
                session.tokenUsage = MetadataTokenUsage { turnUsage->usage->inputTokens, turnUsage->usage->outputTokens,
                    turnUsage->usage->cacheCreationInputTokens, turnUsage->usage->cacheReadInputTokens };
            if (turnUsage)
                session.contextWindow = turnUsage->contextWindow;
            auto writer = state->writer;
            auto job = [writer, session] { writer.writeSessionManifest(session); };
            co_await runInBackground(std::move(job));
        }
        const auto family = conversation ? familyOrDefault(conversation->model) : Conversation::legacyDefaultModel;
        // A missing transcript is no failure: the result is not looked at and the records are
        // committed all the same.
        co_await copyTranscriptToRepository(state, conversationID, family);
        co_await state->manager.commitAndPush("Update conversation transcript", codeCommit, conversationID, std::move(stop));
    } catch (const std::exception& error) {
        sortOut(error, failure, stopped);
    }
    finishSync(*state, "", failure, stopped);
}

// Rewrites only the manifest, which names the active conversation. If that changes nothing in the
// folder, commitAndPush has nothing to commit and does not push.
Task<> MetadataSyncCoordinator::activeSync(Shared state, ProjectConversations record, std::stop_token stop)
{
    co_await waitForTurn(state);
    std::optional<std::string> failure;
    std::exception_ptr stopped;
    try {
        checkCancellation(stop);
        co_await ensureRepository(state, Freshness::caughtUp, stop);
        co_await offerUnrecordedConversations(state, record);
        co_await writeManifest(state, makeManifest(record));
        co_await state->manager.commitAndPush("Update active conversation", std::nullopt, std::nullopt, std::move(stop));
    } catch (const std::exception& error) {
        sortOut(error, failure, stopped);
    }
    finishSync(*state, " (active conversation)", failure, stopped);
}

// The name stands in both the manifest and the session file, so both are brought up to date before
// the one commit.
Task<> MetadataSyncCoordinator::renameSync(Shared state, ProjectConversations record, std::string conversationID, std::stop_token stop)
{
    co_await waitForTurn(state);
    std::optional<std::string> failure;
    std::exception_ptr stopped;
    try {
        checkCancellation(stop);
        co_await ensureRepository(state, Freshness::caughtUp, stop);
        co_await offerUnrecordedConversations(state, record);
        co_await writeManifest(state, makeManifest(record));
        const auto* conversation = findConversation(record, conversationID);
        auto path = MetadataRepoWriter::sessionPath(state->directory(), conversationID);
        // A conversation without a session file gets none here; its new name goes into the
        // manifest alone.
        if (conversation && path && std::filesystem::exists(*path)) {
            auto name = conversation->name;
            auto writer = state->writer;
            auto directory = state->directory();
            auto job = [writer, directory, conversationID, name] {
                // Read, changed and written back, so the code commit, token usage and model
                // already in the file are kept; a session built afresh from the record would lose
                // them.
                auto session = MetadataRepoReader { directory }.readSessionManifest(conversationID);
                session.conversationName = name;
                writer.writeSessionManifest(session);
            };
            co_await runInBackground(std::move(job));
        }
        co_await state->manager.commitAndPush("Rename conversation", std::nullopt, conversationID, std::move(stop));
    } catch (const std::exception& error) {
        sortOut(error, failure, stopped);
    }
    finishSync(*state, " (rename)", failure, stopped);
}

// Fills a repository that lists no conversations yet: a session file and any transcript for each
// recorded one, then the manifest and a single commit.
Task<> MetadataSyncCoordinator::backfill(Shared state, ProjectConversations record, std::stop_token stop)
{
    // Nothing to write: the repository is not even looked at, but the backfill is done.
    if (record.conversations.empty()) {
        state->logger.info("Metadata backfill completed for project {} (0 conversations)", state->shortProjectID());
        co_return;
    }
    co_await waitForTurn(state);
    std::optional<std::string> failure;
    std::exception_ptr stopped;
    bool alreadyHeld = false;
    try {
        checkCancellation(stop);
        co_await ensureRepository(state, Freshness::caughtUp, stop);
        co_await offerUnrecordedConversations(state, record);
        try {
            // Read after ensureRepository, so conversations that another device pushed count as
            // held as well. A manifest with an empty list does not count.
            alreadyHeld = !MetadataRepoReader { state->directory() }.readManifest().conversations.empty();
        } catch (const std::exception&) {
            // No manifest yet (or none that reads): the backfill goes on.
        }
        if (!alreadyHeld) {
            for (const auto& conversation : record.conversations) {
                MetadataSessionManifest session { .sessionID = conversation.id.rawValue(),
                    .conversationName = conversation.name,
                    .createdAt = conversation.createdAt,
                    .lastMessageAt = conversation.lastMessageAt };
                auto writer = state->writer;
                auto job = [writer, session] { writer.writeSessionManifest(session); };
                co_await runInBackground(std::move(job));
                co_await copyTranscriptToRepository(state, conversation.id.rawValue(), familyOrDefault(conversation.model));
            }
            // Written after the session files and transcripts because a manifest with entries
            // marks the backfill as done: a run that fails in the loop leaves no such mark and is
            // tried in full next time.
            co_await writeManifest(state, makeManifest(record));
            co_await state->manager.commitAndPush("Backfill existing conversations", std::nullopt, std::nullopt, std::move(stop));
        }
    } catch (const std::exception& error) {
        sortOut(error, failure, stopped);
    }
    if (stopped)
        state->logger.info("Metadata backfill stopped for project {}", state->shortProjectID());
    else if (failure)
        state->logger.error("Metadata backfill failed for project {}: {}", state->shortProjectID(), *failure);
    else
        state->logger.info("Metadata backfill completed for project {} ({} conversations)", state->shortProjectID(), record.conversations.size());
    // As in finishSync, the turn is passed on before a cancellation is thrown.
    releaseTurn(*state);
    if (stopped)
        std::rethrow_exception(stopped);
}

// Copies each recorded conversation's transcript, pushes, and answers whether the remote holds the
// result. True needs three things: no step failed, no copy threw, and local and remote "main" are
// the same commit at the end.
Task<bool> MetadataSyncCoordinator::allTranscripts(Shared state, ProjectConversations record, std::stop_token stop)
{
    co_await waitForTurn(state);
    std::optional<std::string> failure;
    std::exception_ptr stopped;
    bool everyCopy = true;
    bool pushed = false;
    try {
        checkCancellation(stop);
        co_await ensureRepository(state, Freshness::caughtUp, stop);
        co_await writeManifest(state, makeManifest(record));
    } catch (const std::exception& error) {
        sortOut(error, failure, stopped);
    }
    // Without a usable repository and a written manifest no copying is begun; the turn is still
    // released below.
    if (!failure && !stopped) {
        for (const auto& conversation : record.conversations) {
            std::optional<std::string> copyFailure;
            try {
                co_await copyTranscriptToRepository(state, conversation.id.rawValue(), familyOrDefault(conversation.model));
            } catch (const std::exception& error) {
                copyFailure = describe(error);
            }
            if (copyFailure) {
                // One failed copy does not end the loop. With three conversations and a failing
                // second, the first and third are still committed and pushed, but the result is
                // false.
                everyCopy = false;
                state->logger.error("Failed to copy transcript for {} in project {}: {}", conversation.id.rawValue(),
                    state->shortProjectID(), *copyFailure);
            }
        }
        try {
            co_await state->manager.commitAndPush("Sync all transcripts before sign-out", std::nullopt, std::nullopt, stop);
            // Nothing new to commit pushes nothing: commits an earlier failed push left behind
            // must still reach the remote before the agents' copies may go.
            if (!co_await state->manager.remoteHoldsLocalMain(stop))
                co_await state->manager.pushMain(stop);
            // Asked again after the possible push, so the answer rests on comparing the two
            // commits and not on the push having raised nothing.
            pushed = co_await state->manager.remoteHoldsLocalMain(stop);
            if (!pushed)
                failure = "the remote does not hold the local history";
        } catch (const std::exception& error) {
            sortOut(error, failure, stopped);
        }
    }
    finishSync(*state, " (all transcripts)", failure, stopped);
    // Not reached after a stop, which finishSync throws on. A conversation that simply had no
    // transcript does not make this false.
    co_return !failure && everyCopy && pushed;
}

// Not a coroutine itself: it gives m_state by value to the static one, whose frame then keeps the
// state alive. A coroutine that used this instead would dangle if the coordinator were dropped
// while it waits.
Task<> MetadataSyncCoordinator::syncConversation(ProjectConversations record, std::string conversationID,
    std::optional<std::string> codeCommit, std::optional<TurnUsage> turnUsage, std::stop_token stop)
{
    return conversationSync(
        m_state, std::move(record), std::move(conversationID), std::move(codeCommit), std::move(turnUsage), std::move(stop));
}

Task<> MetadataSyncCoordinator::syncActiveConversation(ProjectConversations record, std::stop_token stop)
{
    return activeSync(m_state, std::move(record), std::move(stop));
}

Task<> MetadataSyncCoordinator::syncRename(ProjectConversations record, std::string conversationID, std::stop_token stop)
{
    return renameSync(m_state, std::move(record), std::move(conversationID), std::move(stop));
}

// A record without conversations returns without queueing, so it does not wait for a sync under
// way.
Task<> MetadataSyncCoordinator::backfillExistingConversations(ProjectConversations record, std::stop_token stop)
{
    return backfill(m_state, std::move(record), std::move(stop));
}

// False means that something may not have reached the remote; a stopped sync throws and gives no
// answer.
Task<bool> MetadataSyncCoordinator::syncAllTranscripts(ProjectConversations record, std::stop_token stop)
{
    return allTranscripts(m_state, std::move(record), std::move(stop));
}

} // namespace vorlix
