/*
 * Finds, loads and restores Codex session files below the "sessions" folder of a configuration
 * folder. Lookups walk that tree and match file names, and a load passes the text of the file
 * found to the Codex output parser. A restore runs the other way: the session record on the
 * transcript's first line gives the dated path, the transcript is written there, and then the
 * session index gets its entry. Without a configuration folder, lookups come back empty and a
 * restore returns false.
 */
#include "AI/Codex/CodexTranscripts.h"

#include "AI/Agent/TranscriptFile.h"
#include "AI/Codex/CodexOutputParser.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONWriter.h"

#include <QString>

#include <fstream>
#include <sstream>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// Invalid bytes decode to U+FFFD, which takes three bytes in UTF-8, so the round trip usually
// changes the length. The search for that character catches the cases where the lengths happen to
// agree, and it also rejects text that really contains U+FFFD.
bool isValidUTF8(std::string_view bytes)
{
    auto text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toUtf8().size() == static_cast<qsizetype>(bytes.size()) && !text.contains(QChar::ReplacementCharacter);
}

// The whole file; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    if (stream.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

} // namespace

// The identifier must pass as a file name before it is used for matching. Only the end of the name
// is compared, and directory order is unspecified, so with several matches any of them may be
// returned.
std::optional<fs::path> CodexTranscripts::transcriptFile(const std::string& conversationID) const
{
    if (!m_configDirectoryURL || !TranscriptFile::isFileName(conversationID))
        return std::nullopt;
    const std::string suffix = conversationID + ".jsonl";
    std::error_code error;
    fs::recursive_directory_iterator it(*m_configDirectoryURL / "sessions", error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Skipping a hidden folder's own entry is not enough: the next increment would still
        // descend into it, so recursion is switched off first.
        if (name.starts_with(".")) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        // A failed type check only passes over this entry, because the increment that follows sets
        // `error` anew before the loop condition reads it.
        if (name.ends_with(suffix) && it->is_regular_file(error))
            return it->path();
    }
    return std::nullopt;
}

StoredConversationLoadResult CodexTranscripts::loadConversation(const std::string& conversationID) const
{
    const auto file = transcriptFile(conversationID);
    const auto text = file ? TranscriptFile::readText(*file) : std::nullopt;
    return text ? CodexOutputParser::parseStoredSession(*text) : StoredConversationLoadResult {};
}

// `symlink_status` does not follow links, so a configuration or sessions folder that is itself a
// link is left out, and so are linked folders further down. Hidden folders are included here,
// unlike in transcriptFile.
std::vector<fs::path> CodexTranscripts::restoreFolders(const fs::path& configurationFolder)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(configurationFolder, error)))
        return {};
    std::vector<fs::path> folders { configurationFolder };
    const auto sessions = configurationFolder / "sessions";
    if (!fs::is_directory(fs::symlink_status(sessions, error)))
        return folders;
    folders.push_back(sessions);
    for (fs::recursive_directory_iterator it(sessions, fs::directory_options::none, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (fs::is_directory(it->symlink_status(statusError)))
            folders.push_back(it->path());
    }
    return folders;
}

// Goes by names alone and opens no file. The set folds together sessions that occur in more than
// one file.
std::set<std::string> CodexTranscripts::storedConversationIDs() const
{
    constexpr std::string_view suffix = ".jsonl";
    constexpr std::string_view rolloutPrefix = "rollout-";
    // "2025-03-04T05-06-07-": the time of the session's start, then a dash.
    constexpr std::size_t rolloutStampLength = 20;
    std::set<std::string> ids;
    if (!m_configDirectoryURL)
        return ids;
    std::error_code error;
    fs::recursive_directory_iterator it(*m_configDirectoryURL / "sessions", error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        // The length check demands at least one character of identifier and keeps the subtraction
        // below from wrapping around. The stamp is only counted, not parsed.
        if (!name.starts_with(rolloutPrefix) || !name.ends_with(suffix)
            || name.size() <= rolloutPrefix.size() + rolloutStampLength + suffix.size() || !it->is_regular_file(error))
            continue;
        // For "rollout-2025-03-04T05-06-07-abc.jsonl" the size is 37, so this takes 37 - 8 - 20 -
        // 6 = 3 characters from position 28: "abc".
        ids.insert(name.substr(rolloutPrefix.size() + rolloutStampLength, name.size() - rolloutPrefix.size() - rolloutStampLength - suffix.size()));
    }
    return ids;
}

