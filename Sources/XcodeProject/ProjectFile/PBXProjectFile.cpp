/*
 * Turns a parsed property list into a project graph that can be queried by identifier. The
 * constructor indexes the objects table once, by identifier and by parent group, and the reads
 * that follow go through those two indexes. Both hold views and pointers into the tree in m_root,
 * so the tree must stay unchanged while the project lives. Reads built on requireObject throw on a
 * dangling identifier, while those built on object give back an empty answer.
 */
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include "Base/Core/Crypto.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <fmt/format.h>

#include <unordered_set>

namespace vorlix {

namespace {

using Case = XcodeProjectFileError::Case;

// Keeps an absent key apart from an empty string, which the typed structs need for their optional
// references. A value that is not text counts as absent.
std::optional<std::string> optionalText(const PropertyList& object, std::string_view key)
{
    if (const auto* text = object.textAt(key))
        return *text;
    return std::nullopt;
}

} // namespace

// The first of several configurations with the same name wins. The pointer leads into the list's
// own vector, so it is good only while that list lives and is not changed.
const PBXProjectFile::BuildConfiguration* PBXProjectFile::ConfigurationList::configuration(
    std::string_view name) const
{
    for (const auto& configuration : configurations) {
        if (configuration.name == name)
            return &configuration;
    }
    return nullptr;
}

PBXProjectFile PBXProjectFile::open(const std::filesystem::path& bundle)
{
    const auto file = bundle / "project.pbxproj";
    const std::string bytes = readProjectFile(file);
    // The tree owns its strings, so `bytes` may go out of scope here. The file path is passed
    // along for syntax errors, while later graph errors name the bundle.
    return PBXProjectFile(OpenStepPropertyList::parse(bytes, file), bundle);
}

PBXProjectFile PBXProjectFile::parse(std::string_view text, const std::filesystem::path& bundle)
{
    return PBXProjectFile(OpenStepPropertyList::parse(text, bundle / "project.pbxproj"), bundle);
}

PBXProjectFile::PBXProjectFile(PropertyList root, std::filesystem::path bundle)
    : m_root(std::move(root))
    , m_bundle(std::move(bundle))
{
    // From here on the code reads m_root, not the parameter it was moved from, since the indexes
    // must point into the tree that stays. Later calls dereference the objects table without a
    // check and rely on this test having passed.
    const auto* table = m_root.find("objects");
    if (!m_root.isDictionary() || !table || !table->isDictionary())
        throw XcodeProjectFileError(Case::malformed, m_bundle, "no objects table");
    m_objects.reserve(table->dictionary()->size());
    for (const auto& [id, value] : *table->dictionary()) {
        m_objects.emplace(id, &value);
        // Any object with a children list counts as a parent, whatever its class. A child listed
        // by two groups keeps the first one met, because emplace does not overwrite, so paths
        // resolve through that group.
        if (const auto* children = value.find("children"); children && children->array()) {
            for (const auto& child : *children->array()) {
                if (const auto* childID = child.text())
                    m_parents.emplace(*childID, id);
            }
        }
    }
}

const PropertyList::Dictionary& PBXProjectFile::objects() const
{
    return *m_root.find("objects")->dictionary();
}

const PropertyList* PBXProjectFile::object(std::string_view id) const
{
    const auto found = m_objects.find(id);
    return found == m_objects.end() ? nullptr : found->second;
}

// An entry that exists but is not a dictionary is treated as dangling too, so callers can read
// keys from the result directly.
const PropertyList& PBXProjectFile::requireObject(std::string_view id) const
{
    const auto* found = object(id);
    if (!found || !found->isDictionary())
        throw XcodeProjectFileError(Case::danglingReference, m_bundle, std::string(id));
    return *found;
}

// An unknown identifier and an object without a class both give an empty string rather than an
// error, which the writer relies on when it names owners.
std::string PBXProjectFile::isa(std::string_view id) const
{
    const auto* found = object(id);
    const auto* text = found ? found->textAt("isa") : nullptr;
    return text ? *text : std::string();
}

// The object itself must exist, but a missing key or a value that is not a list reads as no
// references. Items that are not text are skipped, and the identifiers returned are not checked,
// so each caller looks them up itself.
std::vector<std::string> PBXProjectFile::references(std::string_view id, std::string_view key) const
{
    std::vector<std::string> ids;
    const auto* list = requireObject(id).find(key);
    if (!list || !list->array())
        return ids;
    for (const auto& item : *list->array()) {
        if (const auto* text = item.text())
            ids.push_back(*text);
    }
    return ids;
}

std::string PBXProjectFile::rootObjectID() const
{
    const auto* id = m_root.textAt("rootObject");
    if (!id)
        throw XcodeProjectFileError(Case::malformed, m_bundle, "no root object");
    // Called only for its exception: the result is dropped, but a dangling root stops here.
    requireObject(*id);
    return *id;
}

std::vector<PBXProjectFile::NativeTarget> PBXProjectFile::nativeTargets() const
{
    std::vector<NativeTarget> targets;
    for (const auto& id : references(rootObjectID(), "targets")) {
        // A target that is listed but missing throws, whereas one of another class is skipped
        // below, so the result can be shorter than the project's list.
        const auto& object = requireObject(id);
        const auto* kind = object.textAt("isa");
        if (!kind || *kind != "PBXNativeTarget")
            continue;
        NativeTarget target;
        target.id = id;
        // Missing names read as empty text, while the two references below stay optional so that
        // "none" remains visible.
        target.name = object.textAt("name") ? *object.textAt("name") : std::string();
        target.productName = object.textAt("productName") ? *object.textAt("productName") : std::string();
        target.productType = object.textAt("productType") ? *object.textAt("productType") : std::string();
        target.productReference = optionalText(object, "productReference");
        target.buildConfigurationList = optionalText(object, "buildConfigurationList");
        target.buildPhases = references(id, "buildPhases");
        target.synchronizedGroups = references(id, "fileSystemSynchronizedGroups");
        targets.push_back(std::move(target));
    }
    return targets;
}

std::optional<std::string> PBXProjectFile::buildPhase(const NativeTarget& target,
                                                      std::string_view kind) const
{
    // Phases are looked up until one matches, so a dangling phase ahead of the match throws and
    // one after it goes unnoticed.
    for (const auto& phase : target.buildPhases) {
        const auto& object = requireObject(phase);
        if (const auto* text = object.textAt("isa"); text && *text == kind)
            return phase;
    }
    return std::nullopt;
}

std::vector<std::string> PBXProjectFile::buildFiles(std::string_view phase) const
{
    return references(phase, "files");
}

std::optional<std::string> PBXProjectFile::fileElement(std::string_view buildFile) const
{
    const auto reference = optionalText(requireObject(buildFile), "fileRef");
    // The element is looked up before its identifier is handed out, so a returned value names an
    // existing object. A build file without a fileRef gives none.
    if (reference)
        requireObject(*reference);
    return reference;
}

std::optional<std::filesystem::path> PBXProjectFile::fullPath(
    std::string_view element, const std::filesystem::path& sourceRoot) const
{
    // Walk up to the first element whose place is fixed, collecting the relative parts.
    std::vector<std::string_view> parts;
    // Group links come from the file and may form a loop. Meeting an element twice, or climbing
    // past the nesting limit, ends the walk with an error that names the element the caller asked
    // about.
    std::unordered_set<std::string_view> visited;
    std::string_view current = element;
    for (;;) {
        if (!visited.insert(current).second || visited.size() > XcodeProjectFileError::maximumNesting)
            throw XcodeProjectFileError(Case::includeCycle, m_bundle, std::string(element));
        const auto& object = requireObject(current);
        const auto* path = object.textAt("path");
        const auto* tree = object.textAt("sourceTree");
        // An element without a source tree is taken as relative to its group.
        const std::string_view sourceTree = tree ? std::string_view(*tree) : std::string_view("<group>");
        // Groups without a path add nothing and only pass the walk on to their parent.
        if (path)
            parts.push_back(*path);
        if (sourceTree == "<group>") {
            const auto parent = m_parents.find(current);
            if (parent == m_parents.end()) {
                // The main group: its place is the source root itself.
                std::filesystem::path base = sourceRoot;
                // Parts were gathered from the leaf upwards, so they are joined in reverse. A file
                // "main.swift" in a group "Sources" under a pathless main group gives the parts
                // main.swift, Sources, and with the root /work the result is
                // /work/Sources/main.swift.
                for (auto part = parts.rbegin(); part != parts.rend(); ++part)
                    base /= std::string(*part);
                return base.lexically_normal();
            }
            current = parent->second;
            continue;
        }
        // Any other source tree fixes the place, so parents are no longer consulted. One that is
        // neither the source root nor absolute, such as SDKROOT, has no path to give.
        std::filesystem::path base;
        if (sourceTree == "SOURCE_ROOT")
            base = sourceRoot;
        else if (sourceTree == "<absolute>")
            base = "/";
        else
            return std::nullopt;
        for (auto part = parts.rbegin(); part != parts.rend(); ++part)
            base /= std::string(*part);
        return base.lexically_normal();
    }
}

// Throws if the list or one of its configurations dangles. Settings are copied out of the tree, so
// the result can be edited without touching the project, and a configuration without settings gets
// an empty dictionary.
PBXProjectFile::ConfigurationList PBXProjectFile::configurationList(std::string_view id) const
{
    ConfigurationList list;
    list.defaultConfigurationName = optionalText(requireObject(id), "defaultConfigurationName");
    for (const auto& configurationID : references(id, "buildConfigurations")) {
        const auto& object = requireObject(configurationID);
        BuildConfiguration configuration;
        configuration.id = configurationID;
        configuration.name = object.textAt("name") ? *object.textAt("name") : std::string();
        if (const auto* settings = object.find("buildSettings"); settings && settings->dictionary())
            configuration.buildSettings = *settings->dictionary();
        configuration.baseConfigurationReference = optionalText(object, "baseConfigurationReference");
        list.configurations.push_back(std::move(configuration));
    }
    return list;
}

// Looks up the root and the list without throwing, unlike rootObjectID. Once the list is found, a
// dangling configuration inside it still throws.
std::optional<PBXProjectFile::ConfigurationList> PBXProjectFile::projectConfigurationList() const
{
    const auto* rootID = m_root.textAt("rootObject");
    const auto* project = rootID ? object(*rootID) : nullptr;
    const auto* listID = project ? project->textAt("buildConfigurationList") : nullptr;
    if (!listID || !object(*listID))
        return std::nullopt;
    return configurationList(*listID);
}

std::string PBXProjectFile::derivedIdentifier(std::string_view graphPath)
{
    // The first 24 hex digits keep 96 bits of the hash, enough to make clashes between different
    // paths very unlikely. The cast to unsigned char matters because std::toupper is undefined for
    // negative values.
    std::string id = sha256Hex(graphPath).substr(0, 24);
    for (auto& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

std::string PBXProjectFile::makeIdentifier(std::string_view graphPath) const
{
    // The first try hashes the path itself and later ones hash "path#1", "path#2" and so on until
    // an unused identifier comes up. Nothing is recorded here, so asking twice with the same path
    // gives the same identifier until an object is stored under it.
    for (unsigned attempt = 0;; ++attempt) {
        const std::string seed = attempt == 0 ? std::string(graphPath)
                                              : fmt::format("{}#{}", graphPath, attempt);
        std::string id = derivedIdentifier(seed);
        if (!object(id))
            return id;
    }
}

} // namespace vorlix
