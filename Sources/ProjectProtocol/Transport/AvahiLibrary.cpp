#include "ProjectProtocol/Transport/AvahiLibrary.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"

#include <string>

namespace vorlix {

const AvahiFunctions* loadAvahi()
{
    static const AvahiFunctions* const loaded = [] {
        const OwnLibrary library { avahiLibraryName, avahiLibraryEntryPoint, VORLIX_AVAHI_LIBRARY };
        std::string failure;
        const AvahiFunctions* functions = library.load<AvahiFunctions>(failure);
        if (!functions) {
            static const Logger logger("ProjectProtocol", "AvahiLibrary");
            logger.error("The local-network library cannot be loaded: {}", failure);
        }
        return functions;
    }();
    return loaded;
}

const AvahiFunctions& avahi()
{
    return *loadAvahi();
}

} // namespace vorlix
