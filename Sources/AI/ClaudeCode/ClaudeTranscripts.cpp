#include "AI/ClaudeCode/ClaudeTranscripts.h"

#include "AI/Agent/TranscriptFile.h"
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/JSON/JSONCoding.h"

#include <QString>

#include <chrono>

#include <sys/stat.h>

namespace vorlix {

ClaudeTranscripts::ClaudeTranscripts(
    const std::optional<std::filesystem::path>& configDirectoryURL, const std::filesystem::path& projectURL)
{
    if (configDirectoryURL)
        m_folder = *configDirectoryURL / "projects" / projectFolderName(projectURL.string());
}

std::string ClaudeTranscripts::projectFolderName(std::string_view path)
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

std::vector<std::filesystem::path> ClaudeTranscripts::restoreFolders(const std::filesystem::path& configurationFolder)
{
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator it(configurationFolder / "projects", error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        std::error_code statusError;
        if (std::filesystem::is_directory(it->symlink_status(statusError)))
            folders.push_back(it->path());
    }
    return folders;
}

std::optional<std::filesystem::path> ClaudeTranscripts::transcriptFile(const std::string& conversationID) const
{
    if (!m_folder || !TranscriptFile::isFileName(conversationID))
        return std::nullopt;
    return *m_folder / (conversationID + ".jsonl");
}

StoredConversationLoadResult ClaudeTranscripts::loadConversation(const std::string& conversationID) const
{
    const auto file = transcriptFile(conversationID);
    const auto text = file ? TranscriptFile::readText(*file) : std::nullopt;
    return text ? ClaudeOutputParser::loadStoredConversation(*text) : StoredConversationLoadResult {};
}

std::optional<StoredConversationTail> ClaudeTranscripts::loadConversationTail(
    const std::string& conversationID, std::int64_t turnLimit) const
{
    const auto file = transcriptFile(conversationID);
    if (!file)
        return StoredConversationTail {};
    UniqueFd fd(TranscriptFile::open(*file));
    struct stat status { };
    if (!fd || ::fstat(fd.get(), &status) != 0)
        return StoredConversationTail {};
    const int descriptor = fd.get();
    auto read = [descriptor](std::uint64_t offset, std::size_t length) { return TranscriptFile::readAt(descriptor, offset, length); };
    return ClaudeOutputParser::loadStoredConversationTail(read, static_cast<std::uint64_t>(status.st_size), turnLimit)
        .value_or(StoredConversationTail {});
}

std::vector<AgentConnection::StoredTranscripts::ConversationSummary> ClaudeTranscripts::projectConversations() const
{
    std::vector<ConversationSummary> conversations;
    if (!m_folder)
        return conversations;
    std::error_code error;
    std::filesystem::directory_iterator it(*m_folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() != ".jsonl")
            continue;
        const auto text = TranscriptFile::readText(path);
        if (!text)
            continue;
        const auto sessionID = path.stem().string();
        const auto records = ClaudeOutputParser::storedRecords(*text);
        if (records.empty() || shouldSkipTranscript(sessionID, records))
            continue;
        std::optional<Date> writtenAt;
        std::error_code timeError;
        if (const auto written = it->last_write_time(timeError); !timeError) {
            const auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
            writtenAt = Date::fromUnix(std::chrono::duration<double>(sinceEpoch).count());
        }
        conversations.push_back({ sessionID, transcriptTimestamp(records.front()), transcriptTimestamp(records.back()), writtenAt });
    }
    return conversations;
}

std::set<std::string> ClaudeTranscripts::storedConversationIDs() const
{
    constexpr std::string_view suffix = ".jsonl";
    std::set<std::string> ids;
    if (!m_folder)
        return ids;
    std::error_code error;
    for (std::filesystem::directory_iterator it(*m_folder, error); !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.size() > suffix.size() && name.ends_with(suffix) && it->is_regular_file(error))
            ids.insert(name.substr(0, name.size() - suffix.size()));
    }
    return ids;
}

bool ClaudeTranscripts::restoreConversation(
    const std::string& conversationID, const std::string& bytes, const std::string&, Date, Existing existing) const
{
    const auto target = transcriptFile(conversationID);
    if (!target)
        return false;
    std::error_code error;
    if (existing == Existing::kept && std::filesystem::exists(std::filesystem::symlink_status(*target, error)))
        return true;
    PrivateDirectory::createMissing(target->parent_path());
    AtomicFile::write(*target, bytes, FileAccess::OwnerOnly);
    return true;
}

namespace {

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

std::optional<Date> ClaudeTranscripts::transcriptTimestamp(std::string_view record)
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

bool ClaudeTranscripts::shouldSkipTranscript(const std::string& conversationID, const std::vector<std::string>& records)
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
