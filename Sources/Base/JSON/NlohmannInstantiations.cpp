// The one compiled copy of what NlohmannInstantiations.h declares.
#include "Base/JSON/NlohmannInstantiations.h"

VORLIX_NLOHMANN_INSTANTIATIONS(template)
