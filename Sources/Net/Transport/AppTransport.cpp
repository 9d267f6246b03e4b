/*
 * Awaits one message while its own reference keeps the transport alive, and turns a thrown failure
 * into an empty result.
 */
#include "Net/Transport/AppTransport.h"

namespace vorlix {

Task<std::optional<Data>> nextMessageOrEnd(std::shared_ptr<AppTransport> transport, std::stop_token stop)
{
    try {
        co_return co_await transport->messages().next(std::move(stop));
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace vorlix
