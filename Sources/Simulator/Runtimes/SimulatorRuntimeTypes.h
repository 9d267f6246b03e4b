/*
 * Describes where one platform's runtime offer or download stands, as a value that is stored per
 * platform and compared as a whole. A DownloadStatus holds one of five cases in a variant; only
 * the downloading case carries a DownloadStage and only the failed one carries text. Code makes a
 * status through the static makers and reads it back through the case queries.
 */
#pragma once

#include "Base/JSON/JSONRawText.h"

#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// The platforms previews need a runtime of.
enum class RequiredRuntimePlatform { iOS, watchOS };

constexpr auto rawTexts(RequiredRuntimePlatform)
{
    return std::to_array<RawText<RequiredRuntimePlatform>>(
        { { RequiredRuntimePlatform::iOS, "iOS" }, { RequiredRuntimePlatform::watchOS, "watchOS" } });
}

// One step of a download as shown: a line of text, and the completed fraction when known.
struct DownloadStage {
    std::string message;
    // Absent: indeterminate.
    std::optional<double> progress;

    // An absent fraction is unequal to 0.0, so going from indeterminate to a known start counts as
    // a change.
    bool operator==(const DownloadStage&) const = default;
};

// The status of one platform's offer or download.
struct DownloadStatus {
    struct Downloading {
        DownloadStage stage;
        bool operator==(const Downloading&) const = default;
    };
    struct Failed {
        std::string description;
        bool operator==(const Failed&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct Loaded {
        bool operator==(const Loaded&) const = default;
    };
    using Value = std::variant<Downloading, Failed, Loading, Empty, Loaded>;

    Value value = Loading {};

    static DownloadStatus downloading(DownloadStage stage) { return { Downloading { std::move(stage) } }; }
    static DownloadStatus failed(std::string description) { return { Failed { std::move(description) } }; }
    static DownloadStatus loading() { return { Loading {} }; }
    static DownloadStatus empty() { return { Empty {} }; }
    static DownloadStatus loaded() { return { Loaded {} }; }

    bool isDownloading() const { return std::holds_alternative<Downloading>(value); }
    template<typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }
    // Copies the stage out, or gives nothing in the other four cases, so no isDownloading test is
    // needed first.
    std::optional<DownloadStage> stage() const
    {
        const auto* downloading = std::get_if<Downloading>(&value);
        return downloading ? std::optional<DownloadStage>(downloading->stage) : std::nullopt;
    }

    // Compares the case before its contents: two loading statuses are equal, two downloading ones
    // only with the same message and progress.
    bool operator==(const DownloadStatus&) const = default;
};

} // namespace vorlix
