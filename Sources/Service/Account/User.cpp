/*
 * Holds the instantiation of User's JSON decoding that the header declares extern.
 */
#include "Service/Account/User.h"

namespace vorlix {

VORLIX_JSON_DECODE_RECORD_INSTANTIATE(User);

} // namespace vorlix
