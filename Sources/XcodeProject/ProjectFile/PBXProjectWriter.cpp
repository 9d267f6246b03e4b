// The writing half of PBXProjectFile: the text Xcode itself produces, so a project read and
// written again without change keeps its bytes and its diffs stay small.
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace vorlix {

namespace {

const std::string* textOf(const PropertyList& object, std::string_view key)
{
    return object.textAt(key);
}

// Names a phase that carries no name of its own. Other classes give an empty string, which
// writeText takes to mean that no comment is written.
std::string defaultPhaseName(std::string_view isa)
{
    if (isa == "PBXSourcesBuildPhase")
        return "Sources";
    if (isa == "PBXFrameworksBuildPhase")
        return "Frameworks";
    if (isa == "PBXResourcesBuildPhase")
        return "Resources";
    if (isa == "PBXHeadersBuildPhase")
        return "Headers";
    if (isa == "PBXCopyFilesBuildPhase")
        return "CopyFiles";
    if (isa == "PBXShellScriptBuildPhase")
        return "ShellScript";
    return {};
}

// A name holding "*/" would end the comment it is written in early and turn the rest into syntax.
std::string commentText(std::string text)
{
    for (auto at = text.find("*/"); at != std::string::npos; at = text.find("*/", at))
        text.replace(at, 2, "* /");
    return text;
}

// Objects Xcode writes on one line.
bool writtenFlat(std::string_view isa)
{
    return isa == "PBXBuildFile" || isa == "PBXFileReference";
}

// Builds the text for one write. It keeps a reference to the project, and its tables hold views
// into the project's tree, so the project has to outlive it. The finished text is moved out of the
// object, so an instance serves a single write.
class ProjectTextWriter {
public:
    ProjectTextWriter(const PBXProjectFile& project, std::string_view projectName) : m_project(project), m_projectName(projectName)
    {
        // Comments that depend on who points at an object: a build file names its phase, a
        // configuration list its owner. Xcode gives each one referrer; where a project gives
        // more, the lowest identifier is named, whatever order the objects were read in, so a
        // rewrite names the same one as the write before it.
        for (const auto& [id, object] : *project.root().find("objects")->dictionary()) {
            const auto* isa = textOf(object, "isa");
            if (!isa)
                continue;
            // Any object with a files list is taken as a phase here; its class is not checked.
            if (const auto* files = object.find("files"); files && files->array()) {
                for (const auto& file : *files->array())
                    if (const auto* fileID = file.text())
                        keepLowest(m_phaseOf, *fileID, id);
            }
            if (const auto* list = textOf(object, "buildConfigurationList"))
                keepLowest(m_ownerOf, *list, id);
        }
    }

    std::string write()
    {
        const auto& root = m_project.root();
        // The marker begins with "//", so the parser skips it as a comment when the file is read
        // back.
        m_out += "// !$*UTF8*$!\n{\n";
        // Keys sort by byte value, so capitals come before small letters: "objectVersion" precedes
        // "objects" because 'V' is below 's'.
        for (const auto& [key, value] : sortedEntries(*root.dictionary(), false)) {
            m_out += '\t';
            m_out += OpenStepPropertyList::quoted(key);
            m_out += " = ";
            if (key == "objects" && value->isDictionary())
                writeObjects(*value->dictionary());
            else
                writeValue(*value, 1, false);
            m_out += ";\n";
        }
        m_out += "}\n";
        // A member is not moved implicitly on return, so without std::move the whole text would be
        // copied.
        return std::move(m_out);
    }

private:
    using Sorted = std::vector<std::pair<std::string_view, const PropertyList*>>;
    using Referrers = std::unordered_map<std::string_view, std::string_view>;

    static void keepLowest(Referrers& referrers, std::string_view referred, std::string_view referrer)
    {
        // The first referrer is stored and a lower one later replaces it: seeing "B1" and then
        // "A2" leaves "A2", and the opposite order leaves the same.
        const auto [entry, added] = referrers.emplace(referred, referrer);
        if (!added && referrer < entry->second)
            entry->second = referrer;
    }

    // Sorts views and pointers rather than copies, so the dictionary must outlive the result and
    // its own order is left alone.
    static Sorted sortedEntries(const PropertyList::Dictionary& entries, bool isaFirst)
    {
        Sorted sorted;
        sorted.reserve(entries.size());
        for (const auto& [key, value] : entries)
            sorted.emplace_back(key, &value);
        std::stable_sort(sorted.begin(), sorted.end(), [isaFirst](const auto& a, const auto& b) {
            // Decides only when exactly one of the two keys is "isa". Two equal keys fall through
            // to the plain comparison and yield false, as a strict ordering requires.
            if (isaFirst && (a.first == "isa") != (b.first == "isa"))
                return a.first == "isa";
            return a.first < b.first;
        });
        return sorted;
    }

    // A build file's comment names what it points at and its phase. Those are never build
    // files in a project Xcode wrote; one that is (a build file whose fileRef names itself, or
    // a chain of them) names nothing, so the comment is made in two steps whatever the graph.
    enum class Reached { directly, throughBuildFile };

    // Picks the text by class first and falls back to name, then path, then the default phase
    // name. An empty result means no comment. For a build file whose fileRef has the path
    // "main.swift" and whose phase is an unnamed sources phase, the two inner calls give
    // "main.swift" and "Sources", joined as "main.swift in Sources".
    std::string comment(std::string_view id, Reached reached = Reached::directly) const
    {
        const auto* object = m_project.object(id);
        if (!object || !object->isDictionary())
            return {};
        const auto* isaText = textOf(*object, "isa");
        const std::string_view isa = isaText ? std::string_view(*isaText) : std::string_view();
        if (isa == "PBXProject")
            return "Project object";
        if (isa == "PBXBuildFile") {
            if (reached == Reached::throughBuildFile)
                return {};
            std::string file;
            if (const auto* ref = textOf(*object, "fileRef"))
                file = comment(*ref, Reached::throughBuildFile);
            else if (const auto* product = textOf(*object, "productRef"))
                file = comment(*product, Reached::throughBuildFile);
            // A build file that no phase lists is named by its file alone.
            const auto phase = m_phaseOf.find(id);
            return phase == m_phaseOf.end() ? file : fmt::format("{} in {}", file, comment(phase->second, Reached::throughBuildFile));
        }
        if (isa == "XCConfigurationList") {
            const auto owner = m_ownerOf.find(id);
            if (owner == m_ownerOf.end())
                return "Build configuration list";
            // An application target called "App" gives: Build configuration list for
            // PBXNativeTarget "App". A project object takes the name passed to the writer instead
            // of a key of its own.
            const auto ownerISA = m_project.isa(owner->second);
            const auto* ownerObject = m_project.object(owner->second);
            const auto* name = ownerObject ? textOf(*ownerObject, "name") : nullptr;
            return fmt::format("Build configuration list for {} \"{}\"", ownerISA,
                               ownerISA == "PBXProject" ? std::string(m_projectName) : (name ? *name : std::string()));
        }
        // Without a productName this falls through to the general name and path rules below.
        if (isa == "XCSwiftPackageProductDependency") {
            if (const auto* product = textOf(*object, "productName"))
                return *product;
        }
        if (isa == "PBXContainerItemProxy" || isa == "PBXTargetDependency")
            return std::string(isa);
        // The name goes before the path, so an element named "Config" with the path
        // "Shared/Config.xcconfig" is shown as "Config".
        if (const auto* name = textOf(*object, "name"))
            return *name;
        if (const auto* path = textOf(*object, "path"))
            return *path;
        return defaultPhaseName(isa);
    }

    void writeText(const std::string& text)
    {
        m_out += OpenStepPropertyList::quoted(text);
        // The length test is a cheap filter ahead of the lookup, as most texts are not
        // identifiers. Any text equal to a 24-character identifier in the table gets a comment,
        // wherever it stands, and identifiers of other lengths are written without one.
        if (text.size() == 24 && m_project.object(text)) {
            const auto note = commentText(comment(text));
            if (!note.empty()) {
                m_out += " /* ";
                m_out += note;
                m_out += " */";
            }
        }
    }

    void indent(int level) { m_out.append(static_cast<std::size_t>(level), '\t'); }

    // `level` is the depth of the line the value starts on: items go one deeper and the closing
    // bracket returns to it. The caller has already indented the first line. Once `flat` is set,
    // everything nested inside stays on that line too.
    void writeValue(const PropertyList& value, int level, bool flat)
    {
        if (const auto* text = value.text()) {
            writeText(*text);
        } else if (const auto* data = value.data()) {
            m_out += '<';
            m_out += hexEncode(*data);
            m_out += '>';
        } else if (const auto* array = value.array()) {
            m_out += flat ? "(" : "(\n";
            for (const auto& item : *array) {
                if (!flat)
                    indent(level + 1);
                writeValue(item, level + 1, flat);
                // The last item gets its comma as well, which parseArray accepts on the way back.
                m_out += flat ? ", " : ",\n";
            }
            if (!flat)
                indent(level);
            m_out += ')';
        } else if (const auto* entries = value.dictionary()) {
            writeDictionary(*entries, level, flat, false);
        }
    }

    // Flat output looks like "{isa = PBXBuildFile; fileRef = X; }", with the space after the last
    // semicolon kept. `isaFirst` applies to this dictionary only, since writeValue passes false
    // for nested ones.
    void writeDictionary(const PropertyList::Dictionary& entries, int level, bool flat, bool isaFirst)
    {
        m_out += flat ? "{" : "{\n";
        for (const auto& [key, item] : sortedEntries(entries, isaFirst)) {
            if (!flat)
                indent(level + 1);
            m_out += OpenStepPropertyList::quoted(key);
            m_out += " = ";
            writeValue(*item, level + 1, flat);
            m_out += flat ? "; " : ";\n";
        }
        if (!flat)
            indent(level);
        m_out += '}';
    }

    void writeObjects(const PropertyList::Dictionary& objects)
    {
        // The map orders the sections by class name. Objects without a class share a section with
        // an empty name, which sorts first, so they are kept in the output.
        std::map<std::string_view, std::vector<std::pair<std::string_view, const PropertyList*>>> sections;
        for (const auto& [id, object] : objects) {
            const auto* isa = textOf(object, "isa");
            sections[isa ? std::string_view(*isa) : std::string_view()].emplace_back(id, &object);
        }
        m_out += "{\n";
        for (auto& [isa, members] : sections) {
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // The class name comes from the file and lands inside a comment, so it needs the same
            // treatment as other comment text.
            const auto section = commentText(std::string(isa));
            fmt::format_to(std::back_inserter(m_out), "\n/* Begin {} section */\n", section);
            for (const auto& [id, object] : members) {
                indent(2);
                writeText(std::string(id));
                m_out += " = ";
                // An entry that is not a dictionary is still written out as it is, so a rewrite
                // does not drop it.
                if (object->isDictionary())
                    writeDictionary(*object->dictionary(), 2, writtenFlat(isa), true);
                else
                    writeValue(*object, 2, false);
                m_out += ";\n";
            }
            fmt::format_to(std::back_inserter(m_out), "/* End {} section */\n", section);
        }
        indent(1);
        m_out += '}';
    }

    const PBXProjectFile& m_project;
    std::string_view m_projectName;
    // Build file identifier to the identifier of the phase that lists it.
    Referrers m_phaseOf;
    // Configuration list identifier to the identifier of the object that uses it.
    Referrers m_ownerOf;
    std::string m_out;
};

} // namespace

std::string PBXProjectFile::write(std::string_view projectName) const
{
    // A new writer for each call starts with empty text and with referrer tables that match the
    // present tree.
    return ProjectTextWriter(*this, projectName).write();
}

} // namespace vorlix
