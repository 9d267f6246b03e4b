#pragma once

#include "Base/Core/Date.h"

#include <QString>

namespace vorlix {

// The relative text of an update, as the project browser and the repository tiles show it: at
// most two of the units year, month, day, hour and minute, the larger first ("2 days, 3 hours
// ago", "in 5 minutes"); under a minute "now".
QString relativeUpdateText(Date date, Date now);

} // namespace vorlix
