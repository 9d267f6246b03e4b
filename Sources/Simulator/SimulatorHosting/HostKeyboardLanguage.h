#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/ScopedOverride.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The language of the host's keyboard, read on the main thread: the input method's locale,
// else the first keyboard layout systemd-localed reports (org.freedesktop.locale1, X11Layout),
// asked without blocking and for two seconds at most.
struct HostKeyboardLanguage {
    HostKeyboardLanguage() = delete;

    using Languages = std::optional<std::vector<std::string>>;

    // The first entry that is not empty, used unchanged; none without one.
    static std::optional<std::string> inputSourceLanguage(const Languages& languages);
    // The first source's language, else the second's.
    static Task<std::optional<std::string>> current(std::stop_token stop = {});

    // The input method's languages: its locale's language code; none for the C locale or
    // without an application.
    static Languages inputMethodLanguages();
    // localed's X11 layouts, comma-separated as it keeps them; none when localed cannot be
    // asked or does not answer in time.
    static Task<Languages> localedLayouts(std::stop_token stop = {});

    // Where localed is asked instead of the system bus (tests).
    using LocaledBus = ScopedOverride<QString, struct LocaledBusTag>;
    // What the input method reports instead of its own (tests).
    using InputMethod = ScopedOverride<std::function<Languages()>, struct InputMethodTag>;
};

} // namespace vorlix
