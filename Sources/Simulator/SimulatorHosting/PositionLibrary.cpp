#include "Simulator/SimulatorHosting/PositionLibrary.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

const PositionFunctions* loadPositioning()
{
    static const Logger logger("vorlix", "LocationUpdateRegistry");
    return OwnLibrary { positionLibraryName, positionLibraryEntryPoint, VORLIX_POSITION_LIBRARY }.load<PositionFunctions>(
        logger, "positioning library");
}

} // namespace vorlix
