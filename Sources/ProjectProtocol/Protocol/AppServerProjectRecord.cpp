#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"

namespace vorlix {

VORLIX_JSON_RECORD_INSTANTIATE(AppServerProjectRecord);

JSONEncoder projectRegistryEncoder()
{
    JSONEncoder encoder;
    encoder.outputFormatting = JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys;
    encoder.dateEncodingStrategy = DateEncodingStrategy::iso8601();
    return encoder;
}

JSONDecoder projectRegistryDecoder()
{
    JSONDecoder decoder;
    decoder.dateDecodingStrategy = DateDecodingStrategy::iso8601();
    return decoder;
}

} // namespace vorlix
