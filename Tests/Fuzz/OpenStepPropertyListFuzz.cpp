// A project.pbxproj as anyone may have written it: a cloned repository's project is outside
// input. Reading gives a value or the reader's error, never a crash; what was read, written
// again, reads back to the same value, and a project's rewrite is its own rewrite again.
#include "Fuzz/FuzzSupport.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <cstdlib>
#include <optional>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text(data, size);
    PropertyList value;
    try {
        value = OpenStepPropertyList::parse(text);
    } catch (const XcodeProjectFileError&) {
        return 0;
    }
    if (OpenStepPropertyList::parse(OpenStepPropertyList::write(value)) != value)
        std::abort();
    std::optional<PBXProjectFile> project;
    try {
        project.emplace(value);
    } catch (const XcodeProjectFileError&) {
        return 0;
    }
    // Sections reorder the objects once; from then on the text is a fixed point. What was
    // written must read back: a rewrite that does not parse has lost the project.
    const std::string written = project->write("Fuzz");
    if (PBXProjectFile::parse(written).write("Fuzz") != written)
        std::abort();
    try {
        for (const auto& target : project->nativeTargets())
            (void)project->buildPhase(target, "PBXResourcesBuildPhase");
    } catch (const XcodeProjectFileError&) { }
    return 0;
}
