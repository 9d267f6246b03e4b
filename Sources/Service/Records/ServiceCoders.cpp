#include "Service/Records/ServiceCoders.h"

namespace vorlix {

JSONEncoder makeServiceRequestEncoder()
{
    return JSONEncoder {};
}

JSONDecoder makeServiceResponseDecoder()
{
    JSONDecoder decoder;
    decoder.dateDecodingStrategy = DateDecodingStrategy::iso8601WithOrWithoutFraction();
    return decoder;
}

} // namespace vorlix
