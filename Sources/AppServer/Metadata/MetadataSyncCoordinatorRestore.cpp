#include "AppServer/Metadata/MetadataSyncCoordinator.h"

#include "AppServer/Metadata/MetadataRepoReader.h"
#include "Base/Async/Background.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/JSON/JSONWriter.h"

#include <QString>

#include <algorithm>
#include <ctime>
#include <system_error>

namespace vorlix {

namespace {

bool isCodex(AIModel::Family family)
{
    return family == AIModel::Family::gpt5_5 || family == AIModel::Family::gpt5_4;
}

bool isValidUTF8(std::string_view bytes)
{
    auto text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toUtf8().size() == static_cast<qsizetype>(bytes.size()) && !text.contains(QChar::ReplacementCharacter);
}

} // namespace

std::optional<std::pair<std::string, Date>> MetadataSyncCoordinator::parseSessionMeta(std::string_view line)
{
    JSON value;
    try {
        value = JSONDecoder::parse(line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value.is_object())
        return std::nullopt;
    auto type = value.find("type");
    auto payload = value.find("payload");
    if (type == value.end() || !type->is_string() || *type != "session_meta" || payload == value.end() || !payload->is_object())
        return std::nullopt;
    auto id = payload->find("id");
    auto timestamp = payload->find("timestamp");
    if (id == payload->end() || !id->is_string() || timestamp == payload->end() || !timestamp->is_string())
        return std::nullopt;
    auto text = timestamp->get<std::string>();
    auto date = Date::parseISO8601(text, Date::FractionalSeconds::With);
    if (!date)
        date = Date::parseISO8601(text, Date::FractionalSeconds::Without);
    if (!date)
        return std::nullopt;
    return std::pair { id->get<std::string>(), *date };
}

std::optional<std::pair<std::string, Date>> MetadataSyncCoordinator::firstLineSessionMeta(const std::string& transcript)
{
    if (auto lineEnd = transcript.find('\n'); lineEnd != std::string::npos) {
        std::string_view line(transcript.data(), lineEnd);
        if (isValidUTF8(line))
            return parseSessionMeta(line);
    }
    if (transcript.empty() || !isValidUTF8(transcript))
        return std::nullopt;
    return parseSessionMeta(transcript);
}

std::optional<std::filesystem::path> MetadataSyncCoordinator::codexRolloutURL(
    const std::filesystem::path& codexConfigDirectory, const std::string& sessionID, const std::string& transcript)
{
    auto meta = firstLineSessionMeta(transcript);
    // The session ID names the file: only one that is a single path component.
    if (!meta || meta->first != sessionID || !PathSafety::isSingleComponent(sessionID))
        return std::nullopt;
    auto stamp = meta->second.iso8601(Date::FractionalSeconds::Without); // "2025-03-04T05:06:07Z"
    if (stamp.size() < 10)
        return std::nullopt;
    auto year = stamp.substr(0, 4);
    auto month = stamp.substr(5, 2);
    auto day = stamp.substr(8, 2);
    std::string timeText;
    for (char c : stamp) {
        if (c == ':')
            timeText += '-';
        else if (c != 'Z')
            timeText += c;
    }
    return codexConfigDirectory / "sessions" / year / month / day / ("rollout-" + timeText + "-" + sessionID + ".jsonl");
}

void MetadataSyncCoordinator::appendCodexSessionIndexEntry(
    const std::filesystem::path& codexConfigDirectory, const std::string& sessionID, const std::string& threadName, Date updatedAt)
{
    try {
        auto index = codexConfigDirectory / "session_index.jsonl";
        std::string text;
        try {
            text = MetadataRepoReader::readWholeFile(index);
        } catch (const std::exception&) {
        }
        if (!isValidUTF8(text))
            text.clear();
        if (text.find("\"" + sessionID + "\"") != std::string::npos)
            return;
        JSON entry = JSON::object();
        entry["id"] = sessionID;
        entry["thread_name"] = threadName;
        entry["updated_at"] = updatedAt.iso8601(Date::FractionalSeconds::With);
        auto line = writeJSON(entry, JSONOutputFormatting::sortedKeys | JSONOutputFormatting::withoutEscapingSlashes);
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += line + "\n";
        PrivateDirectory::createMissing(codexConfigDirectory);
        AtomicFile::write(index, text, FileAccess::OwnerOnly);
    } catch (const std::exception&) {
        // The index only helps Codex list the session; the transcript itself is in place.
    }
}

Task<> MetadataSyncCoordinator::copyTranscriptBack(
    Shared state, std::string sessionID, std::string name, Date updatedAt, AIModel::Family family, Existing existing)
{
    auto source = MetadataRepoWriter::transcriptPath(state->directory(), sessionID);
    if (!source || !std::filesystem::exists(*source))
        co_return;
    auto read = [path = *source] { return MetadataRepoReader::readWholeFile(path); };
    auto bytes = co_await runInBackground(std::move(read));
    std::optional<std::filesystem::path> target;
    if (isCodex(family))
        target = codexRolloutURL(state->codexConfigDirectoryURL, sessionID, bytes);
    else if (state->transcriptSourceURL)
        target = state->transcriptSourceURL(sessionID, family);
    if (!target)
        co_return;
    auto codexFolder = state->codexConfigDirectoryURL;
    auto place = [target = *target, bytes = std::move(bytes), family, codexFolder, sessionID, name, updatedAt, existing] {
        std::error_code error;
        if (existing == Existing::kept && std::filesystem::exists(std::filesystem::symlink_status(target, error)))
            return;
        PrivateDirectory::createMissing(target.parent_path());
        AtomicFile::write(target, bytes, FileAccess::OwnerOnly);
        if (isCodex(family))
            appendCodexSessionIndexEntry(codexFolder, sessionID, name, updatedAt);
    };
    co_await runInBackground(std::move(place));
}

Task<> MetadataSyncCoordinator::restoreTranscript(Shared state, MetadataConversationEntry entry, Existing existing)
{
    std::optional<std::string> copyFailure;
    try {
        co_await copyTranscriptBack(
            state, entry.id, entry.name, entry.lastMessageAt, entry.family.value_or(Conversation::legacyDefaultModel), existing);
    } catch (const std::exception& error) {
        copyFailure = describe(error);
    }
    if (copyFailure)
        state->logger.error(
            "Failed to copy transcript for conversation {} in project {}: {}", entry.id, state->shortProjectID(), *copyFailure);
}

Task<std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>> MetadataSyncCoordinator::restore(
    Shared state, std::set<std::string> existing, std::stop_token stop)
{
    using Result = std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>;
    co_await waitForTurn(state);
    std::optional<std::string> failure;
    std::exception_ptr stopped;
    try {
        checkCancellation(stop);
        co_await ensureRepository(state, Freshness::upToDate, stop);
    } catch (const std::exception& error) {
        sortOut(error, failure, stopped);
    }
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
        conversations.push_back(listedConversation(*state, reader, entry));
        if (!existing.count(entry.id))
            co_await restoreTranscript(state, entry, Existing::replaced);
    }
    state->logger.info("Restored {} conversation(s) from metadata repo for project {}", conversations.size(), state->shortProjectID());
    releaseTurn(*state);
    co_return std::pair { std::move(conversations), manifest->activeConversationID };
}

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

Task<> MetadataSyncCoordinator::offerUnrecordedConversations(Shared state, ProjectConversations record)
{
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
    const auto recorded = [&record](const std::string& id) {
        return std::any_of(record.conversations.begin(), record.conversations.end(),
            [&id](const Conversation& conversation) { return conversation.claudeSessionID() == id; });
    };
    std::vector<Conversation> unrecorded;
    for (const auto& entry : entries) {
        // The ID names files in the agents' folders: one it cannot name stays in the repository.
        if (recorded(entry.id) || !PathSafety::isSingleComponent(entry.id))
            continue;
        unrecorded.push_back(listedConversation(*state, reader, entry));
        co_await restoreTranscript(state, entry, Existing::kept);
    }
    if (!unrecorded.empty() && state->listedConversations)
        state->listedConversations(std::move(unrecorded));
}

Task<std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>> MetadataSyncCoordinator::restoreConversations(
    std::set<std::string> existingConversationIDs, std::stop_token stop)
{
    return restore(m_state, std::move(existingConversationIDs), std::move(stop));
}

} // namespace vorlix
