// The shell parsers that read the commands an agent reports it ran: the word splitter, the
// script splitter and the command classifier on top of both. None of them runs anything; all
// answer with a value for any text.
#include "AI/Codex/Shell/ParsedCommand.h"
#include "AI/Codex/Shell/ShellScript.h"
#include "AI/Model/ShellWords.h"
#include "Fuzz/FuzzSupport.h"

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    if (const auto words = splitShellWords(input)) {
        (void)ParsedCommand::parse(*words);
        (void)shellJoin(*words);
    }
    if (const auto commands = splitScriptIntoCommands(input))
        for (const auto& command : *commands)
            (void)ParsedCommand::parse(command);
    // As a wrapper's script, which the classifier unwraps and splits itself.
    (void)ParsedCommand::parse({ "bash", "-lc", std::string(input) });
    return 0;
}
