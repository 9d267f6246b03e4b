#pragma once

#include <string>

namespace vorlix {

// One cookie of the sign-in's private browser session, as handed from the sign-in window to
// the key setup. Held in memory only and never logged: these are the user's web session.
struct WebCookie {
    std::string name;
    std::string value;
    // As the site set it; a leading "." (or a domain cookie) matches every host below it.
    std::string domain;
    std::string path = "/";
    bool secure = false;

    bool operator==(const WebCookie&) const = default;
};

} // namespace vorlix
