#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Foundation/Git/GitCommit.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The commits of a project that a user can preview and restore, in timeline order.
struct AppServerRestoreTimelineContent {
    struct Entry {
        GitCommit::ID commitID;
        std::string message;
        Date date;
        // After the version shown now.
        bool isFuture = false;

        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries {};
    std::optional<GitCommit::ID> headCommitID {};
    bool isDetachedHead = false;

    bool operator==(const AppServerRestoreTimelineContent&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("entries", &AppServerRestoreTimelineContent::entries),
            jsonField("headCommitID", &AppServerRestoreTimelineContent::headCommitID),
            jsonField("isDetachedHead", &AppServerRestoreTimelineContent::isDetachedHead),
        };
    }
};

// By hand: a commit ID has no empty value to start a record from.
template<>
struct JSONCodec<AppServerRestoreTimelineContent::Entry> {
    static constexpr std::string_view typeName = "Entry";
    static JSON encode(const AppServerRestoreTimelineContent::Entry& entry, const Encoding& e);
    static AppServerRestoreTimelineContent::Entry decode(const Decoding& d);
};

} // namespace vorlix
