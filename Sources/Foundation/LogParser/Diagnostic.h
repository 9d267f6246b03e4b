#pragma once

#include "Base/Core/Hashing.h"
#include "Base/JSON/JSONCoding.h"
#include "Base/Text/SharedText.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// One entry found in a build's output: an error, a warning, or a plain line of standard error.
struct Diagnostic {
    enum class Classification { error, warning, stderr };
    friend constexpr auto rawTexts(Classification)
    {
        return std::to_array<RawText<Classification>>({
            { Classification::error, "error" },
            { Classification::warning, "warning" },
            { Classification::stderr, "stderr" },
        });
    }

    Classification classification = Classification::stderr;
    // Bare file name for absolute paths, the path as written for relative ones.
    std::optional<std::string> filePath;
    std::optional<std::int64_t> lineNumber;
    // For located entries, the compiler's source excerpt and marker line may follow, each
    // after a line feed. Shared rather than owned: a parse writes all its messages into one
    // block, since on standard error nearly every line of a log becomes one.
    SharedText message;

    bool isLocated() const { return filePath.has_value() && lineNumber.has_value(); }

    bool operator==(const Diagnostic&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("classification", &Diagnostic::classification),
            jsonField("filePath", &Diagnostic::filePath),
            jsonField("lineNumber", &Diagnostic::lineNumber),
            jsonField("message", &Diagnostic::message),
        };
    }
};

} // namespace vorlix

// Over the four fields that equality compares, in the same order.
template<>
struct std::hash<vorlix::Diagnostic> {
    std::size_t operator()(const vorlix::Diagnostic& diagnostic) const noexcept
    {
        std::size_t seed = std::hash<std::string_view>()(vorlix::rawValue(diagnostic.classification));
        seed = vorlix::hashCombine(seed, diagnostic.filePath ? std::hash<std::string>()(*diagnostic.filePath) : 0x51ed27u);
        seed = vorlix::hashCombine(seed, diagnostic.lineNumber ? std::hash<std::int64_t>()(*diagnostic.lineNumber) : 0x51ed27u);
        return vorlix::hashCombine(seed, std::hash<vorlix::SharedText>()(diagnostic.message));
    }
};