bool CodexTranscripts::restoreConversation(
    const std::string& conversationID, const std::string& bytes, const std::string& name, Date updatedAt, Existing existing) const
{
    if (!m_configDirectoryURL)
        return false;
    // Worked out before the check for an existing file, so a transcript that names another session
    // is refused even when this conversation is already stored.
    const auto target = rolloutURL(*m_configDirectoryURL, conversationID, bytes);
    if (!target)
        return false;
    // The session is kept wherever the agent filed it: its own file may carry another start in
    // its name than the one the transcript's first line gives.
    std::error_code error;
    // Looking at the link itself makes a dangling link at the target count as existing too.
    // Neither the file nor the index is touched in this case.
    if (existing == Existing::kept && (fs::exists(fs::symlink_status(*target, error)) || transcriptFile(conversationID)))
        return true;
    PrivateDirectory::createMissing(target->parent_path());
    AtomicFile::write(*target, bytes, FileAccess::OwnerOnly);
    // Comes after the transcript is written, so that the index does not list a session whose file
    // is yet to be made.
    appendSessionIndexEntry(*m_configDirectoryURL, conversationID, name, updatedAt);
    return true;
}

// Accepts one JSON object of the shape
// {"type":"session_meta","payload":{"id":"abc","timestamp":"2025-03-04T05:06:07Z"}}; other keys
// are ignored. Malformed JSON, a missing key or a value of the wrong type gives no result instead
// of an exception.
std::optional<std::pair<std::string, Date>> CodexTranscripts::parseSessionMeta(std::string_view line)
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

std::optional<std::pair<std::string, Date>> CodexTranscripts::firstLineSessionMeta(const std::string& transcript)
{
    if (auto lineEnd = transcript.find('\n'); lineEnd != std::string::npos) {
        std::string_view line(transcript.data(), lineEnd);
        if (isValidUTF8(line))
            return parseSessionMeta(line);
    }
    // Yields a record only for a transcript without a line break. A first line that failed the
    // check above makes the whole text fail here as well.
    if (transcript.empty() || !isValidUTF8(transcript))
        return std::nullopt;
    return parseSessionMeta(transcript);
}

std::optional<fs::path> CodexTranscripts::rolloutURL(const fs::path& configDirectory, const std::string& sessionID, const std::string& transcript)
{
    auto meta = firstLineSessionMeta(transcript);
    // The session ID names the file: only one that is a single path component.
    if (!meta || meta->first != sessionID || !PathSafety::isSingleComponent(sessionID))
        return std::nullopt;
    auto stamp = meta->second.iso8601(Date::FractionalSeconds::Without); // "2025-03-04T05:06:07Z"
    // Ten characters cover "2025-03-04", which keeps the three `substr` calls below inside the
    // string.
    if (stamp.size() < 10)
        return std::nullopt;
    auto year = stamp.substr(0, 4);
    auto month = stamp.substr(5, 2);
    auto day = stamp.substr(8, 2);
    std::string timeText;
    // Turns "2025-03-04T05:06:07Z" into "2025-03-04T05-06-07". With the dash added after it, that
    // is the 20-character stamp storedConversationIDs skips, so both must change together.
    for (char c : stamp) {
        if (c == ':')
            timeText += '-';
        else if (c != 'Z')
            timeText += c;
    }
    return configDirectory / "sessions" / year / month / day / ("rollout-" + timeText + "-" + sessionID + ".jsonl");
}

void CodexTranscripts::appendSessionIndexEntry(
    const fs::path& configDirectory, const std::string& sessionID, const std::string& threadName, Date updatedAt)
{
    try {
        auto index = configDirectory / "session_index.jsonl";
        std::string text = readWholeFile(index).value_or("");
        if (!isValidUTF8(text))
            text.clear();
        // The quotes belong to the search: without them "abc" would be found inside "abcd" and the
        // session would stay unlisted.
        if (text.find("\"" + sessionID + "\"") != std::string::npos)
            return;
        JSON entry = JSON::object();
        entry["id"] = sessionID;
        entry["thread_name"] = threadName;
        entry["updated_at"] = updatedAt.iso8601(Date::FractionalSeconds::With);
        auto line = writeJSON(entry, JSONOutputFormatting::sortedKeys | JSONOutputFormatting::withoutEscapingSlashes);
        // An index whose last line was left open would otherwise have the new entry joined to that
        // line, spoiling both as JSON lines.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += line + "\n";
        PrivateDirectory::createMissing(configDirectory);
        AtomicFile::write(index, text, FileAccess::OwnerOnly);
    } catch (const std::exception&) {
        // The index only helps Codex list the session; the transcript itself is in place.
    }
}

} // namespace vorlix
