#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorlix {

// Cuts a byte stream into lines at "\n" (a "\r" before it goes too, unless the line ends are
// kept). By default a line longer than the maximum is refused rather than cut, so a peer cannot
// grow our buffer without bound.
class LineSplitter {
public:
    using Emit = std::function<void(std::string)>;

    enum class LineEnd {
        Strip, // "a\r\n" gives "a"
        Keep, // "a\r\n" gives "a\r\n"; a last line without a break has none
    };
    enum class Overflow {
        Refuse, // the splitter fails and delivers nothing more
        Split, // the line is delivered in pieces of at most the maximum, cut between UTF-8
               // characters; every piece but the last lacks a line end
    };
    struct Options {
        LineEnd lineEnd = LineEnd::Strip;
        Overflow overflow = Overflow::Refuse;
    };

    // The maximum counts a line's bytes without its line end.
    explicit LineSplitter(std::size_t maximumLineLength);
    LineSplitter(std::size_t maximumLineLength, Options options);

    // Delivers every line completed by the bytes. False when a line went over the maximum (and
    // overlong lines are refused); the splitter then stays failed and delivers nothing more.
    bool append(std::string_view bytes, const Emit& deliver);
    // At the end of the stream: delivers the last line when it had no line break. False when
    // that line is over the maximum.
    bool finish(const Emit& deliver);

    bool failed() const { return m_failed; }

private:
    bool fail();
    // Hands on the leading pieces of an overlong partial line, keeping at most the maximum.
    void splitOverlong(const Emit& deliver);
    std::string completed(std::string line, bool broken) const;

    std::size_t m_maximum;
    Options m_options;
    std::string m_partial;
    bool m_failed = false;
};

} // namespace vorlix
