/*
 * Rebuilds conversation records from the repository's manifest and puts their transcripts back
 * where the agents look. There are two ways in: restore takes the turn, brings the repository up
 * to date and returns the whole list, while offerUnrecordedConversations reads the repository as
 * it stands and hands the missing ones to a handler. Both build records with listedConversation
 * and copy files with restoreTranscript, which logs a failed copy, so one bad transcript does not
 * cost the other conversations.
 */
#include "AppServer/Metadata/MetadataSyncCoordinator.h"

#include "AppServer/Metadata/MetadataRepoReader.h"
#include "Base/Async/Background.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"

#include <algorithm>
#include <system_error>

namespace vorlix {

// Ends quietly when there is nothing to copy or nowhere to put it. The work alternates: the file
// is read on a worker, the agent's storage is asked for between the two awaits, and the write goes
// to a worker again.
Task<> MetadataSyncCoordinator::copyTranscriptBack(
    Shared state, std::string sessionID, std::string name, Date updatedAt, AIModel::Family family)
{
    auto source = MetadataRepoWriter::transcriptPath(state->directory(), sessionID);
    if (!source || !std::filesystem::exists(*source))
        co_return;
    auto read = [path = *source] { return MetadataRepoReader::readWholeFile(path); };
    auto bytes = co_await runInBackground(std::move(read));
    // Both the callback and what it returns may be null. Calling an empty std::function would
    // throw and be logged as a failed copy.
    auto transcripts = state->agentTranscripts ? state->agentTranscripts(family) : nullptr;
    if (!transcripts)
        co_return;
    // Whether the agent holds the conversation is asked as the copy is put in place, not when
    // the restore began: a turn of another connection may have written it since, and lines it
    // wrote after its own sync copied the file exist only there.
    auto place = [transcripts, bytes = std::move(bytes), sessionID, name, updatedAt] {
        transcripts->restoreConversation(sessionID, bytes, name, updatedAt, AgentConnection::StoredTranscripts::Existing::kept);
    };
    // The closure owns the bytes and a share of the transcripts object, so both last as long as
    // the worker needs them.
    co_await runInBackground(std::move(place));
}

Task<> MetadataSyncCoordinator::restoreTranscript(Shared state, MetadataConversationEntry entry)
{
    std::optional<std::string> copyFailure;
    try {
        // An entry without a family is looked up under the legacy default. That choice only finds
        // the folder: listedConversation leaves the record's model unset.
        co_await copyTranscriptBack(
            state, entry.id, entry.name, entry.lastMessageAt, entry.family.value_or(Conversation::legacyDefaultModel));
    } catch (const std::exception& error) {
        copyFailure = describe(error);
    }
    if (copyFailure)
        state->logger.error(
            "Failed to copy transcript for conversation {} in project {}: {}", entry.id, state->shortProjectID(), *copyFailure);
}

// From waitForTurn on, each return and the rethrow calls releaseTurn first. A new early exit must
// do the same, or the operations queued behind this one would keep waiting. With a manifest of A
// and B and existing = {A}, both are returned but only B's transcript is copied.
Task<std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>> MetadataSyncCoordinator::restore(
    Shared state, std::set<std::string> existing, std::stop_token stop)
{
    using Result = std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>;
    co_await waitForTurn(state);
    std::optional<std::string> failure;
    std::exception_ptr stopped;
    try {
        // A stop requested while this call was queued is noticed here, before any git work begins.
        checkCancellation(stop);
        co_await ensureRepository(state, Freshness::upToDate, stop);
    } catch (const std::exception& error) {
        sortOut(error, failure, stopped);
    }
    // sortOut has filled either stopped or failure. A stop reaches the caller as an exception, a
    // failure as an empty result.
    if (stopped) {
        state->logger.info("Metadata restore stopped for project {}", state->shortProjectID());
        releaseTurn(*state);
        std::rethrow_exception(stopped);
    }
    if (failure) {
        state->logger.error("Metadata restore failed to clone/pull for project {}: {}", state->shortProjectID(), *failure);
        releaseTurn(*state);
        co_return Result {};
    }
    const MetadataRepoReader reader { state->directory() };
    std::optional<MetadataManifest> manifest;
    try {
        // If this throws, manifest stays empty, so an unreadable manifest is handled like an
        // absent one.
        manifest = reader.readManifest();
    } catch (const std::exception&) {
    }
    if (!manifest) {
        state->logger.info("No manifest in metadata repo for project {} (pre-feature or empty repo)", state->shortProjectID());
        releaseTurn(*state);
        co_return Result {};
    }
    if (manifest->conversations.empty()) {
        state->logger.info("Metadata repo manifest is empty for project {}", state->shortProjectID());
        releaseTurn(*state);
        co_return Result {};
    }
    std::vector<Conversation> conversations;
    for (const auto& entry : manifest->conversations) {
        // The ID names files in the repository and in the agents' folders: one it cannot name
        // came from elsewhere and is left out.
        if (!PathSafety::isSingleComponent(entry.id)) {
            state->logger.error("Skipped a conversation whose identifier is not a file name in project {}", state->shortProjectID());
            continue;
        }
        // The record is added before its transcript is tried, so a conversation stays listed even
        // when the copy fails.
        conversations.push_back(listedConversation(*state, reader, entry));
        if (!existing.count(entry.id))
            co_await restoreTranscript(state, entry);
    }
    state->logger.info("Restored {} conversation(s) from metadata repo for project {}", conversations.size(), state->shortProjectID());
    releaseTurn(*state);
    co_return std::pair { std::move(conversations), manifest->activeConversationID };
}

// The manifest entry supplies the identity, name, dates, model and branch; the session file adds
// only usage. Losing that file therefore costs the counts and the context window, never the
// conversation.
Conversation MetadataSyncCoordinator::listedConversation(
    const State& state, const MetadataRepoReader& reader, const MetadataConversationEntry& entry)
{
    std::optional<MetadataSessionManifest> session;
    try {
        session = reader.readSessionManifest(entry.id);
    } catch (const std::exception& error) {
        state.logger.error(
            "Failed to read session manifest for conversation {} in project {}: {}", entry.id, state.shortProjectID(), describe(error));
    }
    Conversation conversation;
    conversation.id = Conversation::ID(entry.id);
    conversation.name = entry.name;
    conversation.createdAt = entry.createdAt;
    conversation.lastMessageAt = entry.lastMessageAt;
    // Usage and context window are taken separately: a session file with a window of 200000 and no
    // token counts still yields the window.
    if (session && session->tokenUsage)
        conversation.latestTurnUsage = AIUsage { .inputTokens = session->tokenUsage->inputTokens,
            .outputTokens = session->tokenUsage->outputTokens,
            .cacheCreationInputTokens = session->tokenUsage->cacheCreationInputTokens,
            .cacheReadInputTokens = session->tokenUsage->cacheReadInputTokens };
    if (session)
        conversation.latestContextWindow = session->contextWindow;
    conversation.model = entry.family;
    conversation.branch = entry.branch;
    return conversation;
}

// Neither takes nor releases the turn, so the caller must already hold it. If the manifest lists
// A, B and C and the record holds A and C, only B is copied and offered.
Task<> MetadataSyncCoordinator::offerUnrecordedConversations(Shared state, ProjectConversations record)
{
    // Without a handler nobody would receive the list, so no transcript is copied either.
    if (!state->listedConversations)
        co_return;
    const MetadataRepoReader reader { state->directory() };
    std::vector<MetadataConversationEntry> entries;
    try {
        entries = reader.readManifest().conversations;
    } catch (const std::exception&) {
        // No manifest yet, or none that reads: the record lacks nothing the repository lists.
        co_return;
    }
    // Matches by ID alone, so a renamed conversation still counts as recorded. The captured
    // reference stays valid across the awaits because record lives in the coroutine's frame.
    const auto recorded = [&record](const std::string& id) {
        return std::any_of(record.conversations.begin(), record.conversations.end(),
            [&id](const Conversation& conversation) { return conversation.id.rawValue() == id; });
    };
    std::vector<Conversation> unrecorded;
    for (const auto& entry : entries) {
        // The ID names files in the agents' folders: one it cannot name stays in the repository.
        if (recorded(entry.id) || !PathSafety::isSingleComponent(entry.id))
            continue;
        unrecorded.push_back(listedConversation(*state, reader, entry));
        co_await restoreTranscript(state, entry);
    }
    // The handler is checked again because it may have been replaced or cleared while the copies
    // were awaited.
    if (!unrecorded.empty() && state->listedConversations)
        state->listedConversations(std::move(unrecorded));
}

Task<std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>> MetadataSyncCoordinator::restoreConversations(
    std::set<std::string> existingConversationIDs, std::stop_token stop)
{
    // The task gets its own share of the state and owns its arguments, so it does not depend on
    // this coordinator staying alive.
    return restore(m_state, std::move(existingConversationIDs), std::move(stop));
}

} // namespace vorlix
