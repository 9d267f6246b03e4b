// The stored-transcript half of ClaudeOutputParser: a transcript file is a sequence of the
// same records Claude Code prints, so it is read by replaying them through a fresh parser.
#include "AI/ClaudeCode/ClaudeOutputParser.h"

#include "Base/Text/UTF8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>

namespace vorlix {

namespace {

using ParseResult = ClaudeOutputParser::ParseResult;

// The length of the line break starting at `i`, or 0: line feed, vertical tab, form feed,
// carriage return, next line, line separator and paragraph separator.
std::size_t lineBreakLength(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (third == 0xA8 || third == 0xA9)
            return 3;
    }
    return 0;
}

bool blockIsPresent(const AIMessage::ContentBlock& block, const std::vector<AIMessage::ContentBlock>& existing)
{
    for (const auto& other : existing) {
        if (const auto* text = std::get_if<AITextBlock>(&block.value)) {
            if (const auto* o = std::get_if<AITextBlock>(&other.value); o && o->text == text->text)
                return true;
        } else if (const auto* toolUse = std::get_if<AIToolUseBlock>(&block.value)) {
            if (const auto* o = std::get_if<AIToolUseBlock>(&other.value); o && o->id == toolUse->id)
                return true;
        } else if (const auto* thinking = std::get_if<AIThinkingBlock>(&block.value)) {
            if (const auto* o = std::get_if<AIThinkingBlock>(&other.value); o && o->thinking == thinking->thinking)
                return true;
        }
    }
    return false;
}

// Claude Code writes one record per content block of a message, all with the message's id:
// fold them into the message already there.
void addMessage(std::vector<AIMessage>& messages, AIMessage message)
{
    if (message.role == AIMessage::Role::assistant) {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->id != message.id)
                continue;
            AIMessage& existing = *it;
            if (existing.content.size() < message.content.size()) {
                existing = std::move(message);
                return;
            }
            bool appended = false;
            std::vector<AIMessage::ContentBlock> added;
            for (auto& block : message.content) {
                if (!blockIsPresent(block, existing.content)) {
                    added.push_back(std::move(block));
                    appended = true;
                }
            }
            for (auto& block : added)
                existing.content.push_back(std::move(block));
            if (appended)
                existing.usage = message.usage;
            return;
        }
    }
    messages.push_back(std::move(message));
}

bool hasNonToolResultBlock(const AIMessage& message)
{
    for (const auto& block : message.content)
        if (!std::holds_alternative<AIToolResultBlock>(block.value))
            return true;
    return false;
}

void markTurnEnds(std::vector<AIMessage>& messages, const std::set<std::size_t>& turnEnds)
{
    std::optional<std::size_t> lastAssistant;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].role == AIMessage::Role::assistant)
            lastAssistant = i;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].role != AIMessage::Role::assistant)
            continue;
        bool mark = turnEnds.contains(i);
        if (!mark && (turnEnds.empty() || i == lastAssistant)) {
            const bool isLast = i + 1 == messages.size();
            const bool promptFollows = !isLast && messages[i + 1].role == AIMessage::Role::user && hasNonToolResultBlock(messages[i + 1]);
            mark = isLast || promptFollows;
        }
        if (mark)
            messages[i].endTurn = true;
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].role != AIMessage::Role::user || !hasNonToolResultBlock(messages[i]))
            continue;
        const bool answered = i + 1 < messages.size() && messages[i + 1].role == AIMessage::Role::assistant;
        if (!answered)
            messages[i].endTurn = true;
    }
}

} // namespace

