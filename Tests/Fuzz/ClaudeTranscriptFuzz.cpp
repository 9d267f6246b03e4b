// A stored Claude Code transcript, a file the agent writes and the server reads back when a
// conversation is opened: whole, or only its last turns, read from the end of the file a chunk
// at a time. The tail must be exactly the whole reading cut where the server cuts it, whatever
// the chunk size; a file that is not UTF-8 gives nothing either way. The first byte of the
// input picks the chunk size, the second how many turns are asked for.
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Turns/TurnRunner.h"
#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Text/UTF8.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace vorlix;

namespace {

// The times a reading stamps on a message and the identifiers it makes up (a user's message, a
// compaction's) are the reading's own: what is compared is what the file says.
bool isMadeUpIdentifier(const std::string& text)
{
    return UUID::fromString(text).has_value();
}

void withoutReadingsOwn(JSON& value)
{
    if (value.is_object()) {
        value.erase("startTime");
        value.erase("stopTime");
        if (const auto id = value.find("id"); id != value.end() && id->is_string() && isMadeUpIdentifier(id->get<std::string>()))
            value.erase("id");
    }
    if (value.is_structured())
        for (auto& item : value)
            withoutReadingsOwn(item);
}

std::string described(const AIMessage& message)
{
    JSON value = JSONEncoder().encodeToJSON(message);
    withoutReadingsOwn(value);
    std::string text = value.dump(-1, ' ', false, JSON::error_handler_t::replace);
    text += message.endTurn ? " end" : "";
    text += message.isStreaming ? " streaming" : "";
    text += message.error ? " error" : "";
    return text;
}

bool same(const StoredConversationLoadResult& a, const StoredConversationLoadResult& b)
{
    if (a.messages.size() != b.messages.size() || a.latestTurnResult != b.latestTurnResult || a.latestTitle != b.latestTitle)
        return false;
    for (std::size_t i = 0; i < a.messages.size(); ++i)
        if (described(a.messages[i]) != described(b.messages[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t chunkSize = 1 + data[0] % 96;
    const std::int64_t turnLimit = static_cast<std::int64_t>(data[1] % 5) - 1;
    const std::string text(fuzz::text(data + 2, size - 2));

    const auto read = [&text](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
        if (offset > text.size())
            return std::nullopt;
        return text.substr(static_cast<std::size_t>(offset), length);
    };
    const auto tail = ClaudeOutputParser::loadStoredConversationTail(read, text.size(), turnLimit, chunkSize);
    // As the server reads the whole file: UTF-8, a character cut off at the end let pass.
    if (!isWellFormedUTF8(text, IncompleteUTF8End::allowed)) {
        if (tail)
            std::abort();
        return 0;
    }
    if (!tail)
        std::abort();
    // The cut the server makes of a conversation read whole.
    auto whole = ClaudeOutputParser::loadStoredConversation(text);
    const auto window = TurnRunner::transcriptWindow(whole.messages, turnLimit);
    whole.messages.erase(whole.messages.begin(), whole.messages.begin() + static_cast<std::ptrdiff_t>(window.first));
    if (!same(tail->loaded, whole) || tail->hasMoreHistory != window.hasMoreHistory)
        std::abort();
    return 0;
}
