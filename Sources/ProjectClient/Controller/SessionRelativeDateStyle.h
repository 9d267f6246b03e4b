#pragma once

#include "Base/Core/Date.h"

#include <string>

namespace vorlix {

// How the session picker shows a row's last message: relative to an anchor, in the largest
// whole unit from a minute to a year that separates them ("3 minutes ago", "yesterday", "in 2
// weeks"), never in seconds, with the words of the current locale and calendar (read at each
// call, so a change of the user's settings shows at once).
struct SessionRelativeDateStyle {
    Date anchor;

    static SessionRelativeDateStyle sessionRelativeNoSeconds(Date anchor) { return SessionRelativeDateStyle { anchor }; }

    std::string format(Date date) const;
};

} // namespace vorlix
