/*
 * Decodes a listing page by hand rather than through a field table, so that one unreadable server
 * does not cost the rest.
 */
#include "Service/MCP/RegistryRecords.h"

#include "Base/JSON/DecodingError.h"

namespace vorlix {

RegistryPage JSONCodec<RegistryPage>::decode(const Decoding& d)
{
    d.expectObject();
    RegistryPage page;
    if (const auto servers = d.nestedIfPresent("servers")) {
        servers->expectArray();
        const std::size_t count = servers->json().size();
        for (std::size_t i = 0; i < count; ++i) {
            // Absorbs just DecodingError; other exceptions pass through. Decoding finishes before
            // push_back, so no half-read server is added.
            try {
                page.servers.push_back(servers->element(i).decode<RegistryServerWrapper>());
            } catch (const DecodingError&) {
                // A server the application cannot read is simply not offered.
            }
        }
    }
    page.metadata = d.decodeIfPresent<PageMetadata>("metadata");
    return page;
}

} // namespace vorlix
