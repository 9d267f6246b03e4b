/*
 * Instantiates the JSON coding of Conversation that its header declares extern.
 */
#include "ProjectProtocol/Protocol/Conversation.h"

namespace vorlix {

VORLIX_JSON_RECORD_INSTANTIATE(Conversation);

} // namespace vorlix
