#pragma once

#include "StandIns/App/StandInApp.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::standin {

// What the stand-in build learns from one Swift source: the syntax problems and directives a
// compiler would report, and what the built app shows of it. Nothing is type-checked.
struct SwiftSourceCheck {
    struct Finding {
        enum class Severity { warning, error };
        Severity severity;
        // One-based, as compilers print them; the column counts bytes.
        std::size_t line;
        std::size_t column;
        std::string message;
        bool operator==(const Finding&) const = default;
    };

    // In source order.
    std::vector<Finding> findings;
    // The literal texts of print(…), Text(…) and the first fatalError(…) of the source.
    StandInAppContent content;

    bool hasErrors() const;

    // How long one reading of a source may take; a source that takes longer is one error at its
    // start.
    static constexpr std::chrono::seconds parseTimeLimit { 2 };

    // Parses the text with the Swift grammar: every ERROR and MISSING node of the tree is an
    // error at its place, and each #warning("…") and #error("…") a warning or an error at its own.
    static SwiftSourceCheck check(std::string_view source);
};

} // namespace vorlix::standin
