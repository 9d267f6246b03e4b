/*
 * Loads the table of avahi functions once and hands it out as a pointer that may be null or as a
 * reference.
 */
#include "ProjectProtocol/Transport/AvahiLibrary.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

const AvahiFunctions* loadAvahi()
{
    static const Logger logger("ProjectProtocol", "AvahiLibrary");
    static const AvahiFunctions* const loaded
        = OwnLibrary { avahiLibraryName, avahiLibraryEntryPoint, VORLIX_AVAHI_LIBRARY }.load<AvahiFunctions>(logger, "local-network library");
    return loaded;
}

const AvahiFunctions& avahi()
{
    // Dereferences without a check, so loadAvahi() must have returned non-null before.
    return *loadAvahi();
}

} // namespace vorlix
