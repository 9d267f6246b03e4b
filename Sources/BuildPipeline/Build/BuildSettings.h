#pragma once

#include "Base/Async/Task.h"
#include "Base/JSON/JSONUnion.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Simulator/Models/Device.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace vorlix {

// The platforms a target of an imported project runs on, and the union over all its targets.
SupportedPlatforms supportedPlatforms(const ImportedXcodeProject::RunnableTarget& target);
SupportedPlatforms supportedPlatforms(const ImportedXcodeProject& project);

// One build request: what to build, from which sources, for which kind of machine.
struct BuildSettings {
    // Where the sources come from.
    struct Source {
        // The whole app as one Swift text, written into a generated project.
        struct Code {
            std::string text;
            bool operator==(const Code&) const = default;
        };
        // A folder holding the project and its "Project.json".
        struct Directory {
            std::filesystem::path url;
            bool operator==(const Directory&) const = default;
        };
        struct Imported {
            ImportedXcodeProject project;
            bool operator==(const Imported&) const = default;
        };
        std::variant<Code, Directory, Imported> value;

        static Source code(std::string text) { return { Code { std::move(text) } }; }
        static Source directory(std::filesystem::path url) { return { Directory { std::move(url) } }; }
        static Source imported(ImportedXcodeProject project) { return { Imported { std::move(project) } }; }

        // A folder with "Project.json" (a folder of that name counts) is a directory source,
        // without looking at any Xcode project in it; any other folder is imported. Throws the
        // import's XcodeProjectImportError.
        static Task<Source> resolve(std::filesystem::path projectDirectory, std::stop_token stop = {});

        // The folder the sources live in; none for code.
        std::optional<std::filesystem::path> url() const;
        bool operator==(const Source&) const = default;
    };

    struct Destination {
        struct Device {
            std::string udid;
            bool operator==(const Device&) const = default;
        };
        struct Simulator {
            bool operator==(const Simulator&) const = default;
        };
        struct MacOS {
            bool operator==(const MacOS&) const = default;
        };
        using Value = std::variant<Device, Simulator, MacOS>;
        Value value;

        static Destination device(std::string udid) { return { Device { std::move(udid) } }; }
        static Destination simulator() { return { Simulator {} }; }
        static Destination macOS() { return { MacOS {} }; }
        bool operator==(const Destination&) const = default;
    };

    BuildProject project;
    Source source;
    Destination destination;
    // Absent for Mac builds and when no family is known.
    std::optional<Device::Family> deviceFamily;
    // Absent: the project's own choice.
    std::optional<std::string> targetName;
    std::optional<std::string> bundleID;
    // Absent: no team is forced.
    std::optional<std::string> signingTeamID;
};

template<>
struct JSONUnion<BuildSettings::Destination::Value> {
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "device" }, { "simulator" }, { "macOS" } };
};

template<>
struct JSONCodec<BuildSettings::Destination::Device> {
    static JSON encode(const BuildSettings::Destination::Device& value, const Encoding&) { return JSON { { "udid", value.udid } }; }
    static BuildSettings::Destination::Device decode(const Decoding& d) { return { d.decode<std::string>("udid") }; }
};
template<>
struct JSONCodec<BuildSettings::Destination::Simulator> {
    static JSON encode(const BuildSettings::Destination::Simulator&, const Encoding&) { return JSON::object(); }
    static BuildSettings::Destination::Simulator decode(const Decoding& d)
    {
        d.expectObject();
        return {};
    }
};
template<>
struct JSONCodec<BuildSettings::Destination::MacOS> {
    static JSON encode(const BuildSettings::Destination::MacOS&, const Encoding&) { return JSON::object(); }
    static BuildSettings::Destination::MacOS decode(const Decoding& d)
    {
        d.expectObject();
        return {};
    }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::BuildSettings::Destination> {
    std::size_t operator()(const vorlix::BuildSettings::Destination& destination) const;
};
