// What the relay sends: the host's control messages and discovery messages as JSON text, and
// mux frames (a client's UUID, a type byte, the payload) as binary. A control message that
// does not decode is logged and skipped by its reader.
#include "Service/Relay/RelayWire.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>
#include <exception>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view message = fuzz::text(data, size);
    try {
        (void)JSONDecoder().decode<RelayServerToHostMessage>(message);
    } catch (const Error&) {
    }
    try {
        (void)JSONDecoder().decode<RelayDiscoveryMessage>(message);
    } catch (const Error&) {
    }
    if (auto frame = parseMuxFrame(fuzz::bytes(data, size))) {
        // A frame that parses names its client in the form its header is made from, and the
        // header made again is the one it came with.
        const auto header = makeMuxHeader(frame->clientId, frame->isBinary);
        if (!header || size < header->size() || !std::equal(header->begin(), header->end(), data)
            || frame->payload.size() != size - header->size()
            || !std::equal(frame->payload.begin(), frame->payload.end(), data + header->size()))
            std::abort();
    }
    return 0;
}
