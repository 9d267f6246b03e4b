// What a remote client sends the project server: a hello, then one request per message. The
// bridge drops a message that does not decode, so only a fault past the decoder's own errors
// counts here.
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "Fuzz/FuzzSupport.h"

#include <exception>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Data message = fuzz::bytes(data, size);
    const JSONDecoder decoder;
    try {
        (void)decoder.decode<AppServerHello>(message);
    } catch (const Error&) {
    }
    try {
        const auto request = decoder.decode<AppServerClientMessage>(message);
        // What decodes must encode again: the server logs and echoes parts of a request.
        (void)JSONEncoder().encode(request);
    } catch (const Error&) {
    }
    return 0;
}
