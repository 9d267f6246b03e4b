#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Service/Session/VorlixClient.h"

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class EditorSocketConnection;

// A classic project's code and settings as its live edit stream holds them (with the local
// changes not yet confirmed), taken for a copy of the project: its upgrade to an agent project
// and its Xcode export.
struct ClassicProjectContent {
    class LoadError : public Error {
    public:
        enum class Case { codeUnavailable };
        static LoadError codeUnavailable() { return LoadError(); }
        Case errorCase() const { return Case::codeUnavailable; }
        std::string description() const override { return "No code is available yet for this project."; }
    };

    std::string code; // never empty
    std::string version;
    std::string minOSVersion; // as held, possibly empty
    std::vector<std::string> capabilityKeys;
    // The usage message of each capability that has one.
    std::map<std::string, std::string> capabilityMessages;
    std::string accentColor;

    bool operator==(const ClassicProjectContent&) const = default;

    // Reads the content from `socketConnection` when it is that project's stream, leaving it as
    // it is; otherwise from a stream of its own, opened for this load and closed on every way
    // out. Throws LoadError when the project has no code yet, and what the stream's first
    // content wait throws.
    static Task<ClassicProjectContent> load(std::string projectID, VorlixClient::Session& session,
        std::shared_ptr<EditorSocketConnection> socketConnection, std::stop_token stop = {});

    // The content of a stream that holds its first content.
    static ClassicProjectContent make(const EditorSocketConnection& connection);

private:
    static Task<ClassicProjectContent> loadFrom(std::shared_ptr<EditorSocketConnection> connection, bool owned, std::stop_token stop);
};

} // namespace vorlix
