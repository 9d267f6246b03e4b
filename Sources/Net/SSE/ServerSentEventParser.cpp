/*
 * Turns a byte stream that arrives in arbitrary pieces into events. append() cuts the input into
 * lines, keeps an unfinished one in m_partialLine for the next call, and passes each whole line to
 * line(), which gathers fields in m_event until a blank line completes it. Pieces must come in
 * order, since a line, an event or a CRLF pair may span two calls. Passing either size limit fails
 * the parser, and later calls are refused.
 */
#include "Net/SSE/ServerSentEventParser.h"

#include <cstring>

namespace vorlix {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

} // namespace

ServerSentEventParser::ServerSentEventParser(std::size_t maximumLineLength, std::size_t maximumEventSize)
    : m_maximumLineLength(maximumLineLength)
    , m_maximumEventSize(maximumEventSize)
{ }

bool ServerSentEventParser::fail()
{
    m_failed = true;
    m_partialLine.clear();
    m_event = {};
    return false;
}

bool ServerSentEventParser::append(std::string_view bytes, std::vector<Event>& events)
{
    if (m_failed)
        return false;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    // The last call ended in CR and already closed that line, so an LF at the start of this one
    // belongs to it. Taken as a line end of its own, it would add a blank line and end the event
    // too early.
    if (m_afterCR && at != end) {
        m_afterCR = false;
        if (*at == '\n')
            ++at;
    }
    // Positions of the next LF and CR, each searched for once as the scan passes it, so input
    // without any CR is not searched again line after line.
    const char* nextLF = nullptr;
    const char* nextCR = nullptr;
    while (at != end) {
        if (!nextLF || nextLF < at)
            nextLF = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!nextLF)
            nextLF = end;
        if (!nextCR || nextCR < at)
            nextCR = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
        if (!nextCR)
            nextCR = end;
        const char* lineEnd = nextLF < nextCR ? nextLF : nextCR;
        const std::size_t length = static_cast<std::size_t>(lineEnd - at);
        // Checked before the copy, so m_partialLine stays within the limit. Events completed
        // earlier in this call remain in the caller's list.
        if (m_partialLine.size() + length > m_maximumLineLength)
            return fail();
        if (lineEnd == end) {
            m_partialLine.append(at, length);
            break;
        }
        if (m_partialLine.empty()) {
            line(std::string_view(at, length), events);
        } else {
            m_partialLine.append(at, length);
            line(m_partialLine, events);
            m_partialLine.clear();
        }
        if (m_failed)
            return false;
        at = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (at == end)
                m_afterCR = true;
            else if (*at == '\n')
                ++at;
        }
    }
    return true;
}

void ServerSentEventParser::line(std::string_view text, std::vector<Event>& events)
{
    if (m_atStart) {
        m_atStart = false;
        // The mark is looked for on a whole line, so one split between two calls is still found.
        if (text.substr(0, byteOrderMark.size()) == byteOrderMark)
            text.remove_prefix(byteOrderMark.size());
    }
    if (text.empty()) {
        // An event with a type but no data is dropped. m_hasData decides this, not the text's
        // length: a bare "data" line gives an event with empty text.
        if (m_hasData)
            events.push_back(std::move(m_event));
        m_event = {};
        m_hasData = false;
        return;
    }
    if (text.front() == ':')
        return;
    const std::size_t colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    if (field == "data") {
        // The newline that joins two data lines counts: "a" and then "b" make 1 + 1 + 1 = 3 bytes.
        const std::size_t grown = m_event.data.size() + (m_hasData ? 1 : 0) + value.size();
        if (grown > m_maximumEventSize) {
            fail();
            return;
        }
        if (m_hasData)
            m_event.data.push_back('\n');
        m_event.data.append(value);
        m_hasData = true;
    } else if (field == "event") {
        m_event.type.assign(value);
    }
}

} // namespace vorlix
