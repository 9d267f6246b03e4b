// The model service's event stream as a peer sends it, cut into chunks where the input says:
// the first byte picks the chunk size, so the same stream is also read split at every place.
// However it is cut, the same events come out, and no event or line outgrows its bound.
#include "Net/SSE/ServerSentEventParser.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace vorlix;

namespace {

constexpr std::size_t maximumLine = 256;
constexpr std::size_t maximumEvent = 1024;

struct Outcome {
    std::vector<ServerSentEventParser::Event> events;
    bool failed = false;
};

Outcome parse(std::string_view stream, std::size_t chunk)
{
    ServerSentEventParser parser(maximumLine, maximumEvent);
    Outcome outcome;
    for (std::size_t at = 0; at < stream.size() && !outcome.failed; at += chunk)
        outcome.failed = !parser.append(stream.substr(at, chunk), outcome.events);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = std::size_t(data[0] % 16) + 1;
    const std::string_view stream = fuzz::text(data + 1, size - 1);
    const Outcome whole = parse(stream, stream.size() + 1);
    const Outcome cut = parse(stream, chunk);
    for (const auto& event : cut.events)
        if (event.data.size() > maximumEvent)
            std::abort();
    // Cutting the stream changes nothing a reader sees, when neither read broke a bound (a
    // bound may be broken at a different event when a line's end arrives in another chunk).
    if (!whole.failed && !cut.failed && whole.events != cut.events)
        std::abort();
    return 0;
}
