#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "BuildPipeline/Build/BuildSettings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace vorlix {

// The identity of one live object of a source's creator: equal only for the same object, and
// it keeps nothing alive.
template<class Kind>
struct AutoRunSourceIdentity {
    std::uintptr_t rawValue = 0;

    static AutoRunSourceIdentity of(const void* object) { return { reinterpret_cast<std::uintptr_t>(object) }; }
    bool operator==(const AutoRunSourceIdentity&) const = default;
};

// One change of a watched folder; it carries nothing.
struct AutoRunChange {
    bool operator==(const AutoRunChange&) const = default;
};

// The project's code as text, from a live editing connection; a change is the whole new text.
struct CodeAutoRunSource {
    using ID = AutoRunSourceIdentity<CodeAutoRunSource>;

    ID id;
    // When false, currentCode does not give the project's code yet.
    bool hasReceivedInitialContent = false;
    // Main thread.
    std::function<std::string()> currentCode;
    // Returns once the first content has arrived; a failure (a stop among them) ends the
    // watching of this source.
    std::function<Task<>(std::stop_token)> waitForInitialContentLoad;
    // Main thread; when the stream ends, the watching ends.
    std::function<AsyncStream<std::string>()> codeChanges;
};

// A folder whose every change stands for a build of that folder.
struct DirectoryAutoRunSource {
    using ID = AutoRunSourceIdentity<DirectoryAutoRunSource>;

    ID id;
    std::filesystem::path url;
    std::function<AsyncStream<AutoRunChange>()> changes;
};

// A project folder whose build source is worked out again after each change (the folder
// itself, or an Xcode project found in it).
struct LocalProjectAutoRunSource {
    using ID = AutoRunSourceIdentity<LocalProjectAutoRunSource>;

    ID id;
    std::filesystem::path url;
    BuildSettings::Source initialBuildSource;
    std::function<Task<BuildSettings::Source>()> buildSource;
    std::function<AsyncStream<AutoRunChange>()> changes;

    // Without an initial build source or a way to work one out, the folder itself is built,
    // then and after every change (from its own copy of the folder, whatever url becomes).
    LocalProjectAutoRunSource(ID id, std::filesystem::path url, std::optional<BuildSettings::Source> initialBuildSource,
        std::function<Task<BuildSettings::Source>()> buildSource, std::function<AsyncStream<AutoRunChange>()> changes);
};

// Where a preview group's automatic runs come from.
class AutoRunSource {
public:
    // Identities of different kinds never compare equal, even when made from one object.
    struct ID {
        std::variant<CodeAutoRunSource::ID, DirectoryAutoRunSource::ID, LocalProjectAutoRunSource::ID> value;
        bool operator==(const ID&) const = default;
    };

    AutoRunSource(CodeAutoRunSource source) : m_value(std::move(source)) { }
    AutoRunSource(DirectoryAutoRunSource source) : m_value(std::move(source)) { }
    AutoRunSource(LocalProjectAutoRunSource source) : m_value(std::move(source)) { }

    ID id() const;

    template<class Kind>
    const Kind* as() const
    {
        return std::get_if<Kind>(&m_value);
    }
    template<class Kind>
    Kind* as()
    {
        return std::get_if<Kind>(&m_value);
    }

private:
    std::variant<CodeAutoRunSource, DirectoryAutoRunSource, LocalProjectAutoRunSource> m_value;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::AutoRunSource::ID> {
    std::size_t operator()(const vorlix::AutoRunSource::ID& id) const noexcept;
};
