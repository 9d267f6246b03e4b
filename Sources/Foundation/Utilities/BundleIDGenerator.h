#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// App Store bundle identifiers made from the account holder's name and the app's name.
class BundleIDGenerator {
public:
    // "app.vorlix.<first><last>.<app>", each part without diacritics, lower-cased, and reduced
    // to ASCII letters and digits. Empty parts stay empty.
    static std::string bundleID(std::string_view firstName, std::string_view lastName, std::string_view appName);
};

} // namespace vorlix
