#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

class EditorSocketConnection;
struct ClassicProjectContent;

// One project to be exported as a stand-alone Xcode project folder: an agent project's local
// folder, or a classic project's live code and settings. Writing generates the Xcode project and
// puts the folder where the user chose; a failure to generate is recorded on the document for
// whoever shows it. The project itself is only read.
class XcodeProjectFileDocument {
public:
    class ExportError : public Error {
    public:
        enum class Case { fileReadUnsupported, agentProjectDirectoryMissing, projectNotFound, destinationExists, invalidDestination };
        static ExportError fileReadUnsupported() { return ExportError(Case::fileReadUnsupported); }
        static ExportError agentProjectDirectoryMissing() { return ExportError(Case::agentProjectDirectoryMissing); }
        static ExportError projectNotFound() { return ExportError(Case::projectNotFound); }
        static ExportError destinationExists() { return ExportError(Case::destinationExists); }
        static ExportError invalidDestination() { return ExportError(Case::invalidDestination); }
        Case errorCase() const { return m_case; }
        std::string description() const override;

    private:
        explicit ExportError(Case errorCase) : m_case(errorCase) { }
        Case m_case;
    };

    struct LoadedClassicSource {
        std::string code;
        std::string minOSVersion; // possibly empty
        std::vector<BaseProject::Capability> capabilities;
        std::string accentColor;
        bool operator==(const LoadedClassicSource&) const = default;
    };
    struct Source {
        struct Agent {
            std::filesystem::path folder;
            bool operator==(const Agent&) const = default;
        };
        std::variant<Agent, LoadedClassicSource> value;
        bool operator==(const Source&) const = default;
    };

    // The minimum OS of a classic project that names none.
    static constexpr std::string_view defaultVersionString = "26.0";
    // The working folders' first part.
    static constexpr std::string_view stagingPrefix = "VorlixXcodeExport-";
    static constexpr std::string_view generatorPrefix = "VorlixExport";

    std::string defaultFilename;
    std::optional<std::string> generationError;
    std::string name;
    std::string version;
    std::string bundleID;
    std::optional<BaseProject::AppIconSource> appIconSource;
    Source source;

    // The document of a project: a classic project from the session's list, its content read
    // from `socketConnection` when that is its stream (else from a stream opened for the load);
    // an agent or remote project from its local folder, named as the session lists it or by its
    // identifier. Throws ExportError, the content load's errors.
    static Task<std::shared_ptr<XcodeProjectFileDocument>> load(ProjectReference reference, VorlixClient::Session& session,
        std::shared_ptr<EditorSocketConnection> socketConnection, std::stop_token stop = {});
    // Never succeeds: an exported project is not read back.
    [[noreturn]] static void read();

    // The name trimmed of white space and line breaks, every "/" a "-"; "Project" when nothing is left.
    static std::string makeDefaultFilename(const std::string& name);

    // Writes the Xcode project into `destination` (a folder, replaced when something is there).
    // Throws the generator's and the file system's errors.
    void writeProject(const std::filesystem::path& destination) const;

    // Writes the exported folder as `target`, the place and name the user chose: into a
    // working folder beside it first, then renamed into place, so that the folder appears whole
    // or not at all and never replaces what is there (destinationExists). A name that is not a
    // single folder name is refused (invalidDestination). A failed generation is also kept in
    // generationError. Blocking: called off the main thread.
    void exportTo(const std::filesystem::path& target);

private:
    static Task<std::shared_ptr<XcodeProjectFileDocument>> loadClassic(
        std::shared_ptr<XcodeProjectFileDocument> document, ClassicProject record, Task<ClassicProjectContent> loading);
};

} // namespace vorlix
