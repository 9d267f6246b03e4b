// A stored Codex session, a file the agent writes and the server reads back when a conversation
// is opened: as the server reads it (UTF-8 only, a character cut off at the end let pass), it
// gives a conversation and never fails, whatever the records hold.
#include "AI/Codex/CodexOutputParser.h"
#include "Base/Text/UTF8.h"
#include "Fuzz/FuzzSupport.h"

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::text(data, size);
    if (!isWellFormedUTF8(text, IncompleteUTF8End::allowed))
        return 0;
    (void)CodexOutputParser::parseStoredSession(text);
    return 0;
}
