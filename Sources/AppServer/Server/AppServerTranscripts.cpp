#include "AppServer/Server/AppServer.h"

#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "AI/Codex/CodexOutputParser.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/MetadataSync.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Background.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/UniqueFd.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "Base/JSON/JSONCoding.h"
#include "Base/Text/UTF8.h"

#include <QPointer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Larger transcripts are not read: a whole one is held in memory, several times over while it
// is parsed.
constexpr std::size_t maximumTranscriptSize = 256 * 1024 * 1024;

// The whole file as text; nothing when it cannot be read, is not UTF-8, or is not a regular
// file under the cap. The agent writes these folders: a link is not followed, and a FIFO or a
// device named like a transcript is opened without waiting for a writer and then left alone.
// A transcript file opened for reading; invalid when it is not a regular file under the cap.
// The agent writes these folders: a link is not followed, and a FIFO or a device named like a
// transcript is opened without waiting for a writer and then left alone.
UniqueFd openTranscript(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<std::uint64_t>(status.st_size) > maximumTranscriptSize)
        return UniqueFd();
    return fd;
}

// Exactly `length` bytes at `offset`, or nothing.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const auto count = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

std::optional<std::string> readUTF8(const fs::path& path)
{
    UniqueFd fd = openTranscript(path);
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0)
        return std::nullopt;
    // Room for one byte past the size: a file still growing is read on, up to the cap.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        if (length == text.size()) {
            if (length > maximumTranscriptSize)
                return std::nullopt;
            text.resize(std::min(maximumTranscriptSize + 1, text.size() * 2));
        }
        auto count = ::read(fd.get(), text.data() + length, text.size() - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    text.resize(length);
    // A character cut off at the end is a line still being written, not a broken file.
    if (!isWellFormedUTF8(text, IncompleteUTF8End::allowed))
        return std::nullopt;
    return text;
}

// A conversation identifier names a file only when it is one path component; anything else
// (empty, "..", a path) could reach another file or match every file.
bool isFileName(const std::string& sessionID)
{
    return PathSafety::isSingleComponent(sessionID);
}

// The first file below "<codex>/sessions" whose name ends with the session's, hidden entries
// skipped.
std::optional<fs::path> codexTranscript(const fs::path& codexConfigDirectory, const std::string& sessionID)
{
    if (!isFileName(sessionID))
        return std::nullopt;
    const std::string suffix = sessionID + ".jsonl";
    std::error_code error;
    fs::recursive_directory_iterator it(codexConfigDirectory / "sessions", error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        if (name.ends_with(suffix) && it->is_regular_file(error))
            return it->path();
    }
    return std::nullopt;
}

std::optional<JSON> jsonObject(std::string_view record)
{
    try {
        auto json = JSON::parse(record);
        if (json.is_object())
            return json;
    } catch (const JSON::exception&) {
    }
    return std::nullopt;
}