std::vector<std::string> ClaudeOutputParser::storedRecords(std::string_view text)
{
    std::vector<std::string> records;
    auto takeSegment = [&](std::string_view segment) {
        if (segment.empty())
            return;
        if (segment.front() == '{') {
            records.emplace_back(segment);
            return;
        }
        if (!records.empty() && records.back().back() != '}')
            records.back().append(segment);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = lineBreakLength(text, i)) {
            takeSegment(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    takeSegment(text.substr(start));
    return records;
}

namespace {

// What a tail of a transcript cannot tell alone: whether a turn ended before the tail's first
// reply (the whole file would credit an earlier reply), and whether a tool result's call was
// not found in it.
struct TailFacts {
    bool resultBeforeReply = false;
    bool unnamedToolResult = false;
    bool hasReply = false;
};

StoredConversationLoadResult loadRecords(const std::vector<std::string>& records, TailFacts& facts)
{
    ClaudeOutputParser parser;
    StoredConversationLoadResult result;
    std::set<std::size_t> turnEnds;
    auto lastAssistantIndex = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = result.messages.size(); i-- > 0;)
            if (result.messages[i].role == AIMessage::Role::assistant)
                return i;
        return std::nullopt;
    };
    for (const std::string& record : records) {
        ParseResult parsed = parser.parse(record);
        if (auto* complete = std::get_if<ParseResult::CompleteMessage>(&parsed.value)) {
            addMessage(result.messages, std::move(complete->message));
        } else if (const auto* title = parsed.as<ParseResult::AITitle>()) {
            result.latestTitle = title->title;
        } else if (parsed.is<ParseResult::TurnComplete>() || parsed.is<ParseResult::Error>()) {
            if (const auto index = lastAssistantIndex())
                turnEnds.insert(*index);
            else
                facts.resultBeforeReply = true;
        }
    }

    // Tool results recorded before their call are named once every call is known.
    std::map<std::string, std::string> toolNames;
    for (const AIMessage& message : result.messages) {
        if (message.role != AIMessage::Role::assistant)
            continue;
        for (const auto& block : message.content)
            if (const auto* toolUse = std::get_if<AIToolUseBlock>(&block.value))
                toolNames[toolUse->id] = toolUse->name;
    }
    for (AIMessage& message : result.messages) {
        for (auto& block : message.content) {
            auto* toolResult = std::get_if<AIToolResultBlock>(&block.value);
            if (!toolResult || !toolResult->name.empty())
                continue;
            if (const auto name = toolNames.find(toolResult->id); name != toolNames.end())
                toolResult->name = name->second;
            else
                facts.unnamedToolResult = true;
        }
    }

    markTurnEnds(result.messages, turnEnds);
    facts.hasReply = lastAssistantIndex().has_value();

    if (parser.latestTurnResult()) {
        result.latestTurnResult = parser.latestTurnResult();
    } else if (const auto last = lastAssistantIndex(); last && result.messages[*last].usage) {
        result.latestTurnResult = TurnResult { result.messages[*last].usage, std::nullopt, false, std::nullopt, std::nullopt };
    }
    return result;
}

} // namespace

StoredConversationLoadResult ClaudeOutputParser::loadStoredConversation(std::string_view text)
{
    TailFacts facts;
    return loadRecords(storedRecords(text), facts);
}

