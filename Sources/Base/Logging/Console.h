#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

namespace detail {
template<typename Capture>
class CaptureStack;
}

// The plain lines a component prints on standard output for a person or a calling program
// (as opposed to log messages). Tests capture them instead.
class Console {
public:
    // Writes the text and a line break, flushed at once.
    static void line(std::string_view text);

    // While it lives, lines are collected here instead of being written. Captures nest; the
    // newest one collects.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        std::vector<std::string> lines() const;

    private:
        friend class detail::CaptureStack<Capture>;
        void append(std::string_view text);

        mutable std::mutex m_mutex;
        std::vector<std::string> m_lines;
    };
};

} // namespace vorlix