std::optional<std::string> textMember(const JSON& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::optional<MetadataSyncCoordinator> AppServer::metadataCoordinator(const AgentProject::ID& projectID)
{
    return m_metadataSync->coordinator(projectID);
}

std::optional<MetadataSyncCoordinator> AppServer::makeMetadataCoordinator(const AgentProject::ID& projectID)
{
    const auto folder = MetadataGitRepository::directoryURL(m_environment.baseDirectoryURL, projectID.rawValue());
    const auto remote = MetadataGitRepository::remoteURL(m_session.environment.apiBaseURL(), projectID.rawValue());
    if (!folder || !remote)
        return std::nullopt;
    const QUrl remoteURL(QString::fromStdString(*remote));
    GitRepository repository(folder->lexically_normal(), serviceGitAuthHeaders(), remoteURL.adjusted(QUrl::RemovePath).toString().toStdString());
    const auto claudeFolder = claudeTranscriptDirectoryURL(projectID);
    const auto codexFolder = codexConfigDirectoryURL();
    MetadataSyncCoordinator coordinator(projectID.rawValue(), MetadataGitRepository(std::move(repository), m_commitAuthorEmail),
        MetadataRepoWriter { *folder }, *remote,
        [claudeFolder, codexFolder](const std::string& sessionID, AIModel::Family family) -> std::optional<fs::path> {
            if (AIModel::isGPT(family))
                return codexTranscript(codexFolder, sessionID);
            if (!isFileName(sessionID))
                return std::nullopt;
            return claudeFolder / (sessionID + ".jsonl");
        },
        codexFolder);
    return coordinator;
}

Task<> AppServer::syncConversationMetadata(
    AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop)
{
    // Read each time: the settings pane switches it while the server runs.
    if (!settingValue<TranscriptSyncingSetting>(*m_environment.defaults))
        co_return;
    if (!m_projectRegistry->contains(projectID))
        co_return;
    auto session = m_projectRegistry->session(projectID);
    if (!session)
        co_return;
    const auto repository = session->gitRepository.repo;
    QPointer<AppServer> self(this);
    // A repository without commits is synced without a code commit.
    std::optional<std::string> head = co_await ignoringFailure(repository.revParseVerify("HEAD", stop));
    if (!self)
        co_return;
    // Looked up again: the registry may have changed while git ran.
    const auto* record = m_projectRegistry->record(projectID);
    if (!record)
        co_return;
    auto coordinator = metadataCoordinator(projectID);
    if (!coordinator)
        co_return;
    MetadataSyncCoordinator::ProjectConversations conversations { record->conversations, record->conversationID };
    std::optional<MetadataSyncCoordinator::TurnUsage> usage;
    if (turnResult)
        usage = MetadataSyncCoordinator::TurnUsage { turnResult->usage, turnResult->contextWindow };
    co_await coordinator->syncConversation(std::move(conversations), conversationID.rawValue(), std::move(head), std::move(usage), stop);
}

bool AppServer::isCodexConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    if (const auto* record = m_projectRegistry->record(projectID)) {
        for (const auto& conversation : record->conversations) {
            if (conversation.id == conversationID)
                return conversation.model && AIModel::isGPT(*conversation.model);
        }
    }
    return false;
}

Task<StoredConversationLoadResult> AppServer::loadConversationMessages(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    const std::string& sessionID = conversationID.rawValue();
    if (!isFileName(sessionID))
        co_return StoredConversationLoadResult {};
    if (isCodexConversation(projectID, conversationID)) {
        auto load = [folder = codexConfigDirectoryURL(), sessionID] {
            const auto file = codexTranscript(folder, sessionID);
            const auto text = file ? readUTF8(*file) : std::nullopt;
            return text ? CodexOutputParser::parseStoredSession(*text) : StoredConversationLoadResult {};
        };
        co_return co_await runInBackground(std::move(load), stop);
    }
    fs::path folder;
    try {
        folder = claudeTranscriptDirectoryURL(projectID);
    } catch (const std::exception&) {
        co_return StoredConversationLoadResult {};
    }
    auto load = [file = folder / (sessionID + ".jsonl")] {
        const auto text = readUTF8(file);
        return text ? ClaudeOutputParser::loadStoredConversation(*text) : StoredConversationLoadResult {};
    };
    co_return co_await runInBackground(std::move(load), stop);
}

Task<StoredConversationTail> AppServer::loadConversationTail(
    AgentProject::ID projectID, Conversation::ID conversationID, std::int64_t turnLoadLimit, std::stop_token stop)
{
    const std::string& sessionID = conversationID.rawValue();
    if (!isFileName(sessionID))
        co_return StoredConversationTail {};
    fs::path folder;
    if (!isCodexConversation(projectID, conversationID)) {
        try {
            folder = claudeTranscriptDirectoryURL(projectID);
        } catch (const std::exception&) {
            co_return StoredConversationTail {};
        }
    }
    if (folder.empty()) {
        auto loaded = co_await loadConversationMessages(std::move(projectID), std::move(conversationID), stop);
        const auto window = transcriptWindow(loaded.messages, turnLoadLimit);
        loaded.messages.erase(loaded.messages.begin(), loaded.messages.begin() + static_cast<std::ptrdiff_t>(window.first));
        co_return StoredConversationTail { std::move(loaded), window.hasMoreHistory };
    }
    auto load = [file = folder / (sessionID + ".jsonl"), turnLoadLimit] {
        UniqueFd fd(openTranscript(file));
        struct stat status {};
        if (!fd || ::fstat(fd.get(), &status) != 0)
            return StoredConversationTail {};
        const int descriptor = fd.get();
        auto read = [descriptor](std::uint64_t offset, std::size_t length) { return readAt(descriptor, offset, length); };
        return ClaudeOutputParser::loadStoredConversationTail(read, static_cast<std::uint64_t>(status.st_size), turnLoadLimit)
            .value_or(StoredConversationTail {});
    };
    co_return co_await runInBackground(std::move(load), stop);
}

