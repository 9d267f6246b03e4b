/*
 * Rewrites the source list of one target in a project description on disk: the file is parsed, a
 * target chosen, its list rebuilt, and the whole document written back in the layout BaseProject
 * uses. The early returns all come before the write, so a description that cannot be edited keeps
 * its bytes.
 */
#include "XcodeProject/Assets/ProjectDescriptionEditor.h"

#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/Utilities/TaggedText.h"
#include "XcodeProject/Assets/IconComposerBundle.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <fstream>
#include <iterator>

namespace vorlix {

void ProjectDescriptionEditor::setIconComposerSource(bool included, const std::filesystem::path& projectURL)
{
    const auto file = projectURL / BaseProject::descriptionFileName;
    JSON document;
    try {
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            return;
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        document = JSONDecoder::parse(text);
    } catch (const std::exception&) {
        return;
    }
    if (!document.is_object() || !document.contains("targets") || !document["targets"].is_object())
        return;
    auto& targets = document["targets"];
    const auto chosen = preferredElementName(
        targets.items(), [](const auto& item) { return item.key(); },
        [](const auto& item) {
            const auto& value = item.value();
            return value.is_object() && value.contains("type") && value["type"].is_string() && value["type"].template get<std::string>() == "application";
        });
    if (!chosen || !targets[*chosen].is_object())
        return;
    auto& target = targets[*chosen];

    const std::string bundle(IconComposerBundle::bundleName);
    // The list is copied, and anything but an array is replaced by the app folder alone.
    JSON sources = target.contains("sources") && target["sources"].is_array() ? target["sources"] : JSON::array({ std::string(BaseProject::appFolderName) });
    JSON kept = JSON::array();
    for (const auto& entry : sources) {
        // A source is either plain text or an object with a "path"; both forms count as the
        // bundle.
        const bool isBundle = (entry.is_string() && entry.get<std::string>() == bundle)
            || (entry.is_object() && entry.contains("path") && entry["path"].is_string() && entry["path"].get<std::string>() == bundle);
        if (!isBundle)
            kept.push_back(entry);
    }
    // Earlier bundle entries are gone by now, so ["App", "AppIcon.icon"] comes out the same when
    // included again and as ["App"] when not.
    if (included)
        kept.push_back(bundle);
    target["sources"] = std::move(kept);
    AtomicFile::write(file, projectDescriptionText(document));
}

} // namespace vorlix
