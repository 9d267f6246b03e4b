#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// The text of a user's text block as its bubble shows it: without "system-reminder" blocks,
// and with `stripsLocalCommandTags` (agent projects) without the records of a local command
// either, where a bare command stands for itself by its name ("/compact" stands for nothing).
// Trimmed; empty means the block is not shown.
std::string cleanedUserText(std::string_view text, bool stripsLocalCommandTags);

} // namespace vorlix