std::string AppServer::claudeProjectFolderName(std::string_view path)
{
    // Claude Code replaces by UTF-16 code unit: a character outside the Basic Multilingual
    // Plane gives two hyphens, and an accent written as a combining mark gives its own.
    std::string name;
    name.reserve(path.size());
    // A name longer than its limit is cut and told apart by a hash of the whole path: the
    // 32-bit "h * 31 + unit" over the same code units, its magnitude written in base 36.
    constexpr std::size_t nameLimit = 200;
    std::uint32_t hash = 0;
    const QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        const bool asciiAlphanumeric = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        name += asciiAlphanumeric ? static_cast<char>(c) : '-';
        hash = hash * 31 + c;
    }
    if (name.size() <= nameLimit)
        return name;
    name.resize(nameLimit);
    std::int64_t magnitude = static_cast<std::int32_t>(hash);
    if (magnitude < 0)
        magnitude = -magnitude;
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36]);
        magnitude /= 36;
    } while (magnitude > 0);
    return name + "-" + digits;
}

std::filesystem::path AppServer::claudeTranscriptDirectoryURL(const AgentProject::ID& projectID) const
{
    return claudeConfigDirectoryURL() / "projects" / claudeProjectFolderName(projectDirectoryURL(projectID).string());
}

namespace {

std::vector<Conversation> claudeConversationsIn(const fs::path& folder)
{
    std::vector<Conversation> conversations;
    if (folder.empty())
        return conversations;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() != ".jsonl")
            continue;
        const std::string sessionID = path.stem().string();
        const auto text = readUTF8(path);
        if (!text)
            continue;
        const auto records = ClaudeOutputParser::storedRecords(*text);
        if (records.empty() || AppServer::shouldSkipTranscript(sessionID, records))
            continue;
        const Date createdAt = AppServer::transcriptTimestamp(records.front()).value_or(Clock::current().wallNow());
        const Date lastMessageAt = AppServer::transcriptTimestamp(records.back()).value_or(createdAt);
        conversations.push_back(Conversation { Conversation::ID(sessionID), "", createdAt, lastMessageAt });
    }
    std::stable_sort(conversations.begin(), conversations.end(), [](const Conversation& a, const Conversation& b) { return a.createdAt < b.createdAt; });
    return conversations;
}

} // namespace

Task<std::vector<Conversation>> AppServer::discoverClaudeConversations(const AgentProject::ID& projectID, std::stop_token stop) const
{
    fs::path folder;
    try {
        folder = claudeTranscriptDirectoryURL(projectID);
    } catch (const std::exception&) {
        // No folder for such a project: nothing to list.
    }
    return runInBackground([folder] { return claudeConversationsIn(folder); }, std::move(stop));
}

std::optional<Date> AppServer::transcriptTimestamp(std::string_view record)
{
    const auto object = jsonObject(record);
    if (!object)
        return std::nullopt;
    const auto text = textMember(*object, "timestamp");
    if (!text)
        return std::nullopt;
    if (auto date = Date::parseISO8601(*text, Date::FractionalSeconds::With))
        return date;
    return Date::parseISO8601(*text, Date::FractionalSeconds::Without);
}

bool AppServer::shouldSkipTranscript(const std::string& conversationID, const std::vector<std::string>& records)
{
    for (const auto& record : records) {
        const auto object = jsonObject(record);
        if (!object)
            continue;
        const auto type = textMember(*object, "type");
        if (!type)
            continue;
        if (*type == "queue-operation" && textMember(*object, "operation") == "enqueue" && textMember(*object, "content"))
            return true;
        if (*type == "user" || *type == "assistant") {
            const auto sessionID = textMember(*object, "sessionId");
            if (sessionID && *sessionID != conversationID)
                return true;
        }
    }
    return false;
}

} // namespace vorlix
