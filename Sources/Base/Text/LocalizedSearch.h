#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <string_view>

namespace vorlix {

// "Does this text contain the query?" as a person searching means it: case and accents
// ignored, letters matched by the rules of the user's locale ("e" finds "É", "strasse" finds
// "STRASSE"). One search serves many texts for the same query; an empty query is found in
// every text. Not shared between threads.
class LocalizedSearch {
public:
    explicit LocalizedSearch(std::string_view query);
    ~LocalizedSearch();
    LocalizedSearch(const LocalizedSearch&) = delete;
    LocalizedSearch& operator=(const LocalizedSearch&) = delete;

    bool isEmpty() const { return m_empty; }
    bool isFound(std::string_view text) const;
    // Where the first match lies in the text: start and length in UTF-16 units (as Qt counts
    // them); none when the query is empty or not found.
    std::optional<std::pair<int, int>> firstMatch(std::string_view text) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    bool m_empty;
};

} // namespace vorlix
