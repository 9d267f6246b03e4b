#include "Base/Process/LineSplitter.h"

namespace vorlix {

namespace {

std::string withoutCarriageReturn(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

bool LineSplitter::append(std::string_view bytes, const Emit& deliver)
{
    if (m_failed)
        return false;
    while (!bytes.empty()) {
        auto newline = bytes.find('\n');
        auto piece = bytes.substr(0, newline);
        // One byte of slack for the "\r" that may end the line and does not count.
        if (m_partial.size() + piece.size() > m_maximum + 1)
            return fail();
        m_partial.append(piece);
        if (newline == std::string_view::npos)
            break;
        auto line = withoutCarriageReturn(std::move(m_partial));
        m_partial.clear();
        if (line.size() > m_maximum)
            return fail();
        deliver(std::move(line));
        bytes.remove_prefix(newline + 1);
    }
    return true;
}

bool LineSplitter::finish(const Emit& deliver)
{
    if (m_failed)
        return false;
    if (m_partial.empty())
        return true;
    auto line = withoutCarriageReturn(std::move(m_partial));
    m_partial.clear();
    if (line.size() > m_maximum)
        return fail();
    deliver(std::move(line));
    return true;
}

bool LineSplitter::fail()
{
    m_failed = true;
    m_partial.clear();
    return false;
}

} // namespace vorlix
