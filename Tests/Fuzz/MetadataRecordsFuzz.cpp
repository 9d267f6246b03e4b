// The records of a project's metadata repository: a manifest and one file per agent session.
// They come back from a remote a collaborator can push to, so they are a peer's bytes; a file
// that does not decode fails its read with a decoding error.
#include "AppServer/Metadata/MetadataRecords.h"
#include "Fuzz/FuzzSupport.h"

#include <exception>

using namespace vorlix;

namespace {

template<class Record>
void roundTrip(std::string_view text)
{
    try {
        const auto record = metadataJSONDecoder().decode<Record>(text);
        // What was read is written back on the next save: it must read as itself again.
        if (metadataJSONDecoder().decode<Record>(metadataJSONEncoder().encode(record)) != record)
            std::abort();
    } catch (const Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    roundTrip<MetadataManifest>(fuzz::text(data, size));
    roundTrip<MetadataSessionManifest>(fuzz::text(data, size));
    return 0;
}
