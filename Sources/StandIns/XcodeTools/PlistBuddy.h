#pragma once

#include <string>
#include <vector>

namespace vorlix {

// `PlistBuddy [-x] -c COMMAND [-c COMMAND …] FILE`: edits or prints a property list, kept in
// the form it was read in (XML or binary); a missing file is made as XML. The commands are
// "Add :Entry Type [Value]" (string, array, dict, bool, real, integer, data), "Set :Entry Value",
// "Delete :Entry" and "Print [:Entry]"; an entry is a path of dictionary keys and array indexes
// joined by ":". As the platform's tool does, Add refuses an entry that exists and Set, Delete
// and Print one that does not: each says so on standard error and the status is 1, the other
// commands still run and the file is saved when one of them changed it.
int plistBuddy(const std::vector<std::string>& arguments);

} // namespace vorlix
