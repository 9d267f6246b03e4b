/*
 * Sends each line to the newest live capture, or to standard output when none lives.
 */
#include "Base/Logging/Console.h"

#include "Base/Logging/CaptureStack.h"

#include <cstdio>

namespace vorlix {

void Console::line(std::string_view text)
{
    if (detail::CaptureStack<Capture>::shared().offer(text))
        return;
    // One lock around the whole line keeps lines from two threads apart.
    static std::mutex writeMutex;
    std::lock_guard lock(writeMutex);
    // Written by length, since a string_view need not end in a null.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Console::Capture::Capture()
{
    detail::CaptureStack<Capture>::shared().push(this);
}

Console::Capture::~Capture()
{
    detail::CaptureStack<Capture>::shared().remove(this);
}

std::vector<std::string> Console::Capture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void Console::Capture::append(std::string_view text)
{
    // Runs with the stack's lock held, so printing a line from here would deadlock.
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(text);
}

} // namespace vorlix
