#pragma once

#include <compare>
#include <memory>
#include <string>
#include <string_view>

namespace vorlix {

// The ordering a file browser shows names in: case ignored, runs of digits compared by their
// value ("Project 2" before "project 10"), the rest by the rules of the user's locale. One
// collator serves many comparisons; sorting many names compares their keys, each computed
// once. Not shared between threads.
class StandardCollator {
public:
    // The collator of the current locale (ICU's default, read when made); the root rules for
    // the C and POSIX locales, and when the locale has none.
    StandardCollator();
    ~StandardCollator();
    StandardCollator(const StandardCollator&) = delete;
    StandardCollator& operator=(const StandardCollator&) = delete;

    std::weak_ordering compare(std::string_view lhs, std::string_view rhs) const;
    // Bytes whose plain comparison is compare()'s order, added to the end of `keys`, so that
    // many keys can share one buffer.
    void appendSortKey(std::string_view text, std::string& keys) const;
    // Shorter keys, made without ICU, for names of printable ASCII where the locale's rules
    // allow: false, with nothing added, for any other text. They order as appendSortKey's do,
    // but compare only with each other: a sort uses them for all of its names or none.
    bool appendASCIISortKey(std::string_view text, std::string& keys) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

} // namespace vorlix
