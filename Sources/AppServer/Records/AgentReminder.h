#pragma once

#include <string>

namespace vorlix {

// A note for a project's agent about something it cannot see (the user's own file changes, a
// new project's template, a restore), handed over ahead of the user's next message.
struct AgentReminder {
    enum class Source {
        // The new project's context: while it is pending, the first message of a conversation
        // needs no list of the project's files.
        newProjectScaffold,
        other,
    };

    std::string text;
    Source source = Source::other;

    bool operator==(const AgentReminder&) const = default;
};

} // namespace vorlix
