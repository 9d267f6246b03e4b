/*
 * Feeds the event-stream parser small tables of chunked input and compares the events it adds to
 * the caller's vector. The first test sets roomy bounds and checks that events come out the same
 * however the bytes are split; the second sets tight ones and checks that passing either ends the
 * parser for good. Each case gets a fresh parser, because a half-read line and a failure both
 * carry over from one append to the next.
 */
#include "Net/SSE/ServerSentEventParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vorlix::ServerSentEventParser;

TEST(ServerSentEventParser, EventsAreCutByTheFormatsRules)
{
    using Event = ServerSentEventParser::Event;
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Event> events;
    };
    // In the lone CR case two data lines are joined by a line feed, and the second \r in a row is
    // the blank line that ends the event.
    const std::vector<Case> cases {
        { "LF", { "event: ping\ndata: {}\n\n" }, { { "ping", "{}" } } },
        { "CRLF split between chunks", { "data: a\r", "\n\r", "\n" }, { { "", "a" } } },
        { "lone CR", { "data: a\rdata: b\r\r" }, { { "", "a\nb" } } },
        { "byte-order mark, comment, id and retry ignored", { "\xEF\xBB\xBF: hello\nid: 4\nretry: 10\ndata:x\n\n" }, { { "", "x" } } },
        { "one byte at a time", { "d", "a", "t", "a", ":", " ", "1", "\n", "\n" }, { { "", "1" } } },
        { "no data, no event", { "event: ping\n\n" }, {} },
        { "an unfinished event is not dispatched", { "data: half\n" }, {} },
        { "a field without a colon", { "data\n\n" }, { { "", "" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSentEventParser parser(1024, 1024);
        std::vector<Event> events;
        for (const auto& chunk : c.chunks)
            EXPECT_TRUE(parser.append(chunk, events));
        EXPECT_EQ(events, c.events);
    }
}

TEST(ServerSentEventParser, ALineOrEventPastItsBoundFailsForGood)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool ok;
    };
    // The bounds below are 16 bytes for a line and 20 for an event. "data: " takes 6, so ten
    // letters land exactly on 16, while 6 + 6 + 5 = 17 passes it before a line end arrives. The
    // last case keeps its lines at 14 but gathers 3 × 8 = 24 bytes of data.
    const std::vector<Case> cases {
        { "a line at the bound", { "data: " + std::string(10, 'a') + "\n\n" }, true },
        { "a line over the bound, in pieces", { "data: " + std::string(6, 'a'), std::string(5, 'a') }, false },
        { "data lines over the event bound", { "data: aaaaaaaa\ndata: aaaaaaaa\ndata: aaaaaaaa\n" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSentEventParser parser(16, 20);
        std::vector<ServerSentEventParser::Event> events;
        bool ok = true;
        // append stands left of && so that it still runs after a failure; the other way round the
        // remaining chunks would be skipped.
        for (const auto& chunk : c.chunks)
            ok = parser.append(chunk, events) && ok;
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(parser.failed(), !c.ok);
        if (!c.ok) {
            EXPECT_FALSE(parser.append("data: x\n\n", events)) << "stays failed";
            EXPECT_TRUE(events.empty());
        }
    }
}
