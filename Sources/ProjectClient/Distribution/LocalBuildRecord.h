#pragma once

#include "Base/Core/Date.h"
#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCoding.h"
#include "Base/JSON/JSONUnion.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One attempt to archive and upload a distribution build of an agent project, kept in the
// project's local build history whatever its outcome.
//
// Stored as {"id", "version", "buildNumber"?, "date", "result", "platform"?}: the date in
// seconds since 2001, the result as {"completed": {}}, {"uploadFailed": {"message": …}} or
// {"failed": {"_0": …}}. An absent build number or platform is left out, never null.
struct LocalBuildRecord {
    enum class Platform { iOS, macOS };
    friend constexpr auto rawTexts(Platform)
    {
        return std::to_array<RawText<Platform>>({
            { Platform::iOS, "iOS" },
            { Platform::macOS, "macOS" },
        });
    }

    class Result {
    public:
        // Archived, exported and uploaded.
        struct Completed {
            bool operator==(const Completed&) const = default;
            static constexpr auto codingFields() { return std::tuple {}; }
        };
        // Archived and exported, but the upload failed.
        struct UploadFailed {
            std::string message;
            bool operator==(const UploadFailed&) const = default;
            static constexpr auto codingFields() { return std::tuple { jsonField("message", &UploadFailed::message) }; }
        };
        // Failed before the upload: the text says why.
        using Failed = std::string;

        using Value = std::variant<Completed, UploadFailed, Failed>;
        Value value;

        Result(Value v) : value(std::move(v)) { }
        static Result completed() { return Result(Completed {}); }
        static Result uploadFailed(std::string message) { return Result(UploadFailed { std::move(message) }); }
        static Result failed(std::string text) { return Result(Value(std::in_place_index<2>, std::move(text))); }

        bool isCompleted() const { return value.index() == 0; }
        bool isUploadFailed() const { return value.index() == 1; }
        bool isFailed() const { return value.index() == 2; }
        // Why the attempt failed (either failure case); none for a completed one.
        std::optional<std::string> failureText() const;

        bool operator==(const Result&) const = default;
    };

    UUID id;
    std::string version;
    std::optional<std::int64_t> buildNumber;
    Date date;
    Result result = Result::completed();
    std::optional<Platform> platform;

    bool operator==(const LocalBuildRecord&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &LocalBuildRecord::id),
            jsonField("version", &LocalBuildRecord::version),
            jsonField("buildNumber", &LocalBuildRecord::buildNumber),
            jsonField("date", &LocalBuildRecord::date),
            jsonField("result", &LocalBuildRecord::result),
            jsonField("platform", &LocalBuildRecord::platform),
        };
    }

    // The history file's bytes: pretty printed, keys sorted, newest record first as given.
    static std::string encodeHistory(const std::vector<LocalBuildRecord>& records);
    // Throws DecodingError when the text is not such a list.
    static std::vector<LocalBuildRecord> decodeHistory(std::string_view text);
};

template<>
struct JSONUnion<LocalBuildRecord::Result::Value> {
    static constexpr std::string_view typeName = "Result";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = {
        { "completed" },
        { "uploadFailed" },
        { "failed", JSONUnionCase::Unlabelled },
    };
};

VORLIX_JSON_UNION_EXTERN(LocalBuildRecord::Result::Value);

} // namespace vorlix
