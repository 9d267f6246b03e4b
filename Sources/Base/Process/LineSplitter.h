#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorlix {

// Cuts a byte stream into lines at "\n" (a "\r" before it goes too). A line longer than the
// maximum is refused rather than cut, so a peer cannot grow our buffer without bound.
class LineSplitter {
public:
    using Emit = std::function<void(std::string)>;

    explicit LineSplitter(std::size_t maximumLineLength) : m_maximum(maximumLineLength) { }

    // Delivers every line completed by the bytes. False when a line went over the maximum; the
    // splitter then stays failed and delivers nothing more.
    bool append(std::string_view bytes, const Emit& deliver);
    // At the end of the stream: delivers the last line when it had no line break. False when
    // that line is over the maximum.
    bool finish(const Emit& deliver);

    bool failed() const { return m_failed; }

private:
    bool fail();

    std::size_t m_maximum;
    std::string m_partial;
    bool m_failed = false;
};

} // namespace vorlix
