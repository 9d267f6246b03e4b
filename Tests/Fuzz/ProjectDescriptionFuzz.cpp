// A project's "Project.json", which the agent writes: the server's loose reads of it (the app's
// name, its source folder, the preview targets), the generator that turns it into an Xcode
// project for a build, and the installer's edit of the app target's sources for an Icon
// Composer icon. None fails but as its caller expects; what the generator wrote reads back as a
// project, and the edit, made twice, changes nothing the second time.
#include "AppServer/Projects/ProjectDescription.h"
#include "Base/Files/FileSystemError.h"
#include "Base/JSON/DecodingError.h"
#include "Fuzz/FuzzSupport.h"
#include "XcodeProject/Assets/ProjectDescriptionEditor.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

// A project folder as a new project has it, but for its description.
const fs::path& project()
{
    static const fuzz::TemporaryFolder temporary("vorlix-fuzz-project-description");
    static const bool made = [] {
        fs::create_directories(temporary.path / "App");
        std::ofstream(temporary.path / "App" / "App.swift") << "import SwiftUI\n";
        return true;
    }();
    (void)made;
    return temporary.path;
}

std::string contents(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = project() / "Project.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    if (const auto description = project_description::read(file)) {
        (void)project_description::appDisplayName(*description);
        const auto folder = project_description::applicationSourceFolder(*description);
        (void)folder;
    }
    (void)XcodeProjectGenerator::previewTargets(project());
    (void)XcodeProjectGenerator::primaryBundleIdentifier(project());
    (void)XcodeProjectGenerator::projectRequestsLocation(file);

    const XcodeProjectGenerator generator { "VorlixFuzz" };
    try {
        const auto generated = generator.generate(project());
        const auto written = PBXProjectFile::open(generated.projectURL);
        (void)written.nativeTargets();
        fs::remove_all(generated.workspaceURL);
    } catch (const XcodeProjectGenerator::GenerationError&) {
    } catch (const ProjectDescriptionError&) {
    } catch (const DecodingError&) {
    } catch (const FileSystemError&) {
    } catch (const fs::filesystem_error&) { }

    ProjectDescriptionEditor::setIconComposerSource(true, project());
    const std::string once = contents(file);
    ProjectDescriptionEditor::setIconComposerSource(true, project());
    if (contents(file) != once)
        std::abort();
    ProjectDescriptionEditor::setIconComposerSource(false, project());
    const std::string without = contents(file);
    ProjectDescriptionEditor::setIconComposerSource(false, project());
    if (contents(file) != without)
        std::abort();
    return 0;
}
