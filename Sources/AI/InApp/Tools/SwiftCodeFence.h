#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Model-written code without its surrounding whitespace and without one "```swift" fence
// around it. Whitespace just inside the fence stays.
std::string stripSwiftCodeFence(std::string_view code);

// The code's lines as the code tools number them: split at every line feed, empty lines kept,
// so a text ending in a line feed has an empty last line. The views point into `code`.
std::vector<std::string_view> codeLines(std::string_view code);

} // namespace vorlix
