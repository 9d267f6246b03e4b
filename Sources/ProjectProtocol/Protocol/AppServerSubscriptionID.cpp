#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"

#include "Base/Core/UUID.h"

namespace vorlix {

AppServerSubscriptionID::AppServerSubscriptionID() : rawValue(UUID::random().uuidString())
{ }

AppServerSubscriptionID JSONCodec<AppServerSubscriptionID>::decode(const Decoding& d)
{
    if (d.isNull())
        d.throwTypeMismatch(codingTypeName<AppServerSubscriptionID>());
    AppServerSubscriptionID id { std::string() };
    decodeFields(id, d);
    return id;
}

} // namespace vorlix
