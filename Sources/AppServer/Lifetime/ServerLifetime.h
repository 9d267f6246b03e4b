#pragma once

#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

// Throws CancelledError once the server (or the service held) is gone: nothing after a
// suspension may touch it then.
template<class Object>
void ensureAlive(const QPointer<Object>& object)
{
    if (!object)
        throw CancelledError();
}

} // namespace vorlix
