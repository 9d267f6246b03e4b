#include "Base/Process/LineSplitter.h"

namespace vorlix {

namespace {

std::size_t contentLength(const std::string& line)
{
    return !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
}

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

LineSplitter::LineSplitter(std::size_t maximumLineLength) : LineSplitter(maximumLineLength, Options {}) { }

LineSplitter::LineSplitter(std::size_t maximumLineLength, Options options) : m_maximum(maximumLineLength), m_options(options) { }

std::string LineSplitter::completed(std::string line, bool broken) const
{
    if (m_options.lineEnd == LineEnd::Keep) {
        if (broken)
            line.push_back('\n');
        return line;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void LineSplitter::splitOverlong(const Emit& deliver)
{
    // A "\r" just past the maximum may yet turn out to be the line's end.
    while (m_partial.size() > m_maximum + 1 || (m_partial.size() == m_maximum + 1 && m_partial.back() != '\r')) {
        std::size_t cut = m_maximum;
        // Back to the start of a character; at most three bytes of one can lie before the cut.
        for (std::size_t back = 0; back < 3 && cut > 0 && isContinuationByte(m_partial[cut]); ++back)
            --cut;
        if (cut == 0 || isContinuationByte(m_partial[cut]))
            cut = m_maximum;
        deliver(m_partial.substr(0, cut));
        m_partial.erase(0, cut);
    }
}

bool LineSplitter::append(std::string_view bytes, const Emit& deliver)
{
    if (m_failed)
        return false;
    const bool split = m_options.overflow == Overflow::Split;
    while (!bytes.empty()) {
        auto newline = bytes.find('\n');
        auto piece = bytes.substr(0, newline);
        if (split) {
            // Taken in slices, so the buffer never holds much more than one line's maximum.
            while (piece.size() > m_maximum + 1) {
                m_partial.append(piece.substr(0, m_maximum + 1));
                piece.remove_prefix(m_maximum + 1);
                splitOverlong(deliver);
            }
            m_partial.append(piece);
            splitOverlong(deliver);
        } else {
            // One byte of slack for the "\r" that may end the line and does not count.
            if (m_partial.size() + piece.size() > m_maximum + 1)
                return fail();
            m_partial.append(piece);
        }
        if (newline == std::string_view::npos)
            break;
        std::string line = std::move(m_partial);
        m_partial.clear();
        if (contentLength(line) > m_maximum)
            return fail();
        deliver(completed(std::move(line), true));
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
    std::string line = std::move(m_partial);
    m_partial.clear();
    if (contentLength(line) > m_maximum)
        return fail();
    deliver(completed(std::move(line), false));
    return true;
}

bool LineSplitter::fail()
{
    m_failed = true;
    m_partial.clear();
    return false;
}

} // namespace vorlix