namespace {

// memmem rather than find: find looks at every '"' of the text, and JSON is full of them.
std::optional<std::size_t> firstAt(std::string_view text, std::string_view marker)
{
    const void* found = ::memmem(text.data(), text.size(), marker.data(), marker.size());
    if (!found)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The values, quotes included, of records that change how the records after them are read
// (streamed answers, the session's model, compaction): with any of them in the file, the whole
// file is read. Inside a string the quotes would be escaped, so text never matches.
constexpr std::string_view orderMarkers[] = { "\"stream_event\"", "\"compact_boundary\"", "\"compacting\"", "\"init\"" };
// A turn's outcome before the tail changes which replies the whole file marks as turn ends.
constexpr std::string_view resultMarker = "\"result\"";
constexpr std::string_view titleMarker = "\"ai-title\"";
// Enough bytes of the later read to find a marker that straddles two reads.
constexpr std::size_t markerOverlap = 31;
static_assert(std::string_view("\"compact_boundary\"").size() <= markerOverlap + 1);

// The records of a transcript from its end towards its start, cut as storedRecords cuts them,
// with every byte read checked for UTF-8 and for the markers above.
class BackwardRecords {
public:
    struct Record {
        std::uint64_t offset = 0;
        std::string text;
    };

    BackwardRecords(const ClaudeOutputParser::TranscriptReader& read, std::uint64_t size, std::size_t chunkSize)
        : m_read(read)
        , m_size(size)
        , m_chunkSize(std::max<std::size_t>(chunkSize, 1))
        , m_offset(size)
        , m_known(size)
        , m_recordStart(size)
        , m_validFrom(size)
        , m_scanFrom(size)
        , m_resultAt(size)
        , m_titleAt(size)
    {
    }

    bool failed() const { return m_failed; }
    bool sawOrderMarker() const { return m_orderMarker; }
    // Where the first "result" and title texts of the bytes read so far start.
    std::uint64_t firstResultMarker() const { return m_resultAt; }
    std::uint64_t firstTitleMarker() const { return m_titleAt; }

    // The record before the last one given; nothing at the start of the file or on a failure.
    std::optional<Record> previous()
    {
        for (;;) {
            while (!m_segments.empty()) {
                const auto [start, end] = m_segments.back();
                m_segments.pop_back();
                if (m_buffer[static_cast<std::size_t>(start - m_offset)] != '{') {
                    m_continuations.emplace_back(start, end);
                    continue;
                }
                Record record { start, std::string(slice(start, end)) };
                for (auto it = m_continuations.rbegin(); it != m_continuations.rend() && record.text.back() != '}'; ++it)
                    record.text.append(slice(it->first, it->second));
                m_continuations.clear();
                m_recordStart = start;
                return record;
            }
            // Pieces before the first record of the file belong to none.
            if (m_offset == 0 || !readEarlier(Keep::segments))
                return std::nullopt;
        }
    }

    // Reads and checks the rest of the file; false when it cannot be read or is not UTF-8.
    bool checkRest()
    {
        while (m_offset > 0 && readEarlier(Keep::checksOnly)) { }
        return !m_failed;
    }

private:
    enum class Keep { segments, checksOnly };

    std::string_view slice(std::uint64_t start, std::uint64_t end) const
    {
        return std::string_view(m_buffer).substr(static_cast<std::size_t>(start - m_offset), static_cast<std::size_t>(end - start));
    }

    bool readEarlier(Keep keep)
    {
        if (m_failed)
            return false;
        const std::uint64_t from = m_offset > m_chunkSize ? m_offset - m_chunkSize : 0;
        auto chunk = m_read(from, static_cast<std::size_t>(m_offset - from));
        if (!chunk || chunk->size() != m_offset - from) {
            m_failed = true;
            return false;
        }
        // Kept: the bytes of records not given yet, and a few past them for the checks that
        // straddle two reads.
        const std::uint64_t bufferEnd = m_offset + m_buffer.size();
        const std::uint64_t keptEnd = keep == Keep::segments ? std::min(bufferEnd, m_recordStart + markerOverlap + 1)
                                                              : std::min(bufferEnd, m_offset + markerOverlap + 1);
        m_buffer.resize(static_cast<std::size_t>(keptEnd - m_offset));
        m_buffer.insert(0, *chunk);
        m_offset = from;
        if (!check())
            return false;
        if (keep == Keep::segments)
            findSegments();
        return true;
    }

    bool check()
    {
        // The new bytes from a character's first byte on; the bytes before it are checked with
        // the next read.
        std::uint64_t from = m_offset;
        if (m_offset > 0) {
            while (from < m_validFrom && isContinuationByte(m_buffer[static_cast<std::size_t>(from - m_offset)]))
                ++from;
        }
        const bool atEnd = m_validFrom == m_size;
        if (!isWellFormedUTF8(slice(from, m_validFrom), atEnd ? IncompleteUTF8End::allowed : IncompleteUTF8End::invalid)) {
            m_failed = true;
            return false;
        }
        m_validFrom = from;

        const std::uint64_t scanEnd = std::min<std::uint64_t>(m_offset + m_buffer.size(), m_scanFrom + markerOverlap);
        const std::string_view scanned = slice(m_offset, scanEnd);
        for (const auto marker : orderMarkers) {
            if (firstAt(scanned, marker))
                m_orderMarker = true;
        }
        if (const auto at = firstAt(scanned, resultMarker))
            m_resultAt = std::min<std::uint64_t>(m_resultAt, m_offset + *at);
        if (const auto at = firstAt(scanned, titleMarker))
            m_titleAt = std::min<std::uint64_t>(m_titleAt, m_offset + *at);
        m_scanFrom = m_offset;
        return true;
    }

    // Splits what lies between the first line break read (or the start of the file) and the
    // first piece known before; a line longer than what was read waits for the next read.
    void findSegments()
    {
        const std::string_view text(m_buffer);
        const auto knownEnd = static_cast<std::size_t>(m_known - m_offset);
        std::size_t i = 0;
        if (m_offset > 0) {
            std::size_t length = 0;
            while (i < knownEnd && (length = lineBreakLength(text, i)) == 0)
                ++i;
            if (i >= knownEnd)
                return;
            i += length;
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
        const std::size_t first = i;
        std::size_t start = i;
        while (i < knownEnd) {
            if (const std::size_t length = lineBreakLength(text, i)) {
                if (i > start)
                    found.emplace_back(m_offset + start, m_offset + i);
                i += length;
                start = i;
            } else {
                ++i;
            }
        }
        // Only the file's last line runs to the end without a break.
        if (start < knownEnd)
            found.emplace_back(m_offset + start, m_offset + knownEnd);
        found.insert(found.end(), m_segments.begin(), m_segments.end());
        m_segments = std::move(found);
        m_known = m_offset + first;
    }

    const ClaudeOutputParser::TranscriptReader& m_read;
    const std::uint64_t m_size;
    const std::size_t m_chunkSize;
    // The bytes from m_offset on that are still needed.
    std::string m_buffer;
    std::uint64_t m_offset;
    // Where the first piece of the lines split so far starts.
    std::uint64_t m_known;
    std::uint64_t m_recordStart;
    std::uint64_t m_validFrom;
    std::uint64_t m_scanFrom;
    std::uint64_t m_resultAt;
    std::uint64_t m_titleAt;
    bool m_failed = false;
    bool m_orderMarker = false;
    // Pieces of lines, by their start and end in the file, not given yet.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_segments;
    // Pieces after the record being looked for that are not records of their own.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_continuations;
};

bool startsTurn(const std::string& record)
{
    ClaudeOutputParser parser;
    const auto parsed = parser.parse(record);
    const auto* complete = parsed.as<ParseResult::CompleteMessage>();
    return complete && complete->message.isUserPrompt();
}

// Whether any of the texts occurs in the file's first `end` bytes, read `chunkSize` at a time;
// nothing when they cannot be read.
std::optional<bool> occursBefore(
    const ClaudeOutputParser::TranscriptReader& read, std::uint64_t end, const std::vector<std::string>& texts, std::size_t chunkSize)
{
    std::size_t longest = 0;
    for (const auto& text : texts)
        longest = std::max(longest, text.size());
    if (longest == 0)
        return false;
    std::string window;
    for (std::uint64_t at = 0; at < end;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(chunkSize, 1), end - at));
        const auto chunk = read(at, length);
        if (!chunk || chunk->size() != length)
            return std::nullopt;
        // What the last read ended with, so that a text across two reads is found.
        window.erase(0, window.size() - std::min(window.size(), longest - 1));
        window += *chunk;
        for (const auto& text : texts)
            if (!text.empty() && firstAt(window, text))
                return true;
        at += length;
    }
    return false;
}

// The cut of the whole conversation's messages that a tail stands for.
StoredConversationTail lastTurns(StoredConversationLoadResult loaded, std::int64_t turnLimit)
{
    StoredConversationTail tail;
    auto& messages = loaded.messages;
    std::size_t first = 0;
    bool more = false;
    if (turnLimit < 1) {
        first = messages.size();
        more = !messages.empty();
    } else {
        std::int64_t turns = 0;
        for (std::size_t i = messages.size(); i-- > 0;) {
            if (messages[i].isUserPrompt() && ++turns == turnLimit) {
                first = i;
                more = i > 0;
                break;
            }
        }
    }
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(first));
    tail.loaded = std::move(loaded);
    tail.hasMoreHistory = more;
    return tail;
}

} // namespace

