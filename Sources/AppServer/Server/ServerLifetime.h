#pragma once

#include "AppServer/Server/AppServer.h"
#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

// Throws CancelledError once the server is gone: nothing after a suspension may touch it then.
inline void ensureAlive(const QPointer<AppServer>& server)
{
    if (!server)
        throw CancelledError();
}

} // namespace vorlix
