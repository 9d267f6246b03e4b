#include "Docs/Bridge/PrivateObjectActor.h"

namespace vorlix {

PrivateObjectActor& PrivateObjectActor::shared()
{
    // Lives as long as the process, like the frameworks it calls into: never destroyed, so its
    // thread is never joined at exit.
    static auto* actor = new PrivateObjectActor;
    return *actor;
}

} // namespace vorlix
