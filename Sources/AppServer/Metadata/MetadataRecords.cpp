/*
 * Builds the shared JSON encoder and decoder on their first call, both set to ISO 8601 dates so
 * that one reads back what the other wrote.
 */
#include "AppServer/Metadata/MetadataRecords.h"

namespace vorlix {

const JSONEncoder& metadataJSONEncoder()
{
    static const JSONEncoder encoder = [] {
        JSONEncoder made;
        // Sorted keys keep git diffs down to the values that changed.
        made.outputFormatting = JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys;
        made.dateEncodingStrategy = DateEncodingStrategy::iso8601();
        return made;
    }();
    return encoder;
}

const JSONDecoder& metadataJSONDecoder()
{
    static const JSONDecoder decoder = [] {
        JSONDecoder made;
        made.dateDecodingStrategy = DateDecodingStrategy::iso8601();
        return made;
    }();
    return decoder;
}

} // namespace vorlix