std::optional<StoredConversationTail> ClaudeOutputParser::loadStoredConversationTail(
    const TranscriptReader& read, std::uint64_t size, std::int64_t turnLimit, std::size_t chunkSize)
{
    auto whole = [&]() -> std::optional<StoredConversationTail> {
        auto text = read(0, static_cast<std::size_t>(size));
        if (!text || text->size() != size || !isWellFormedUTF8(*text, IncompleteUTF8End::allowed))
            return std::nullopt;
        return lastTurns(loadStoredConversation(*text), turnLimit);
    };
    if (turnLimit < 1)
        return whole();

    BackwardRecords records(read, size, chunkSize);
    std::vector<std::string> kept;
    std::int64_t turns = 0;
    std::optional<std::uint64_t> cut;
    while (auto record = records.previous()) {
        kept.push_back(std::move(record->text));
        if (startsTurn(kept.back()) && ++turns == turnLimit) {
            cut = record->offset;
            break;
        }
    }
    if (records.failed())
        return std::nullopt;
    std::reverse(kept.begin(), kept.end());
    TailFacts facts;
    StoredConversationTail tail;
    tail.loaded = loadRecords(kept, facts);
    // Fewer turns than asked: that was the whole file.
    if (!cut)
        return tail;

    // Before the cut, records count only for whether any of them gives a message; the rest is
    // only checked.
    while (!tail.hasMoreHistory) {
        auto record = records.previous();
        if (!record)
            break;
        ClaudeOutputParser parser;
        tail.hasMoreHistory = parser.parse(record->text).is<ParseResult::CompleteMessage>();
    }
    if (!records.checkRest())
        return std::nullopt;
    // What the records before the cut would have changed in the tail's reading, or a title only
    // they hold: then the whole file is read as it always was.
    if (records.sawOrderMarker() || records.firstResultMarker() < *cut || (!tail.loaded.latestTitle && records.firstTitleMarker() < *cut))
        return whole();
    if (tail.hasMoreHistory && (facts.resultBeforeReply || facts.unnamedToolResult || !facts.hasReply))
        return whole();
    // Records of one message on both sides of the cut are one message read whole: a reply of the
    // tail whose identifier the earlier text holds (as the quoted text JSON writes) is read so.
    std::vector<std::string> identifiers;
    for (const auto& message : tail.loaded.messages)
        if (message.role == AIMessage::Role::assistant)
            identifiers.push_back(JSON(message.id).dump(-1, ' ', false, JSON::error_handler_t::replace));
    const auto earlier = occursBefore(read, *cut, identifiers, chunkSize);
    if (!earlier)
        return std::nullopt;
    if (*earlier)
        return whole();
    return tail;
}

} // namespace vorlix
