#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Cuts a Server-Sent Events stream into events as bytes arrive, by the rules of the event
// stream format: lines end in LF, CRLF or a lone CR; "event:" names the event, every "data:"
// line adds a line to its data, a blank line dispatches it, ":" starts a comment, and "id:",
// "retry:" and unknown fields are ignored. An event with no data is not dispatched.
//
// The stream is the peer's, so a line and an event's data are bounded: past either the parser
// fails and stays failed, rather than growing without bound.
class ServerSentEventParser {
public:
    struct Event {
        std::string type; // the "event:" field; empty when none was given
        std::string data;

        bool operator==(const Event&) const = default;
    };

    ServerSentEventParser(std::size_t maximumLineLength, std::size_t maximumEventSize);

    // Appends the events the bytes complete to `events`. False once a bound was broken.
    bool append(std::string_view bytes, std::vector<Event>& events);

    bool failed() const { return m_failed; }

private:
    void line(std::string_view text, std::vector<Event>& events);
    bool fail();

    std::size_t m_maximumLineLength;
    std::size_t m_maximumEventSize;
    std::string m_partialLine;
    bool m_afterCR = false; // the last byte seen ended a line with CR: a following LF belongs to it
    bool m_atStart = true; // a byte-order mark may open the stream
    bool m_hasData = false;
    Event m_event;
    bool m_failed = false;
};

} // namespace vorlix
