// What a project server sends a remote client: the hello response, then one event per message.
// The client logs and skips an event that does not decode.
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "Fuzz/FuzzSupport.h"

#include <exception>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Data message = fuzz::bytes(data, size);
    const JSONDecoder decoder;
    try {
        (void)decoder.decode<AppServerHelloResponse>(message);
    } catch (const Error&) {
    }
    try {
        const auto event = decoder.decode<AppServerEvent>(message);
        (void)JSONEncoder().encode(event);
    } catch (const Error&) {
    }
    return 0;
}
