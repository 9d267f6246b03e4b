/*
 * Fills a default-constructed subscription identifier with a new random UUID's text.
 */
#include "AppServer/Protocol/AppServerSubscriptionID.h"

#include "Base/Core/UUID.h"

namespace vorlix {

AppServerSubscriptionID::AppServerSubscriptionID() : rawValue(UUID::random().uuidString())
{ }

} // namespace vorlix
